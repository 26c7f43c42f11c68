#ifndef CHAINDIAG_MCSE_H
#define CHAINDIAG_MCSE_H

#include <vector>

#include "tools/chaindiag/estimators.h"

// What the stopping rule by Monte Carlo error computes for one quantity over chains that all sample
// one posterior: whether the chains agree within their Monte Carlo error (a test whose false-alarm
// rate is known, so that it can be shared out over thousands of columns), and the Monte Carlo
// standard error (MCSE) of the summaries that users read: P(x > 1) and the median.
namespace chaindiag {

// Upper tail probability P(X > x) of a chi-square variable with df degrees of freedom.
double chiSquareUpper(double x, double df);

// The integrated autocorrelation time of the series from their autocorrelations within the series
// only (the mean autocovariance over the mean variance; Geyer's initial monotone sequence), so that
// a difference between the series does not enter it. At least 1 / log10(S) as for the ESS.
double withinAutocorrelationTime(const Chains& series);

// The chains agree when the means of their halves differ no more than their Monte Carlo error lets
// them: with k halves of n draws, W their mean variance and tau their autocorrelation time within
// halves, Q = sum_h (mean_h - mean)^2 / (W tau / n) is close to chi-square with k - 1 degrees of
// freedom for stationary chains. Returns P(chi2 > Q / allowance), of the normal scores `z` of the
// series (NaN when they do not vary or there is only one). The estimate of tau is noisy, which makes
// the tail of Q heavier than chi-square's; on AR(1) chains (4 chains, ESS 400) an allowance of 1.25
// brought the share of p-values below 1e-4 from 5e-4 to none in 50000 columns, and a chain shifted
// by one standard deviation still gave p below 2.5e-6 in 99.5% of the columns.
double agreementPValue(const Chains& z, double allowance = 1.0);
constexpr double kAgreementAllowance = 1.5;

// What the rule computes for one quantity.
struct Check {
    Diagnosis::Status status = Diagnosis::VARYING;
    double rhat = 0.0, ess = 0.0;  // rank-normalised split R-hat and bulk ESS, as diagnose() gives them
    // Smallest p-value of the agreement tests (location between halves and between chains on the
    // rank-normalised draws, scale between halves on the rank-normalised |x - median|), and how many
    // tests were defined.
    double agreeP = 0.0;
    int tests = 3;
    double sd = 0.0;          // posterior standard deviation of the (transformed) draws
    double median = 0.0;      // posterior median of the (transformed) draws
    double mcseMedian = 0.0;  // its Monte Carlo standard error
    double pAbove = 0.0;      // share of the draws above `above` (NaN without a threshold)
    double mcseP = 0.0;       // its Monte Carlo standard error (0 when every draw is on one side)
};

// The rule's figures for chains of equal length (at least 4 draws each) of one quantity: its draws
// transformed by `log` first when asked (so that the median is that of ln x), P(x > above) when
// `above` is not NaN (taken on the draws before the transformation).
// Without `agreement`, only the median, P and their errors are computed (for the groups' summaries).
Check check(const Chains& chains, bool log, double above, bool agreement = true);

// Monte Carlo standard error of the share of draws for which `indicator` is 1: sqrt(p (1 - p) / ESS)
// with the ESS of the 0/1 series (split chains); 0 when every draw is on one side.
double mcseOfShare(const Chains& indicator, double& share);

// Monte Carlo standard error of the median of the pooled draws: the distance between the quantiles
// at 0.5 -/+ sqrt(0.25 / ESS), halved, with the ESS of the indicator of draws at or below the median.
double mcseOfMedian(const Chains& chains, double median);

}  // namespace chaindiag

#endif
