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

// The same summaries as a tidy table: one heading row, then one row per site with the site (from 0),
// its codon (from 1), omega's estimate and HPD bounds, P(omega >= 1), and the rho estimate and bounds
// of the interval to the right of the site; NA where there is no value.
// With `codons` (the map of alnprep, named `mapPath`) a column original_codon follows codon.
void printTidy(const PooledColumns& table, const Layout& layout, std::FILE* out,
               const std::vector<long>* codons = nullptr, const std::string& mapPath = "");
// The whole-gene parameters mu, kappa, phi and thetaS in the same tidy form, one row each.
void printParams(const PooledColumns& table, const Layout& layout, std::FILE* out,
                 const codons::GeneticCode& code = codons::standardGeneticCode());

// Opens, checks and reads the named files, pooling the rows whose "iter" value is at least
// `burnIn`. Stops (fatal error) on every failure, before anything of the table is printed.
struct Pooled {
    Layout layout;
    PooledColumns table;
};
Pooled readFiles(int burnIn, const std::vector<std::string>& names);

// The whole program: "hpdsummary [--tidy] [--params FILE] [--map FILE] [--code N] burn-in file1
// [file2 ...]".
int run(int argc, char** argv);

}  // namespace hpdsummary

#endif
