/*
 * Judges one quantity sampled by several chains: whether the chains agree, and how far Monte Carlo
 * noise can move its median and its share of draws above a limit. The entry point check optionally
 * takes logs, then splits the chains into halves and rank-normalises them for R-hat, ESS and the
 * agreement tests. Median, spread and their errors come from the unsplit draws instead. Each
 * agreement test scales the spread of the series means by their autocorrelated noise and turns it
 * into a chi-square tail probability. Nothing is kept between calls.
 */
#include "tools/chaindiag/mcse.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>

#include "tools/chaindiag/autocovariance.h"

namespace chaindiag {

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Regularised lower incomplete gamma P(a, x) by its series (x < a + 1).
double lowerGammaSeries(double a, double x) {
    // The common factor x^a e^-x / Gamma(a) is left out of the terms and applied at the end
    // through logarithms, so that its parts cannot overflow separately when a is large.
    double term = 1.0 / a, sum = term;
    for (int k = 1; k < 1000; ++k) {
        term *= x / (a + k);
        sum += term;
        if (std::fabs(term) < std::fabs(sum) * 1e-16) break;
    }
    return sum * std::exp(-x + a * std::log(x) - std::lgamma(a));
}

// Regularised upper incomplete gamma Q(a, x) by its continued fraction (x >= a + 1), Lentz's method.
double upperGammaFraction(double a, double x) {
    // Stands in for a zero denominator, so that c and d stay finite and the product h can go on.
    const double tiny = 1e-300;
    double b = x + 1.0 - a, c = 1.0 / tiny, d = 1.0 / b, h = d;
    for (int i = 1; i < 1000; ++i) {
        const double an = -i * (i - a);
        b += 2.0;
        d = an * d + b;
        if (std::fabs(d) < tiny) d = tiny;
        c = b + an / c;
        if (std::fabs(c) < tiny) c = tiny;
        d = 1.0 / d;
        const double step = d * c;
        h *= step;
        if (std::fabs(step - 1.0) < 1e-16) break;
    }
    return std::exp(-x + a * std::log(x) - std::lgamma(a)) * h;
}

// Treats all chains as one sample in a single running pass, so differences between chain means
// widen the result.
double pooledSd(const Chains& chains) {
    double n = 0.0, mean = 0.0, m2 = 0.0;
    for (const auto& c : chains) {
        for (double v : c) {
            n += 1.0;
            const double delta = v - mean;
            mean += delta / n;
            m2 += delta * (v - mean);
        }
    }
    return n > 1.0 ? std::sqrt(m2 / (n - 1.0)) : kNaN;
}

// The value at probability q of sorted draws (the smallest draw whose share at or below it reaches q).
double quantileOfSorted(const std::vector<double>& sorted, double q) {
    const double S = static_cast<double>(sorted.size());
    // With 10 draws and q = 0.25, ceil(2.5) - 1 = 2 picks the third smallest. The clamps matter
    // because callers pass p - se and p + se, which can leave 0..1, and q = 0 would give index -1.
    const double position = std::ceil(std::clamp(q, 0.0, 1.0) * S) - 1.0;
    return sorted[static_cast<std::size_t>(std::clamp(position, 0.0, S - 1.0))];
}

double medianOfSorted(const std::vector<double>& sorted) {
    const std::size_t S = sorted.size(), h = S / 2;
    return S % 2 == 1 ? sorted[h] : 0.5 * (sorted[h - 1] + sorted[h]);
}

}  // namespace

double chiSquareUpper(double x, double df) {
    if (std::isnan(x) || !(df > 0.0)) return kNaN;
    if (x <= 0.0) return 1.0;
    if (std::isinf(x)) return 0.0;
    const double a = 0.5 * df, h = 0.5 * x;
    // Each expansion converges quickly on its own side of a + 1. For x = 2 and df = 2, a = 1 and h
    // = 1, so the series is used and the result is e^-1, about 0.368.
    return h < a + 1.0 ? 1.0 - lowerGammaSeries(a, h) : upperGammaFraction(a, h);
}

// Divides by the within-chain variance, not by var+ as effectiveSampleSize does. Chains that sit
// apart therefore do not lengthen the time, which would hide the very disagreement agreementPValue
// tests for. Pair sums 1.5, 0.4, -0.1 stop at the third and give -1 + 2 * 1.9 = 2.8.
double withinAutocorrelationTime(const Chains& series) {
    const std::size_t n = series[0].size();
    const double S = static_cast<double>(series.size() * n);
    MeanAutocovariance acov(series);
    const double c0 = acov.at(0);
    if (!(c0 > 0.0)) return kNaN;
    double sum = 0.0, previous = INFINITY;
    for (std::size_t k = 0; 2 * k + 1 < n; ++k) {
        double pair = (acov.at(2 * k) + acov.at(2 * k + 1)) / c0;
        if (!(pair > 0.0)) break;
        pair = std::min(pair, previous);
        sum += pair;
        previous = pair;
    }
    return std::max(-1.0 + 2.0 * sum, 1.0 / std::log10(S));
}

