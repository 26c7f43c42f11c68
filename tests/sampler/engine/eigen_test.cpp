#include "sampler/engine/eigen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "sampler/engine/eigenParallel.h"
#include "sampler/engine/threadPool.h"
#include "tests/sampler/engine/eigenReference.h"

namespace {

using Dense = std::vector<double>;  // n x n by rows

Dense randomSymmetric(int n, unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(-1.0, 1.0);
    Dense a(n * n);
    for (int i = 0; i < n; i++)
        for (int j = 0; j <= i; j++) a[i * n + j] = a[j * n + i] = u(gen);
    return a;
}

// Checks that the columns of v are orthonormal eigenvectors of a0 with eigenvalues root (sorted
// non-increasing) to a tolerance scaled by the size of a0.
void expectDecomposition(const Dense& a0, const Dense& v, const double* root, int n, double tol) {
    double scale = 1.0;
    for (double x : a0) scale = std::fmax(scale, std::fabs(x));
    for (int i = 0; i + 1 < n; i++) EXPECT_GE(root[i], root[i + 1]) << "eigenvalues " << i << ", " << i + 1;
    for (int col = 0; col < n; col++) {
        for (int r = 0; r < n; r++) {
            double av = 0.0;
            for (int k = 0; k < n; k++) av += a0[r * n + k] * v[k * n + col];
            EXPECT_NEAR(av, root[col] * v[r * n + col], tol * scale)
                << "A v = lambda v, column " << col << " row " << r;
        }
        for (int other = 0; other < n; other++) {
            double dot = 0.0;
            for (int k = 0; k < n; k++) dot += v[k * n + col] * v[k * n + other];
            EXPECT_NEAR(dot, col == other ? 1.0 : 0.0, tol) << "columns " << col << ", " << other;
        }
    }
}

TEST(EigenRealSym, DecomposesRandomSymmetricMatricesOfSeveralOrders) {
    for (int n : {1, 2, 3, 7, 61}) {
        SCOPED_TRACE(n);
        Dense a0 = randomSymmetric(n, 100 + n);
        Dense a = a0;
        std::vector<double> root(n), work(n);
        EXPECT_EQ(eigenRealSym(a.data(), n, root.data(), work.data()), 0);
        expectDecomposition(a0, a, root.data(), n, 1e-12);
    }
}

TEST(EigenRealSym, TwoByTwoHasTheTextbookAnswer) {
    // [[2, 1], [1, 2]]: eigenvalues 3 and 1 with eigenvectors (1, 1) and (1, -1) over sqrt 2.
    Dense a = {2.0, 1.0, 1.0, 2.0};
    double root[2], work[2];
    ASSERT_EQ(eigenRealSym(a.data(), 2, root, work), 0);
    EXPECT_NEAR(root[0], 3.0, 1e-14);
    EXPECT_NEAR(root[1], 1.0, 1e-14);
    EXPECT_NEAR(std::fabs(a[0]), std::sqrt(0.5), 1e-14);
    EXPECT_NEAR(a[0] * a[2], 0.5, 1e-14);   // first column (1, 1) / sqrt 2, up to sign
    EXPECT_NEAR(a[1] * a[3], -0.5, 1e-14);  // second column (1, -1) / sqrt 2, up to sign
}

TEST(EigenRealSym, RepeatedEigenvaluesStillGiveAnOrthonormalBasis) {
    // I + 2 u u^T has eigenvalue 3 once and 1 with multiplicity n - 1; a zero matrix has n zeros.
    const int n = 9;
    Dense a0(n * n, 0.0);
    std::vector<double> u(n);
    for (int i = 0; i < n; i++) u[i] = 1.0 / std::sqrt(static_cast<double>(n));
    for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) a0[i * n + j] = (i == j ? 1.0 : 0.0) + 2.0 * u[i] * u[j];
    Dense a = a0;
    std::vector<double> root(n), work(n);
    ASSERT_EQ(eigenRealSym(a.data(), n, root.data(), work.data()), 0);
    EXPECT_NEAR(root[0], 3.0, 1e-13);
    for (int i = 1; i < n; i++) EXPECT_NEAR(root[i], 1.0, 1e-13);
    expectDecomposition(a0, a, root.data(), n, 1e-13);

