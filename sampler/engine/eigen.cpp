#include "sampler/engine/eigen.h"

#include <cmath>
#include <cstddef>

namespace {

// sqrt(a^2 + b^2) without overflow or destructive underflow.
double pythag(double a, double b) {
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
double withSign(double magnitude, double sign) {
    return sign >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

const int kMaxIterations = 30;

}  // namespace

void HouseholderRealSym(double* a, int n, double* d, double* e) {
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
                // Each e[j] is the product of row i with column j of the symmetric matrix held in the
                // lower triangle, summed in order of k; the products for four j at a time run as four
                // chains of additions. Column i above the diagonal, written here, is not read by them.
                for (int j = 0; j <= l; j++) at(j, i) = at(i, j) / h;
                int j = 0;
                for (; j + 4 <= l + 1; j += 4) {
                    double g0 = 0.0, g1 = 0.0, g2 = 0.0, g3 = 0.0;
                    for (int k = 0; k < j + 4; k++) {
                        const double r = at(i, k);
                        g0 += (k <= j ? at(j, k) : at(k, j)) * r;
                        g1 += (k <= j + 1 ? at(j + 1, k) : at(k, j + 1)) * r;
                        g2 += (k <= j + 2 ? at(j + 2, k) : at(k, j + 2)) * r;
                        g3 += (k <= j + 3 ? at(j + 3, k) : at(k, j + 3)) * r;
                    }
                    for (int k = j + 4; k <= l; k++) {
                        const double r = at(i, k);
                        const double* row = &at(k, j);
                        g0 += row[0] * r;
                        g1 += row[1] * r;
                        g2 += row[2] * r;
                        g3 += row[3] * r;
                    }
                    e[j] = g0 / h;
                    e[j + 1] = g1 / h;
                    e[j + 2] = g2 / h;
                    e[j + 3] = g3 / h;
                }
                for (; j <= l; j++) {
                    g = 0.0;
                    for (int k = 0; k <= j; k++) g += at(j, k) * at(i, k);
                    for (int k = j + 1; k <= l; k++) g += at(k, j) * at(i, k);
                    e[j] = g / h;
                }
                f = 0.0;
                for (int q = 0; q <= l; q++) f += e[q] * at(i, q);
                double hh = f / (h + h);
                // q = p - K u; a = a - q u^T - u q^T (lower triangle only).
                for (j = 0; j <= l; j++) {
                    f = at(i, j);
                    e[j] = g = e[j] - hh * f;
                    double* row = &at(j, 0);
                    const double* u = &at(i, 0);
                    int k = 0;
                    for (; k + 4 <= j + 1; k += 4) {
                        const double t0 = f * e[k] + g * u[k], t1 = f * e[k + 1] + g * u[k + 1];
                        const double t2 = f * e[k + 2] + g * u[k + 2], t3 = f * e[k + 3] + g * u[k + 3];
                        row[k] -= t0;
                        row[k + 1] -= t1;
                        row[k + 2] -= t2;
                        row[k + 3] -= t3;
                    }
                    for (; k <= j; k++) row[k] -= (f * e[k] + g * u[k]);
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
            // For each column j: g = row i . column j, then column j -= g column i. Row i and column i
            // are not changed by these updates, so the columns are independent: four are done at a
            // time, each sum still taken in order of k, which gives four chains of additions instead of
            // one and contiguous reads along the rows.
            int j = 0;
            for (; j + 4 <= l + 1; j += 4) {
                double g0 = 0.0, g1 = 0.0, g2 = 0.0, g3 = 0.0;
                for (int k = 0; k <= l; k++) {
                    const double r = at(i, k);
                    const double* row = &at(k, j);
                    g0 += r * row[0];
                    g1 += r * row[1];
                    g2 += r * row[2];
                    g3 += r * row[3];
                }
                for (int k = 0; k <= l; k++) {
                    const double q = at(k, i);
                    double* row = &at(k, j);
                    row[0] -= g0 * q;
                    row[1] -= g1 * q;
                    row[2] -= g2 * q;
                    row[3] -= g3 * q;
                }
            }
            for (; j <= l; j++) {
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

namespace {

// Exchanges rows and columns of the n x n matrix a in place.
void transposeInPlace(double* a, int n) {
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++) {
            const double t = a[i * n + j];
            a[i * n + j] = a[j * n + i];
            a[j * n + i] = t;
        }
}

// One plane rotation of two eigenvector columns, held as rows u (column i) and w (column i + 1):
// w = s u + c w and u = c u - s w, element by element. Four lanes at a time, which the compiler turns
// into vector operations; each element gets exactly the operations of the plain loop.
void rotate(double* __restrict u, double* __restrict w, int n, double s, double c) {
    int k = 0;
    for (; k + 4 <= n; k += 4) {
        const double u0 = u[k], u1 = u[k + 1], u2 = u[k + 2], u3 = u[k + 3];
        const double f0 = w[k], f1 = w[k + 1], f2 = w[k + 2], f3 = w[k + 3];
        w[k] = s * u0 + c * f0;
        w[k + 1] = s * u1 + c * f1;
        w[k + 2] = s * u2 + c * f2;
        w[k + 3] = s * u3 + c * f3;
        u[k] = c * u0 - s * f0;
        u[k + 1] = c * u1 - s * f1;
        u[k + 2] = c * u2 - s * f2;
        u[k + 3] = c * u3 - s * f3;
    }
    for (; k < n; k++) {
        const double f = w[k];
        w[k] = s * u[k] + c * f;
        u[k] = c * u[k] - s * f;
    }
}

}  // namespace

namespace {

// The QL iteration on the tridiagonal matrix; each plane rotation, in the order made, goes to
// rotation(i, s, c), which combines eigenvector columns i and i + 1.
template <class Rotation>
int qlIterate(double* d, double* e, int n, Rotation rotation) {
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
                    rotation(i, s, c);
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

}  // namespace

int EigenTridagQLImplicit(double* d, double* e, int n, double* z) {
    // The rotations combine two columns of z at a time; with z transposed for the duration they are
    // two contiguous rows.
    transposeInPlace(z, n);
    const int status = qlIterate(d, e, n, [z, n](int i, double s, double c) {
        rotate(z + static_cast<size_t>(i) * n, z + static_cast<size_t>(i + 1) * n, n, s, c);
    });
    transposeInPlace(z, n);
    return status;
}

int EigenTridagQLImplicitLogged(double* d, double* e, int n, RotationLog& log) {
    const int status = qlIterate(d, e, n, [&log](int i, double s, double c) {
        if (log.count == log.capacity) {
            log.flush(log.context, log);
            log.count = 0;
        }
        log.index[log.count] = i;
        log.s[log.count] = s;
        log.c[log.count] = c;
        log.count++;
    });
    if (log.count > 0) log.flush(log.context, log);
    log.count = 0;
    return status;
}

void applyRotations(const RotationLog& log, double* zT, int n, int first, int last) {
    for (int r = 0; r < log.count; r++) {
        double* u = zT + static_cast<size_t>(log.index[r]) * n;
        rotate(u + first, u + n + first, last - first, log.s[r], log.c[r]);
    }
}

void transposeMatrix(double* a, int n) {
    transposeInPlace(a, n);
}

int eigenRealSym(double* a, int n, double* root, double* work) {
    HouseholderRealSym(a, n, root, work);
    const int status = EigenTridagQLImplicit(root, work, n, a);
    sortEigenpairs(a, n, root);
    return status;
}

void sortEigenpairs(double* a, int n, double* root) {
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
}
