/*
 * Pools the rows of the sampler's output files that the burn-in keeps and prints posterior
 * summaries of them. In run the options are checked first, then readFiles fills one table with the
 * needed columns, summarise turns it into Results, and the chosen printers write these out.
 * Layout::fromHeadings infers from the column names which model wrote the files, and every later
 * step finds its columns through that layout. The tidy, parameter and JSON outputs share the
 * Results, while printTable computes its estimates from the pooled columns itself. Output files
 * are written together, before anything goes to standard output.
 */
#include "tools/hpdsummary/hpdsummary.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <limits>
#include <memory>
#include <optional>

#include "myutils/commandOptions.h"
#include "myutils/conversions.h"
#include "myutils/error.h"
#include "myutils/fileIdentity.h"
#include "myutils/outputSet.h"
#include "tools/hpdsummary/codonmap.h"
#include "tools/hpdsummary/summary.h"

namespace hpdsummary {

namespace {

// A column the table cannot do without.
int requireColumn(const Headings& headings, const char* name) {
    int p = headings.find(name);
    if (p < 0) myutils::error(std::string("The files have no \"") + name + "\" column");
    return p;
}

// Callers may pass -1 for an absent column or a position beyond the headings; both are ignored.
void markColumn(std::vector<bool>& needed, int column) {
    if (column >= 0 && static_cast<std::size_t>(column) < needed.size())
        needed[static_cast<std::size_t>(column)] = true;
}

}  // namespace

// Works out the model from which columns exist and where they stand. Block starts right after
// omega0 mean one omega for the gene, block starts further on mean one omega per site, and no
// block starts mean a constant rho, with the omega columns counted by name.
Layout Layout::fromHeadings(const Headings& headings) {
    Layout layout;
    layout.iter = requireColumn(headings, "iter");
    layout.mu = headings.find("mu");
    layout.kappa = headings.find("kappa");
    layout.phi = headings.find("phi");
    layout.omegaColumn = requireColumn(headings, "omega0");
    int rBlockStart0 = headings.find("rblockstart0");
    // The omega columns end just before the block starts: omega0 at position 4 and rblockstart0 at
    // 14 give lastOmega 13, that is ten sites.
    layout.lastOmega = rBlockStart0 < 0 ? -1 : rBlockStart0 - 1;
    layout.rhoColumn = headings.find("rho0");
    if (rBlockStart0 < 0) {
        // A constant rho model writes no "rBlockStart" columns and one "rho0" for the whole gene,
        // but still one omega column per site: the sites are the run of "omega<s>" columns.
        int sites = 0;
        while (headings.find("omega" + std::to_string(sites)) == layout.omegaColumn + sites) ++sites;
        // A single omega column leaves lastOmega at -1: both models are constant and the table has
        // one row.
        if (sites > 1) {
            layout.lastOmega = layout.omegaColumn + sites - 1;
            layout.rhoPerInterval = false;
        }
    } else if (rBlockStart0 == layout.omegaColumn + 1 && layout.rhoColumn >= 0) {
        // A constant omega model writes one "omega0" and, under a variable rho model, every
        // interval's rho: the sites are one more than the run of "rho<s>" columns.
        int intervals = 0;
        while (headings.find("rho" + std::to_string(intervals)) == layout.rhoColumn + intervals) ++intervals;
        layout.omegaPerSite = false;
        // Sites count from 0, so the number of intervals is also the number of the last site: rho0
        // to rho8 are nine intervals between the ten sites 0 to 9.
        layout.constantOmegaLastSite = intervals;
    }
    layout.rateColumn = headings.find("rate0");
    // rate1 directly after rate0 shows one rate per site; a lone rate0 leaves this false.
    layout.ratePerSite = layout.rateColumn >= 0 && headings.find("rate1") == layout.rateColumn + 1;
    return layout;
}

// Marks the columns that the pooled table is to store. A column that a summary reads has to be
// marked here, because ofColumn answers NaN for one that is not stored.
std::vector<bool> Layout::neededColumns(std::size_t nfields) const {
    std::vector<bool> needed(nfields, false);
    for (int c : {iter, mu, kappa, phi, omegaColumn, rhoColumn}) markColumn(needed, c);
    // Starts at 1 because the columns of site 0 are in the list above. The last site has no
    // interval to its right, hence no rho of its own.
    for (int s = 1; s <= lastSite(); ++s) {
        markColumn(needed, omegaOf(s));
        if (s < lastSite() && rhoColumn >= 0 && rhoPerInterval) markColumn(needed, rhoColumn + s);
    }
    if (rateColumn >= 0)
        for (int s = 0; s <= lastSite(); ++s) markColumn(needed, rateOf(s));
    return needed;
}

// Summarises the draws that x_ holds at the moment; ofColumn and ofTheta fill it first, so each
// call replaces the draws of the one before.
Estimate Summariser::ofSamples() {
    Estimate e;
    summary(e.point, e.lower, e.upper, e.probAboveOne, kAlpha, x_, widths_, order_);
    return e;
}

// An absent or unstored column gives NaN for all four numbers and not an error. The tidy printers
// show that as NA, so models that lack a parameter need no special case.
Estimate Summariser::ofColumn(const PooledColumns& table, int column) {
    if (column < 0 || !table.stored(static_cast<std::size_t>(column))) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return Estimate{nan, nan, nan, nan};
    }
    table.copyColumn(static_cast<std::size_t>(column), x_);
    return ofSamples();
}

