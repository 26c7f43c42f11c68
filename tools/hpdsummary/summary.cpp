#include "tools/hpdsummary/summary.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace hpdsummary {

bool sort_by_vector_double::operator()(double a, double b) const {
    double wa = widths.at(static_cast<std::size_t>(a));
    double wb = widths.at(static_cast<std::size_t>(b));
    return wa < wb || (std::isnan(wb) && !std::isnan(wa));
}

void radixSortAscending(double* begin, double* end) {
    const std::size_t count = static_cast<std::size_t>(end - begin);
    if (count < 2) return;
    // Keys whose unsigned order is the order of the doubles: a negative number has all its bits
    // flipped (a larger magnitude is smaller), a positive one only its sign bit.
    std::vector<std::uint64_t> keys(count), spare(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t bits;
        std::memcpy(&bits, begin + i, sizeof bits);
        keys[i] = (bits >> 63) ? ~bits : bits | (std::uint64_t{1} << 63);
    }
    // Least significant digit first, 11 bits at a time: six stable counting passes.
    constexpr int kDigitBits = 11;
    constexpr std::size_t kBuckets = std::size_t{1} << kDigitBits;
    std::vector<std::size_t> start(kBuckets);
    for (int shift = 0; shift < 64; shift += kDigitBits) {
        std::fill(start.begin(), start.end(), 0);
        for (std::uint64_t k : keys) ++start[(k >> shift) & (kBuckets - 1)];
        if (start[(keys[0] >> shift) & (kBuckets - 1)] == count) continue;  // one digit value: nothing moves
        std::size_t sum = 0;
        for (std::size_t& s : start) {
            std::size_t c = s;
            s = sum;
            sum += c;
        }
        for (std::uint64_t k : keys) spare[start[(k >> shift) & (kBuckets - 1)]++] = k;
        keys.swap(spare);
    }
    for (std::size_t i = 0; i < count; ++i) {
        std::uint64_t k = keys[i];
        std::uint64_t bits = (k >> 63) ? k & ~(std::uint64_t{1} << 63) : ~k;
        std::memcpy(begin + i, &bits, sizeof bits);
    }
}

void sortAscending(double* begin, double* end) {
    constexpr std::ptrdiff_t kRadixFrom = 4096;
    if (end - begin >= kRadixFrom) {
        radixSortAscending(begin, end);
    } else {
        std::sort(begin, end);
    }
}

void summary(double& point, double& lower, double& upper, double& probAboveOne, double alpha,
             std::vector<double>& x, std::vector<double>& widths, std::vector<double>& order) {
    point = lower = upper = probAboveOne = 0.0;
    const std::size_t N = x.size();
    if (N == 0) {
        point = lower = upper = probAboveOne = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    // n - 1 samples fall outside the interval; each window holds N - n + 1 consecutive sorted samples.
    std::size_t n = static_cast<std::size_t>(std::max(std::ceil(alpha * static_cast<double>(N)), 1.0));
    if (n > N) n = N;

    // NaNs are moved to the end first: comparing NaN with < breaks the sort's ordering contract.
    auto numbersEnd = std::partition(x.begin(), x.end(), [](double v) { return !std::isnan(v); });
    sortAscending(x.data(), x.data() + (numbersEnd - x.begin()));

    double sumLog = 0.0, atLeastOne = 0.0;
    for (std::size_t j = 0; j < N; ++j) {
        double lx = std::log(x[j]);
        sumLog += lx;
        if (lx >= 0.0) atLeastOne += 1.0;
    }
    widths.resize(n);
    order.resize(n);
    for (std::size_t j = 0; j < n; ++j) {
        widths[j] = std::log(x[j + N - n]) - std::log(x[j]);
        order[j] = static_cast<double>(j);
    }
    point = std::exp(sumLog / static_cast<double>(N));
    probAboveOne = atLeastOne / static_cast<double>(N);

    // A stable sort keeps equal widths in start order, so a tie goes to the lowest window.
    std::stable_sort(order.begin(), order.end(), sort_by_vector_double(widths));
    std::size_t best = static_cast<std::size_t>(order[0]);
    lower = x[best];
    upper = x[best + N - n];
}

}  // namespace hpdsummary
