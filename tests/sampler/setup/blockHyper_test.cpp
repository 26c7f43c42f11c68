// The hyperpriors of the boundary probabilities from a control file: what start-up makes of the keys,
// the move's draw and record, and the state's prior that the trace file writes.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "sampler/moves/blockPriorMoves.h"
#include "tests/sampler/program_fixture.h"

namespace {

const char* kFasta =
    ">a\nATGAAACCCGGGTTTCATATGAAACCC\n>b\nATGAAGCCCGGATTCCATATGAAGCCC\n>c\nATAAAACCTGGGTTTCACATAAAACCT\n";

programfixture::Settings hyperSettings(const programfixture::Settings& extra = {}) {
    programfixture::Settings s = {{"OMEGA_MODEL", "variable"}, {"oblock", "4"},
                                  {"RHO_MODEL", "variable"},   {"rblock", "2"},
                                  {"oblockPrior", "beta"},     {"oblockParam", "2,6"},
                                  {"rblockPrior", "BETA"},     {"rblockParam", "1.5,3"}};
    s.insert(s.end(), extra.begin(), extra.end());
    return programfixture::startOnly("-17", s);
}

}  // namespace

TEST(BlockHyperpriorStartUp, KeysTurnTheHyperpriorsOnWithTheirWeightsNormalised) {
    programfixture::Started run(kFasta, hyperSettings({{"CHANGE_RBLOCKPRIOR", "0.2"}}));
    ASSERT_FALSE(run.fatal) << run.out;
    vellaKor& vk = run.vk;
    ASSERT_TRUE(vk.model.oBlockHyper.on);
    ASSERT_TRUE(vk.model.rBlockHyper.on);
    EXPECT_EQ(vk.model.oBlockHyper.a, 2.0);
    EXPECT_EQ(vk.model.rBlockHyper.b, 3.0);
    // The starting p is the block length's, and so is the starting partition's draw.
    EXPECT_EQ(vk.model.oBlockPrior, 0.25);
    EXPECT_EQ(vk.model.oBlockHyper.start, 0.25);
    EXPECT_EQ(vk.model.rBlockPrior, 0.5);
    // Default weights sum to 1 (the indel move keeps its share on an alignment without gaps), so the
    // sum is 1 + 0.05 + 0.2.
    EXPECT_DOUBLE_EQ(vk.model.oBlockHyper.weight, 0.05 / 1.25);
    EXPECT_DOUBLE_EQ(vk.model.rBlockHyper.weight, 0.2 / 1.25);
    EXPECT_DOUBLE_EQ(vk.prMOVE[CHANGE_MU], (1.0 / 15) / 1.25);
    // The default columns end with the two probabilities.
    ASSERT_GE(vk.fields.size(), 2);
    EXPECT_EQ(vk.fields[vk.fields.size() - 2], kOBlockPriorColumn);
    EXPECT_EQ(vk.fields[vk.fields.size() - 1], kRBlockPriorColumn);
}

TEST(BlockHyperpriorStartUp, OffLeavesEverythingAsWithoutTheKeys) {
    programfixture::Settings s = {{"OMEGA_MODEL", "variable"}, {"oblock", "4"}, {"RHO_MODEL", "constant"}};
    programfixture::Started run(kFasta, programfixture::startOnly("-17", s));
    ASSERT_FALSE(run.fatal) << run.out;
    EXPECT_FALSE(run.vk.model.oBlockHyper.on);
    EXPECT_FALSE(run.vk.model.rBlockHyper.on);
    EXPECT_EQ(run.vk.model.oBlockHyper.weight, 0.0);
    for (int k = 0; k < run.vk.fields.size(); k++) EXPECT_GE(run.vk.fields[k], -1);
}

// The move draws p from Beta(a + B, b + P - B) with two gamma deviates, keeps the odds with it and
// records itself as always accepted, leaving the likelihood and the blocks alone.
TEST(BlockHyperpriorMove, DrawsFromTheFullConditionalAndRecordsIt) {
    programfixture::Started run(kFasta, hyperSettings());
    ASSERT_FALSE(run.fatal) << run.out;
    vellaKor& vk = run.vk;
    vk.events.resize(1);
    for (int code : {CHANGE_OBLOCK_PRIOR, CHANGE_RBLOCK_PRIOR}) {
        SCOPED_TRACE(code);
        const bool omega = code == CHANGE_OBLOCK_PRIOR;
        const BoundaryHyperprior& h = omega ? vk.model.oBlockHyper : vk.model.rBlockHyper;
        const int B = (omega ? vk.nOBlocks : vk.nRBlocks) - 1, P = omega ? vk.engine.L - 1 : vk.engine.L - 2;
        const double likelihood = vk.logLikelihood;
        const myutils::Random::State before = vk.ran->state();
        myutils::Random copy(-1);
        copy.restore(before);
        const double x = copy.gamma(1.0, h.a + B), y = copy.gamma(1.0, h.b + P - B);
        if (omega)
            proposeChangeOBlockPrior(vk);
        else
            proposeChangeRBlockPrior(vk);
        const double p = omega ? vk.model.oBlockPrior : vk.model.rBlockPrior;
        EXPECT_EQ(p, x / (x + y));
        EXPECT_EQ(vk.ran->drawCount(), copy.drawCount());
        EXPECT_EQ(omega ? vk.model.oBlockPriorRatio : vk.model.rBlockPriorRatio,
                  std::log(p) - std::log(1.0 - p));
        const oEvent& R = vk.events[0];
        EXPECT_EQ(R.moveType, code);
        EXPECT_EQ(R.param0, p);
        EXPECT_EQ(R.param1, B);
        EXPECT_EQ(R.likelihood, likelihood);
        EXPECT_EQ(R.alpha, 0.0);
        EXPECT_TRUE(R.accepted);
        EXPECT_EQ(vk.logLikelihood, likelihood);
    }
}

// The trace file's prior holds the beta densities of the two probabilities (normalised), on top of
// the partitions' prior at the current p.
TEST(BlockHyperpriorMove, StatePriorAddsTheBetaDensities) {
    programfixture::Started run(kFasta, hyperSettings());
    ASSERT_FALSE(run.fatal) << run.out;
    vellaKor& vk = run.vk;
    const double with = vk.model.logPriorOfState(vk.engine, vk.nOBlocks, vk.nRBlocks);
    vk.model.oBlockHyper.on = vk.model.rBlockHyper.on = false;
    const double without = vk.model.logPriorOfState(vk.engine, vk.nOBlocks, vk.nRBlocks);
    auto logBeta = [](double p, double a, double b) {
        return std::lgamma(a + b) - std::lgamma(a) - std::lgamma(b) + (a - 1) * std::log(p) +
               (b - 1) * std::log(1 - p);
    };
    EXPECT_NEAR(with - without, logBeta(0.25, 2, 6) + logBeta(0.5, 1.5, 3), 1e-9);
}