    Dense zero(n * n, 0.0);
    Dense z = zero;
    ASSERT_EQ(eigenRealSym(z.data(), n, root.data(), work.data()), 0);
    expectDecomposition(zero, z, root.data(), n, 0.0);
}

TEST(EigenRealSym, SortTakesTheLastOfEqualLargestValues) {
    // diag(1, 3, 3, 2) needs no rotation, so the sort alone decides the columns: position 0 takes the
    // later of the two 3s (unit vector 2), position 1 the other (unit vector 1), then 2 and 1.
    const int n = 4;
    Dense a(n * n, 0.0);
    const double diag[n] = {1.0, 3.0, 3.0, 2.0};
    for (int i = 0; i < n; i++) a[i * n + i] = diag[i];
    double root[n], work[n];
    ASSERT_EQ(eigenRealSym(a.data(), n, root, work), 0);
    const double expectedRoot[n] = {3.0, 3.0, 2.0, 1.0};
    const int expectedUnit[n] = {2, 1, 3, 0};
    for (int col = 0; col < n; col++) {
        EXPECT_EQ(root[col], expectedRoot[col]);
        for (int r = 0; r < n; r++)
            EXPECT_EQ(a[r * n + col], r == expectedUnit[col] ? 1.0 : 0.0) << col << " " << r;
    }
}

TEST(EigenRealSym, ReportsNonConvergenceAndStillReturns) {
    // A NaN never passes the splitting test, so every eigenvalue exhausts its iterations.
    Dense a = randomSymmetric(5, 7);
    a[1 * 5 + 2] = a[2 * 5 + 1] = std::numeric_limits<double>::quiet_NaN();
    double root[5], work[5];
    EXPECT_EQ(eigenRealSym(a.data(), 5, root, work), -1);
}

TEST(HouseholderRealSym, GivesAnOrthogonalTransformToTridiagonalForm) {
    const int n = 8;
    Dense a0 = randomSymmetric(n, 3);
    Dense q = a0;
    std::vector<double> d(n), e(n);
    HouseholderRealSym(q.data(), n, d.data(), e.data());
    EXPECT_EQ(e[0], 0.0);
    // Q^T A Q must have d on the diagonal, e[i] beside it at (i, i - 1) and (i - 1, i), zero elsewhere.
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < n; j++) {
            double t = 0.0, qq = 0.0;
            for (int k = 0; k < n; k++) {
                qq += q[k * n + i] * q[k * n + j];
                for (int l = 0; l < n; l++) t += q[k * n + i] * a0[k * n + l] * q[l * n + j];
            }
            double expected = 0.0;
            if (i == j) expected = d[i];
            if (i == j + 1) expected = e[i];
            if (j == i + 1) expected = e[j];
            EXPECT_NEAR(t, expected, 1e-13) << i << " " << j;
            EXPECT_NEAR(qq, i == j ? 1.0 : 0.0, 1e-13) << i << " " << j;
        }
    }
}

