// The variable rate model's moves on a small state with data: every move, the multiplier's change
// among them, keeps the exact likelihood and undoes a rejection bit for bit; a split keeps the
// multiplier's site-weighted geometric mean and a merge takes it; the change draws three uniforms.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "support/tolerance.h"
#include "tests/sampler/moves/moves_fixture.h"

namespace {

using movetest::StateRecipe;

// Five sequences of ten codons, one indel site, a few differences between the rows.
StateRecipe rateRecipe() {
    StateRecipe s;
    s.codons = {{2, 7, 19, 30, 44, 61, 9, 13, 52, 6},
                {2, 7, 20, 30, 44, 45, 9, 13, 52, 6},
                {3, 7, 19, 31, 44, 45, 10, 13, 53, 6},
                {2, 8, 19, 30, 43, 61, 9, 14, 52, 5},
                {2, 7, 19, 30, 44, 45, 9, 13, 52, 6}};
    s.orders = {{0, 1, 2, 3, 4}, {4, 2, 0, 1, 3}};
    s.omegaStarts = {0, 4, 6};
    s.omega = {0.6, 1.5, 0.4};
    s.rhoStarts = {0, 5};
    s.rho = {0.2, 0.9};
    s.oBlockPrior = 0.3;
    s.rBlockPrior = 0.3;
    return s;
}

// The state of rateRecipe with the model on: gamma(2, 2) multipliers, the change move at weight
// `weight` of the total, and the blocks started at 0.5, 2.5 and 1.3.
void switchOnRates(vellaKor& vk, double weight) {
    vk.model.variableRate = true;
    vk.model.rateShape = 2.0;
    vk.model.ratePrior = Model::gamma_prior;
    vk.model.ratePriorParam[0] = 2.0;
    vk.model.ratePriorParam[1] = 0.5;
    for (int c = 0; c < NUMBER_OF_MOVE_CODES; c++) vk.prMOVE[c] *= 1.0 - weight;
    vk.prChangeRate = weight;
    const double start[3] = {0.5, 2.5, 1.3};
    int k = 0;
    for (oBlock* X = &vk.oBlockPool[0]; X != nullptr; X = X->next, k++) {
        const oMatrix& M = *X->matrix;
        vk.engine.diagonalizeMatrix(*X->matrix, M.mu, M.kappa, M.omega, start[k]);
    }
    vk.logLikelihood = vk.engine.firstLikelihood();
}

// Per site: omega, mu, kappa and the multiplier of its block, the block's start.
std::vector<double> siteValues(vellaKor& vk) {
    std::vector<double> v;
    for (int l = 0; l < vk.engine.L; l++) {
        const oMatrix& M = *vk.engine.siteToOBlock[l]->matrix;
        v.insert(v.end(), {M.omega, M.mu, M.kappa, M.rate, double(vk.engine.siteToOBlock[l]->start)});
    }
    return v;
}

}  // namespace

TEST(RateMoves, EveryMoveKeepsTheExactLikelihoodAndTheMultipliers) {
    for (bool efficient : {true, false}) {
        SCOPED_TRACE(efficient ? "efficient" : "full");
        StateRecipe recipe = rateRecipe();
        recipe.efficient = efficient;
        recipe.evaluate = 4;
        myutils::Random ran(-77);
        vellaKor vk;
        movetest::buildState(vk, ran, recipe);
        switchOnRates(vk, 0.2);

        int changes[2] = {0, 0}, splits = 0, merges = 0;
        for (int it = 0; it < 700; it++) {
            if (efficient) movetest::poisonStaleEntries(vk);
            const std::vector<double> before = siteValues(vk);
            const double lBefore = vk.logLikelihood;
            vk.propose();
            const oEvent& R = vk.currentEvent();
            SCOPED_TRACE("iteration " + std::to_string(it) + ", move " + std::to_string(R.moveType));
            const double fresh = movetest::freshLikelihoodKeepingTables(vk);
            ASSERT_TRUE(testsupport::nearRel(vk.logLikelihood, fresh, 1e-10));
            ASSERT_EQ(vk.logLikelihood, R.accepted ? R.likelihood : lBefore);
            const std::vector<double> after = siteValues(vk);
            if (!R.accepted) {
                ASSERT_TRUE(after == before);
            }
            // mu is the gene's: the same in every block whatever the multipliers.
            for (int l = 0; l < vk.engine.L; l++) ASSERT_EQ(after[5 * l + 1], after[1]);
            if (R.moveType == CHANGE_RATE) {
                changes[R.accepted]++;
                const int b = static_cast<int>(R.param0);
                if (R.accepted) {
                    EXPECT_EQ(vk.engine.siteToOBlock[b]->matrix->rate, R.param1);
                }
            }
            if (R.accepted && R.moveType == SPLIT_OBLOCK) {
                // The old block's multiplier is the site-weighted geometric mean of the two new ones.
                const int b = static_cast<int>(R.param0);
                const oBlock* D = vk.engine.siteToOBlock[b - 1];
                const oBlock* E = vk.engine.siteToOBlock[b];
                const double w = double(b - D->start) / double(E->end - D->start + 1);
                EXPECT_NEAR_REL(std::pow(D->matrix->rate, w) * std::pow(E->matrix->rate, 1.0 - w),
                                before[5 * b + 3], 1e-12);
                EXPECT_NE(D->matrix->rate, E->matrix->rate);
                splits++;
            }
            if (R.accepted && R.moveType == MERGE_OBLOCK) {
                const int b = static_cast<int>(R.param0);
                const oBlock* X = vk.engine.siteToOBlock[b];
                const double w = double(b - X->start) / double(X->end - X->start + 1);
                EXPECT_NEAR_REL(X->matrix->rate,
                                std::pow(before[5 * X->start + 3], w) * std::pow(before[5 * b + 3], 1.0 - w),
                                1e-12);
                merges++;
            }
        }
        EXPECT_GT(changes[0], 3);
        EXPECT_GT(changes[1], 3);
        EXPECT_GT(splits, 2);
        EXPECT_GT(merges, 2);
    }
}

// The change of a multiplier: the dispatcher's uniform, then the block rank, the deviate and the
// acceptance uniform; ln m moves by at most 1.
TEST(RateMoves, ChangeDrawsThreeUniformsAndStepsWithinOneInLogScale) {
    StateRecipe recipe = rateRecipe();
    recipe.weights = std::vector<double>(NUMBER_OF_MOVE_CODES, 0.0);
    recipe.weights[CHANGE_OBLOCK] = 1.0;
    myutils::Random ran(-78);
    vellaKor vk;
    movetest::buildState(vk, ran, recipe);
    switchOnRates(vk, 1.0);  // every weight in prMOVE 0: only the multiplier's move
    for (int it = 0; it < 50; it++) {
        const std::vector<double> before = siteValues(vk);
        const auto drawn = ran.drawCount();
        vk.propose();
        const oEvent& R = vk.currentEvent();
        ASSERT_EQ(R.moveType, CHANGE_RATE);
        EXPECT_EQ(ran.drawCount() - drawn, 4);
        const int b = static_cast<int>(R.param0);
        EXPECT_LE(std::fabs(std::log(R.param1 / before[5 * b + 3])), 1.0);
    }
}
