/*
 * Turns a command line into a convergence report for sampler chains, with an optional
 * tab-separated table. Control runs from run() through parseOptions and readRun to printReport
 * and, when a table is asked for, writeTable; both of these call assess() to diagnose each group
 * over the rows its chains have in common. One column index is shared by Run::columns,
 * Chain::values, the diagnoses and the summaries, and one chain index by Options::files,
 * Run::chains and the groups, so these must keep their order. Bad input goes to fail(), which does
 * not return, so code after a check may rely on what was checked.
 */
#include "tools/chaindiag/chaindiag.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <memory>

#include "myutils/error.h"
#include "myutils/programInfo.h"
#include "tools/chaindiag/sensitivity.h"
#include "tools/hpdsummary/reader.h"

namespace chaindiag {

namespace {

// The short form, shown after an unknown option and when no file is named; usage() holds the long
// form, so a new option has to be added to both.
const char* const kSyntax =
    "SYNTAX: chaindiag [--burnin N] [--rhat X] [--ess N] [--judge-likelihood] [--p-high X] [--p-low X] "
    "[--tsv FILE] {file ... | --group NAME file ... --group NAME file ...}";

// The scalar columns, in report order; the per-site and per-interval columns follow.
const char* const kScalarColumns[] = {"likelihood", "mu", "kappa", "phi", "nblocks", "nrblocks"};

// Callers carry on without a return after a failed check, which is only valid because
// myutils::error ends the program; if it came back, the [[noreturn]] promise would be broken and
// the behaviour undefined.
[[noreturn]] void fail(const std::string& message) {
    myutils::error("chaindiag: " + message);
}

// Accepts the text only if strtol consumes it to the end, so "12x" and "1.5" are refused. Leaves
// value untouched on failure.
bool parseInt(const std::string& text, int& value) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(text.c_str(), &end, 10);
    // Two range tests are needed because long differs between platforms: where it is as wide as
    // int only ERANGE reveals an overflow, and where it is wider the comparison with the int
    // limits does.
    if (*end != '\0' || errno == ERANGE || v < std::numeric_limits<int>::min() ||
        v > std::numeric_limits<int>::max())
        return false;
    value = static_cast<int>(v);
    return true;
}

// Refuses trailing characters, "inf", "nan" and numbers too large for a double, which strtod
// returns as infinity. Unlike parseInt it may overwrite value before returning false, so a caller
// must not go on using value after a failure.
bool parseDouble(const std::string& text, double& value) {
    if (text.empty()) return false;
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return *end == '\0' && std::isfinite(value);
}

bool isIndexed(const std::string& name, const char* word) {
    return indexedColumn(name, word) >= 0;
}

// Positions of the diagnosed columns among the headings, in report order.
std::vector<int> diagnosedColumns(const hpdsummary::Headings& headings) {
    // The order built here becomes the order of Run::columns, and so of the rows in the report and
    // the table.
    std::vector<int> positions;
    for (const char* name : kScalarColumns) {
        const int p = headings.find(name);
        if (p >= 0) positions.push_back(p);
    }
    // One pass per word puts all omega columns before all rho columns even if the file interleaves
    // them; within a word the order of the headings is kept, not the numeric order of the indices.
    for (const char* word : {"omega", "rho"}) {
        for (std::size_t p = 0; p < headings.names.size(); ++p)
            if (isIndexed(headings.names[p], word)) positions.push_back(static_cast<int>(p));
    }
    return positions;
}

// Formats a single double; format must hold exactly one floating-point conversion, and text beyond
// 63 characters is cut off.
std::string number(const char* format, double v) {
    char text[64];
    std::snprintf(text, sizeof text, format, v);
    return text;
}

std::string rhatText(double v, const Options& o) {
    return shown(v, 3, o.maxRhat, true);
}

// An ESS without an estimate reads "NA", whereas rhatText passes a NaN on to shown(), which prints
// it with %g.
std::string essText(double v, const Options& o) {
    return std::isnan(v) ? "NA" : shown(v, 0, o.minEss, false);
}

// Written as a negated pass test so that a NaN R-hat fails, since comparisons with NaN are false.
// A value equal to the limit fails too: 1.01 against a limit of 1.01 is not below it. essFails
// follows the same pattern.
bool rhatFails(const Diagnosis& d, const Options& o) {
    return !(d.rhat < o.maxRhat);
}

bool essFails(const Diagnosis& d, const Options& o) {
    return !(d.ess > o.minEss);
}

// Constant and NaN columns are settled before the thresholds are consulted, so their rhat and ess
// fields are not read here.
std::string statusText(const Diagnosis& d, const Options& o) {
    if (d.status == Diagnosis::CONSTANT) return "constant";
    if (d.status == Diagnosis::NOT_A_NUMBER) return "NaN values";
    const bool r = rhatFails(d, o), e = essFails(d, o);
    if (r && e) return "high R-hat, low ESS";
    if (r) return "high R-hat";
    if (e) return "low ESS";
    return "ok";
}

// The report uses this form to mark columns the verdict ignores; writeTable uses the plain form
// above, because its pass column already says NA for them.
std::string statusText(const std::string& column, const Diagnosis& d, const Options& o) {
    return statusText(d, o) + (judged(column, o) ? "" : " (not in verdict)");
}

std::vector<std::size_t> allChains(const Run& run) {
    std::vector<std::size_t> all(run.chains.size());
    for (std::size_t m = 0; m < all.size(); ++m) all[m] = m;
    return all;
}

}  // namespace