TEST(EigenTridagQLImplicit, FindsTheEigenvaluesOfTheDiscreteLaplacian) {
    // Tridiagonal (-1, 2, -1) of order n: eigenvalues 2 - 2 cos(j pi / (n + 1)), j = 1..n.
    const int n = 12;
    std::vector<double> d(n, 2.0), e(n, -1.0), z(n * n, 0.0);
    e[0] = 0.0;  // the sub-diagonal is read from e[1..n-1]
    for (int i = 0; i < n; i++) z[i * n + i] = 1.0;
    ASSERT_EQ(EigenTridagQLImplicit(d.data(), e.data(), n, z.data()), 0);
    std::vector<double> expected;
    for (int j = 1; j <= n; j++) expected.push_back(2.0 - 2.0 * std::cos(j * std::acos(-1.0) / (n + 1)));
    Dense t(n * n, 0.0);
    for (int i = 0; i < n; i++) {
        t[i * n + i] = 2.0;
        if (i > 0) t[i * n + i - 1] = t[(i - 1) * n + i] = -1.0;
    }
    for (int col = 0; col < n; col++) {
        bool found = false;
        for (double x : expected) found = found || std::fabs(x - d[col]) < 1e-13;
        EXPECT_TRUE(found) << "eigenvalue " << d[col];
        for (int r = 0; r < n; r++) {
            double tv = 0.0;
            for (int k = 0; k < n; k++) tv += t[r * n + k] * z[k * n + col];
            EXPECT_NEAR(tv, d[col] * z[r * n + col], 1e-13);
        }
    }
}

// The decomposition is the same, to the bit, as the plain version of the routines (the engine only
// reorders operations that do not depend on one another), for orders around the four-lane groups,
// for a matrix with zero rows (a skipped Householder step) and for the codon order 61.
TEST(EigenRealSym, EqualsThePlainRoutinesBitForBit) {
    std::vector<std::pair<int, Dense>> cases;
    for (int n : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 17, 61, 62})
        for (unsigned seed : {3u, 29u}) cases.push_back({n, randomSymmetric(n, seed + n)});
    Dense sparse = randomSymmetric(9, 5);
    for (int k = 0; k < 9; k++) sparse[4 * 9 + k] = sparse[k * 9 + 4] = 0.0;
    cases.push_back({9, sparse});
    for (const auto& c : cases) {
        const int n = c.first;
        Dense a = c.second, b = c.second;
        std::vector<double> rootA(n), workA(n), rootB(n), workB(n);
        const int statusA = eigenRealSym(a.data(), n, rootA.data(), workA.data());
        const int statusB = eigenref::eigenRealSym(b.data(), n, rootB.data(), workB.data());
        EXPECT_EQ(statusA, statusB) << "n = " << n;
        EXPECT_EQ(std::memcmp(rootA.data(), rootB.data(), sizeof(double) * n), 0) << "eigenvalues, n = " << n;
        EXPECT_EQ(std::memcmp(workA.data(), workB.data(), sizeof(double) * n), 0) << "work, n = " << n;
        EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(double) * n * n), 0) << "eigenvectors, n = " << n;
    }
}

// On the threads of a pool the decomposition is still the same to the bit, for any number of threads,
// for orders that split unevenly over them, and when the rotations overflow the log (a small
// capacity makes it flush in the middle of the iteration).
TEST(EigenRealSymParallel, EqualsTheOneThreadDecompositionBitForBit) {
    for (int threads : {2, 3, 4}) {
        ThreadPool pool(threads);
        for (int capacity : {ParallelEigen::kCapacity, 7}) {
            ParallelEigen room;
            room.allocate();
            room.index.resize(capacity);
            room.s.resize(capacity);
            room.c.resize(capacity);
            for (int n : {1, 2, 5, 13, 61}) {
                SCOPED_TRACE(::testing::Message()
                             << threads << " threads, capacity " << capacity << ", n " << n);
                Dense a = randomSymmetric(n, 41 + n), b = a;
                std::vector<double> rootA(n), workA(n), rootB(n), workB(n);
                const int statusA = eigenRealSym(a.data(), n, rootA.data(), workA.data());
                const int statusB = eigenRealSymParallel(b.data(), n, rootB.data(), workB.data(), pool, room);
                EXPECT_EQ(statusA, statusB);
                EXPECT_EQ(std::memcmp(rootA.data(), rootB.data(), sizeof(double) * n), 0);
                EXPECT_EQ(std::memcmp(a.data(), b.data(), sizeof(double) * n * n), 0);
            }
        }
    }
}

}  // namespace