// Computes theta for every kept row and summarises the results, so that the interval reflects how
// mu and kappa vary together; combining their separate estimates would lose that. If either column
// is absent, every value is NaN.
Estimate Summariser::ofTheta(const PooledColumns& table, int muColumn, int kappaColumn) {
    const codons::SynonymousSteps steps = codons::synonymousSteps(*code_);
    const double S = code_->senseCodons();
    x_.resize(table.nkept());
    for (std::size_t r = 0; r < table.nkept(); ++r) {
        double mu = muColumn < 0 ? std::numeric_limits<double>::quiet_NaN()
                                 : table.value(static_cast<std::size_t>(muColumn), r);
        double kappa = kappaColumn < 0 ? std::numeric_limits<double>::quiet_NaN()
                                       : table.value(static_cast<std::size_t>(kappaColumn), r);
        // The standard code has a formula of its own: mu = 1.55 and kappa = 2 give 0.01 * 16 =
        // 0.16. Other codes use their counts of synonymous steps and the square of the number of
        // sense codons.
        x_[r] = code_->isStandard() ? mu / 155.0 * (5.0 * kappa + 6.0)
                                    : 4.0 * mu * (steps.transitions * kappa + steps.transversions) / (S * S);
    }
    return ofSamples();
}

void printTable(const PooledColumns& table, const Layout& layout, std::FILE* out,
                const codons::GeneticCode& code) {
    std::fputs("\t\tomega\t\tPosterior\t\trho\t\t\t\tSynonymous theta\t\t\tkappa\t\t\tphi\t\n", out);
    std::fputs(
        "Site\tLower\tPoint\tHigher\tprob of "
        "+ve\tLower\tPoint\tHigher\t\tLower\tPoint\tHigher\tLower\tPoint\t"
        "Higher\tLower\tPoint\tHigher\n",
        out);
    std::fputs(
        "\t95% HPD\testimate\t95% HPD\tselection\t95% HPD\testimate\t95% HPD\t\t95% HPD\testimate\t95% "
        "HPD\t95% "
        "HPD\testimate\t95% HPD\t95% HPD\testimate\t95% HPD\n",
        out);

    Summariser s(code);
    const int O = layout.omegaColumn, R = layout.rhoColumn;
    // An absent rho has to stay -1: adding site 3 to it would name column 2, which belongs to
    // something else.
    auto rhoColumn = [R](int site) { return R < 0 ? -1 : R + site; };

    Estimate om = s.ofColumn(table, O);
    Estimate rh = s.ofColumn(table, rhoColumn(0));
    Estimate th = s.ofTheta(table, layout.mu, layout.kappa);
    Estimate ka = s.ofColumn(table, layout.kappa);
    Estimate ph = s.ofColumn(table, layout.phi);
    // Row 0 alone carries the parameters of the whole gene, after its own omega and rho. The
    // doubled tab is the empty column that the headings have between rho and theta.
    std::fprintf(out, "%d\t%g\t%g\t%g\t%g\t%g\t%g\t%g\t\t%g\t%g\t%g\t%g\t%g\t%g\t%g\t%g\t%g\n", 0, om.lower,
                 om.point, om.upper, om.probAboveOne, rh.lower, rh.point, rh.upper, th.lower, th.point,
                 th.upper, ka.lower, ka.point, ka.upper, ph.lower, ph.point, ph.upper);

    const int last = layout.lastSite();
    // With constant omega and constant rho, row 0 stands for the whole gene and is the entire
    // table.
    if (last < 1) return;
    for (int site = 1; site < last; ++site) {
        om = s.ofColumn(table, layout.omegaOf(site));
        // A constant rho has been printed in row 0; the later rows end after omega.
        if (!layout.rhoPerInterval) {
            std::fprintf(out, "%d\t%g\t%g\t%g\t%g\n", site, om.lower, om.point, om.upper, om.probAboveOne);
            continue;
        }
        rh = s.ofColumn(table, rhoColumn(site));
        std::fprintf(out, "%d\t%g\t%g\t%g\t%g\t%g\t%g\t%g\n", site, om.lower, om.point, om.upper,
                     om.probAboveOne, rh.lower, rh.point, rh.upper);
    }
    // The last site is printed outside the loop because no interval follows it, so its row has no
    // rho.
    om = s.ofColumn(table, layout.omegaOf(last));
    std::fprintf(out, "%d\t%g\t%g\t%g\t%g\n", last, om.lower, om.point, om.upper, om.probAboveOne);
}