// Expects series of equal length, since n is read from the first. With 4 series of 500 draws,
// within = 1 and tau = 5, a series mean has variance 0.01; between = 0.06 then gives 6 on 3
// degrees of freedom, p about 0.11 at allowance 1. A larger allowance raises p, tolerating more
// disagreement.
double agreementPValue(const Chains& z, double allowance) {
    const std::size_t k = z.size();
    if (k < 2) return kNaN;
    const double n = static_cast<double>(z[0].size());
    std::vector<double> means;
    double grand = 0.0, within = 0.0;
    for (const auto& c : z) {
        double m = 0.0;
        for (double v : c) m += v;
        m /= n;
        double s = 0.0;
        for (double v : c) s += (v - m) * (v - m);
        within += s / (n - 1.0);
        means.push_back(m);
        grand += m;
    }
    grand /= static_cast<double>(k);
    within /= static_cast<double>(k);
    if (!(within > 0.0)) return kNaN;
    const double tau = withinAutocorrelationTime(z);
    double between = 0.0;
    for (double m : means) between += (m - grand) * (m - grand);
    return chiSquareUpper(between / (within * tau / n) / allowance, static_cast<double>(k - 1));
}

// The binomial standard error with the effective sample size in place of the draw count: a share
// of 0.2 with ESS 400 gives sqrt(0.16 / 400) = 0.02. The share itself counts every draw, including
// middle ones the split drops.
double mcseOfShare(const Chains& indicator, double& share) {
    double above = 0.0, S = 0.0;
    for (const auto& c : indicator) {
        for (double v : c) above += v;
        S += static_cast<double>(c.size());
    }
    share = above / S;
    if (above == 0.0 || above == S) return 0.0;
    const double ess = effectiveSampleSize(splitChains(indicator));
    if (!(ess > 0.0)) return 0.0;  // the halves left out every draw on the other side
    return std::sqrt(share * (1.0 - share) / ess);
}

// Finds the error of the share at or below the median, then reads it back as a distance between
// draws. With 1000 distinct draws and se = 0.02, that is half the gap between roughly the 480th
// and 520th smallest.
double mcseOfMedian(const Chains& chains, double median) {
    Chains below = chains;
    std::vector<double> sorted;
    for (auto& c : below) {
        sorted.insert(sorted.end(), c.begin(), c.end());
        for (double& v : c) v = v <= median ? 1.0 : 0.0;
    }
    std::sort(sorted.begin(), sorted.end());
    double p = 0.0;
    const double se = mcseOfShare(below, p);
    if (se == 0.0) return 0.0;
    return 0.5 * (quantileOfSorted(sorted, p + se) - quantileOfSorted(sorted, p - se));
}

Check check(const Chains& chains, bool log, double above, bool agreement) {
    Check c;
    for (const auto& chain : chains) {
        for (double x : chain) {
            // One zero or negative draw rejects the whole quantity when logs are wanted, because
            // its logarithm would not be finite.
            if (std::isnan(x) || (log && !(x > 0.0))) {
                c.status = Diagnosis::NOT_A_NUMBER;
                return c;
            }
        }
    }
    Chains t = chains;
    if (log)
        for (auto& chain : t)
            for (double& v : chain) v = std::log(v);
    const Chains halves = splitChains(t);
    bool anyDifferent = false;
    for (const auto& h : halves)
        for (double x : h) anyDifferent = anyDifferent || x != halves[0][0];
    // Without the agreement tests a constant quantity carries on, so its median and share are
    // still reported.
    if (!anyDifferent && agreement) {
        c.status = Diagnosis::CONSTANT;
        return c;
    }
    if (agreement) {
        const Chains z = rankNormalise(halves);
        const Chains zf = rankNormalise(foldAboutMedian(halves));
        const double location = potentialScaleReduction(z), scale = potentialScaleReduction(zf);
        c.rhat = std::isnan(scale) ? location : std::max(location, scale);
        c.ess = effectiveSampleSize(z);
        // Location between halves (a drift within a chain shows there) and between whole chains (the
        // two halves of each put back together: a chain apart from the others shows more clearly
        // with fewer degrees of freedom), and scale between halves.
        Chains whole(chains.size());
        // splitChains puts the halves of chain m at 2m and 2m + 1. Their scores are joined without
        // ranking again, so both location tests see the same values.
        for (std::size_t m = 0; m < chains.size(); ++m) {
            whole[m] = z[2 * m];
            whole[m].insert(whole[m].end(), z[2 * m + 1].begin(), z[2 * m + 1].end());
        }
        const double p[] = {agreementPValue(z, kAgreementAllowance),
                            agreementPValue(whole, kAgreementAllowance),
                            std::isnan(scale) ? kNaN : agreementPValue(zf, kAgreementAllowance)};
        // agreeP is the smallest p-value, uncorrected; tests records how many it was picked from.
        // Undefined tests count in neither.
        c.tests = 0;
        c.agreeP = kNaN;
        for (double v : p) {
            if (std::isnan(v)) continue;
            ++c.tests;
            c.agreeP = std::isnan(c.agreeP) ? v : std::min(c.agreeP, v);
        }
    }

    std::vector<double> sorted;
    for (const auto& chain : t) sorted.insert(sorted.end(), chain.begin(), chain.end());
    std::sort(sorted.begin(), sorted.end());
    c.median = medianOfSorted(sorted);
    c.sd = pooledSd(t);
    c.mcseMedian = anyDifferent ? mcseOfMedian(t, c.median) : 0.0;
    c.pAbove = c.mcseP = kNaN;
    if (!std::isnan(above)) {
        // Built from the untransformed draws, so the limit is on the original scale even when log
        // is set.
        Chains indicator = chains;
        for (auto& chain : indicator)
            for (double& v : chain) v = v > above ? 1.0 : 0.0;
        c.mcseP = mcseOfShare(indicator, c.pAbove);
    }
    return c;
}

}  // namespace chaindiag
