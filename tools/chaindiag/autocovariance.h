#ifndef CHAINDIAG_AUTOCOVARIANCE_H
#define CHAINDIAG_AUTOCOVARIANCE_H

#include <cstddef>
#include <vector>

namespace chaindiag {

// In-place discrete Fourier transform of the complex sequence re + i im, whose length must be a
// power of two (radix-2, iterative). `inverse` transforms back, including the division by the
// length.
void fft(std::vector<double>& re, std::vector<double>& im, bool inverse);

// Autocovariances of the series x (length n) about its own mean, for lags 0 .. n-1:
//     acov[t] = (1/n) sum_{i=0}^{n-1-t} (x[i] - mean) (x[i+t] - mean),
// the biased estimator (divisor n at every lag), which keeps the sequence positive semi-definite.
// Computed through the Fourier transform of the centred series padded with zeros to at least 2n,
// so that the circular correlation equals the linear one: O(n log n) in place of O(n^2).
std::vector<double> autocovariance(const std::vector<double>& x);

// The mean over several series of equal length of their autocovariances, lag by lag on demand. The
// effective sample size of a well-mixing chain needs only a few lags, which are cheapest as direct
// sums; a lag from kDirectLags on has every lag of every series computed at once by the transform.
class MeanAutocovariance {
  public:
    static constexpr std::size_t kDirectLags = 64;

    explicit MeanAutocovariance(const std::vector<std::vector<double>>& series);
    // Mean autocovariance at lag t (0 <= t < length of the series).
    double at(std::size_t t);

  private:
    std::vector<std::vector<double>> centred_;
    std::vector<double> all_;  // every lag, once the transform has been used
};

}  // namespace chaindiag

#endif