namespace {

// A number of the tidy tables: NA where there is none (an absent column, or no value).
void tidyNumber(std::FILE* out, double v) {
    if (std::isnan(v))
        std::fputs("\tNA", out);
    else
        std::fprintf(out, "\t%g", v);
}

Estimate noEstimate() {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return Estimate{nan, nan, nan, nan};
}

// An absent column counts as all zero, which lets summarise treat "no such column" and "written as
// 0 throughout" alike.
bool allZero(const PooledColumns& table, int column) {
    if (column < 0 || !table.stored(static_cast<std::size_t>(column))) return true;
    for (std::size_t r = 0; r < table.nkept(); ++r)
        if (table.value(static_cast<std::size_t>(column), r) != 0.0) return false;
    return true;
}

}  // namespace

PriorBounds PriorBounds::parse(const std::string& option, const std::string& text) {
    const std::size_t comma = text.find(',');
    PriorBounds b;
    bool ok = comma != std::string::npos &&
              myutils::readDecimalNumber(text.substr(0, comma), b.lower) == myutils::NumberText::ok &&
              myutils::readDecimalNumber(text.substr(comma + 1), b.upper) == myutils::NumberText::ok;
    // Written as a negated condition so that NaN is refused too: comparisons with NaN are false,
    // which makes the whole test fail.
    if (!ok || !(b.lower >= 0 && b.lower < b.upper && std::isfinite(b.upper)))
        myutils::error(option + " \"" + text +
                       "\" is not two numbers LOW,HIGH with 0 <= LOW < HIGH (the parameters of the run's "
                       "uniform or inverse prior, e.g. 0.01,100)");
    b.known = true;
    return b;
}

// Says which end of the prior the interval touches, where touching means within 1% of the prior's
// width. "NA" is the answer when no bounds were given or there is no estimate, which differs from
// "none", an interval clear of both bounds.
const char* PriorBounds::atBound(const Estimate& e) const {
    if (!known || std::isnan(e.lower) || std::isnan(e.upper)) return "NA";
    // A lower bound above 0 puts the distances on the log scale. Bounds 0.01,100 have a margin of
    // 0.01 * ln(10000), about 0.092, so a lower end up to about 0.01096 or an upper end from about
    // 91.2 touches. Bounds 0,10 are measured plainly, with margin 0.1; ln 0 could not be used
    // there.
    const bool logScale = lower > 0;
    auto scale = [logScale](double v) { return logScale ? std::log(v) : v; };
    const double margin = 0.01 * (scale(upper) - scale(lower));
    // The plain comparison comes first, so a lower end at or below the bound, even 0, is settled
    // without taking its logarithm.
    const bool atLower = e.lower <= lower || scale(e.lower) - scale(lower) <= margin;
    const bool atUpper = e.upper >= upper || scale(upper) - scale(e.upper) <= margin;
    if (atLower && atUpper) return "both";
    if (atLower) return "lower";
    if (atUpper) return "upper";
    return "none";
}

