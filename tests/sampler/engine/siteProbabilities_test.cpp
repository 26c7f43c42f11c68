#include "sampler/engine/siteProbabilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "sampler/engine/codonModel.h"
#include "support/dense_inverse.h"
#include "support/tolerance.h"
#include "tests/sampler/engine/codonModelState.h"

namespace {

using codontest::CodonModelState;
using codontest::randomFrequencies;
using codontest::senseCodon;

const double kFloor = 2.220446049250313e-16;
using testsupport::Dense;

using testsupport::inverse;

// E[e^((Q - s) T)] for T exponential with mean 2 / k, i.e. ((1 + 2s/k) I - (2/k) Q)^-1, where
// Q[a][b] = A[a][b] sqrtPi[b] / sqrtPi[a] is the rate matrix as built, taken out of its symmetric form.
// This route never touches the eigen-decomposition. A rate multiplier scales Q (the time, equally).
Dense expectedTransition(CodonModelState& state, double mu, double kappa, double omega, int k, double s = 0.0,
                         double rate = 1.0) {
    myutils::Matrix<double> A(61, 61);
    state.vk.engine.buildMatrixA(A, mu, kappa, omega);
    const double x = k;
    Dense m(61, std::vector<double>(61));
    for (int a = 0; a < 61; a++)
        for (int b = 0; b < 61; b++) {
            double q = rate * A[a][b] * state.vk.engine.sqrtPi[b] / state.vk.engine.sqrtPi[a];
            m[a][b] = (a == b ? 1.0 + 2.0 * s / x : 0.0) - 2.0 / x * q;
        }
    return inverse(m);
}

const double kMu = 0.3, kKappa = 2.5, kOmega = 0.6;

class CodonSiteProbability : public ::testing::Test {
  protected:
    CodonModelState state{randomFrequencies(21), 6, 3};
    void SetUp() override { state.vk.engine.diagonalizeMatrix(*state.M, kMu, kKappa, kOmega); }
};

TEST_F(CodonSiteProbability, EqualsTheExpectedTransitionOverAnExponentialTime) {
    struct Pair {
        const char* a;
        const char* b;
    };
    // The same codon, one-step pairs (transition, transversion) and pairs two and three steps apart.
    const Pair pairs[] = {{"TTT", "TTT"}, {"GGG", "GGG"}, {"TTC", "TTT"}, {"TTA", "TTT"},
                          {"CGA", "AGA"}, {"TCC", "TTT"}, {"GGG", "TTT"}, {"TGG", "ATA"}};
    for (int k : {1, 2, 5}) {
        Dense P = expectedTransition(state, kMu, kKappa, kOmega, k);
        for (const Pair& p : pairs) {
            int a = senseCodon(p.a), b = senseCodon(p.b);
            if (a < b) std::swap(a, b);
            SCOPED_TRACE(std::string(p.a) + "-" + p.b + " k=" + std::to_string(k));
            double w = a == b ? 1.0 : 2.0;
            EXPECT_TRUE(testsupport::nearRel(state.vk.engine.mutProb(0, k, a, b),
                                             w * state.vk.engine.pi[a] * P[a][b], 1e-9, 1e-15));
        }
    }
}

// Under the variable rate model a block's matrix is decomposed at mu times its multiplier m: its site
// probabilities are those of the rate matrix at mu with the copying time scaled by m, taken here from
// the matrix at mu alone. The multiplier is kept apart from mu in the matrix.
TEST_F(CodonSiteProbability, RateMultiplierScalesTheRateMatrix) {
    const char* pairs[][2] = {{"TTT", "TTT"}, {"TTC", "TTT"}, {"CGA", "AGA"}, {"GGG", "TTT"}};
    for (double m : {0.25, 3.7}) {
        state.vk.engine.diagonalizeMatrix(*state.M, kMu, kKappa, kOmega, m);
        EXPECT_EQ(state.M->mu, kMu);
        EXPECT_EQ(state.M->rate, m);
        for (int k : {1, 5}) {
            Dense P = expectedTransition(state, kMu, kKappa, kOmega, k, 0.0, m);
            for (const auto& p : pairs) {
                int a = senseCodon(p[0]), b = senseCodon(p[1]);
                if (a < b) std::swap(a, b);
                SCOPED_TRACE(std::string(p[0]) + "-" + p[1] + " k=" + std::to_string(k) +
                             " m=" + std::to_string(m));
                const double w = a == b ? 1.0 : 2.0;
                EXPECT_TRUE(testsupport::nearRel(state.vk.engine.mutProb(0, k, a, b),
                                                 w * state.vk.engine.pi[a] * P[a][b], 1e-9, 1e-15));
            }
        }
    }
}

TEST_F(CodonSiteProbability, ServesBothOrdersOfAPairFromOneEntry) {
    int a = senseCodon("GGA"), b = senseCodon("GGT");
    double v = state.vk.engine.mutProb(0, 3, a, b);
    EXPECT_EQ(state.vk.engine.mutProb(0, 3, b, a), v);
    EXPECT_EQ((*state.M->mutCache)[a][b][3], v);
}

TEST_F(CodonSiteProbability, CachesPerPairAndKAndRecomputesAfterDecomposition) {
    const int a = 40, b = 7;
    double fresh = state.vk.engine.mutProb(0, 2, a, b);
    EXPECT_EQ((*state.M->mutCache)[a][b][2], fresh);
    EXPECT_EQ((*state.M->mutCache)[a][b][3], -1.0);  // other k untouched

    // A poked entry is returned as it stands, at every site of the block: no recomputation.
    (*state.M->mutCache)[a][b][2] = 0.125;
    EXPECT_EQ(state.vk.engine.mutProb(0, 2, a, b), 0.125);
    EXPECT_EQ(state.vk.engine.mutProb(2, 2, a, b), 0.125);

    // A new decomposition invalidates it; the same parameters give the same value again.
    state.vk.engine.diagonalizeMatrix(*state.M, kMu, kKappa, kOmega);
    EXPECT_EQ((*state.M->mutCache)[a][b][2], -1.0);
    EXPECT_EQ(state.vk.engine.mutProb(2, 2, a, b), fresh);
    state.vk.engine.diagonalizeMatrix(*state.M, kMu, kKappa, 2.0 * kOmega);
    EXPECT_NE(state.vk.engine.mutProb(2, 2, a, b), fresh);
}

TEST_F(CodonSiteProbability, FloorsAZeroValueAtTheDoubleEpsilon) {
    // Removing codon a from every eigenvector makes the sum exactly zero.
    const int a = 33, b = 20;
    for (int i = 0; i < 61; i++) state.M->A[a][i] = 0.0;
    EXPECT_EQ(state.vk.engine.mutProb(0, 1, a, b), kFloor);
    EXPECT_EQ((*state.M->mutCache)[a][b][1], kFloor);
    EXPECT_EQ(state.vk.engine.mutProb(0, 1, a, a), kFloor);
}

TEST(CodonSiteProbabilityZeroFrequency, PairWithAnAbsentCodonGetsTheFloorNotNaN) {
    // pi[a] = 0 makes sqrtPi[b] / sqrtPi[a] undefined; the pair has probability 0 and must be floored.
    std::vector<double> f = randomFrequencies(8);
    const int absent = 25;
    f[1] += f[absent];
    f[absent] = 0.0;
    CodonModelState state(f, 3, 1);
    state.vk.engine.diagonalizeMatrix(*state.M, 1.0, 2.0, 0.5);
    for (int other : {0, 24, 26, 60}) {
        EXPECT_EQ(state.vk.engine.mutProb(0, 2, std::max(absent, other), std::min(absent, other)), kFloor)
            << other;
    }
    EXPECT_EQ(state.vk.engine.mutProb(0, 2, absent, absent), kFloor);
    EXPECT_GT(state.vk.engine.mutProb(0, 2, 26, 24), kFloor);
}

// Three sites in one block; site 1 holds an indel. phi = 0.1.
class IndelSiteProbability : public ::testing::Test {
  protected:
    CodonModelState state{randomFrequencies(31), 6, 3, 0.1, {1}};
    void SetUp() override { state.vk.engine.indelLambda = 1.0; }
};

TEST_F(IndelSiteProbability, IndelPairsHaveTheirClosedForms) {
    // omega = gamma = 1 and k = 2: E1 = 2 / (2 + 2) = 0.5.
    state.vk.engine.diagonalizeMatrix(*state.M, kMu, kKappa, 1.0);
    EXPECT_NEAR_REL(state.vk.engine.mutProb(1, 2, 61, 61), 0.1 * (0.9 * 0.5 + 0.1), 1e-15);
    for (int b : {0, 30, 60}) {
        double expected = 2.0 * 0.1 * state.vk.engine.pi[b] * 0.9 * 0.5;
        EXPECT_NEAR_REL(state.vk.engine.mutProb(1, 2, 61, b), expected, 1e-15);
        EXPECT_NEAR_REL(state.vk.engine.mutProb(1, 2, b, 61), expected,
                        1e-15);  // the indel in the other sequence
    }
}

TEST_F(IndelSiteProbability, TwoCodonsCombineAFreshDrawWithTheShiftedCodonModel) {
    const double omega = 0.8, gamma = 1.7, phi = 0.1;
    state.vk.engine.indelLambda = gamma;
    state.vk.engine.diagonalizeMatrix(*state.M, kMu, kKappa, omega);
    const int pairs[][2] = {{12, 12}, {13, 12}, {60, 2}};
    for (int k : {1, 4}) {
        const double x = k;
        const double E1 = x / (2.0 * omega * gamma + x), E2 = x / (2.0 * phi * omega * gamma + x);
        // A codon kept through the whole time evolves under Q while leaving at rate phi omega gamma.
        Dense P = expectedTransition(state, kMu, kKappa, omega, k, phi * omega * gamma);
        for (const auto& p : pairs) {
            const int a = p[0], b = p[1];
            double w = a == b ? 1.0 : 2.0;
            double S = state.vk.engine.pi[b] * (1.0 - phi + phi * E1 - E2) + P[a][b];
            EXPECT_TRUE(testsupport::nearRel(state.vk.engine.mutProb(1, k, a, b),
                                             w * (1.0 - phi) * state.vk.engine.pi[a] * S, 1e-9, 1e-15))
                << a << " " << b << " k=" << k;
        }
    }
}

TEST_F(IndelSiteProbability, WithoutIndelEventsReducesToTheCodonModel) {
    // gamma = 0: two codons give (1 - phi) times the codon value, two indels phi, and an indel with a
    // codon has probability 0, which is floored.
    state.vk.engine.indelLambda = 0.0;
    state.vk.engine.diagonalizeMatrix(*state.M, kMu, kKappa, kOmega);
    EXPECT_NEAR_REL(state.vk.engine.mutProb(1, 3, 44, 9), 0.9 * state.vk.engine.mutProb(0, 3, 44, 9), 1e-14);
    EXPECT_NEAR_REL(state.vk.engine.mutProb(1, 3, 61, 61), 0.1, 1e-15);
    EXPECT_EQ(state.vk.engine.mutProb(1, 3, 61, 9), kFloor);
}

TEST_F(IndelSiteProbability, IndelSitesUseTheirOwnCache) {
    state.vk.engine.diagonalizeMatrix(*state.M, kMu, kKappa, kOmega);
    double atIndel = state.vk.engine.mutProb(1, 2, 44, 9);
    double atCodon = state.vk.engine.mutProb(0, 2, 44, 9);
    EXPECT_NE(atIndel, atCodon);
    EXPECT_EQ((*state.M->mutCacheIndel)[44][9][2], atIndel);
    EXPECT_EQ((*state.M->mutCache)[44][9][2], atCodon);
    (*state.M->mutCacheIndel)[61][61][2] = 0.375;
    EXPECT_EQ(state.vk.engine.mutProb(1, 2, 61, 61), 0.375);
    state.vk.engine.diagonalizeMatrix(*state.M, kMu, kKappa, kOmega);
    EXPECT_EQ((*state.M->mutCacheIndel)[61][61][2], -1.0);
    EXPECT_EQ(state.vk.engine.mutProb(1, 2, 44, 9), atIndel);
}

TEST(ThetaS, SumsTheSynonymousPairsOfTheBlockAtSiteZero) {
    // With uniform frequencies, 31 synonymous transitions and 36 synonymous transversions:
    // thetaS = 4 mu (31 kappa + 36) / 61^2.
    CodonModelState state(std::vector<double>(61, 1.0 / 61.0), 3, 2);
    state.vk.engine.diagonalizeMatrix(*state.M, 0.3, 2.5, 0.6);
    // A second block at site 1 with other values must not be read.
    // (The set-up gave every pool slot its matrix, which the sampler releases.)
    oMatrix* other = state.vk.oBlockPool[1].matrix;
    state.vk.oBlockPool[1] = {1, 1, &state.vk.oBlockPool[0], nullptr, other};
    state.vk.oBlockPool[0].end = 0;
    state.vk.oBlockPool[0].next = &state.vk.oBlockPool[1];
    state.vk.engine.siteToOBlock[1] = &state.vk.oBlockPool[1];
    state.vk.engine.diagonalizeMatrix(*other, 9.0, 9.0, 9.0);

    EXPECT_NEAR_REL(state.vk.engine.thetaS(), 4.0 * 0.3 * (31.0 * 2.5 + 36.0) / (61.0 * 61.0), 1e-14);
    state.vk.engine.diagonalizeMatrix(*state.M, 0.6, 1.0, 0.6);
    EXPECT_NEAR_REL(state.vk.engine.thetaS(), 4.0 * 0.6 * 67.0 / (61.0 * 61.0), 1e-14);
}

TEST(LnGamma, MatchesKnownValues) {
    EXPECT_NEAR(Model::lnGAMMA(1.0), 0.0, 1e-10);
    EXPECT_NEAR(Model::lnGAMMA(2.0), 0.0, 1e-10);
    EXPECT_NEAR(Model::lnGAMMA(0.5), std::log(std::sqrt(std::acos(-1.0))), 1e-10);  // 0.5723649...
    for (double x : {0.01, 0.3, 1.5, 3.7, 10.0, 57.25, 1000.0}) {
        EXPECT_TRUE(testsupport::nearRel(Model::lnGAMMA(x), std::lgamma(x), 1e-12, 3e-10)) << x;
    }
}

}  // namespace

