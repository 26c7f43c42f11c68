#ifndef CHAINDIAG_ESTIMATORS_H
#define CHAINDIAG_ESTIMATORS_H

#include <vector>

// Convergence diagnostics of several Markov chains of one quantity: the rank-normalised split
// R-hat and the bulk effective sample size.
//
// The draws of all chains are split into halves (a chain that drifts then shows as two halves that
// disagree), pooled and replaced by their normal scores z = Phi^-1((r - 3/8) / (S + 1/4)), r the
// average rank among all S draws, which makes the diagnostics insensitive to heavy tails and to any
// monotone transformation of the quantity. R-hat compares the variance between the half-chains with
// the variance within them; the reported value is the larger of the R-hat of z (location) and that of
// the normal scores of |x - median| (scale). The effective sample size of z comes from the pooled
// autocorrelations, summed in pairs as long as the pairs stay positive and forced to decrease
// (Geyer's initial monotone sequence).
namespace chaindiag {

// Draws of one quantity: chains[m][i] is draw i of chain m.
using Chains = std::vector<std::vector<double>>;

// The standard normal quantile Phi^-1(p) for 0 < p < 1 (-inf at 0, +inf at 1, NaN outside).
double normalQuantile(double p);

// Every chain cut into its first and second half; of an odd number of draws the middle one is left
// out, so that both halves have the same length.
Chains splitChains(const Chains& chains);

// Normal scores of the pooled draws, in the same shape: ties share their average rank.
Chains rankNormalise(const Chains& chains);

// |x - median| of every draw, the median taken over all draws pooled.
Chains foldAboutMedian(const Chains& chains);

// The classic potential scale reduction sqrt(var+ / W) of chains of equal length n >= 2, with W the
// mean within-chain variance and var+ = (n-1)/n W + B/n. +inf when W = 0 but the chain means differ;
// NaN when every draw is the same.
double potentialScaleReduction(const Chains& chains);

// Effective sample size of chains of equal length n >= 2 (at least two chains), from the
// combined autocorrelations rho_t = 1 - (W - mean_m acov_m(t)) / var+; see the file comment. The
// autocorrelation time is kept at or above 1 / log10(S), so the estimate never exceeds S log10(S).
double effectiveSampleSize(const Chains& chains);

// What the diagnostics found for one quantity.
struct Diagnosis {
    enum Status { VARYING, CONSTANT, NOT_A_NUMBER };
    Status status = VARYING;
    double rhat = 0.0;  // larger of the location and the scale R-hat (VARYING only)
    double ess = 0.0;   // bulk effective sample size (VARYING only)
};

// Rank-normalised split R-hat and bulk ESS of chains of equal length (at least 4 draws each, so that
// every half holds two). A quantity whose draws are all equal is CONSTANT, one with a NaN draw
// NOT_A_NUMBER; neither has numbers.
Diagnosis diagnose(const Chains& chains);

}  // namespace chaindiag

#endif