// Gathers the estimates that the tidy table, the parameter file and the JSON file share. omega has
// one entry per site and rho one fewer; rate stays empty when the files have no rate column, and
// printTidy decides by that whether to print its columns.
Results summarise(const PooledColumns& table, const Layout& layout, const codons::GeneticCode& code) {
    Results r;
    Summariser s(code);
    const int last = layout.lastSite();
    for (int site = 0; site <= last; ++site) r.omega.push_back(s.ofColumn(table, layout.omegaOf(site)));
    // A constant rho is repeated for every interval, so each tidy row can be read alone;
    // printTable shows it once.
    for (int interval = 0; interval < last; ++interval) {
        r.rho.push_back(
            layout.rhoColumn < 0
                ? noEstimate()
                : s.ofColumn(table, layout.rhoPerInterval ? layout.rhoColumn + interval : layout.rhoColumn));
    }
    if (layout.rateColumn >= 0)
        for (int site = 0; site <= last; ++site) r.rate.push_back(s.ofColumn(table, layout.rateOf(site)));
    r.mu = s.ofColumn(table, layout.mu);
    r.kappa = s.ofColumn(table, layout.kappa);
    r.thetaS = s.ofTheta(table, layout.mu, layout.kappa);
    // Without gaps the sampler has no indel rate and writes 0 for it: that is no estimate of 0.
    r.hasIndelRate = !allZero(table, layout.phi);
    r.indelRate = r.hasIndelRate ? s.ofColumn(table, layout.phi) : noEstimate();
    return r;
}

// Prints one row per site, with NA in place of missing values so that every row has the same
// number of fields. codons may be null, which leaves out its column; otherwise it needs an entry
// for every site, which run checks beforehand.
void printTidy(const Results& results, std::FILE* out, const std::vector<long>* codons,
               const PriorBounds& omegaBounds, const PriorBounds& rhoBounds) {
    const std::size_t sites = results.omega.size();
    std::fputs(codons != nullptr ? "site\tcodon\toriginal_codon" : "site\tcodon", out);
    std::fputs(
        "\tomega\tomega_lower\tomega_upper\tp_omega_above_1\tomega_at_bound\trho\trho_lower\trho_upper\t"
        "rho_at_bound",
        out);
    const bool rates = !results.rate.empty();
    std::fputs(rates ? "\trate\trate_lower\trate_upper\n" : "\n", out);
    for (std::size_t site = 0; site < sites; ++site) {
        const Estimate& om = results.omega[site];
        // The interval to the right of the site; none after the last site.
        const Estimate rh = site < results.rho.size() ? results.rho[site] : noEstimate();
        // Sites count from 0 and codons from 1, so site 9 is codon 10. This codon number is the
        // position in the alignment analysed; the one from the map, when given, follows it.
        std::fprintf(out, "%zu\t%zu", site, site + 1);
        if (codons != nullptr) std::fprintf(out, "\t%ld", (*codons)[site]);
        for (double v : {om.point, om.lower, om.upper, om.probAboveOne}) tidyNumber(out, v);
        std::fprintf(out, "\t%s", omegaBounds.atBound(om));
        for (double v : {rh.point, rh.lower, rh.upper}) tidyNumber(out, v);
        std::fprintf(out, "\t%s", site < results.rho.size() ? rhoBounds.atBound(rh) : "NA");
        if (rates)
            for (double v : {results.rate[site].point, results.rate[site].lower, results.rate[site].upper})
                tidyNumber(out, v);
        std::fputc('\n', out);
    }
}

void printParams(const Results& results, std::FILE* out) {
    std::fputs("parameter\testimate\tlower\tupper\n", out);
    // Pointers keep the loop from copying the estimates. A run without an indel rate gets NA in
    // that row, through the noEstimate that summarise puts there.
    const std::pair<const char*, const Estimate*> rows[] = {{"mu", &results.mu},
                                                            {"kappa", &results.kappa},
                                                            {"indel_rate", &results.indelRate},
                                                            {"thetaS", &results.thetaS}};
    for (const auto& [name, e] : rows) {
        std::fputs(name, out);
        for (double v : {e->point, e->lower, e->upper}) tidyNumber(out, v);
        std::fputc('\n', out);
    }
}

// A plain integer is a number of iterations, not of rows and not a fraction.
Pooled readFiles(int burnIn, const std::vector<std::string>& names) {
    return readFiles(BurnIn::ofIterations(burnIn), names);
}

