#ifndef CHAINDIAG_SENSITIVITY_H
#define CHAINDIAG_SENSITIVITY_H

#include <string>
#include <vector>

#include "tools/chaindiag/chaindiag.h"

// How much the answer depends on the orderings of the sequences. Each group of chains shares one set
// of orderings, so each group samples the posterior of its own orderings; pooling a group's chains
// gives that posterior's per-site summaries, and comparing them between groups shows which sites'
// answers the orderings change. Only groups are compared, never single chains: a difference between
// two chains of one group is Monte Carlo error, which the within-group diagnostics measure.
namespace chaindiag {

// Posterior summaries of every column for one group, its chains pooled over `rows` rows each.
struct GroupSummary {
    std::vector<double> median;  // posterior median of each column
    std::vector<double>
        lnMedian;  // median of the column's logarithm (NaN for columns that are not omega or rho)
    std::vector<double> pAboveOne;  // P(omega > 1) for omega columns, NaN for the others
};

GroupSummary summarise(const Run& run, const std::vector<std::size_t>& chains, std::size_t rows);

// The groups compared column by column.
struct Sensitivity {
    // Largest between-group difference of the median of ln omega or ln rho, and of P(omega > 1)
    // (NaN where the column has no such summary), per column of the run.
    std::vector<double> lnMedianRange, pRange;
    // Omega columns whose selection call depends on the group: P(omega > 1) above pHigh in one group
    // and below pLow in another. Positions among the run's columns.
    std::vector<std::size_t> sensitive;
};

Sensitivity compare(const Run& run, const std::vector<GroupSummary>& groups, const Options& options);

// Site numbers as a list with runs shortened: "3, 7-9, 12".
std::string siteList(const std::vector<int>& sites);

// The second verdict: "orderings agree: ..." or "ordering-sensitive at sites ...: ...".
std::string sensitivityVerdict(const Run& run, const Sensitivity& s, const Options& options);

// The site table of the report: one row per codon site with each group's P(omega > 1) and medians
// of ln omega and of ln rho (of the interval to the right of the site), their largest differences
// and the call.
void printSensitivity(const Run& run, const Options& options, const std::vector<GroupSummary>& groups,
                      const Sensitivity& s, std::FILE* out);

}  // namespace chaindiag

#endif