// Needs at least one and at most nine digits after the word, so j stays at or below 999999999 and
// cannot overflow a 32-bit int. "omega" alone and "omega1x" give -1; for "omega12", j goes 0, 1,
// 12.
int indexedColumn(const std::string& name, const char* word) {
    const std::size_t w = std::strlen(word);
    if (name.size() <= w || name.size() > w + 9 || name.compare(0, w, word) != 0) return -1;
    int j = 0;
    for (std::size_t i = w; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return -1;
        j = 10 * j + (name[i] - '0');
    }
    return j;
}

// Adds decimals until the printed text, read back, falls on the same side of the limit as the
// value itself. With value 1.0099, three decimals and a limit of 1.01 from above, "1.010" reads as
// failing although the value passes, so the loop goes on to "1.0099".
std::string shown(double value, int decimals, double limit, bool below) {
    if (!std::isfinite(value)) return number("%g", value);
    const bool passes = below ? value < limit : value > limit;
    for (int d = decimals; d <= 12; ++d) {
        char text[64];
        std::snprintf(text, sizeof text, "%.*f", d, value);
        const double read = std::strtod(text, nullptr);
        if ((below ? read < limit : read > limit) == passes) return text;
    }
    // Reached when even 12 decimals round across the limit; 17 significant digits reproduce a
    // double exactly, so this text is sure to be on the right side.
    return number("%.17g", value);
}

// The defaults quoted in the text are typed by hand; they must be changed together with the
// initialisers in Options.
std::string usage() {
    return std::string(
        "Usage: chaindiag [options] file1 file2 ...\n"
        "       chaindiag [options] --group NAME file ... --group NAME file ...\n"
        "\n"
        "Convergence diagnostics of chains of vellaKor, read from their text output files:\n"
        "split R-hat and bulk ESS of every parameter column within each group of chains,\n"
        "the acceptance of every move type, and, between groups of chains run on different\n"
        "orderings of the sequences, how much the orderings change each site's answer.\n"
        "\n"
        "Options (a value may also be given as --name=value; \"--\" ends the options):\n"
        "  --group NAME       the files that follow, up to the next --group, are chains that\n"
        "                     share their orderings (without --group, all files are one group)\n"
        "  --burnin N         drop the rows whose iter is below N (default 0)\n"
        "  --rhat X           a column passes when its R-hat is below X (default 1.01)\n"
        "  --ess N            ... and its bulk ESS is above N (default 400)\n"
        "  --judge-likelihood let the likelihood column count in the verdict\n"
        "  --p-high X         a site's selection call is ordering-sensitive when P(omega > 1)\n"
        "  --p-low X          is above --p-high in one group and below --p-low in another\n"
        "                     (defaults 0.95 and 0.5)\n"
        "  --tsv FILE         also write a tab-separated table, one row per column and group\n"
        "  -h, --help         print this text and exit\n"
        "  --version          print the version and exit\n"
        "\n"
        "Exit status 0 whatever the verdicts; 13 with an ERROR line on bad input.\n");
}