// Pools all the files into one table under a single layout, so their headings have to agree with
// each other before any row is read.
Pooled readFiles(const BurnIn& burnIn, const std::vector<std::string>& names) {
    // Every file is opened before any is read, so a missing one is reported first.
    std::vector<std::unique_ptr<InputFile>> files;
    for (const std::string& name : names) {
        files.push_back(std::make_unique<InputFile>(name));
        if (!files.back()->isOpen()) myutils::error("Cannot find " + name + "\n");
    }

    Headings headings(readHeadingLine(*files[0]));
    // Columns are found by name, so a name that occurs twice would leave open which column is
    // meant.
    checkNoDuplicates(headings);
    for (std::size_t k = 1; k < files.size(); ++k) {
        // The first file is the reference: the positions worked out from its headings are used for
        // the rows of all the others.
        checkConsistent(headings, names[0], readHeadingLine(*files[k]), names[k]);
    }

    const Layout layout = Layout::fromHeadings(headings);
    Pooled pooled{layout, PooledColumns(layout.neededColumns(headings.names.size())), {}};
    // The files add their rows to the same table in the order given, and pooled.files receives
    // what readDataRows reports for each, in that order too.
    for (auto& file : files) {
        pooled.files.push_back(readDataRows(*file, burnIn, static_cast<std::size_t>(pooled.layout.iter),
                                            pooled.table, &headings.names));
        file->release();
    }
    // The summaries need at least one draw, so an empty table stops here. The messages differ
    // because a fraction is taken of each file's own iterations, while a number is compared with
    // iter directly.
    if (pooled.table.nkept() == 0) {
        if (burnIn.isFraction)
            myutils::error("No rows kept after the burn-in of " + burnIn.text() +
                           " of each file's iterations: the files have no row with an \"iter\" value");
        myutils::error("No rows kept after the burn-in of " + burnIn.text() +
                       ": no row has an \"iter\" value of " + burnIn.text() + " or more");
    }
    return pooled;
}

namespace {

const char* const kUsage =
    "Usage: hpdsummary [options] burn-in file1 [file2 ...]\n"
    "       hpdsummary [options] --burnin B file1 [file2 ...]\n"
    "Pools the rows of the sampler's text output files that the burn-in keeps and prints posterior\n"
    "summaries: per site the geometric-mean estimate of omega with its 95% HPD interval and\n"
    "P(omega >= 1), per interval the same for rho, and once theta, kappa and phi (the indel rate).\n"
    "The burn-in is a number of iterations (rows whose iter is below it are dropped) or a fraction\n"
    "from 0 to below 1 (0.2: the first 20% of each file's iterations). Sites are counted from 0.\n";
const char* const kOptions =
    "      --burnin B     the burn-in as an option; then every other word is a file\n"
    "      --tidy         print one heading row and one row per site (site, codon from 1, omega,\n"
    "                     omega_lower, omega_upper, p_omega_above_1, omega_at_bound, rho, rho_lower,\n"
    "                     rho_upper, rho_at_bound of the interval to the right; NA where there is\n"
    "                     none) in place of the table; files of the variable rate model add\n"
    "                     rate, rate_lower and rate_upper, the site's rate multiplier\n"
    "      --out FILE     write the table (or with --tidy the tidy table) to FILE, not standard output\n"
    "      --tsv FILE     also write the tidy table to FILE\n"
    "      --params FILE  also write mu, kappa, indel_rate and thetaS (estimate, lower, upper) to FILE\n"
    "      --json FILE    also write every result and the settings as JSON to FILE\n"
    "      --map FILE     add each site's codon in the original alignment (Codon, or\n"
    "                     original_codon in the tidy table and JSON) from the map file alnprep wrote\n"
    "      --omega-bounds LOW,HIGH, --rho-bounds LOW,HIGH\n"
    "                     the parameters of the run's uniform or inverse prior on omega / rho (the\n"
    "                     text output does not record them): omega_at_bound and rho_at_bound then say\n"
    "                     whether an interval ends at a bound (lower, upper, both, none); else NA\n"
    "      --code N       the genetic code the run used (its geneticCode, an NCBI table; 1 by\n"
    "                     default), for the synonymous theta\n";

// An output file: its name, what it holds (for messages) and how it is printed.
struct Output {
    std::string name, what;
    std::function<void(std::FILE*)> print;
};

// Each output by its option and name.
using OutputNames = std::vector<std::pair<std::string, std::string>>;

// Stops when an output would overwrite an input or when two outputs share a file. run counts the
// map file among the inputs.
void checkOutputs(const OutputNames& outputs, const std::vector<std::string>& inputs) {
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        const auto& [option, name] = outputs[k];
        for (const std::string& input : inputs) {
            if (myutils::sameFile(name, input))
                myutils::error(option + " " + name + " is also an input file; it would be overwritten");
        }
        // Looking only at earlier outputs compares each pair once.
        for (std::size_t j = 0; j < k; ++j) {
            // Equal names are compared as text as well, which works for files that do not exist
            // yet.
            if (outputs[j].second == name || myutils::sameFile(outputs[j].second, name))
                myutils::error(option + " " + name + " is also the file of " + outputs[j].first);
        }
    }
}

