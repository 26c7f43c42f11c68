#ifndef TESTS_SUPPORT_DENSE_INVERSE_H
#define TESTS_SUPPORT_DENSE_INVERSE_H

#include <cmath>
#include <utility>
#include <vector>

namespace testsupport {

using Dense = std::vector<std::vector<double>>;

// Inverse of a square matrix by Gauss-Jordan elimination with partial pivoting: the route of the
// tests to expected transitions that never touches the sampler's eigen-decomposition.
inline Dense inverse(Dense m) {
    const int n = static_cast<int>(m.size());
    Dense inv(n, std::vector<double>(n, 0.0));
    for (int i = 0; i < n; i++) inv[i][i] = 1.0;
    for (int col = 0; col < n; col++) {
        int pivot = col;
        for (int r = col + 1; r < n; r++)
            if (std::fabs(m[r][col]) > std::fabs(m[pivot][col])) pivot = r;
        std::swap(m[col], m[pivot]);
        std::swap(inv[col], inv[pivot]);
        double p = m[col][col];
        for (int j = 0; j < n; j++) {
            m[col][j] /= p;
            inv[col][j] /= p;
        }
        for (int r = 0; r < n; r++) {
            if (r == col || m[r][col] == 0.0) continue;
            double f = m[r][col];
            for (int j = 0; j < n; j++) {
                m[r][j] -= f * m[col][j];
                inv[r][j] -= f * inv[col][j];
            }
        }
    }
    return inv;
}

}  // namespace testsupport

#endif
