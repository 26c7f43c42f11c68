/*
 * Tests the codon rate matrix, its eigendecomposition, the table of single-step codon pairs and
 * the caches that go with a matrix. CodonModelState sets up the engine first, since expected
 * entries are scaled by the engine's sqrtPi. Some tests then let buildMatrixA fill a 61 by 61
 * matrix of their own, while others run diagonalizeMatrix on the block's oMatrix and read back its
 * eigenvectors, eigenvalues and caches. Codons are spelled by senseTriplet, so the sampler's state
 * numbering is checked against an independent one.
 */
#include "sampler/engine/codonModel.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/tolerance.h"
#include "tests/sampler/engine/codonModelState.h"

namespace {

using codontest::CodonModelState;
using codontest::randomFrequencies;
using codontest::senseCodon;

const double kMu = 0.7, kKappa = 3.1, kOmega = 0.37;

class CodonRateMatrix : public ::testing::Test {
  protected:
    // Seed 11 with no zeros requested keeps every frequency positive. The structure test needs
    // this, because it takes a zero entry to mean that two codons are not one step apart.
    CodonModelState state{randomFrequencies(11), 4, 2};
    myutils::Matrix<double> A{61, 61};
    void build(double mu, double kappa, double omega) { state.vk.engine.buildMatrixA(A, mu, kappa, omega); }
};

TEST_F(CodonRateMatrix, NamedPairsCarryTheirRateClass) {
    build(kMu, kKappa, kOmega);
    struct Case {
        const char* a;
        const char* b;
        double factor;  // rate / (sqrtPi[a] sqrtPi[b])
    };
    const Case cases[] = {
        {"TTT", "TTC", kKappa * kMu},           // Phe-Phe, third-position transition
        {"TTT", "TTA", kOmega * kMu},           // Phe-Leu, transversion
        {"TTT", "TCT", kKappa * kOmega * kMu},  // Phe-Ser, transition
        {"GGA", "GGG", kKappa * kMu},           // Gly-Gly, transition
        {"GGT", "GGA", kMu},                    // Gly-Gly, transversion
        {"TTA", "CTA", kKappa * kMu},           // Leu-Leu, first-position transition
        {"AGA", "CGA", kMu},                    // Arg-Arg, first-position transversion
        {"TGG", "TGT", kOmega * kMu},           // Trp-Cys, transversion
        {"ATA", "ATG", kKappa * kOmega * kMu},  // Ile-Met, transition
        {"TAT", "TGT", kKappa * kOmega * kMu},  // Tyr-Cys across the removed stop codons
        {"TTT", "TCC", 0.0},                    // two positions differ
        {"TTT", "GGG", 0.0},                    // three positions differ
    };
    for (const Case& c : cases) {
        // Triplets in the table must be sense codons: senseCodon gives -1 for a stop or a
        // misspelling, which would index before the arrays. TAT is state 8 and TGT is state 10,
        // not 12, because TAA and TAG are skipped between them.
        int a = senseCodon(c.a), b = senseCodon(c.b);
        SCOPED_TRACE(std::string(c.a) + "-" + c.b);
        double expected = c.factor * state.vk.engine.sqrtPi[a] * state.vk.engine.sqrtPi[b];
        EXPECT_NEAR_REL(A[a][b], expected, 1e-15);
        EXPECT_EQ(A[a][b], A[b][a]);
    }
}

TEST_F(CodonRateMatrix, HasTheSingleStepStructureAndClosedRows) {
    // With kappa = omega = 1 every single-step entry is mu sqrtPi[a] sqrtPi[b]; raising omega alone
    // then leaves exactly the synonymous entries unchanged, raising kappa alone the transversions.
    build(kMu, 1.0, 1.0);
    // Copied because the next build overwrites A.
    myutils::Matrix<double> plain = A;
    build(kMu, 1.0, 2.5);
    myutils::Matrix<double> withOmega = A;
    build(kMu, kKappa, kOmega);

    int nonZero = 0, synonymous = 0;
    for (int a = 0; a < 61; a++) {
        double rowSum = 0.0, diagonal = 0.0;
        for (int b = 0; b < 61; b++) {
            rowSum += A[a][b];
            EXPECT_EQ(A[a][b], A[b][a]);
            if (b == a) continue;
            // The diagonal must equal minus the sum of the other entries in its row, so it is
            // gathered here before the next line drops the lower half.
            diagonal -= A[a][b];
            // Skipping b < a counts each unordered pair once.
            if (b < a || plain[a][b] == 0.0) continue;
            nonZero++;
            EXPECT_NEAR_REL(plain[a][b], kMu * state.vk.engine.sqrtPi[a] * state.vk.engine.sqrtPi[b], 1e-15);
            // Exact comparison is enough: kappa is 1 in both builds, so an entry differs only if
            // omega, 2.5 against 1, entered it.
            if (withOmega[a][b] == plain[a][b]) synonymous++;
        }
        EXPECT_NEAR(rowSum, 0.0, 1e-15) << "row " << a;
        EXPECT_NEAR_REL(A[a][a], diagonal, 1e-15);
    }
    EXPECT_EQ(nonZero, kSingleStepPairs);
    EXPECT_EQ(synonymous, kSynonymousPairs);
}

TEST(CodonPairTable, ListsEachSingleStepPairOnceInOrder) {
    const CodonPair* pairs = singleStepPairs();
    int synonymous = 0, transitions = 0;
    for (int p = 0; p < kSingleStepPairs; p++) {
        std::string ta = codontest::senseTriplet(pairs[p].a), tb = codontest::senseTriplet(pairs[p].b);
        int differ = 0;
        for (int i = 0; i < 3; i++) differ += ta[i] != tb[i];
        EXPECT_EQ(differ, 1) << ta << "-" << tb;
        if (p > 0) {
            // Strictly rising (a, b) order also rules out a repeated row.
            EXPECT_TRUE(pairs[p - 1].a < pairs[p].a ||
                        (pairs[p - 1].a == pairs[p].a && pairs[p - 1].b < pairs[p].b));
        }
        synonymous += pairs[p].synonymous;
        // Counts synonymous transitions only, 16 + 13 + 2 = 31, which leaves 36 of the 67
        // synonymous pairs as transversions.
        transitions += pairs[p].synonymous && pairs[p].transition;
    }
    EXPECT_EQ(synonymous, 67);
    // Synonymous transitions: 16 third-position T-C pairs, 13 third-position A-G pairs (not TAx, TGx
    // or ATA-ATG) and the two first-position leucine pairs TTA-CTA and TTG-CTG.
    EXPECT_EQ(transitions, 31);
}

class DiagonalizeMatrix : public ::testing::TestWithParam<int> {};

TEST_P(DiagonalizeMatrix, GivesOrthonormalEigenvectorsOfTheMatrixAsBuilt) {
    // Random mu, kappa, omega and frequencies; the odd seeds put zeros among the frequencies.
    const int seed = GetParam();
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.05, 5.0);
    const double mu = u(gen), kappa = u(gen), omega = u(gen);
    // Zero positions are drawn with replacement, so an odd seed yields between one and five zeros.
    CodonModelState state(randomFrequencies(seed, seed % 2 ? 5 : 0), 3, 1);
    myutils::Matrix<double> built(61, 61);
    state.vk.engine.buildMatrixA(built, mu, kappa, omega);

