#include "tools/hpdsummary/hpdsummary.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

#include "myutils/conversions.h"
#include "myutils/error.h"
#include "myutils/fileIdentity.h"
#include "myutils/programInfo.h"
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

void markColumn(std::vector<bool>& needed, int column) {
    if (column >= 0 && static_cast<std::size_t>(column) < needed.size())
        needed[static_cast<std::size_t>(column)] = true;
}

}  // namespace

Layout Layout::fromHeadings(const Headings& headings) {
    Layout layout;
    layout.iter = requireColumn(headings, "iter");
    layout.mu = headings.find("mu");
    layout.kappa = headings.find("kappa");
    layout.phi = headings.find("phi");
    layout.omegaColumn = requireColumn(headings, "omega0");
    int rBlockStart0 = headings.find("rblockstart0");
    layout.lastOmega = rBlockStart0 < 0 ? -1 : rBlockStart0 - 1;
    layout.rhoColumn = headings.find("rho0");
    if (rBlockStart0 < 0) {
        // A constant rho model writes no "rBlockStart" columns and one "rho0" for the whole gene,
        // but still one omega column per site: the sites are the run of "omega<s>" columns.
        int sites = 0;
        while (headings.find("omega" + std::to_string(sites)) == layout.omegaColumn + sites) ++sites;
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
        layout.constantOmegaLastSite = intervals;
    }
    return layout;
}

std::vector<bool> Layout::neededColumns(std::size_t nfields) const {
    std::vector<bool> needed(nfields, false);
    for (int c : {iter, mu, kappa, phi, omegaColumn, rhoColumn}) markColumn(needed, c);
    for (int s = 1; s <= lastSite(); ++s) {
        markColumn(needed, omegaOf(s));
        if (s < lastSite() && rhoColumn >= 0 && rhoPerInterval) markColumn(needed, rhoColumn + s);
    }
    return needed;
}

Estimate Summariser::ofSamples() {
    Estimate e;
    summary(e.point, e.lower, e.upper, e.probAboveOne, kAlpha, x_, widths_, order_);
    return e;
}

Estimate Summariser::ofColumn(const PooledColumns& table, int column) {
    if (column < 0 || !table.stored(static_cast<std::size_t>(column))) {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        return Estimate{nan, nan, nan, nan};
    }
    table.copyColumn(static_cast<std::size_t>(column), x_);
    return ofSamples();
}

