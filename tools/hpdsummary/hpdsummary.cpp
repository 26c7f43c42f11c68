#include "tools/hpdsummary/hpdsummary.h"

#include <cstdlib>
#include <limits>
#include <memory>

#include "myutils/conversions.h"
#include "myutils/error.h"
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
    // Without "rblockstart0" (a constant rho model) there is only site 0.
    layout.lastOmega = rBlockStart0 < 0 ? -1 : rBlockStart0 - 1;
    layout.rhoColumn = headings.find("rho0");
    return layout;
}

std::vector<bool> Layout::neededColumns(std::size_t nfields) const {
    std::vector<bool> needed(nfields, false);
    for (int c : {iter, mu, kappa, phi, omegaColumn, rhoColumn}) markColumn(needed, c);
    for (int s = 1; s <= lastSite(); ++s) {
        markColumn(needed, omegaColumn + s);
        if (s < lastSite() && rhoColumn >= 0) markColumn(needed, rhoColumn + s);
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
    x_.resize(table.nkept());
    for (std::size_t r = 0; r < table.nkept(); ++r) {
        double mu = muColumn < 0 ? std::numeric_limits<double>::quiet_NaN()
                                 : table.value(static_cast<std::size_t>(muColumn), r);
        double kappa = kappaColumn < 0 ? std::numeric_limits<double>::quiet_NaN()
                                       : table.value(static_cast<std::size_t>(kappaColumn), r);
        x_[r] = mu / 155.0 * (5.0 * kappa + 6.0);
    }
    return ofSamples();
}

void printTable(const PooledColumns& table, const Layout& layout, std::FILE* out) {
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

    Summariser s;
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
        om = s.ofColumn(table, O + site);
        rh = s.ofColumn(table, rhoColumn(site));
        std::fprintf(out, "%d\t%g\t%g\t%g\t%g\t%g\t%g\t%g\n", site, om.lower, om.point, om.upper,
                     om.probAboveOne, rh.lower, rh.point, rh.upper);
    }
    om = s.ofColumn(table, layout.lastOmega);
    std::fprintf(out, "%d\t%g\t%g\t%g\t%g\n", last, om.lower, om.point, om.upper, om.probAboveOne);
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

int run(int argc, char** argv) {
    // "--map FILE" first: a column with the original codon of each site (the map alnprep writes).
    std::string mapPath;
    if (argc >= 3 && std::string(argv[1]) == "--map") {
        mapPath = argv[2];
        argv[2] = argv[0];
        argc -= 2;
        argv += 2;
    }
    if (argc < 3) myutils::error("SYNTAX: burn-in file1 [file2 [file3 [... ");
    const int burnIn = myutils::wholeNumberArgument("burn-in", argv[1]);
    std::vector<std::string> names(argv + 2, argv + argc);
    if (mapPath.empty()) {
        Pooled pooled = readFiles(burnIn, names);
        printTable(pooled.table, pooled.layout, stdout);
        return 0;
    }
    const std::vector<long> codons = readCodonMap(mapPath);
    Pooled pooled = readFiles(burnIn, names);
    std::unique_ptr<std::FILE, int (*)(std::FILE*)> buffer(std::tmpfile(), &std::fclose);
    if (!buffer) myutils::error("Cannot open a temporary file for the table");
    printTable(pooled.table, pooled.layout, buffer.get());
    std::string table;
    std::rewind(buffer.get());
    for (int c = std::fgetc(buffer.get()); c != EOF; c = std::fgetc(buffer.get()))
        table.push_back(static_cast<char>(c));
    printWithCodons(table, codons, mapPath, stdout);
    return 0;
}

}  // namespace hpdsummary
