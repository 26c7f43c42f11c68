#ifndef HPDSUMMARY_SUMMARY_H
#define HPDSUMMARY_SUMMARY_H

#include <vector>

namespace hpdsummary {

// Orders positions of candidate windows by their width. The positions are stored as doubles (they
// share the work vectors of the summary); access to `widths` is range-checked. A NaN width sorts
// after every number, so a sample holding NaN still gives a strict weak order.
struct sort_by_vector_double {
    explicit sort_by_vector_double(const std::vector<double>& w) : widths(w) {}
    bool operator()(double a, double b) const;

    const std::vector<double>& widths;
};

// Sorts the numbers in [begin, end) into ascending order (no NaN among them; -0 before +0). Large
// samples go through a radix sort on the bit patterns, small ones through std::sort.
void sortAscending(double* begin, double* end);
// The radix sort itself, for any size.
void radixSortAscending(double* begin, double* end);

// Posterior summary of the samples `x` of a positive quantity: `point` is the geometric mean,
// [`lower`, `upper`] the shortest interval on the log scale that holds all but n - 1 samples, where
// n = max(ceil(alpha * N), 1), and `probAboveOne` the fraction of samples at least 1. Sorts `x` in
// place (NaNs last); `widths` and `order` are work space, resized here. With no samples every
// result is NaN. Among windows of equal log width the one starting lowest is chosen.
void summary(double& point, double& lower, double& upper, double& probAboveOne, double alpha,
             std::vector<double>& x, std::vector<double>& widths, std::vector<double>& order);

}  // namespace hpdsummary

#endif