// Every output is written whole before any replaces its name: a failure on one leaves none of them.
void writeOutputs(const std::vector<Output>& outputs) {
    myutils::OutputSet set;
    for (const Output& o : outputs) {
        if (!set.add(o.name, o.print)) myutils::error("Cannot write the " + o.what + " " + o.name);
    }
    // commit answers with the name of the output that failed; the loop looks up its description
    // for the message, and a name that matches no output passes as success.
    const std::string failed = set.commit();
    for (const Output& o : outputs) {
        if (o.name == failed) myutils::error("write failure on the " + o.what + " " + o.name);
    }
}

// Reads the table of printTable back and prints it with the map's codons.
void printTableWithCodons(const Pooled& pooled, const std::vector<long>& codons, const std::string& mapPath,
                          const codons::GeneticCode& code, std::FILE* out) {
    // printTable writes to a stream, while printWithCodons takes the finished text, so the table
    // goes through a temporary file that disappears when it is closed.
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> buffer(std::tmpfile(), &std::fclose);
    if (!buffer) myutils::error("Cannot open a temporary file for the table");
    printTable(pooled.table, pooled.layout, buffer.get(), code);
    std::string table;
    // A stream that was just written must be repositioned before it is read; this also brings it
    // back to the first heading line.
    std::rewind(buffer.get());
    for (int c = std::fgetc(buffer.get()); c != EOF; c = std::fgetc(buffer.get()))
        table.push_back(static_cast<char>(c));
    printWithCodons(table, codons, mapPath, out);
}

}  // namespace