// Reads the words from left to right, filling files and groups as it goes, then makes the checks
// that need the whole command line. A value of an option is consumed together with its option, so
// "--tsv -h" names a file "-h" and does not ask for help.
Options parseOptions(int argc, char** argv) {
    Options o;
    bool optionsEnded = false, grouped = false;
    // Files named before any --group; with groups, they would silently form one more group.
    std::vector<std::string> looseFiles;
    // The index is taken before the file is appended, so it is the position the file is about to
    // get. Needs a group to exist already, since the file goes to the last one.
    auto addFile = [&](const std::string& file) {
        o.groups.back().chains.push_back(o.files.size());
        o.files.push_back(file);
    };
    for (int a = 1; a < argc; ++a) {
        const std::string word = argv[a];
        // Tested before the file test below, because "-h" does not begin with "--" and would
        // otherwise be taken for a file name.
        if (!optionsEnded && (word == "-h" || word == "--help")) {
            o.help = true;
            continue;
        }
        // Anything not beginning with two dashes is a file, including "-" and "-x"; after "--"
        // every word is.
        if (optionsEnded || word.size() < 2 || word.compare(0, 2, "--") != 0) {
            if (!grouped)
                looseFiles.push_back(word);
            else
                addFile(word);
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
        if (word == "--version") {
            o.version = true;
            continue;
        }
        // Splits at the first '=' only, so the value may itself contain one: "--tsv=a=b" gives the
        // name "--tsv" and the value "a=b". A flag written with '=', such as "--version=1",
        // matches none of the names below and ends as an unknown option.
        std::string name = word, value;
        const std::size_t eq = word.find('=');
        if (eq != std::string::npos) {
            name = word.substr(0, eq);
            value = word.substr(eq + 1);
        } else if (name == "--burnin" || name == "--rhat" || name == "--ess" || name == "--group" ||
                   name == "--tsv" || name == "--p-high" || name == "--p-low") {
            // The next word is taken as the value whatever it looks like, even if it begins with
            // "--".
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
        } else if (name == "--p-high" || name == "--p-low") {
            // Only the range is checked here. That --p-low lies below --p-high can be tested only
            // after the loop, since the two may come in either order and one may keep its default.
            double& p = name == "--p-high" ? o.pHigh : o.pLow;
            if (!parseDouble(value, p) || !(p >= 0.0 && p <= 1.0))
                fail(name + " needs a probability from 0 to 1, not \"" + value + "\"");
        } else if (name == "--tsv") {
            if (value.empty()) fail("--tsv needs a file name");
            o.tsvFile = value;
        } else if (name == "--group") {
            // A blank or tab in the name would upset the tab-separated output, and "between" is
            // the word writeTable puts in the group column for its comparison rows.
            if (value.empty() || value.find_first_of("\t\r\n ") != std::string::npos || value == "between")
                fail("--group needs a name without blanks (and other than \"between\"), not \"" + value +
                     "\"");
            if (!looseFiles.empty())
                fail(looseFiles.front() + " is named before the first --group: every file needs a group");
            // A group is found to be empty when the next one starts; the last group has no
            // successor and is checked after the loop.
            for (const Group& g : o.groups) {
                if (g.name == value) fail("group " + value + " is named twice");
                if (g.chains.empty()) fail("group " + g.name + " has no file");
            }
            o.groups.push_back(Group{value, {}});
            grouped = o.grouped = true;
        } else {
            fail("unknown option " + name + "\n" + kSyntax);
        }
    }
    // Returns before the checks that need files, so --help and --version work alone. The loop has
    // still read the whole command line, so a malformed option beside --help is reported first.
    if (o.help || o.version) return o;
    // Without --group the loose files become one group, so later code can rely on at least one
    // group, each with at least one file; printReport's diagnoses[0] and commonRows depend on
    // this.
    if (!grouped && !looseFiles.empty()) {
        o.groups.push_back(Group{"all", {}});
        for (const std::string& file : looseFiles) addFile(file);
    }
    if (!o.groups.empty() && o.groups.back().chains.empty())
        fail("group " + o.groups.back().name + " has no file");
    if (!(o.pLow < o.pHigh))
        fail("--p-low (" + number("%g", o.pLow) + ") must be below --p-high (" + number("%g", o.pHigh) + ")");
    if (o.files.empty()) myutils::error(kSyntax);
    return o;
}

Run readRun(const Options& options) {
    // All files are opened before any is read, so a mistyped last name is reported at once and not
    // after the long reading of the others.
    std::vector<std::unique_ptr<hpdsummary::InputFile>> inputs;
    for (const std::string& name : options.files) {
        inputs.push_back(std::make_unique<hpdsummary::InputFile>(name));
        if (!inputs.back()->isOpen()) fail("cannot open " + name);
    }
    const hpdsummary::Headings headings(hpdsummary::readHeadingLine(*inputs[0]));
    hpdsummary::checkNoDuplicates(headings);
    const int iter = headings.find("iter");
    if (iter < 0) fail(options.files[0] + " has no iter column");
    // The positions found in the first file's headings are used for every file, which is why the
    // other heading lines have to agree with it before any data row is read.
    const std::vector<int> columns = diagnosedColumns(headings);
    if (columns.empty())
        fail(options.files[0] + " has none of the columns likelihood, mu, kappa, phi, nblocks, nrblocks, " +
             "omega<j>, rho<j>");
    for (std::size_t k = 1; k < inputs.size(); ++k)
        hpdsummary::checkConsistent(headings, options.files[0], hpdsummary::readHeadingLine(*inputs[k]),
                                    options.files[k]);
    const int moveType = headings.find("movetype"), accepted = headings.find("accepted");
    // Both move columns are needed for an acceptance rate. If either is missing both vectors stay
    // empty in every chain, and tallyMoves can index accepted by a row of moveType.
    const bool moves = moveType >= 0 && accepted >= 0;

    Run run;
    for (int p : columns) run.columns.push_back(headings.names[static_cast<std::size_t>(p)]);
    // Marks the columns that are copied out further down; a column added to Chain must be marked
    // here as well.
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
            // Split R-hat cuts each chain in two, and four rows leave two in each half, the fewest
            // that give a sample variance.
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

// Gives one Diagnosis per column, in the order of run.columns. rows must not exceed the length of
// any chosen chain, or the copy runs past its end; callers pass the result of commonRows. The
// draws buffers are reused from column to column, as assign replaces their contents.
std::vector<Diagnosis> diagnoseChains(const Run& run, const std::vector<std::size_t>& chains,
                                      std::size_t rows) {
    std::vector<Diagnosis> diagnoses;
    Chains draws(chains.size());
    for (std::size_t c = 0; c < run.columns.size(); ++c) {
        for (std::size_t i = 0; i < chains.size(); ++i) {
            const std::vector<double>& v = run.chains[chains[i]].values[c];
            draws[i].assign(v.begin(), v.begin() + static_cast<std::ptrdiff_t>(rows));
        }
        diagnoses.push_back(diagnose(draws));
    }
    return diagnoses;
}

// chains must not be empty, because the first one supplies the starting value.
std::size_t commonRows(const Run& run, const std::vector<std::size_t>& chains) {
    std::size_t rows = run.chains[chains.front()].iter.size();
    for (std::size_t m : chains) rows = std::min(rows, run.chains[m].iter.size());
    return rows;
}

// The position in the list is the move code, so a new move goes at the end, and the count 14 here
// and the bounds 14 and 13 in tallyMoves grow with it.
const char* moveName(int code) {
    static const char* const kNames[] = {"none",          "start",         "change_oBlock", "extend_oBlock",
                                         "split_oBlock",  "merge_oBlock",  "change_mu",     "change_kappa",
                                         "change_rBlock", "extend_rBlock", "split_rBlock",  "merge_rBlock",
                                         "change_indel",  "change_order"};
    return code >= 0 && code < 14 ? kNames[code] : "unknown";
}

// Counts into a table with a slot for each code, so the code serves as index, then keeps the slots
// that were used; this gives code order without sorting.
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
        // The second bound covers chains without move columns, whose moveType is empty, and a rows
        // larger than a chain's length.
        for (std::size_t r = 0; r < rows && r < chain.moveType.size(); ++r) {
            const double code = chain.moveType[r];
            // Codes arrive as doubles. The negated range test drops NaN along with codes outside 2
            // to 13, and the floor test drops fractions such as 6.5, so the cast to an index below
            // is exact and within the table.
            if (!(code >= 2 && code <= 13) || code != std::floor(code)) continue;
            MoveTally& t = all[static_cast<std::size_t>(code)];
            // NaN differs from 0.0 and would count as accepted without the second test.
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

namespace {

// What fails in one group, as the verdict words it; empty when every judged column passes.
struct Failures {
    // Counts cover judged columns only, and one column can add to both highRhat and lowEss. The
    // first varying column sets both positions below, so they are -1 exactly when varying is 0.
    int varying = 0, highRhat = 0, lowEss = 0;
    int worstRhat = -1, worstEss = -1;  // positions among the columns
    std::vector<std::string> nan;
    // Constant columns never make a group fail, but a judged column with NaN values does.
    bool any() const { return highRhat > 0 || lowEss > 0 || !nan.empty(); }
};

Failures failures(const Run& run, const std::vector<Diagnosis>& diagnoses, const Options& options) {
    Failures f;
    for (std::size_t c = 0; c < diagnoses.size(); ++c) {
        if (!judged(run.columns[c], options)) continue;
        const Diagnosis& d = diagnoses[c];
        if (d.status == Diagnosis::NOT_A_NUMBER) f.nan.push_back(run.columns[c]);
        if (d.status != Diagnosis::VARYING) continue;
        ++f.varying;
        f.highRhat += rhatFails(d, options);
        f.lowEss += essFails(d, options);
        // NaN (no estimate) counts as the worst of all.
        const int i = static_cast<int>(c);
        if (f.worstRhat < 0 || !(d.rhat <= diagnoses[static_cast<std::size_t>(f.worstRhat)].rhat))
            f.worstRhat = i;
        if (f.worstEss < 0 || !(d.ess >= diagnoses[static_cast<std::size_t>(f.worstEss)].ess)) f.worstEss = i;
    }
    return f;
}

// The pass column of the table: "yes", "no", or NA for columns the verdict leaves out.
const char* passText(const std::string& column, const Diagnosis& d, const Options& o) {
    // A constant column has nothing to pass, hence NA; NaN values are a definite "no". Columns
    // left out of the verdict are NA whatever their values.
    if (!judged(column, o) || d.status == Diagnosis::CONSTANT) return "NA";
    if (d.status == Diagnosis::NOT_A_NUMBER) return "no";
    return rhatFails(d, o) || essFails(d, o) ? "no" : "yes";
}

// Rounds to six significant digits without regard to the limits, unlike shown(). An R-hat of
// 1.0099999 appears as 1.01 beside pass "yes", because passText judges the unrounded value.
std::string tableNumber(double v) {
    return std::isnan(v) ? "NA" : number("%.6g", v);
}

}  // namespace

// A group without varying or NaN columns among the judged ones counts as converged here, while
// verdict() words that case as nothing to assess.
bool converged(const Run& run, const std::vector<Diagnosis>& diagnoses, const Options& options) {
    return !failures(run, diagnoses, options).any();
}

std::string verdict(const Run& run, const std::vector<Diagnosis>& diagnoses, const Options& options) {
    const Failures f = failures(run, diagnoses, options);
    std::vector<std::string> problems;
    // Said only with the first threshold problem: with 2 high R-hats and 3 low ESS among 40
    // columns the text reads "2 of 40 varying columns with R-hat >= 1.01, 3 with ESS <= 400".
    const std::string of = " of " + std::to_string(f.varying) + " varying columns";
    if (f.highRhat > 0)
        problems.push_back(std::to_string(f.highRhat) + of +
                           " with R-hat >= " + number("%g", options.maxRhat));
    if (f.lowEss > 0)
        problems.push_back(std::to_string(f.lowEss) + (f.highRhat > 0 ? std::string() : of) +
                           " with ESS <= " + number("%g", options.minEss));
    if (!f.nan.empty()) {
        std::string names;
        for (const std::string& n : f.nan) names += (names.empty() ? "" : ", ") + n;
        problems.push_back(std::to_string(f.nan.size()) + " with NaN values (" + names + ")");
    }
    std::string line;
    // Must be tested before the positions are used, since they are -1 when no judged column
    // varies.
    if (f.varying == 0) {
        line = "no column varies: nothing to assess";
    } else {
        const Diagnosis& r = diagnoses[static_cast<std::size_t>(f.worstRhat)];
        const Diagnosis& e = diagnoses[static_cast<std::size_t>(f.worstEss)];
        line = "R-hat " + rhatText(r.rhat, options) + " (" +
               run.columns[static_cast<std::size_t>(f.worstRhat)] + "), ESS " + essText(e.ess, options) +
               " (" + run.columns[static_cast<std::size_t>(f.worstEss)] + ")";
    }
    // When nothing varies and nothing failed, the line stands without a claim of convergence. NaN
    // columns can still be listed as a problem in a group where nothing varies.
    if (problems.empty()) return f.varying == 0 ? line : line + ": MCMC converged";
    line += ": MCMC not converged: ";
    for (std::size_t p = 0; p < problems.size(); ++p) line += (p ? ", " : "") + problems[p];
    return line;
}

namespace {

void printDiagnostics(const Run& run, const Options& options, const Group& group, std::size_t rows,
                      const std::vector<Diagnosis>& diagnoses, std::FILE* out) {
    const std::string within = options.grouped ? " within group " + group.name : "";
    std::fprintf(out,
                 "\nDiagnostics%s over %zu chains of %zu rows (R-hat: rank-normalised split R-hat, the "
                 "larger of location and scale; ESS: bulk effective sample size of all chains together)\n",
                 within.c_str(), group.chains.size(), rows);
    std::fprintf(out, "column\tR-hat\tESS\tstatus\n");
    for (std::size_t c = 0; c < diagnoses.size(); ++c) {
        const Diagnosis& d = diagnoses[c];
        const bool numbers = d.status == Diagnosis::VARYING;
        // The strings behind these c_str() calls are temporaries that live until the whole fprintf
        // call ends; storing the pointers in variables first would leave them dangling.
        std::fprintf(out, "%s\t%s\t%s\t%s\n", run.columns[c].c_str(),
                     numbers ? rhatText(d.rhat, options).c_str() : "-",
                     numbers ? essText(d.ess, options).c_str() : "-",
                     statusText(run.columns[c], d, options).c_str());
    }
}

void printAcceptance(const Run& run, std::size_t rows, std::FILE* out) {
    const std::size_t K = run.chains.size();
    std::fprintf(out, "\nAcceptance by move type (rows after burn-in; the starting state is left out)\n");
    std::fprintf(out, "move\tname\trows\taccepted\trate");
    // Chains are numbered from 1 across all groups, matching the chain table at the head of the
    // report.
    for (std::size_t m = 0; m < K; ++m) std::fprintf(out, "\tchain%zu", m + 1);
    std::fprintf(out, "\n");
    // A dash marks a move that a chain never tried and avoids dividing by zero; a move that was
    // tried but never accepted shows 0.000.
    auto rate = [](long yes, long n) { return n > 0 ? number("%.3f", double(yes) / double(n)) : "-"; };
    // The last line pools the counts and does not average the rates: 1 of 10 and 90 of 100 give 91
    // of 110, or 0.827, where the mean of the two rates would be 0.5.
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

// Everything the report and the table need of every group.
struct Assessment {
    // The three vectors run parallel to Options::groups; sensitivity keeps its default state when
    // there is a single group.
    std::vector<std::size_t> rows;                  // per group
    std::vector<std::vector<Diagnosis>> diagnoses;  // per group, per column
    std::vector<GroupSummary> summaries;            // per group
    Sensitivity sensitivity;                        // with two groups or more
};

// Each group is cut to its own shortest chain, so a short chain in one group costs the others no
// rows. Called separately by the report and the table, so the estimates are computed twice when
// --tsv is given.
Assessment assess(const Run& run, const Options& options) {
    Assessment a;
    for (const Group& g : options.groups) {
        a.rows.push_back(commonRows(run, g.chains));
        a.diagnoses.push_back(diagnoseChains(run, g.chains, a.rows.back()));
        a.summaries.push_back(summarise(run, g.chains, a.rows.back()));
    }
    // Has to wait for the loop, as the comparison takes the summaries of all groups together.
    if (options.groups.size() > 1) a.sensitivity = compare(run, a.summaries, options);
    return a;
}

}  // namespace

void printReport(const Run& run, const Options& options, std::FILE* out) {
    const Assessment a = assess(run, options);

    std::fprintf(out, "Chains after burn-in %d (rows whose iter is below it are dropped)\n", options.burnIn);
    // The group column is present only with --group; the heading chosen here and the rows printed
    // below must agree on that.
    std::fprintf(out, options.grouped ? "chain\tgroup\tfile\trows\tfirstIter\tlastIter\n"
                                      : "chain\tfile\trows\tfirstIter\tlastIter\n");
    for (const Group& g : options.groups) {
        for (std::size_t m : g.chains) {
            const Chain& c = run.chains[m];
            std::fprintf(out, "%zu\t", m + 1);
            if (options.grouped) std::fprintf(out, "%s\t", g.name.c_str());
            std::fprintf(out, "%s\t%zu\t%.0f\t%.0f\n", c.file.c_str(), c.iter.size(), c.iter.front(),
                         c.iter.back());
        }
    }
    for (std::size_t g = 0; g < options.groups.size(); ++g)
        printDiagnostics(run, options, options.groups[g], a.rows[g], a.diagnoses[g], out);

    // Looking at the first chain is enough, because readRun fills moveType for all chains or for
    // none. The acceptance table covers all groups, so it uses the shortest chain of the whole
    // run, which can be fewer rows than a group's diagnostics used.
    if (!run.chains[0].moveType.empty()) printAcceptance(run, commonRows(run, allChains(run)), out);
    if (options.groups.size() > 1) printSensitivity(run, options, a.summaries, a.sensitivity, out);

    std::fprintf(out, "\n");
    // Without --group there is exactly one group, and its verdict closes the report.
    if (!options.grouped) {
        std::fprintf(out, "%s\n", verdict(run, a.diagnoses[0], options).c_str());
        return;
    }
    std::string unconverged;
    for (std::size_t g = 0; g < options.groups.size(); ++g) {
        std::fprintf(out, "group %s: %s\n", options.groups[g].name.c_str(),
                     verdict(run, a.diagnoses[g], options).c_str());
        if (!converged(run, a.diagnoses[g], options))
            unconverged += (unconverged.empty() ? "" : ", ") + options.groups[g].name;
    }
    if (unconverged.empty())
        std::fprintf(out, "MCMC converged within every group\n");
    else
        std::fprintf(out, "MCMC not converged within group%s %s%s\n",
                     unconverged.find(',') == std::string::npos ? "" : "s", unconverged.c_str(),
                     options.groups.size() > 1 ? " (the comparison of the orderings is provisional)" : "");
    if (options.groups.size() > 1)
        std::fprintf(out, "%s\n", sensitivityVerdict(run, a.sensitivity, options).c_str());
}

// Every row has the ten fields of the heading line: group rows end in two NA for the differences,
// and the comparison rows put NA where a value belongs to a single group. A new column has to be
// added to all three formats.
void writeTable(const Run& run, const Options& options, std::FILE* out) {
    const Assessment a = assess(run, options);
    std::fprintf(out,
                 "group\tcolumn\trhat\tess\tstatus\tpass\tmedian\tp_omega_gt1\td_ln_median\td_p_omega_gt1\n");
    for (std::size_t g = 0; g < options.groups.size(); ++g) {
        for (std::size_t c = 0; c < run.columns.size(); ++c) {
            const Diagnosis& d = a.diagnoses[g][c];
            const bool numbers = d.status == Diagnosis::VARYING;
            std::fprintf(out, "%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\tNA\tNA\n", options.groups[g].name.c_str(),
                         run.columns[c].c_str(), numbers ? tableNumber(d.rhat).c_str() : "NA",
                         numbers ? tableNumber(d.ess).c_str() : "NA", statusText(d, options).c_str(),
                         passText(run.columns[c], d, options), tableNumber(a.summaries[g].median[c]).c_str(),
                         tableNumber(a.summaries[g].pAboveOne[c]).c_str());
        }
    }
    if (options.groups.size() < 2) return;
    // Turns the list of sensitive column positions into a flag per column, so the loop below can
    // look each one up directly.
    std::vector<bool> sensitive(run.columns.size(), false);
    for (std::size_t c : a.sensitivity.sensitive) sensitive[c] = true;
    for (std::size_t c = 0; c < run.columns.size(); ++c) {
        const bool omega = isIndexed(run.columns[c], "omega");
        if (!omega && !isIndexed(run.columns[c], "rho")) continue;
        // Only omega columns have a selection call to agree on, so rho columns get NA as status
        // but still show their differences.
        std::fprintf(out, "between\t%s\tNA\tNA\t%s\tNA\tNA\tNA\t%s\t%s\n", run.columns[c].c_str(),
                     omega ? (sensitive[c] ? "ordering-sensitive" : "agree") : "NA",
                     tableNumber(a.sensitivity.lnMedianRange[c]).c_str(),
                     tableNumber(a.sensitivity.pRange[c]).c_str());
    }
}

namespace {

// The table may not replace one of the chains it is computed from.
void checkTableTarget(const Options& options) {
    struct stat target;
    // A target that cannot be examined is normally one that does not exist yet, so there is
    // nothing to compare.
    if (stat(options.tsvFile.c_str(), &target) != 0) return;
    for (const std::string& file : options.files) {
        struct stat input;
        // Comparing device and inode finds the same file under another spelling of its path, a
        // hard link or a symbolic link, which comparing names would miss.
        if (file == options.tsvFile || (stat(file.c_str(), &input) == 0 && input.st_dev == target.st_dev &&
                                        input.st_ino == target.st_ino))
            fail("--tsv " + options.tsvFile + " is one of the chain files; name another file");
    }
}

}  // namespace

// Returns 0 whatever the verdict says, so scripts have to read the output to learn whether the
// chains converged. If both are given, --help takes precedence over --version.
int run(int argc, char** argv) {
    const Options options = parseOptions(argc, argv);
    if (options.help) {
        std::fputs(usage().c_str(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("chaindiag (vellaKor suite) %s\n", myutils::suiteVersion());
        return 0;
    }
    // Done before the chains are read, so a bad target is refused without the long reading, and in
    // any case before fopen with "w" would empty the file.
    if (!options.tsvFile.empty()) checkTableTarget(options);
    const Run r = readRun(options);
    for (const Group& g : options.groups) {
        if (g.chains.size() == 1)
            myutils::warning(options.grouped
                                 ? "chaindiag: group " + g.name +
                                       " has one chain only: R-hat compares its two halves"
                                 : std::string("chaindiag: one chain only: R-hat compares its two halves"));
        // Unequal lengths are only warned about; assess() then uses the first rows of each chain,
        // as many as the shortest has.
        std::size_t fewest = r.chains[g.chains[0]].iter.size(), most = fewest;
        for (std::size_t m : g.chains) {
            fewest = std::min(fewest, r.chains[m].iter.size());
            most = std::max(most, r.chains[m].iter.size());
        }
        if (fewest != most)
            myutils::warning("chaindiag: the chains" +
                             (options.grouped ? " of group " + g.name : std::string()) + " keep " +
                             std::to_string(fewest) + " to " + std::to_string(most) +
                             " rows after the burn-in; the first " + std::to_string(fewest) +
                             " rows of each are assessed");
    }
    printReport(r, options, stdout);
    if (!options.tsvFile.empty()) {
        // Opened after the report has been printed, so a table that cannot be written does not
        // cost the user the report.
        std::FILE* out = std::fopen(options.tsvFile.c_str(), "w");
        if (out == nullptr) fail("cannot write " + options.tsvFile);
        writeTable(r, options, out);
        // Output is buffered, so an error such as a full disk may first show when the file is
        // closed.
        if (std::fclose(out) != 0) fail("cannot write " + options.tsvFile);
    }
    return 0;
}

}  // namespace chaindiag
