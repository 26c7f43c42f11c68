#ifndef HPDSUMMARY_HPDSUMMARY_H
#define HPDSUMMARY_HPDSUMMARY_H

#include <cstdio>
#include <string>
#include <vector>

#include "sequence/geneticCode.h"
#include "tools/hpdsummary/reader.h"

namespace hpdsummary {

// Where the summarised quantities sit among the columns, from the positions of the looked-up
// headings (-1: absent). The per-site columns follow the sampler's default order: all omegas
// from omegaColumn, then the rBlockStart columns, then all rhos from rhoColumn.
struct Layout {
    int iter = -1, mu = -1, kappa = -1, phi = -1;
    int omegaColumn = -1;  // O, the omega of site s is column O + s
    int lastOmega = -1;    // K, the column just before "rblockstart0": the omega of the last site
    int rhoColumn = -1;    // R, the rho of interval s is column R + s
    // False for a constant rho model: one "rho0" column holds the rho of every interval, and the
    // per-site rows after site 0 carry omega only.
    bool rhoPerInterval = true;
    // False for a constant omega model: one "omega0" column holds the omega of every site, and the
    // sites are counted by the run of "rho<s>" columns (one fewer than the sites).
    bool omegaPerSite = true;
    int constantOmegaLastSite = 0;
    // The rate multipliers of the variable rate model (MU_MODEL = variable): the multiplier of site s
    // is column rateColumn + s, or rateColumn for every site when only "rate0" is there; -1 without
    // the model.
    int rateColumn = -1;
    bool ratePerSite = true;
    int rateOf(int site) const { return ratePerSite ? rateColumn + site : rateColumn; }

    // Stops when "iter" or "omega0" is missing; the other quantities may be absent.
    static Layout fromHeadings(const Headings& headings);
    // Number of the last site; 0 when the file has no per-site rho layout.
    int lastSite() const {
        if (!omegaPerSite) return constantOmegaLastSite;
        return lastOmega >= omegaColumn + 1 ? lastOmega - omegaColumn : 0;
    }
    // The column of the omega of site `site`.
    int omegaOf(int site) const { return omegaPerSite ? omegaColumn + site : omegaColumn; }
    // Columns whose values the table needs, for `nfields` columns.
    std::vector<bool> neededColumns(std::size_t nfields) const;
};

// Lower end, point estimate, upper end and P(value >= 1) of one quantity.
struct Estimate {
    double lower, point, upper, probAboveOne;
};

// Summarises columns of the pooled table, reusing its sample and work vectors.
class Summariser {
  public:
    static constexpr double kAlpha = 0.05;

    // Theta is that of `code` (below).
    explicit Summariser(const codons::GeneticCode& code = codons::standardGeneticCode()) : code_(&code) {}

    // Summary of column `column`; all NaN when the column is absent (-1) or out of range.
    Estimate ofColumn(const PooledColumns& table, int column);
    // Summary of the synonymous diversity of every kept row: theta = mu / 155 * (5 kappa + 6) under the
    // standard code; under another code the synonymous diversity at equal codon frequencies,
    // 4 mu (t kappa + v) / S^2, for its S sense codons and its t (v) synonymous pairs one transition
    // (transversion) apart.
    Estimate ofTheta(const PooledColumns& table, int muColumn, int kappaColumn);

  private:
    Estimate ofSamples();

    const codons::GeneticCode* code_;
    std::vector<double> x_, widths_, order_;
};

// Writes the table of posterior summaries (three heading lines, then one row per site).
void printTable(const PooledColumns& table, const Layout& layout, std::FILE* out,
                const codons::GeneticCode& code = codons::standardGeneticCode());

// The prior bounds of omega or rho, which the text output does not record: given with
// --omega-bounds / --rho-bounds as the run's uniform or inverse prior parameters.
struct PriorBounds {
    bool known = false;
    double lower = 0, upper = 0;

    // "LOW,HIGH" with 0 <= LOW < HIGH; `option` names the option in messages.
    static PriorBounds parse(const std::string& option, const std::string& text);
    // Where the interval [lower, upper] of an estimate ends at a bound: "lower", "upper", "both" or
    // "none"; "NA" when the bounds are not known or the interval is not a number. An end lies at a bound
    // when it is within 1% of the prior's range of it, on the log scale when the lower bound is above 0
    // (an inverse prior is uniform in ln x) and on the plain scale when it is 0.
    const char* atBound(const Estimate& e) const;
};

// Every estimate the tidy table, the parameter file and the JSON file hold.
struct Results {
    std::vector<Estimate> omega;  // per site 0 .. lastSite
    std::vector<Estimate> rho;    // per interval 0 .. lastSite - 1 (under a constant rho model the one rho)
    std::vector<Estimate> rate;   // per site, the rate multiplier; empty when the files have none
    Estimate mu, kappa, indelRate, thetaS;
    // False when the run had no indel rate to sample (no phi column, or phi 0 in every kept row: an
    // alignment without gaps); its estimate is then NaN, printed NA.
    bool hasIndelRate = false;
};
// thetaS is that of `code`, the genetic code of the run.
Results summarise(const PooledColumns& table, const Layout& layout,
                  const codons::GeneticCode& code = codons::standardGeneticCode());

// The same summaries as a tidy table: one heading row, then one row per site with the site (from 0),
// its codon (from 1), omega's estimate and HPD bounds, P(omega >= 1), whether omega's interval ends at a
// prior bound, and the rho estimate, bounds and bound mark of the interval to the right of the site; NA
// where there is no value. Files of the variable rate model add the site's rate multiplier (estimate
// and bounds) as the last three columns. With `codons` (the map of alnprep) a column original_codon follows
// codon.
void printTidy(const Results& results, std::FILE* out, const std::vector<long>* codons,
               const PriorBounds& omegaBounds, const PriorBounds& rhoBounds);
// The whole-gene parameters mu, kappa, the indel rate and thetaS in the same tidy form, one row each.
void printParams(const Results& results, std::FILE* out);

// Opens, checks and reads the named files, pooling the rows that the burn-in keeps. Stops (fatal
// error) on every failure, before anything of the table is printed.
struct Pooled {
    Layout layout;
    PooledColumns table;
    std::vector<FileRows> files;  // what the burn-in kept of each file
};
Pooled readFiles(const BurnIn& burnIn, const std::vector<std::string>& names);
Pooled readFiles(int burnIn, const std::vector<std::string>& names);

// Everything the JSON file records besides the results.
struct JsonSettings {
    BurnIn burnIn;
    std::vector<std::string> files;
    std::string mapPath;  // empty: no map
    PriorBounds omegaBounds, rhoBounds;
};
// True when this build can write JSON (it was built with nlohmann-json).
bool jsonAvailable();
// Writes the results as one JSON object (the schema is in docs/output-formats.md).
void writeJson(std::FILE* out, const JsonSettings& settings, const Pooled& pooled, const Results& results,
               const std::vector<long>* codons);

// The whole program: "hpdsummary [options] burn-in file1 [file2 ...]" or
// "hpdsummary [options] --burnin B file1 [file2 ...]".
int run(int argc, char** argv);

}  // namespace hpdsummary

#endif
