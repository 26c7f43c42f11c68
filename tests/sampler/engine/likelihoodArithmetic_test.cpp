// The log-space passes and the site probabilities, term by term: a plain transcription of each
// recursion, with the terms combined in the order the model prescribes, must give the very same
// doubles. The other likelihood tests compare with independent routes up to rounding; these pin the
// arithmetic itself (which form of the recursion is taken, in which order the terms are added), on
// which the reproducibility of a seeded chain rests.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "sampler/vellaKor.h"
#include "tests/sampler/state_builder.h"

namespace {

using teststate::StateRecipe;

double logAdd(double s, double v) {
    const double d = v - s;
    if (d >= 0) return v + std::log(std::exp(-d) + 1);
    return s + std::log(std::exp(d) + 1);
}

double lnEmission(vellaKor& vk, int i, int j, int m, int l) {
    const int a = (*vk.engine.ordering[i][m])[l];
    const int b = (*vk.engine.ordering[i][j])[l];
    return std::log(a >= b ? vk.engine.mutProb(l, j, a, b) : vk.engine.mutProb(l, j, b, a));
}

// One site of one chain: the values for m = 0 .. j - 1 and their log total at index j. `near` is the
// neighbouring site's row (null where the chain starts) and `rho` the interval between the two.
std::vector<double> siteRow(vellaKor& vk, int i, int j, int l, const std::vector<double>* near, double rho) {
    const double x = j;
    const double g = std::log(x);
    std::vector<double> row(j + 1);
    if (near == nullptr) {
        for (int m = 0; m < j; m++) row[m] = lnEmission(vk, i, j, m, l) - g;
    } else {
        const std::vector<double>& P = *near;
        const double o = -rho / x;
        const double f = std::exp(o);
        const double t = std::log(1 - f);
        for (int m = 0; m < j; m++) {
            const double e = lnEmission(vk, i, j, m, l);
            if (f >= 0.5)
                row[m] = o + e + P[m] + std::log(std::exp(t - o + P[j] - P[m] - g) + 1);
            else
                row[m] = e + t - g + P[j] + std::log(std::exp(o - t + P[m] + g - P[j]) + 1);
        }
    }
    row[j] = row[0];
    for (int m = 1; m < j; m++) row[j] = logAdd(row[j], row[m]);
    return row;
}

// rho = j ln 2 makes f = exp(-rho / j) exactly 0.5 for the chain of position j: the boundary between
// the two forms. The other values fall clearly on either side.
StateRecipe boundaryRecipe(bool indels) {
    StateRecipe recipe;
    const int n = 4, L = 9;
    recipe.codons = teststate::randomCodons(n, L, -77, indels ? 0.2 : 0.0);
    if (indels) recipe.codons[1][4] = 61;
    recipe.orders = {{0, 1, 2, 3}, {2, 0, 3, 1}};
    recipe.omega = {0.4, 1.7};
    recipe.omegaStarts = {0, 5};
    const double ln2 = -std::log(0.5);
    recipe.rho = {ln2, 0.05, 2 * ln2, 6.0, 3 * ln2};
    recipe.rhoStarts = {0, 2, 3, 5, 6};
    // Unequal frequencies, so that the ratio sqrtPi[b] / sqrtPi[a] is not 1.
    double sum = 0;
    for (int c = 0; c < 61; c++) {
        recipe.pi.push_back(1.0 + (c * 37 % 11) / 7.0);
        sum += recipe.pi.back();
    }
    for (double& p : recipe.pi) p /= sum;
    if (indels) {
        recipe.pi.push_back(0.15);
        recipe.indelRate = 0.6;
    }
    return recipe;
}

TEST(LogSpaceArithmetic, PassesAndLikelihoodFollowTheRecursionExactly) {
    for (bool indels : {false, true}) {
        SCOPED_TRACE(indels ? "with indels" : "without indels");
        const StateRecipe recipe = boundaryRecipe(indels);
        auto state = teststate::buildState(recipe);
        vellaKor& vk = state->vk;
        ASSERT_EQ(std::exp(-recipe.rho[0] / 1.0), 0.5);
        ASSERT_EQ(std::exp(-recipe.rho[2] / 2.0), 0.5);
        vk.engine.forward(0, vk.engine.L - 1);
        vk.engine.backward(0, vk.engine.L - 1);
        std::vector<double> rho(vk.engine.L - 1);
        for (int l = 0; l < vk.engine.L - 1; l++) rho[l] = vk.engine.intervalToRBlock[l]->rho;

        std::vector<double> expectedOrder(vk.engine.norders);
        std::vector<std::vector<double>> inner(vk.engine.norders,
                                               std::vector<double>(vk.engine.L, vk.engine.L * std::log(0.5)));
        for (int i = 0; i < vk.engine.norders; i++) {
            expectedOrder[i] = static_cast<double>(vk.engine.L) * std::log(0.5);
            for (int j = 1; j < vk.engine.n; j++) {
                std::vector<std::vector<double>> A(vk.engine.L), B(vk.engine.L);
                for (int l = 0; l < vk.engine.L; l++)
                    A[l] = siteRow(vk, i, j, l, l > 0 ? &A[l - 1] : nullptr, l > 0 ? rho[l - 1] : 0);
                for (int l = vk.engine.L - 1; l >= 0; l--)
                    B[l] = siteRow(vk, i, j, l, l < vk.engine.L - 1 ? &B[l + 1] : nullptr,
                                   l < vk.engine.L - 1 ? rho[l] : 0);
                for (int l = 0; l < vk.engine.L; l++)
                    for (int m = 0; m <= j; m++) {
                        ASSERT_EQ(vk.engine.alpha[i][j][l][m], A[l][m])
                            << "alpha i " << i << " j " << j << " l " << l << " m " << m;
                        ASSERT_EQ(vk.engine.beta[i][j][l][m], B[l][m])
                            << "beta i " << i << " j " << j << " l " << l << " m " << m;
                    }
                expectedOrder[i] += B[0][j];
                for (int e = 1; e < vk.engine.L - 1; e++) {
                    double s = 0;
                    for (int m = 0; m < j; m++) {
                        const double v = std::log(static_cast<double>(j)) +
                                         ((A[e][m] + B[e][m]) - lnEmission(vk, i, j, m, e));
                        s = m == 0 ? v : logAdd(s, v);
                    }
                    inner[i][e] += s;
                }
            }
        }
        auto combine = [&](const std::vector<double>& perOrder) {
            double total = perOrder[0];
            for (int i = 1; i < vk.engine.norders; i++) total = logAdd(total, perOrder[i]);
            return total - std::log(static_cast<double>(vk.engine.norders));
        };
        EXPECT_EQ(vk.engine.likelihood(-1), combine(expectedOrder));
        for (int i = 0; i < vk.engine.norders; i++)
            EXPECT_EQ(vk.engine.orderLogLikelihood[i], expectedOrder[i]);
        for (int e = 1; e < vk.engine.L - 1; e++) {
            std::vector<double> perOrder(vk.engine.norders);
            for (int i = 0; i < vk.engine.norders; i++) perOrder[i] = inner[i][e];
            EXPECT_EQ(vk.engine.likelihood(e), combine(perOrder)) << "evaluated at " << e;
        }
    }
}

// The site probability written out term by term: the ratio r_i multiplied left to right, each term
// r_i x / (-2 lambda_i + x) added to a sum that starts at 0 (at an indel site, at the fresh-draw term),
// and the outer factors applied last.
double transcribedSiteProbability(const vellaKor& vk, int site, int k, int a, int b) {
    const oMatrix& M = *vk.engine.siteToOBlock[site]->matrix;
    const double x = k;
    const double w = a == b ? 1 : 2;
    auto r = [&](int i) { return M.A[a][i] * M.A[b][i] * vk.engine.sqrtPi[b] / vk.engine.sqrtPi[a]; };
    double value;
    if (!vk.engine.indelSite[site]) {
        double s = 0;
        for (int i = 0; i < 61; i++) s += r(i) * x / (M.eigenvalues[i] * (-2) + x);
        value = w * vk.engine.pi[a] * s;
    } else {
        const double phi = vk.engine.pi[61];
        const double E1 = x / ((M.omega + M.omega) * vk.engine.indelLambda + x);
        const double shift = ((phi + phi) * M.omega) * vk.engine.indelLambda;
        const double E2 = x / (shift + x);
        if (a <= 60) {
            double s = vk.engine.pi[b] * (1 - phi + phi * E1 - E2);
            for (int i = 0; i < 61; i++) s += r(i) * x / (shift + x - 2 * M.eigenvalues[i]);
            value = w * (1 - phi) * vk.engine.pi[a] * s;
        } else if (b == 61) {
            value = phi * ((1 - phi) * E1 + phi);
        } else {
            value = 2 * phi * vk.engine.pi[b] * (1 - phi) * (1 - E1);
        }
    }
    return value > 0 ? value : 2.220446049250313e-16;
}

TEST(LogSpaceArithmetic, SiteProbabilitiesFollowTheirFormulasExactly) {
    const StateRecipe recipe = boundaryRecipe(true);
    auto state = teststate::buildState(recipe);
    vellaKor& vk = state->vk;
    const int pairs[][2] = {{0, 0}, {1, 0}, {60, 3}, {44, 9}, {12, 12}, {61, 61}, {61, 7}, {61, 0}};
    int indelSites = 0;
    for (int site = 0; site < vk.engine.L; site++) {
        if (vk.engine.indelSite[site]) indelSites++;
        for (const auto& p : pairs) {
            if (p[0] == 61 && !vk.engine.indelSite[site]) continue;
            for (int k = 1; k < vk.engine.n; k++)
                EXPECT_EQ(vk.engine.mutProb(site, k, p[0], p[1]),
                          transcribedSiteProbability(vk, site, k, p[0], p[1]))
                    << "site " << site << " k " << k << " pair " << p[0] << "," << p[1];
        }
    }
    EXPECT_GT(indelSites, 0);
    EXPECT_LT(indelSites, vk.engine.L);
}

}  // namespace