    (*state.M->mutCache)[40][7][2] = 0.5;  // a stale value that must not survive
    state.vk.engine.diagonalizeMatrix(*state.M, mu, kappa, omega);
    const oMatrix& M = *state.M;
    EXPECT_EQ(M.mu, mu);
    EXPECT_EQ(M.kappa, kappa);
    EXPECT_EQ(M.omega, omega);
    EXPECT_EQ((*M.mutCache)[40][7][2], -1.0);

    double scale = 0.0;
    // The largest diagonal magnitude sets the size of the rates, so the tolerances below hold for
    // small and large parameters alike.
    for (int a = 0; a < 61; a++) scale = std::fmax(scale, std::fabs(built[a][a]));
    for (int i = 0; i < 61; i++) {
        if (i < 60) {
            EXPECT_GE(M.eigenvalues[i], M.eigenvalues[i + 1]);
        }
        for (int a = 0; a < 61; a++) {
            double av = 0.0;
            // Eigenvectors are the columns of M.A: M.A[b][i] is component b of vector i, paired
            // with eigenvalues[i].
            for (int b = 0; b < 61; b++) av += built[a][b] * M.A[b][i];
            EXPECT_NEAR(av, M.eigenvalues[i] * M.A[a][i], 1e-10 * scale) << "column " << i << " row " << a;
        }
        for (int j = 0; j < 61; j++) {
            double dot = 0.0;
            for (int a = 0; a < 61; a++) dot += M.A[a][i] * M.A[a][j];
            EXPECT_NEAR(dot, i == j ? 1.0 : 0.0, 1e-10) << i << " " << j;
        }
    }
    // The matrix is negative semi-definite (a weighted graph Laplacian): every eigenvalue is <= 0.
    EXPECT_LE(M.eigenvalues[0], 1e-12 * scale);
}

