#include "tools/chaindiag/estimators.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "tools/chaindiag/autocovariance.h"

namespace chaindiag {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kInf = std::numeric_limits<double>::infinity();

// Phi(x), accurate in the lower tail (erfc keeps its relative precision there).
double normalCdf(double x) {
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

// Quantile for 0 < p <= 0.5: a rational first guess (absolute error below 5e-4), then Halley steps
// on Phi(x) - p, which converge cubically to full double precision.
double lowerQuantile(double p) {
    const double t = std::sqrt(-2.0 * std::log(p));
    double x = -(t - (2.515517 + t * (0.802853 + t * 0.010328)) /
                         (1.0 + t * (1.432788 + t * (0.189269 + t * 0.001308))));
    const double sqrt2pi = std::sqrt(2.0 * std::acos(-1.0));
    // Two steps take the error from 5e-4 to below 1e-16 (each step cubes the relative error).
    for (int step = 0; step < 2; ++step) {
        const double e = normalCdf(x) - p;
        const double u = e * sqrt2pi * std::exp(0.5 * x * x);  // e / phi(x)
        x -= u / (1.0 + 0.5 * x * u);
    }
    return x;
}

double mean(const std::vector<double>& x) {
    double s = 0.0;
    for (double v : x) s += v;
    return s / static_cast<double>(x.size());
}

// Unbiased variance (divisor n - 1).
double variance(const std::vector<double>& x) {
    const double m = mean(x);
    double s = 0.0;
    for (double v : x) s += (v - m) * (v - m);
    return s / static_cast<double>(x.size() - 1);
}

// W, the mean within-chain variance, and var+ of chains of equal length.
struct VarianceParts {
    double within = 0.0;
    double plus = 0.0;
};

VarianceParts varianceParts(const Chains& chains) {
    const double n = static_cast<double>(chains[0].size());
    std::vector<double> means;
    VarianceParts v;
    for (const auto& c : chains) {
        v.within += variance(c);
        means.push_back(mean(c));
    }
    v.within /= static_cast<double>(chains.size());
    const double betweenOverN = chains.size() > 1 ? variance(means) : 0.0;  // B / n
    v.plus = (n - 1.0) / n * v.within + betweenOverN;
    return v;
}

}  // namespace

double normalQuantile(double p) {
    if (!(p >= 0.0 && p <= 1.0)) return kNaN;
    if (p == 0.0) return -kInf;
    if (p == 1.0) return kInf;
    if (p == 0.5) return 0.0;
    return p < 0.5 ? lowerQuantile(p) : -lowerQuantile(1.0 - p);
}

Chains splitChains(const Chains& chains) {
    Chains halves;
    for (const auto& c : chains) {
        const std::size_t half = c.size() / 2;
        halves.emplace_back(c.begin(), c.begin() + static_cast<std::ptrdiff_t>(half));
        halves.emplace_back(c.end() - static_cast<std::ptrdiff_t>(half), c.end());
    }
    return halves;
}

Chains rankNormalise(const Chains& chains) {
    // Each draw with its chain and position, packed small: sorting them is the cost of the ranks.
    struct Draw {
        double value;
        std::uint32_t chain, index;
    };
    std::vector<Draw> all;
    for (std::size_t m = 0; m < chains.size(); ++m)
        for (std::size_t i = 0; i < chains[m].size(); ++i)
            all.push_back({chains[m][i], static_cast<std::uint32_t>(m), static_cast<std::uint32_t>(i)});
    std::sort(all.begin(), all.end(), [](const Draw& a, const Draw& b) { return a.value < b.value; });

    const double S = static_cast<double>(all.size());
    Chains z = chains;
    for (std::size_t first = 0; first < all.size();) {
        std::size_t last = first;
        while (last + 1 < all.size() && all[last + 1].value == all[first].value) ++last;
        // Ranks first+1 .. last+1 are shared by the tied draws. The upper tail is computed from the
        // count above, not as 1 - p, so that no precision is lost to cancellation there.
        const double rank = 0.5 * static_cast<double>(first + last) + 1.0;
        const double below = rank - 0.375, above = S + 0.25 - below;
        const double score =
            below <= above ? normalQuantile(below / (S + 0.25)) : -normalQuantile(above / (S + 0.25));
        for (std::size_t k = first; k <= last; ++k) z[all[k].chain][all[k].index] = score;
        first = last + 1;
    }
    return z;
}

Chains foldAboutMedian(const Chains& chains) {
    std::vector<double> pooled;
    for (const auto& c : chains) pooled.insert(pooled.end(), c.begin(), c.end());
    const std::size_t S = pooled.size();
    const auto middle = pooled.begin() + static_cast<std::ptrdiff_t>(S / 2);
    std::nth_element(pooled.begin(), middle, pooled.end());
    double median = *middle;
    // With an even count the median is the mean of the two middle draws; the lower one is the
    // largest of the lower half.
    if (S % 2 == 0) median = 0.5 * (median + *std::max_element(pooled.begin(), middle));
    Chains folded = chains;
    for (auto& c : folded)
        for (double& v : c) v = v == median ? 0.0 : std::fabs(v - median);  // also for an infinite median
    return folded;
}

double potentialScaleReduction(const Chains& chains) {
    const VarianceParts v = varianceParts(chains);
    if (v.within > 0.0) return std::sqrt(v.plus / v.within);
    return v.plus > 0.0 ? kInf : kNaN;
}

double effectiveSampleSize(const Chains& chains) {
    const std::size_t M = chains.size(), n = chains[0].size();
    const double S = static_cast<double>(M * n);
    const VarianceParts v = varianceParts(chains);
    if (!(v.plus > 0.0)) return kNaN;

    MeanAutocovariance meanAcov(chains);
    auto rho = [&](std::size_t t) { return t == 0 ? 1.0 : 1.0 - (v.within - meanAcov.at(t)) / v.plus; };

    // Pairs P_k = rho_2k + rho_2k+1 of a reversible chain are positive and decreasing; the sum
    // stops at the first pair that is not positive, and a pair larger than the one before (noise)
    // is lowered to it.
    double sum = 0.0, previous = kInf;
    for (std::size_t k = 0; 2 * k + 1 < n; ++k) {
        double pair = rho(2 * k) + rho(2 * k + 1);
        if (!(pair > 0.0)) break;
        pair = std::min(pair, previous);
        sum += pair;
        previous = pair;
    }
    const double tau = std::max(-1.0 + 2.0 * sum, 1.0 / std::log10(S));
    return S / tau;
}

Diagnosis diagnose(const Chains& chains) {
    Diagnosis d;
    for (const auto& c : chains) {
        for (double x : c) {
            if (std::isnan(x)) {
                d.status = Diagnosis::NOT_A_NUMBER;
                return d;
            }
        }
    }
    // Constancy is judged on the draws that are assessed: the middle draw that an odd chain leaves
    // out may be the only one that differs.
    const Chains halves = splitChains(chains);
    bool anyDifferent = false;
    for (const auto& c : halves)
        for (double x : c) anyDifferent = anyDifferent || x != halves[0][0];
    if (!anyDifferent) {
        d.status = Diagnosis::CONSTANT;
        return d;
    }
    const Chains z = rankNormalise(halves);
    const double location = potentialScaleReduction(z);
    const double scale = potentialScaleReduction(rankNormalise(foldAboutMedian(halves)));
    // The scale R-hat is undefined (NaN) when |x - median| takes one value only, e.g. draws of two
    // values equally often; the location R-hat then speaks alone.
    d.rhat = std::isnan(scale) ? location : std::max(location, scale);
    d.ess = effectiveSampleSize(z);
    return d;
}

}  // namespace chaindiag
