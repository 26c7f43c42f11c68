// The stopping rule by Monte Carlo error on synthetic chains with a known answer: how often it passes
// stationary chains that reach the target, and how often it fails chains that disagree at a single
// column among many. Slow (a few minutes of CPU in all), so it has a label of its own.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "myutils/Random.h"
#include "tools/chaindiag/chaindiag.h"
#include "tools/chaindiag/mcserule.h"

namespace {

const std::size_t kChains = 4;  // two groups of two, as the workflow's default
const double kTarget = 400.0;   // the target ESS of every column
const std::size_t kRows = 250;  // rows per chain: an autocorrelation time of 2.5 rows

// What one column of the synthetic run does in chain m.
enum Oddity { NONE, SHIFTED, STUCK };

// Draws of a stationary AR(1) process with unit variance whose ESS over all chains is kTarget at
// kRows rows; `rows` may be longer (later rounds). The odd column (omega7) is shifted by one standard
// deviation in chain 0, or follows two modes at -2 and +2 between which chain 0 never moves.
chaindiag::Run syntheticRun(int seed, std::size_t perSite, std::size_t rows, Oddity oddity) {
    myutils::Random ran(seed);
    const double r = kTarget / static_cast<double>(kChains * kRows), phi = (1.0 - r) / (1.0 + r);
    const double innovation = std::sqrt(1.0 - phi * phi);
    chaindiag::Run run;
    for (const char* name : {"likelihood", "mu", "kappa"}) run.columns.push_back(name);
    for (std::size_t j = 0; j < perSite / 2; ++j) run.columns.push_back("omega" + std::to_string(j));
    for (std::size_t j = 0; j < perSite - perSite / 2; ++j) run.columns.push_back("rho" + std::to_string(j));
    const std::size_t odd = 3 + 7;  // omega7
    for (std::size_t m = 0; m < kChains; ++m) {
        chaindiag::Chain chain;
        chain.file = "chain" + std::to_string(m);
        for (std::size_t i = 0; i < rows; ++i) chain.iter.push_back(static_cast<double>(10 * i));
        chain.rows = rows;
        chain.values.resize(run.columns.size());
        for (std::size_t c = 0; c < run.columns.size(); ++c) {
            std::vector<double>& v = chain.values[c];
            double x = ran.Z(), mode = ran.U() < 0.5 ? -1.0 : 1.0;
            for (std::size_t i = 0; i < rows; ++i) {
                if (i > 0) x = phi * x + innovation * ran.Z();
                double y = x;
                if (c == odd && oddity == SHIFTED && m == 0) y += 1.0;
                if (c == odd && oddity == STUCK) {
                    if (m == 0)
                        mode = 1.0;
                    else if (ran.U() < 0.05)
                        mode = -mode;
                    y = 2.0 * mode + 0.5 * x;
                }
                v.push_back(c == 0 ? -1000.0 + y : std::exp(y));
            }
        }
        run.chains.push_back(chain);
    }
    return run;
}

chaindiag::Options groupedOptions() {
    chaindiag::Options o;
    o.grouped = true;
    o.groups = {{"A", {0, 1}}, {"B", {2, 3}}};
    o.minEss = kTarget;
    return o;
}

// Share of trials that the rule passes.
double passRate(std::size_t perSite, int trials, Oddity oddity, int seed) {
    int passed = 0;
    for (int t = 0; t < trials; ++t) {
        const chaindiag::Run run = syntheticRun(seed - t, perSite, kRows, oddity);
        const chaindiag::McseAssessment a = chaindiag::assessMcse(run, groupedOptions());
        passed += a.converged;
        // Why a stationary trial fails, for the record.
        if (oddity == NONE && !a.converged)
            std::printf("trial %d: %s\n", t, chaindiag::mcseHeadline(a, run, groupedOptions()).c_str());
    }
    const double rate = static_cast<double>(passed) / trials;
    std::printf("columns %zu, %s: passed %d of %d trials\n", perSite,
                oddity == NONE      ? "stationary"
                : oddity == SHIFTED ? "one chain shifted at one column"
                                    : "one chain stuck in a mode at one column",
                passed, trials);
    return rate;
}

TEST(McseRule, StationaryChainsAtTheTargetPass100Columns) {
    EXPECT_GE(passRate(100, 100, NONE, -1000), 0.95);
}

TEST(McseRule, StationaryChainsAtTheTargetPass1000Columns) {
    EXPECT_GE(passRate(1000, 40, NONE, -2000), 0.95);
}

TEST(McseRule, StationaryChainsAtTheTargetPass5000Columns) {
    EXPECT_GE(passRate(5000, 20, NONE, -3000), 0.95);
}

TEST(McseRule, OneShiftedChainAtOneOf1000ColumnsFails) {
    EXPECT_LE(passRate(1000, 40, SHIFTED, -4000), 0.05);
}

TEST(McseRule, OneChainStuckInAModeAtOneOf1000ColumnsFails) {
    EXPECT_LE(passRate(1000, 40, STUCK, -5000), 0.05);
}

// Chains that pass go on passing as they grow: rounds of 250, 375, ..., 750 rows of the same chains.
TEST(McseRule, TheVerdictDoesNotFlipBackAsTheChainsGrow) {
    const int trials = 20;
    int flips = 0, passedFirst = 0;
    for (int t = 0; t < trials; ++t) {
        const chaindiag::Run longest = syntheticRun(-6000 - t, 1000, 3 * kRows, NONE);
        bool passed = false, flipped = false;
        for (std::size_t rows = kRows; rows <= 3 * kRows; rows += kRows / 2) {
            chaindiag::Run run = longest;
            for (chaindiag::Chain& c : run.chains) {
                c.iter.resize(rows);
                c.rows = rows;
                for (auto& v : c.values) v.resize(rows);
            }
            const bool now = chaindiag::assessMcse(run, groupedOptions()).converged;
            if (rows == kRows) passedFirst += now;
            flipped = flipped || (passed && !now);
            passed = passed || now;
        }
        flips += flipped;
    }
    std::printf(
        "1000 columns, 5 rounds from 250 to 750 rows: passed the first round in %d of %d trials, "
        "failed after a pass in %d\n",
        passedFirst, trials, flips);
    EXPECT_LE(flips, 1);  // at most 5% of the trials
}

}  // namespace