// The fast mode's evaluation differs from the exact one by rounding only, for every pair at sites
// with and without an indel, for small and large k, and floors the same pairs (an absent codon).
TEST(FastSiteProbability, AgreesWithTheExactEvaluationForEveryPair) {
    std::vector<double> f = randomFrequencies(41);
    const int absent = 17;
    f[3] += f[absent];
    f[absent] = 0.0;
    CodonModelState state(f, 6, 3, 0.1, {1});
    state.vk.engine.indelLambda = 1.3;
    state.vk.engine.diagonalizeMatrix(*state.M, kMu, kKappa, 0.7);
    const oMatrix& M = *state.M;
    int compared = 0;
    for (bool indel : {false, true})
        for (int k : {1, 2, 5, 99}) {
            const int states = indel ? 62 : 61;
            for (int a = 0; a < states; a++)
                for (int b = 0; b <= a; b++) {
                    const double exact = computeSiteProbability(state.vk.engine, M, indel, k, a, b);
                    const double fast = computeSiteProbabilityFast(state.vk.engine, M, indel, k, a, b);
                    if (a == absent || b == absent) {
                        ASSERT_EQ(fast, kFloor) << a << " " << b;
                        ASSERT_EQ(exact, kFloor) << a << " " << b;
                        continue;
                    }
                    ASSERT_TRUE(testsupport::nearRel(fast, exact, 1e-12, 1e-17))
                        << "indel " << indel << " k " << k << " pair " << a << " " << b << ": " << fast
                        << " vs " << exact;
                    compared++;
                }
        }
    EXPECT_EQ(compared, 4 * (1830 + 1891));  // every pair without the absent codon
}