Estimate Summariser::ofTheta(const PooledColumns& table, int muColumn, int kappaColumn) {
    const codons::SynonymousSteps steps = codons::synonymousSteps(*code_);
    const double S = code_->senseCodons();
    x_.resize(table.nkept());
    for (std::size_t r = 0; r < table.nkept(); ++r) {
        double mu = muColumn < 0 ? std::numeric_limits<double>::quiet_NaN()
                                 : table.value(static_cast<std::size_t>(muColumn), r);
        double kappa = kappaColumn < 0 ? std::numeric_limits<double>::quiet_NaN()
                                       : table.value(static_cast<std::size_t>(kappaColumn), r);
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
    auto rhoColumn = [R](int site) { return R < 0 ? -1 : R + site; };

    Estimate om = s.ofColumn(table, O);
    Estimate rh = s.ofColumn(table, rhoColumn(0));
    Estimate th = s.ofTheta(table, layout.mu, layout.kappa);
    Estimate ka = s.ofColumn(table, layout.kappa);
    Estimate ph = s.ofColumn(table, layout.phi);
    std::fprintf(out, "%d\t%g\t%g\t%g\t%g\t%g\t%g\t%g\t\t%g\t%g\t%g\t%g\t%g\t%g\t%g\t%g\t%g\n", 0, om.lower,
                 om.point, om.upper, om.probAboveOne, rh.lower, rh.point, rh.upper, th.lower, th.point,
                 th.upper, ka.lower, ka.point, ka.upper, ph.lower, ph.point, ph.upper);

    const int last = layout.lastSite();
    if (last < 1) return;
    for (int site = 1; site < last; ++site) {
        om = s.ofColumn(table, layout.omegaOf(site));
        if (!layout.rhoPerInterval) {
            std::fprintf(out, "%d\t%g\t%g\t%g\t%g\n", site, om.lower, om.point, om.upper, om.probAboveOne);
            continue;
        }
        rh = s.ofColumn(table, rhoColumn(site));
        std::fprintf(out, "%d\t%g\t%g\t%g\t%g\t%g\t%g\t%g\n", site, om.lower, om.point, om.upper,
                     om.probAboveOne, rh.lower, rh.point, rh.upper);
    }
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

}  // namespace

void printTidy(const PooledColumns& table, const Layout& layout, std::FILE* out,
               const std::vector<long>* codons, const std::string& mapPath) {
    const int last = layout.lastSite();
    if (codons != nullptr && codons->size() != static_cast<std::size_t>(last) + 1)
        myutils::error("The map file " + mapPath + " has " + std::to_string(codons->size()) +
                       " sites, the table " + std::to_string(last + 1) + ": it belongs to another alignment");
    std::fputs(codons != nullptr ? "site\tcodon\toriginal_codon" : "site\tcodon", out);
    std::fputs("\tomega\tomega_lower\tomega_upper\tp_omega_above_1\trho\trho_lower\trho_upper\n", out);
    Summariser s;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    for (int site = 0; site <= last; ++site) {
        const Estimate om = s.ofColumn(table, layout.omegaOf(site));
        // The interval to the right of the site; under a constant rho model its one value.
        Estimate rh{nan, nan, nan, nan};
        if (site < last && layout.rhoColumn >= 0)
            rh = s.ofColumn(table, layout.rhoPerInterval ? layout.rhoColumn + site : layout.rhoColumn);
        std::fprintf(out, "%d\t%d", site, site + 1);
        if (codons != nullptr) std::fprintf(out, "\t%ld", (*codons)[static_cast<std::size_t>(site)]);
        for (double v : {om.point, om.lower, om.upper, om.probAboveOne, rh.point, rh.lower, rh.upper})
            tidyNumber(out, v);
        std::fputc('\n', out);
    }
}

void printParams(const PooledColumns& table, const Layout& layout, std::FILE* out,
                 const codons::GeneticCode& code) {
    std::fputs("parameter\testimate\tlower\tupper\n", out);
    Summariser s(code);
    const std::pair<const char*, Estimate> rows[] = {{"mu", s.ofColumn(table, layout.mu)},
                                                     {"kappa", s.ofColumn(table, layout.kappa)},
                                                     {"phi", s.ofColumn(table, layout.phi)},
                                                     {"thetaS", s.ofTheta(table, layout.mu, layout.kappa)}};
    for (const auto& [name, e] : rows) {
        std::fputs(name, out);
        for (double v : {e.point, e.lower, e.upper}) tidyNumber(out, v);
        std::fputc('\n', out);
    }
}

Pooled readFiles(int burnIn, const std::vector<std::string>& names) {
    // Every file is opened before any is read, so a missing one is reported first.
    std::vector<std::unique_ptr<InputFile>> files;
    for (const std::string& name : names) {
        files.push_back(std::make_unique<InputFile>(name));
        if (!files.back()->isOpen()) myutils::error("Cannot find " + name + "\n");
    }

    Headings headings(readHeadingLine(*files[0]));
    checkNoDuplicates(headings);
    for (std::size_t k = 1; k < files.size(); ++k) {
        checkConsistent(headings, names[0], readHeadingLine(*files[k]), names[k]);
    }

    const Layout layout = Layout::fromHeadings(headings);
    Pooled pooled{layout, PooledColumns(layout.neededColumns(headings.names.size()))};
    for (auto& file : files) {
        readDataRows(*file, burnIn, static_cast<std::size_t>(pooled.layout.iter), pooled.table);
        file->release();
    }
    if (pooled.table.nkept() == 0) {
        myutils::error("No rows kept after the burn-in of " + std::to_string(burnIn) +
                       ": no row has an \"iter\" value of " + std::to_string(burnIn) + " or more");
    }
    return pooled;
}

namespace {

const char* const kUsage =
    "Usage: hpdsummary [--tidy] [--params FILE] [--map FILE] [--code N] burn-in file1 [file2 ...]\n"
    "Pools the rows of the sampler's text output files whose iteration is at least burn-in and\n"
    "prints posterior summaries: per site the geometric-mean estimate of omega with its 95% HPD\n"
    "interval and P(omega >= 1), per interval the same for rho, and once theta, kappa and phi.\n"
    "Sites are counted from 0. The options come before the burn-in.\n";
const char* const kOptions =
    "      --tidy         print one heading row and one row per site (site, codon from 1, omega,\n"
    "                     omega_lower, omega_upper, p_omega_above_1, rho, rho_lower, rho_upper of\n"
    "                     the interval to the right; NA where there is none) in place of the table\n"
    "      --params FILE  also write mu, kappa, phi and thetaS (estimate, lower, upper) to FILE\n"
    "      --map FILE     add each site's codon in the original alignment (Codon, or\n"
    "                     original_codon with --tidy) from the map file alnprep wrote\n"
    "      --code N       the genetic code the run used (its geneticCode, an NCBI table; 1 by\n"
    "                     default), for the synonymous theta\n";

// The parameter file is an output: it must not be one of the inputs.
void writeParams(const std::string& name, std::vector<std::string> inputs, const std::string& mapPath,
                 const Pooled& pooled, const codons::GeneticCode& code) {
    if (!mapPath.empty()) inputs.push_back(mapPath);
    for (const std::string& input : inputs) {
        if (myutils::sameFile(name, input))
            myutils::error("--params " + name + " is also an input file; it would be overwritten");
    }
    std::FILE* out = std::fopen(name.c_str(), "w");
    if (out == nullptr) myutils::error("Cannot write the parameter file " + name);
    printParams(pooled.table, pooled.layout, out, code);
    const bool failed = std::ferror(out) != 0;
    if (std::fclose(out) != 0 || failed) myutils::error("write failure on the parameter file " + name);
}

}  // namespace

int run(int argc, char** argv) {
    if (myutils::standardOption(argc, argv, "hpdsummary", kUsage, kOptions)) return 0;
    bool tidy = false;
    std::string paramsFile, mapPath;
    const codons::GeneticCode* code = &codons::standardGeneticCode();
    int first = 1;
    for (; first < argc; ++first) {
        const std::string word = argv[first];
        if (word == "--tidy") {
            tidy = true;
        } else if (word == "--params" || word == "--map") {
            if (first + 1 >= argc) myutils::error(word + " needs a file name");
            (word == "--params" ? paramsFile : mapPath) = argv[++first];
        } else if (word == "--code") {
            if (first + 1 >= argc) myutils::error("--code needs an NCBI table number");
            code = &codons::geneticCodeOrError(myutils::wholeNumberArgument("--code", argv[++first]), "",
                                               "--code");
        } else {
            break;
        }
    }
    if (argc - first < 2) myutils::error("SYNTAX: burn-in file1 [file2 [file3 [... ");
    const int burnIn = myutils::wholeNumberArgument("burn-in", argv[first]);
    std::vector<std::string> names(argv + first + 1, argv + argc);
    // "--map FILE": a column with the original codon of each site (the map alnprep writes).
    std::vector<long> codons;
    if (!mapPath.empty()) codons = readCodonMap(mapPath);
    Pooled pooled = readFiles(burnIn, names);
    if (!paramsFile.empty()) writeParams(paramsFile, names, mapPath, pooled, *code);
    if (tidy) {
        printTidy(pooled.table, pooled.layout, stdout, mapPath.empty() ? nullptr : &codons, mapPath);
        return 0;
    }
    if (mapPath.empty()) {
        printTable(pooled.table, pooled.layout, stdout, *code);
        return 0;
    }
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> buffer(std::tmpfile(), &std::fclose);
    if (!buffer) myutils::error("Cannot open a temporary file for the table");
    printTable(pooled.table, pooled.layout, buffer.get(), *code);
    std::string table;
    std::rewind(buffer.get());
    for (int c = std::fgetc(buffer.get()); c != EOF; c = std::fgetc(buffer.get()))
        table.push_back(static_cast<char>(c));
    printWithCodons(table, codons, mapPath, stdout);
    return 0;
}

}  // namespace hpdsummary
