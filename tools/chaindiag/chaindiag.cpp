#include "tools/chaindiag/chaindiag.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "myutils/error.h"
#include "tools/hpdsummary/reader.h"

namespace chaindiag {

namespace {

const char* const kSyntax =
    "SYNTAX: chaindiag [--burnin N] [--rhat X] [--ess N] [--judge-likelihood] file1 file2 ...";

// The scalar columns, in report order; the per-site and per-interval columns follow.
const char* const kScalarColumns[] = {"likelihood", "mu", "kappa", "phi", "nblocks", "nrblocks"};

[[noreturn]] void fail(const std::string& message) {
    myutils::error("chaindiag: " + message);
}

bool parseInt(const std::string& text, int& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    if (*end != '\0' || errno == ERANGE || v < std::numeric_limits<int>::min() ||
        v > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(v);
    return true;
}

bool parseDouble(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(value);
}

// "omega" or "rho" followed by a site or interval number, and nothing else.
bool isIndexed(const std::string& name, const char* word) {
    const std::size_t w = std::strlen(word);
    if (name.size() <= w || name.compare(0, w, word) != 0) return false;
    for (std::size_t i = w; i < name.size(); ++i)
        if (name[i] < '0' || name[i] > '9') return false;
    return true;
}

// Positions of the diagnosed columns among the headings, in report order.
std::vector<int> diagnosedColumns(const hpdsummary::Headings& headings) {
    std::vector<int> positions;
    for (const char* name : kScalarColumns) {
        const int p = headings.find(name);
        if (p >= 0) positions.push_back(p);
    }
    for (const char* word : {"omega", "rho"}) {
        for (std::size_t p = 0; p < headings.names.size(); ++p)
            if (isIndexed(headings.names[p], word)) positions.push_back(static_cast<int>(p));
    }
    return positions;
}

std::string number(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string rhatText(double v) {
    return number("%.3f", v);
}

std::string essText(double v) {
    return std::isnan(v) ? "NA" : number("%.0f", v);
}

bool rhatFails(const Diagnosis& d, const Options& o) {
    return !(d.rhat < o.maxRhat);
}

bool essFails(const Diagnosis& d, const Options& o) {
    return !(d.ess > o.minEss);
}

std::string statusText(const Diagnosis& d, const Options& o) {
    if (d.status == Diagnosis::CONSTANT) return "constant";
    if (d.status == Diagnosis::NOT_A_NUMBER) return "NaN values";
    const bool r = rhatFails(d, o), e = essFails(d, o);
    if (r && e) return "high R-hat, low ESS";
    if (r) return "high R-hat";
    if (e) return "low ESS";
    return "ok";
}

std::string statusText(const std::string& column, const Diagnosis& d, const Options& o) {
    return statusText(d, o) + (judged(column, o) ? "" : " (not in verdict)");
}

std::size_t commonRows(const Run& run) {
    std::size_t rows = run.chains[0].iter.size();
    for (const Chain& c : run.chains) rows = std::min(rows, c.iter.size());
    return rows;
}

}  // namespace

Options parseOptions(int argc, char** argv) {
    Options o;
    bool optionsEnded = false;
    for (int a = 1; a < argc; ++a) {
        const std::string word = argv[a];
        if (optionsEnded || word.size() < 2 || word.compare(0, 2, "--") != 0) {
            o.files.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        if (word == "--judge-likelihood") {
            o.judgeLikelihood = true;
            continue;
        }
        std::string name = word, value;
        const std::size_t eq = word.find('=');
        if (eq != std::string::npos) {
            name = word.substr(0, eq);
            value = word.substr(eq + 1);
        } else if (name == "--burnin" || name == "--rhat" || name == "--ess") {
            if (a + 1 >= argc) fail(name + " needs a value");
            value = argv[++a];
        }
        if (name == "--burnin") {
            if (!parseInt(value, o.burnIn)) fail("--burnin needs an integer, not \"" + value + "\"");
        } else if (name == "--rhat") {
            if (!parseDouble(value, o.maxRhat) || !(o.maxRhat > 1.0))
                fail("--rhat needs a number above 1, not \"" + value + "\"");
        } else if (name == "--ess") {
            if (!parseDouble(value, o.minEss) || !(o.minEss > 0.0))
                fail("--ess needs a positive number, not \"" + value + "\"");
        } else {
            fail("unknown option " + name + "\n" + kSyntax);
        }
    }
    if (o.files.empty()) myutils::error(kSyntax);
    return o;
}

Run readRun(const Options& options) {
    std::vector<std::unique_ptr<hpdsummary::InputFile>> inputs;
    for (const std::string& name : options.files) {
        inputs.push_back(std::make_unique<hpdsummary::InputFile>(name));
        if (!inputs.back()->isOpen()) fail("cannot open " + name);
    }
    const hpdsummary::Headings headings(hpdsummary::readHeadingLine(*inputs[0]));
    hpdsummary::checkNoDuplicates(headings);
    const int iter = headings.find("iter");
    if (iter < 0) fail(options.files[0] + " has no iter column");
    const std::vector<int> columns = diagnosedColumns(headings);
    if (columns.empty())
        fail(options.files[0] + " has none of the columns likelihood, mu, kappa, phi, nblocks, nrblocks, " +
             "omega<j>, rho<j>");
    for (std::size_t k = 1; k < inputs.size(); ++k)
        hpdsummary::checkConsistent(headings, options.files[0], hpdsummary::readHeadingLine(*inputs[k]),
                                    options.files[k]);
    const int moveType = headings.find("movetype"), accepted = headings.find("accepted");
    const bool moves = moveType >= 0 && accepted >= 0;

    Run run;
    for (int p : columns) run.columns.push_back(headings.names[static_cast<std::size_t>(p)]);
    std::vector<bool> stored(headings.names.size(), false);
    stored[static_cast<std::size_t>(iter)] = true;
    for (int p : columns) stored[static_cast<std::size_t>(p)] = true;
    if (moves) stored[static_cast<std::size_t>(moveType)] = stored[static_cast<std::size_t>(accepted)] = true;

    for (std::size_t k = 0; k < inputs.size(); ++k) {
        // One file at a time: its rows are copied out column by column and its table released.
        Chain chain;
        chain.file = options.files[k];
        {
            hpdsummary::PooledColumns table(stored);
            hpdsummary::readDataRows(*inputs[k], options.burnIn, static_cast<std::size_t>(iter), table);
            inputs[k]->release();
            if (table.nkept() < 4)
                fail(chain.file + " has " + std::to_string(table.nkept()) +
                     (table.nkept() == 1 ? " row" : " rows") + " at or after burn-in " +
                     std::to_string(options.burnIn) + "; at least 4 are needed");
            table.copyColumn(static_cast<std::size_t>(iter), chain.iter);
            chain.values.resize(columns.size());
            for (std::size_t c = 0; c < columns.size(); ++c)
                table.copyColumn(static_cast<std::size_t>(columns[c]), chain.values[c]);
            if (moves) {
                table.copyColumn(static_cast<std::size_t>(moveType), chain.moveType);
                table.copyColumn(static_cast<std::size_t>(accepted), chain.accepted);
            }
        }
        run.chains.push_back(std::move(chain));
    }
    return run;
}

std::vector<Diagnosis> diagnoseRun(const Run& run, std::size_t rows) {
    std::vector<Diagnosis> diagnoses;
    Chains draws(run.chains.size());
    for (std::size_t c = 0; c < run.columns.size(); ++c) {
        for (std::size_t m = 0; m < run.chains.size(); ++m)
            draws[m].assign(run.chains[m].values[c].begin(),
                            run.chains[m].values[c].begin() + static_cast<std::ptrdiff_t>(rows));
        diagnoses.push_back(diagnose(draws));
    }
    return diagnoses;
}

const char* moveName(int code) {
    static const char* const kNames[] = {"none",          "start",         "change_oBlock", "extend_oBlock",
                                         "split_oBlock",  "merge_oBlock",  "change_mu",     "change_kappa",
                                         "change_rBlock", "extend_rBlock", "split_rBlock",  "merge_rBlock",
                                         "change_indel",  "change_order"};
    return code >= 0 && code < 14 ? kNames[code] : "unknown";
}

std::vector<MoveTally> tallyMoves(const Run& run, std::size_t rows) {
    const std::size_t K = run.chains.size();
    std::vector<MoveTally> all(14);
    for (int code = 0; code < 14; ++code) {
        all[static_cast<std::size_t>(code)].code = code;
        all[static_cast<std::size_t>(code)].chainRows.assign(K, 0);
        all[static_cast<std::size_t>(code)].chainAccepted.assign(K, 0);
    }
    for (std::size_t m = 0; m < K; ++m) {
        const Chain& chain = run.chains[m];
        for (std::size_t r = 0; r < rows && r < chain.moveType.size(); ++r) {
            const double code = chain.moveType[r];
            if (!(code >= 2 && code <= 13) || code != std::floor(code)) continue;
            MoveTally& t = all[static_cast<std::size_t>(code)];
            const bool yes = chain.accepted[r] != 0.0 && !std::isnan(chain.accepted[r]);
            ++t.rows;
            ++t.chainRows[m];
            t.accepted += yes;
            t.chainAccepted[m] += yes;
        }
    }
    std::vector<MoveTally> seen;
    for (const MoveTally& t : all)
        if (t.rows > 0) seen.push_back(t);
    return seen;
}

bool judged(const std::string& name, const Options& options) {
    return options.judgeLikelihood || name != "likelihood";
}

std::string verdict(const Run& run, const std::vector<Diagnosis>& diagnoses, const Options& options) {
    int worstRhat = -1, worstEss = -1, varying = 0, highRhat = 0, lowEss = 0;
    std::vector<std::string> nan;
    for (std::size_t c = 0; c < diagnoses.size(); ++c) {
        if (!judged(run.columns[c], options)) continue;
        const Diagnosis& d = diagnoses[c];
        if (d.status == Diagnosis::NOT_A_NUMBER) nan.push_back(run.columns[c]);
        if (d.status != Diagnosis::VARYING) continue;
        ++varying;
        highRhat += rhatFails(d, options);
        lowEss += essFails(d, options);
        // NaN (no estimate) counts as the worst of all.
        const int i = static_cast<int>(c);
        if (worstRhat < 0 || !(d.rhat <= diagnoses[static_cast<std::size_t>(worstRhat)].rhat)) worstRhat = i;
        if (worstEss < 0 || !(d.ess >= diagnoses[static_cast<std::size_t>(worstEss)].ess)) worstEss = i;
    }
    std::vector<std::string> problems;
    const std::string of = " of " + std::to_string(varying) + " varying columns";
    if (highRhat > 0)
        problems.push_back(std::to_string(highRhat) + of + " with R-hat >= " + number("%g", options.maxRhat));
    if (lowEss > 0)
        problems.push_back(std::to_string(lowEss) + (highRhat > 0 ? std::string() : of) +
                           " with ESS <= " + number("%g", options.minEss));
    if (!nan.empty()) {
        std::string names;
        for (const std::string& n : nan) names += (names.empty() ? "" : ", ") + n;
        problems.push_back(std::to_string(nan.size()) + " with NaN values (" + names + ")");
    }
    std::string line;
    if (varying == 0) {
        line = "no column varies: nothing to assess";
    } else {
        const Diagnosis& r = diagnoses[static_cast<std::size_t>(worstRhat)];
        const Diagnosis& e = diagnoses[static_cast<std::size_t>(worstEss)];
        line = "R-hat " + rhatText(r.rhat) + " (" + run.columns[static_cast<std::size_t>(worstRhat)] +
               "), ESS " + essText(e.ess) + " (" + run.columns[static_cast<std::size_t>(worstEss)] + ")";
    }
    if (problems.empty()) return varying == 0 ? line : line + ": converged";
    line += ": not converged: ";
    for (std::size_t p = 0; p < problems.size(); ++p) line += (p ? ", " : "") + problems[p];
    return line;
}

void printReport(const Run& run, const Options& options, std::FILE* out) {
    const std::size_t K = run.chains.size(), rows = commonRows(run);

    std::fprintf(out, "Chains after burn-in %d (rows whose iter is below it are dropped)\n", options.burnIn);
    std::fprintf(out, "chain\tfile\trows\tfirstIter\tlastIter\n");
    for (std::size_t m = 0; m < K; ++m) {
        const Chain& c = run.chains[m];
        std::fprintf(out, "%zu\t%s\t%zu\t%.0f\t%.0f\n", m + 1, c.file.c_str(), c.iter.size(), c.iter.front(),
                     c.iter.back());
    }

    const std::vector<Diagnosis> diagnoses = diagnoseRun(run, rows);
    std::fprintf(out,
                 "\nDiagnostics over %zu chains of %zu rows (R-hat: rank-normalised split R-hat, the "
                 "larger of location and scale; ESS: bulk effective sample size of all chains together)\n",
                 K, rows);
    std::fprintf(out, "column\tR-hat\tESS\tstatus\n");
    for (std::size_t c = 0; c < diagnoses.size(); ++c) {
        const Diagnosis& d = diagnoses[c];
        const bool numbers = d.status == Diagnosis::VARYING;
        std::fprintf(out, "%s\t%s\t%s\t%s\n", run.columns[c].c_str(),
                     numbers ? rhatText(d.rhat).c_str() : "-", numbers ? essText(d.ess).c_str() : "-",
                     statusText(run.columns[c], d, options).c_str());
    }

    if (!run.chains[0].moveType.empty()) {
        std::fprintf(out, "\nAcceptance by move type (rows after burn-in; the starting state is left out)\n");
        std::fprintf(out, "move\tname\trows\taccepted\trate");
        for (std::size_t m = 0; m < K; ++m) std::fprintf(out, "\tchain%zu", m + 1);
        std::fprintf(out, "\n");
        auto rate = [](long yes, long n) { return n > 0 ? number("%.3f", double(yes) / double(n)) : "-"; };
        MoveTally total;
        total.chainRows.assign(K, 0);
        total.chainAccepted.assign(K, 0);
        for (const MoveTally& t : tallyMoves(run, rows)) {
            std::fprintf(out, "%d\t%s\t%ld\t%ld\t%s", t.code, moveName(t.code), t.rows, t.accepted,
                         rate(t.accepted, t.rows).c_str());
            for (std::size_t m = 0; m < K; ++m)
                std::fprintf(out, "\t%s", rate(t.chainAccepted[m], t.chainRows[m]).c_str());
            std::fprintf(out, "\n");
            total.rows += t.rows;
            total.accepted += t.accepted;
            for (std::size_t m = 0; m < K; ++m) {
                total.chainRows[m] += t.chainRows[m];
                total.chainAccepted[m] += t.chainAccepted[m];
            }
        }
        std::fprintf(out, "all\tall\t%ld\t%ld\t%s", total.rows, total.accepted,
                     rate(total.accepted, total.rows).c_str());
        for (std::size_t m = 0; m < K; ++m)
            std::fprintf(out, "\t%s", rate(total.chainAccepted[m], total.chainRows[m]).c_str());
        std::fprintf(out, "\n");
    }

    std::fprintf(out, "\n%s\n", verdict(run, diagnoses, options).c_str());
}

int run(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    const Run r = readRun(options);
    if (r.chains.size() == 1) myutils::warning("chaindiag: one chain only: R-hat compares its two halves");
    std::size_t fewest = r.chains[0].iter.size(), most = fewest;
    for (const Chain& c : r.chains) {
        fewest = std::min(fewest, c.iter.size());
        most = std::max(most, c.iter.size());
    }
    if (fewest != most)
        myutils::warning("chaindiag: the chains keep " + std::to_string(fewest) + " to " +
                         std::to_string(most) + " rows after the burn-in; the first " +
                         std::to_string(fewest) + " rows of each are assessed");
    printReport(r, options, stdout);
    return 0;
}

}  // namespace chaindiag
