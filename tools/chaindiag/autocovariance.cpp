/*
 * Computes autocovariances of series by lag, either directly from products or through a Fourier
 * transform. The transform route centres a series, pads it with zeros, takes squared magnitudes
 * and transforms back, giving every lag at once. The averaged version keeps centred copies and
 * answers small lags by direct sums until a larger lag is asked for; that request fills a table
 * which serves all later calls.
 */
#include "tools/chaindiag/autocovariance.h"

#include <cmath>
#include <cstddef>
#include <utility>

namespace chaindiag {

// Works in place; the length must be a power of two, and im must be as long as re. Only the
// inverse divides by n, so forward then inverse restores the input up to rounding.
void fft(std::vector<double>& re, std::vector<double>& im, bool inverse) {
    const std::size_t n = re.size();
    if (n < 2) return;
    // Bit-reversal permutation, then log2(n) rounds of butterflies.
    for (std::size_t i = 1, j = 0; i < n; ++i) {
        // Adds one to j with its bits mirrored, carrying downwards: for n = 8, j = 4 becomes 2,
        // then 6.
        std::size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        // Each pair is met twice, so swapping only when i < j keeps the second meeting from
        // undoing the first.
        if (i < j) {
            std::swap(re[i], re[j]);
            std::swap(im[i], im[j]);
        }
    }
    // The n/2 roots of unity, each computed directly (not by repeated multiplication) so that
    // rounding errors do not accumulate along long transforms; a round of length len uses every
    // (n/len)-th of them.
    const double pi = std::acos(-1.0), sign = inverse ? 1.0 : -1.0;
    std::vector<double> wr(n / 2), wi(n / 2);
    for (std::size_t k = 0; k < n / 2; ++k) {
        const double angle = 2.0 * pi * static_cast<double>(k) / static_cast<double>(n);
        wr[k] = std::cos(angle);
        wi[k] = sign * std::sin(angle);
    }
    for (std::size_t len = 2; len <= n; len <<= 1) {
        const std::size_t half = len / 2, stride = n / len;
        for (std::size_t start = 0; start < n; start += len) {
            for (std::size_t k = 0; k < half; ++k) {
                const std::size_t p = start + k, q = p + half;
                const double c = wr[k * stride], s = wi[k * stride];
                const double vr = re[q] * c - im[q] * s, vi = re[q] * s + im[q] * c;
                // The q half is written first because it needs the old value at p.
                re[q] = re[p] - vr;
                im[q] = im[p] - vi;
                re[p] += vr;
                im[p] += vi;
            }
        }
    }
    if (inverse) {
        for (std::size_t i = 0; i < n; ++i) {
            re[i] /= static_cast<double>(n);
            im[i] /= static_cast<double>(n);
        }
    }
}

std::vector<double> autocovariance(const std::vector<double>& x) {
    const std::size_t n = x.size();
    std::vector<double> acov(n, 0.0);
    if (n == 0) return acov;
    double mean = 0.0;
    for (double v : x) mean += v;
    mean /= static_cast<double>(n);

    // The transform correlates circularly; at least n zeros keep the end from wrapping onto the
    // start. For n = 5, size is 16.
    std::size_t size = 1;
    while (size < 2 * n) size <<= 1;
    std::vector<double> re(size, 0.0), im(size, 0.0);
    for (std::size_t i = 0; i < n; ++i) re[i] = x[i] - mean;
    fft(re, im, false);
    // |X(f)|^2: the transform of the correlation sequence.
    for (std::size_t f = 0; f < size; ++f) {
        re[f] = re[f] * re[f] + im[f] * im[f];
        im[f] = 0.0;
    }
    fft(re, im, true);
    // Divides by n at every lag, not by the n - t products summed, matching the direct sums in
    // at().
    for (std::size_t t = 0; t < n; ++t) acov[t] = re[t] / static_cast<double>(n);
    return acov;
}

MeanAutocovariance::MeanAutocovariance(const std::vector<std::vector<double>>& series) : centred_(series) {
    for (auto& x : centred_) {
        double mean = 0.0;
        for (double v : x) mean += v;
        mean /= static_cast<double>(x.size());
        for (double& v : x) v -= mean;
    }
}

// t must be below the series length.
double MeanAutocovariance::at(std::size_t t) {
    const double M = static_cast<double>(centred_.size());
    if (t < kDirectLags && all_.empty()) {
        double sum = 0.0;
        for (const auto& x : centred_) {
            double s = 0.0;
            for (std::size_t i = 0; i + t < x.size(); ++i) s += x[i] * x[i + t];
            sum += s / static_cast<double>(x.size());
        }
        return sum / M;
    }
    if (all_.empty()) {
        // The table is sized by the first series, so no other may be longer.
        all_.assign(centred_[0].size(), 0.0);
        for (const auto& x : centred_) {
            const std::vector<double> acov = autocovariance(x);
            for (std::size_t u = 0; u < acov.size(); ++u) all_[u] += acov[u] / M;
        }
    }
    return all_[t];
}

}  // namespace chaindiag
