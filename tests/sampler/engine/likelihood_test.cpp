// The copying-model likelihood in log space, against two independent routes: a plain forward
// algorithm in probability space with per-site scaling, and (for the smallest alignments) the sum
// over every copying path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "myutils/Random.h"
#include "sampler/vellaKor.h"
#include "support/tolerance.h"
#include "tests/sampler/state_builder.h"

namespace {

using teststate::StateRecipe;

// The emission of copying the sequence at position m of ordering i into the one at position j, at
// site l: the site probability of the two codons, larger state first.
double emission(vellaKor& vk, int i, int j, int m, int l) {
    const int a = (*vk.engine.ordering[i][m])[l];
    const int b = (*vk.engine.ordering[i][j])[l];
    return a >= b ? vk.engine.mutProb(l, j, a, b) : vk.engine.mutProb(l, j, b, a);
}

// Rho of each interval, expanded from the block values of the recipe.
std::vector<double> intervalRho(const StateRecipe& recipe, int L) {
    std::vector<double> rho(L > 1 ? L - 1 : 0);
    for (size_t b = 0; b < recipe.rhoStarts.size(); b++)
        for (int l = recipe.rhoStarts[b]; l < L - 1; l++) rho[l] = recipe.rho[b];
    return rho;
}

// Per-ordering log-likelihoods by the scaled forward algorithm in probability space.
std::vector<double> referenceOrderings(vellaKor& vk, const std::vector<double>& rho) {
    std::vector<double> result;
    for (int i = 0; i < vk.engine.norders; i++) {
        double ll = vk.engine.L * std::log(0.5);
        for (int j = 1; j < vk.engine.n; j++) {
            std::vector<double> a(j), next(j);
            for (int m = 0; m < j; m++) a[m] = emission(vk, i, j, m, 0) / j;
            for (int l = 0; l < vk.engine.L; l++) {
                if (l > 0) {
                    const double f = std::exp(-rho[l - 1] / j);
                    // The previous site is scaled to sum 1, so a switch reaches each m with (1 - f) / j.
                    for (int m = 0; m < j; m++)
                        next[m] = emission(vk, i, j, m, l) * (f * a[m] + (1.0 - f) / j);
                    a = next;
                }
                double scale = 0.0;
                for (double v : a) scale += v;
                for (double& v : a) v /= scale;
                ll += std::log(scale);
            }
        }
        result.push_back(ll);
    }
    return result;
}

double meanOfExp(const std::vector<double>& ll) {
    double top = ll[0];
    for (double v : ll) top = std::max(top, v);
    double s = 0.0;
    for (double v : ll) s += std::exp(v - top);
    return top + std::log(s / ll.size());
}

// Sum over every copying path m_0 .. m_{L-1} of its prior probability times its emissions.
double bruteForce(vellaKor& vk, const std::vector<double>& rho) {
    std::vector<double> perOrdering;
    for (int i = 0; i < vk.engine.norders; i++) {
        double ll = vk.engine.L * std::log(0.5);
        for (int j = 1; j < vk.engine.n; j++) {
            std::vector<int> path(vk.engine.L, 0);
            double total = 0.0;
            for (;;) {
                double p = 1.0 / j * emission(vk, i, j, path[0], 0);
                for (int l = 1; l < vk.engine.L; l++) {
                    const double f = std::exp(-rho[l - 1] / j);
                    p *= (path[l] == path[l - 1] ? f : 0.0) + (1.0 - f) / j;
                    p *= emission(vk, i, j, path[l], l);
                }
                total += p;
                int l = 0;
                while (l < vk.engine.L && ++path[l] == j) path[l++] = 0;
                if (l == vk.engine.L) break;
            }
            ll += std::log(total);
        }
        perOrdering.push_back(ll);
    }
    return meanOfExp(perOrdering);
}

// The log-space passes against the probability-space reference over many small alignments. Each
// state is checked three ways: the starting likelihood taken at the middle site (as start-up does),
// and, once both passes have run over all sites, the likelihood read at every site and at the two
// ends (-1 and L). The per-ordering values are checked too.
TEST(Likelihood, AgreesWithProbabilitySpaceForwardAlgorithm) {
    myutils::Random r(-2718);
    int cases = 0;
    for (int n = 2; n <= 5; n++)
        for (int L = 1; L <= 12; L += (L < 4 ? 1 : 4))
            for (int norders : {1, 3})
                for (bool indels : {false, true}) {
                    StateRecipe recipe = teststate::randomRecipe(r, n, L, norders, indels);
                    auto state = teststate::buildState(recipe);
                    vellaKor& vk = state->vk;
                    SCOPED_TRACE("n " + std::to_string(n) + " L " + std::to_string(L) + " norders " +
                                 std::to_string(norders) + (indels ? " with indels" : ""));
                    const std::vector<double> ref = referenceOrderings(vk, intervalRho(recipe, L));
                    const double expected = meanOfExp(ref);
                    EXPECT_NEAR_REL(vk.logLikelihood, expected, 1e-9);

                    vk.engine.forward(0, L - 1);
                    vk.engine.backward(0, L - 1);
                    for (int e = -1; e <= L; e++) {
                        EXPECT_NEAR_REL(vk.engine.likelihood(e), expected, 1e-9) << "evaluated at " << e;
                        for (int i = 0; i < norders; i++)
                            EXPECT_NEAR_REL(vk.engine.orderLogLikelihood[i], ref[i], 1e-9);
                    }
                    cases++;
                }
    EXPECT_EQ(cases, 4 * 6 * 2 * 2);
}

// Every copying path enumerated: 2 or 3 sequences, 1 to 3 codons.
TEST(Likelihood, AgreesWithSumOverCopyingPaths) {
    myutils::Random r(-31415);
    for (int n = 2; n <= 3; n++)
        for (int L = 1; L <= 3; L++)
            for (bool indels : {false, true}) {
                StateRecipe recipe = teststate::randomRecipe(r, n, L, 2, indels);
                auto state = teststate::buildState(recipe);
                vellaKor& vk = state->vk;
                EXPECT_NEAR_REL(vk.logLikelihood, bruteForce(vk, intervalRho(recipe, L)), 1e-9)
                    << "n " << n << " L " << L << (indels ? " with indels" : "");
            }
}

// One sequence: no chain exists, every ordering gives L ln 0.5 wherever it is read.
TEST(Likelihood, OneSequenceGivesTheConstant) {
    StateRecipe recipe;
    recipe.codons = teststate::randomCodons(1, 7, -9);
    recipe.orders = {{0}, {0}};
    auto state = teststate::buildState(recipe);
    vellaKor& vk = state->vk;
    for (int e : {-1, 0, 3, 6, 7}) {
        EXPECT_DOUBLE_EQ(vk.engine.likelihood(e), 7 * std::log(0.5));
        EXPECT_DOUBLE_EQ(vk.engine.orderLogLikelihood[1], 7 * std::log(0.5));
    }
}

// Identical orderings: the mean of equal values is each of them, and equals the single ordering.
TEST(Likelihood, IdenticalOrderingsGiveEachOrderingsValue) {
    StateRecipe recipe;
    recipe.codons = teststate::randomCodons(4, 9, -21);
    recipe.rhoStarts = {0, 4};
    recipe.rho = {0.05, 20.0};
    recipe.orders = {{2, 0, 3, 1}};
    const double single = teststate::buildState(recipe)->vk.logLikelihood;
    recipe.orders = {{2, 0, 3, 1}, {2, 0, 3, 1}, {2, 0, 3, 1}};
    auto state = teststate::buildState(recipe);
    for (int i = 0; i < 3; i++) EXPECT_NEAR_REL(state->vk.engine.orderLogLikelihood[i], single, 1e-14);
    EXPECT_NEAR_REL(state->vk.logLikelihood, single, 1e-14);
}

// A stretch recomputed after a change must give exactly what a full pass gives, the range clamped
// to the sites that exist; and a change of rho reaches the likelihood through the rho blocks.
TEST(Likelihood, PartialPassesMatchFullPassesAndRangesAreClamped) {
    myutils::Random r(-99);
    StateRecipe recipe = teststate::randomRecipe(r, 4, 10, 2, true);
    recipe.rhoStarts = {0, 3, 6};
    recipe.rho = {0.2, 3.0, 40.0};
    auto state = teststate::buildState(recipe);
    vellaKor& vk = state->vk;
    vk.engine.forward(-3, 50);
    vk.engine.backward(-7, 10);
    const double before = vk.engine.likelihood(4);

    vk.rBlockPool[3].rho = 0.01;  // intervals 3 .. 5: sites 4 .. 6 see it forward, 3 .. 5 backward
    vk.engine.forward(4, 9);
    vk.engine.backward(0, 5);
    const double partial = vk.engine.likelihood(5);
    std::vector<std::vector<double>> partialAlpha, partialBeta;
    for (int i = 0; i < vk.engine.norders; i++)
        for (int j = 1; j < vk.engine.n; j++)
            for (int l = 0; l < vk.engine.L; l++) {
                partialAlpha.emplace_back(vk.engine.alpha[i][j][l], vk.engine.alpha[i][j][l] + j + 1);
                partialBeta.emplace_back(vk.engine.beta[i][j][l], vk.engine.beta[i][j][l] + j + 1);
            }
    vk.engine.forward(0, 9);
    vk.engine.backward(0, 9);
    size_t row = 0;
    for (int i = 0; i < vk.engine.norders; i++)
        for (int j = 1; j < vk.engine.n; j++)
            for (int l = 0; l < vk.engine.L; l++, row++) {
                EXPECT_EQ(std::vector<double>(vk.engine.alpha[i][j][l], vk.engine.alpha[i][j][l] + j + 1),
                          partialAlpha[row]);
                EXPECT_EQ(std::vector<double>(vk.engine.beta[i][j][l], vk.engine.beta[i][j][l] + j + 1),
                          partialBeta[row]);
            }
    EXPECT_NEAR_REL(partial, vk.engine.likelihood(-1), 1e-12);
    EXPECT_NE(partial, before);
    EXPECT_NEAR_REL(partial, meanOfExp(referenceOrderings(vk, {0.2, 0.2, 0.2, 0.01, 0.01, 0.01, 40, 40, 40})),
                    1e-9);
}

// A rho that is not positive would make a switch of copy source impossible: the pass that meets it
// stops with its own message. A NaN rho is refused the same way rather than poisoning the chain.
TEST(Likelihood, NonPositiveRhoStopsThePassThatReachesIt) {
    for (double bad : {0.0, -0.5, std::nan("")}) {
        StateRecipe recipe;
        recipe.codons = teststate::randomCodons(3, 6, -4);
        recipe.rhoStarts = {0, 2};
        recipe.rho = {1.0, 1.0};
        recipe.firstLikelihood = false;
        auto state = teststate::buildState(recipe);
        vellaKor& vk = state->vk;
        vk.rBlockPool[2].rho = bad;
        EXPECT_NO_THROW(vk.engine.forward(0, 2));   // reads intervals 0 and 1 only
        EXPECT_NO_THROW(vk.engine.backward(5, 5));  // the last site reads no interval
        testing::internal::CaptureStdout();
        EXPECT_THROW(vk.engine.forward(0, 5), myutils::FatalError);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: vellaKor::forward(): P=1.0\n")
            << "rho " << bad;
        testing::internal::CaptureStdout();
        EXPECT_THROW(vk.engine.backward(0, 5), myutils::FatalError);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: vellaKor::backward(): P=1.0\n")
            << "rho " << bad;
    }
}

}  // namespace
