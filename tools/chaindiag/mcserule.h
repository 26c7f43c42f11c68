#ifndef CHAINDIAG_MCSERULE_H
#define CHAINDIAG_MCSERULE_H

#include <string>
#include <vector>

#include "tools/chaindiag/chaindiag.h"
#include "tools/chaindiag/mcse.h"

// The stopping rule by the Monte Carlo error of what users read (docs/workflow.md). All chains are
// judged together, since with the order move every chain samples one posterior:
// - agreement: for every quantity (the scalar columns, the gene means of ln omega and ln rho, every
//   omega<j> and rho<j>), the chains' halves agree within their Monte Carlo error (a location and a
//   scale test), the false-alarm chance `alpha` shared out over all the tests;
// - precision: the Monte Carlo standard error of every summary users read (the median of each
//   quantity, of ln omega and ln rho per site, and P(omega > 1) per site) over its target, that of
//   `ess` independent draws, is at most 2 for every summary and at most 1 in root mean square over
//   the scalars and over the per-site summaries.
// The groups' answers are then compared site by site against their Monte Carlo errors.
namespace chaindiag {

// One judged quantity over all chains.
struct Quantity {
    std::string name;
    int column = -1;       // position among the run's columns; -1 for a gene mean
    bool perSite = false;  // an omega<j> or rho<j> column
    bool omega = false;    // an omega<j> column (P(omega > 1) is a summary)
    Check check;
    double ratioMedian = 0.0;  // MCSE of the median over its target
    double ratioP = 0.0;       // MCSE of P(omega > 1) over its target (omega columns)
    bool disagree = false, imprecise = false;
    double worstRatio() const { return omega && ratioP > ratioMedian ? ratioP : ratioMedian; }
    bool fails() const { return disagree || imprecise || check.status == Diagnosis::NOT_A_NUMBER; }
};

// One omega or rho column compared between groups: the extreme groups of each summary.
struct Difference {
    int column = -1;
    int site = -1;
    bool omega = false;
    double dP = 0.0, zP = 0.0;    // P(omega > 1): largest difference and it over the combined MCSE
    double dLn = 0.0, zLn = 0.0;  // median of ln omega or ln rho
    bool flagged = false;         // beyond Monte Carlo error
    bool sensitive = false;       // the selection call of --p-high and --p-low depends on the group
};

struct McseAssessment {
    std::size_t rows = 0;  // kept rows of every chain that are judged
    std::vector<Quantity> quantities;
    int tests = 0;           // agreement tests in all
    double threshold = 0.0;  // a p-value below it fails: alpha / tests
    double rmsScalar = 0.0, rmsSite = 0.0;
    // Per group: the summaries of every column (NaN where none), and the comparison.
    std::vector<std::vector<Check>> groups;
    std::vector<Difference> differences;
    bool converged = false, groupsAgree = true;
};

McseAssessment assessMcse(const Run& run, const Options& options);

// "CONVERGED: ..." or "NOT CONVERGED: ...".
std::string mcseHeadline(const McseAssessment& a, const Run& run, const Options& options);

// The report's tables of the rule (quantities and, with groups, their comparison) and its closing
// lines.
void printMcse(const McseAssessment& a, const Run& run, const Options& options, std::FILE* out);
void printMcseComparison(const McseAssessment& a, const Run& run, const Options& options, std::FILE* out);
void printMcseVerdicts(const McseAssessment& a, const Run& run, const Options& options, std::FILE* out);
void writeMcseTable(const McseAssessment& a, const Run& run, const Options& options, std::FILE* out);

}  // namespace chaindiag

#endif