// Checks everything that can be checked from the command line before the chain files are read,
// since reading them may take long. A true result from options.read means that nothing is left to
// do.
int run(int argc, char** argv) {
    bool tidy = false;
    std::optional<std::string> burnInText, paramsFile, mapFile, jsonFile, tsvFile, outFile, omegaText,
        rhoText, codeText;
    myutils::CommandOptions options("hpdsummary", kUsage, kOptions);
    options.flag("--tidy", tidy);
    options.value("--burnin", "a number of iterations or a fraction", burnInText);
    options.value("--params", "a file name", paramsFile);
    options.value("--map", "a file name", mapFile);
    options.value("--json", "a file name", jsonFile);
    options.value("--tsv", "a file name", tsvFile);
    options.value("--out", "a file name", outFile);
    options.value("--omega-bounds", "LOW,HIGH", omegaText);
    options.value("--rho-bounds", "LOW,HIGH", rhoText);
    options.value("--code", "an NCBI table number", codeText);
    if (options.read(argc, argv)) return 0;

    std::vector<std::string> names = options.positional();
    BurnIn burnIn;
    // With --burnin every plain word is a file, so one is enough. Without it the first word is the
    // burn-in and at least one file must follow: "0.2 a.txt b.txt" leaves the names a.txt and
    // b.txt.
    if (burnInText) {
        if (names.empty()) myutils::error("SYNTAX: --burnin B file1 [file2 [file3 [... ");
        burnIn = BurnIn::parse("--burnin", *burnInText);
    } else {
        if (names.size() < 2) myutils::error("SYNTAX: burn-in file1 [file2 [file3 [... ");
        burnIn = BurnIn::parse("burn-in", names.front());
        names.erase(names.begin());
    }
    // Refused here so that the missing library is reported before the files are read and
    // summarised.
    if (jsonFile && !jsonAvailable())
        myutils::error(
            "--json needs the nlohmann-json library, which this build of hpdsummary was made without "
            "(Debian: apt-get install nlohmann-json3-dev, then configure and build again)");
    const PriorBounds omegaBounds =
        omegaText ? PriorBounds::parse("--omega-bounds", *omegaText) : PriorBounds();
    const PriorBounds rhoBounds = rhoText ? PriorBounds::parse("--rho-bounds", *rhoText) : PriorBounds();
    const codons::GeneticCode* code = &codons::standardGeneticCode();
    // Without --code the standard genetic code stays in force. The choice affects the synonymous
    // theta only.
    if (codeText)
        code = &codons::geneticCodeOrError(myutils::wholeNumberArgument("--code", *codeText), "", "--code");
    const std::string mapPath = mapFile.value_or("");
    // The outputs never replace an input or each other: refused before anything is read.
    OutputNames outputNames;
    for (const auto& [option, file] :
         {std::pair<const char*, const std::optional<std::string>*>{"--out", &outFile},
          {"--tsv", &tsvFile},
          {"--params", &paramsFile},
          {"--json", &jsonFile}}) {
        // Only options that were given take part in the check; each keeps its name for the
        // message.
        if (*file) outputNames.emplace_back(option, **file);
    }
    std::vector<std::string> inputs = names;
    if (mapFile) inputs.push_back(mapPath);
    checkOutputs(outputNames, inputs);

    // "--map FILE": a column with the original codon of each site (the map alnprep writes).
    std::vector<long> codons;
    if (mapFile) codons = readCodonMap(mapPath);
    // The printers take a null pointer as "no map", which an empty list would not say as clearly.
    const std::vector<long>* codonsOrNone = mapFile ? &codons : nullptr;
    const Pooled pooled = readFiles(burnIn, names);
    const Results results = summarise(pooled.table, pooled.layout, *code);
    // The tidy forms need a codon for every site; the table of one row (both models constant) stands
    // for the whole gene.
    const bool tidyForms = tidy || tsvFile || jsonFile;
    // A gene with both models constant has one row. A map of 300 sites is then accepted for the
    // plain table, but refused with --tidy, --tsv or --json. With several rows the two numbers
    // must be equal in every form.
    if (mapFile && codons.size() != results.omega.size() && (tidyForms || results.omega.size() > 1))
        myutils::error("The map file " + mapPath + " has " + std::to_string(codons.size()) +
                       " sites, the table " + std::to_string(results.omega.size()) +
                       ": it belongs to another alignment");

    // These printers refer to local variables of run, so they may be called only while run is
    // active; writeOutputs and the final print both are within it.
    auto printTidyTable = [&](std::FILE* out) {
        printTidy(results, out, codonsOrNone, omegaBounds, rhoBounds);
    };
    // The one main table goes either to --out or to standard output, and --tidy selects its form
    // in both cases. The tidy form takes its codons from codonsOrNone, so the map needs a separate
    // branch for the plain table only.
    auto printMain = [&](std::FILE* out) {
        if (tidy)
            printTidyTable(out);
        else if (mapFile)
            printTableWithCodons(pooled, codons, mapPath, *code, out);
        else
            printTable(pooled.table, pooled.layout, out, *code);
    };
    std::vector<Output> outputs;
    if (outFile) outputs.push_back({*outFile, tidy ? "tidy table" : "table", printMain});
    if (tsvFile) outputs.push_back({*tsvFile, "tidy table", printTidyTable});
    if (paramsFile)
        outputs.push_back(
            {*paramsFile, "parameter file", [&](std::FILE* out) { printParams(results, out); }});
    if (jsonFile) {
        JsonSettings settings{burnIn, names, mapPath, omegaBounds, rhoBounds};
        // settings is captured by value because it belongs to this block, which has ended by the
        // time writeOutputs calls the printer; the other variables live until run returns.
        outputs.push_back({*jsonFile, "JSON file", [&, settings](std::FILE* out) {
                               writeJson(out, settings, pooled, results, codonsOrNone);
                           }});
    }
    // Comes before the print to standard output, so a failure on a file is reported before any
    // table appears there.
    writeOutputs(outputs);
    if (!outFile) printMain(stdout);
    return 0;
}

}  // namespace hpdsummary