INSTANTIATE_TEST_SUITE_P(RandomParameters, DiagonalizeMatrix, ::testing::Values(1, 2, 3, 4, 5, 6));

TEST(DiagonalizeMatrixCaches, InvalidatesBothCachesAndRepeatsExactly) {
    // Passing phi adds the indel state, number 61, so both caches exist here.
    CodonModelState state(randomFrequencies(5), 4, 2, 0.1, {1});
    oMatrix& M = *state.M;
    state.vk.engine.diagonalizeMatrix(M, 1.0, 2.0, 0.5);
    myutils::Matrix<double> first = M.A;
    myutils::Vector<double> firstRoots = M.eigenvalues;
    (*M.mutCache)[60][0][3] = 0.25;
    (*M.mutCacheIndel)[61][61][1] = 0.25;
    (*M.mutCacheIndel)[61][12][3] = 0.25;

    // The parameters are the same as before, so a call that skipped its work for unchanged values
    // would leave the planted 0.25 entries in place.
    state.vk.engine.diagonalizeMatrix(M, 1.0, 2.0, 0.5);
    for (int a = 0; a < 61; a++) {
        EXPECT_EQ(M.eigenvalues[a], firstRoots[a]);
        for (int b = 0; b < 61; b++) EXPECT_EQ(M.A[a][b], first[a][b]);
    }
    for (int a = 0; a < 62; a++)
        for (int b = 0; b <= a; b++)
            for (int k = 0; k < 4; k++) {
                // mutCache has no state 61, so only mutCacheIndel is read in the last row.
                if (a < 61) {
                    ASSERT_EQ((*M.mutCache)[a][b][k], -1.0) << a << " " << b << " " << k;
                }
                ASSERT_EQ((*M.mutCacheIndel)[a][b][k], -1.0) << a << " " << b << " " << k;
            }
}

TEST(OMatrixAllocate, SizesTheCachesToTheStateCount) {
    oMatrix without;
    // The first argument sizes the innermost index and the second is the state count; 61 states
    // means no indel cache.
    without.allocate(5, 61);
    ASSERT_NE(without.mutCache, nullptr);
    EXPECT_EQ(without.mutCache->order(), 61);
    EXPECT_EQ((*without.mutCache)[60][60].size(), 5);
    EXPECT_EQ((*without.mutCache)[60][60][4], -1.0);
    EXPECT_EQ(without.mutCacheIndel, nullptr);
    EXPECT_EQ(without.A.rows(), 61);
    EXPECT_EQ(without.eigenvalues.size(), 61);

    oMatrix with;
    with.allocate(3, 62);
    ASSERT_NE(with.mutCacheIndel, nullptr);
    EXPECT_EQ(with.mutCacheIndel->order(), 62);
    EXPECT_EQ((*with.mutCacheIndel)[61][0][2], -1.0);
}

}  // namespace
