#ifndef TESTS_SAMPLER_EIGENREFERENCE_H
#define TESTS_SAMPLER_EIGENREFERENCE_H

// The eigen-decomposition written plainly, one element and one sum at a time, as the reference that
// the engine's routines must reproduce to the bit (they reorder independent operations only).
#include <cmath>

namespace eigenref {

// sqrt(a^2 + b^2) without overflow or destructive underflow.
inline double pythag(double a, double b) {
    double absa = std::fabs(a);
    double absb = std::fabs(b);
    if (absa > absb) {
        double ratio = absb / absa;
        return absa * std::sqrt(1.0 + ratio * ratio);
    }
    if (absb == 0.0) return 0.0;
    double ratio = absa / absb;
    return absb * std::sqrt(1.0 + ratio * ratio);
}

// |magnitude| with the sign of sign.
inline double withSign(double magnitude, double sign) {
    return sign >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

const int kMaxIterations = 30;

inline void householder(double* a, int n, double* d, double* e) {
    auto at = [a, n](int i, int j) -> double& { return a[i * n + j]; };

    // Annihilate row i left of the sub-diagonal, from the last row up. Row i of a keeps the
    // Householder vector u (scaled) and column i keeps u / H for the accumulation below.
    for (int i = n - 1; i > 0; i--) {
        int l = i - 1;
        double h = 0.0;
        if (l > 0) {
            double scale = 0.0;
            for (int k = 0; k <= l; k++) scale += std::fabs(at(i, k));
            if (scale == 0.0) {
                e[i] = at(i, l);  // already zero left of the sub-diagonal: skip the transformation
            } else {
                for (int k = 0; k <= l; k++) {
                    at(i, k) /= scale;
                    h += at(i, k) * at(i, k);
                }
                double f = at(i, l);
                double g = f >= 0.0 ? -std::sqrt(h) : std::sqrt(h);
                e[i] = scale * g;
                h -= f * g;
                at(i, l) = f - g;
                // p = a u / H into e[0..l], and K = u^T p / 2H.
                f = 0.0;
                for (int j = 0; j <= l; j++) {
                    at(j, i) = at(i, j) / h;
                    g = 0.0;
                    for (int k = 0; k <= j; k++) g += at(j, k) * at(i, k);
                    for (int k = j + 1; k <= l; k++) g += at(k, j) * at(i, k);
                    e[j] = g / h;
                    f += e[j] * at(i, j);
                }
                double hh = f / (h + h);
                // q = p - K u; a = a - q u^T - u q^T (lower triangle only).
                for (int j = 0; j <= l; j++) {
                    f = at(i, j);
                    e[j] = g = e[j] - hh * f;
                    for (int k = 0; k <= j; k++) at(j, k) -= (f * e[k] + g * at(i, k));
                }
            }
        } else {
            e[i] = at(i, l);
        }
        d[i] = h;
    }
    d[0] = 0.0;
    e[0] = 0.0;

    // Accumulate the transformations Q = P_{n-1} ... P_1 in place, row by row.
    for (int i = 0; i < n; i++) {
        int l = i - 1;
        if (d[i] != 0.0) {
            for (int j = 0; j <= l; j++) {
                double g = 0.0;
                for (int k = 0; k <= l; k++) g += at(i, k) * at(k, j);
                for (int k = 0; k <= l; k++) at(k, j) -= g * at(k, i);
            }
        }
        d[i] = at(i, i);
        at(i, i) = 1.0;
        for (int j = 0; j <= l; j++) at(j, i) = at(i, j) = 0.0;
    }
}

inline int tridiagonalQL(double* d, double* e, int n, double* z) {
    auto zz = [z, n](int i, int j) -> double& { return z[i * n + j]; };
    int status = 0;

    // Renumber the sub-diagonal so that e[i] couples d[i] and d[i + 1].
    for (int i = 1; i < n; i++) e[i - 1] = e[i];
    if (n > 0) e[n - 1] = 0.0;

    for (int l = 0; l < n; l++) {
        int iterations = 0;
        int m;
        do {
            // Look for a negligible sub-diagonal element that splits the matrix.
            for (m = l; m < n - 1; m++) {
                double dd = std::fabs(d[m]) + std::fabs(d[m + 1]);
                if (std::fabs(e[m]) + dd == dd) break;
            }
            if (m != l) {
                if (iterations == kMaxIterations) {
                    status = -1;  // give up on this eigenvalue, go on with the next
                    break;
                }
                iterations++;
                // Shift from the leading 2 x 2 block (Wilkinson's shift).
                double g = (d[l + 1] - d[l]) / (2.0 * e[l]);
                double r = pythag(g, 1.0);
                g = d[m] - d[l] + e[l] / (g + withSign(r, g));
                double s = 1.0;
                double c = 1.0;
                double p = 0.0;
                int i;
                // Plane rotations chase the bulge from m up to l.
                for (i = m - 1; i >= l; i--) {
                    double f = s * e[i];
                    double b = c * e[i];
                    e[i + 1] = (r = pythag(f, g));
                    if (r == 0.0) {  // underflow: recover and start the sweep again
                        d[i + 1] -= p;
                        e[m] = 0.0;
                        break;
                    }
                    s = f / r;
                    c = g / r;
                    g = d[i + 1] - p;
                    r = (d[i] - g) * s + 2.0 * c * b;
                    d[i + 1] = g + (p = s * r);
                    g = c * r - b;
                    for (int k = 0; k < n; k++) {
                        f = zz(k, i + 1);
                        zz(k, i + 1) = s * zz(k, i) + c * f;
                        zz(k, i) = c * zz(k, i) - s * f;
                    }
                }
                if (r == 0.0 && i >= l) continue;
                d[l] -= p;
                e[l] = g;
                e[m] = 0.0;
            }
        } while (m != l);
    }
    return status;
}

inline int eigenRealSym(double* a, int n, double* root, double* work) {
    householder(a, n, root, work);
    int status = tridiagonalQL(root, work, n, a);

    // Selection sort into non-increasing order, moving each eigenvector with its eigenvalue. Among
    // equal largest values the last one is taken.
    for (int i = 0; i < n - 1; i++) {
        int k = i;
        double largest = root[i];
        for (int j = i + 1; j < n; j++) {
            if (root[j] >= largest) {
                k = j;
                largest = root[j];
            }
        }
        if (k != i) {
            root[k] = root[i];
            root[i] = largest;
            for (int j = 0; j < n; j++) {
                double t = a[j * n + i];
                a[j * n + i] = a[j * n + k];
                a[j * n + k] = t;
            }
        }
    }
    return status;
}

}  // namespace eigenref

#endif
