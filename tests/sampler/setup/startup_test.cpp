// Start-up derivations: codon and indel frequencies, the starting state drawn in its fixed order
// (replayed from a twin generator), the block chains, and the first likelihood against a plain
// probability-space forward algorithm.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "support/tolerance.h"
#include "tests/sampler/program_fixture.h"

namespace {

using programfixture::Settings;
using programfixture::Started;

// Appends b after a without replacing or merging anything, so a key present in both would stay
// twice in the list. The callers here join lists whose keys do not overlap.
Settings with(Settings a, const Settings& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// Every parameter fixed; the chain may only change the orderings.
Settings allFixed() {
    // The fixed omega and rho priors get no values here, and the orderings and codon frequencies
    // are missing too. A caller has to add norders, orders, omegaParam, rhoParam and pi, as the
    // first likelihood test does.
    return {{"outfile", "out.txt"},
            {"thinning", "1"},
            {"niter", "0"},
            {"coutput", "false"},
            {"muPrior", "fixed"},
            {"muParam", "0.7"},
            {"kappaPrior", "fixed"},
            {"kappaParam", "2.5"},
            {"CHANGE_ORDER", "1"},
            {"RHO_MODEL", "independent"},
            {"OMEGA_MODEL", "independent"},
            {"omegaPrior", "fixed"},
            {"rhoPrior", "fixed"}};
}

// Walks both block chains from their first block and checks that they tile the sites (intervals)
// in order and that the site (interval) tables point into the right block.
void expectChains(vellaKor& vk) {
    // A failed ASSERT returns from this helper only, so the calling test runs on. `next` holds the
    // first site, and further down the first interval, that no block has covered yet.
    int count = 0, next = 0;
    // The walk relies on pool slot 0 being the 5' block. Later blocks are reached through their
    // links, so their pool slots do not matter.
    for (oBlock* b = &vk.oBlockPool[0]; b != nullptr; b = b->next, count++) {
        ASSERT_EQ(b->start, next);
        ASSERT_GE(b->end, b->start);
        if (b->next != nullptr) {
            ASSERT_EQ(b->next->prev, b);
        }
        for (int j = b->start; j <= b->end; j++) ASSERT_EQ(vk.engine.siteToOBlock[j], b) << "site " << j;
        next = b->end + 1;
    }
    // The loop also ends quietly if the chain is cut short, so the coverage and the block count
    // are checked after it.
    EXPECT_EQ(next, vk.engine.L);
    EXPECT_EQ(count, vk.nOBlocks);
    count = next = 0;
    // An alignment of one site has no interval and so no rho block to start from. The walk then
    // begins at null, and the checks below expect zero intervals and zero blocks.
    for (rBlock* b = vk.engine.L > 1 ? &vk.rBlockPool[0] : nullptr; b != nullptr; b = b->next, count++) {
        ASSERT_EQ(b->start, next);
        if (b->next != nullptr) {
            ASSERT_EQ(b->next->prev, b);
        }
        for (int j = b->start; j <= b->end; j++)
            ASSERT_EQ(vk.engine.intervalToRBlock[j], b) << "interval " << j;
        next = b->end + 1;
    }
    EXPECT_EQ(next, std::max(vk.engine.L - 1, 0));
    EXPECT_EQ(count, vk.nRBlocks);
}

// The log-likelihood of the copying model by the textbook scaled forward algorithm in probability
// space: for each ordering and each position j, a chain over the j earlier sequences, started
// uniformly, keeping its state with probability exp(-rho / j) and otherwise jumping uniformly.
double probabilitySpaceLikelihood(vellaKor& vk, const std::vector<int>& orders,
                                  const std::vector<double>& rho) {
    // The orderings lie end to end in `orders`, n entries each. With n = 4, position 0 of the
    // second ordering is orders[4].
    const int n = vk.engine.n, L = vk.engine.L, norders = vk.engine.norders;
    std::vector<double> perOrdering;
    for (int i = 0; i < norders; i++) {
        // The factor of one half per site enters once per ordering, outside the loop over
        // positions. Position 0 has no earlier sequence to copy from and adds nothing more.
        double ll = L * std::log(0.5);
        for (int j = 1; j < n; j++) {
            auto codonAt = [&](int m, int l) { return vk.engine.codon[orders[i * n + m]][l]; };
            auto emission = [&](int m, int l) {
                int a = codonAt(m, l), b = codonAt(j, l);
                // mutProb takes the larger codon number first, so the pair is sorted before the
                // call.
                return vk.engine.mutProb(l, j, std::max(a, b), std::min(a, b));
            };
            std::vector<double> f(j);
            for (int l = 0; l < L; l++) {
                // Interval l - 1 joins sites l - 1 and l. Site 0 has none before it, and the test
                // keeps rho[-1] from being read, also when rho is empty for a single site. With
                // rho = 0.3 and j = 2 the chain stays with probability exp(-0.15), about 0.86.
                double stay = l == 0 ? 0.0 : std::exp(-rho[l - 1] / j);
                double total = 0;
                for (int m = 0; m < j; m++) {
                    // f can be overwritten in place because each state needs only its own old
                    // value. The sum over all old states, which the jump term would need, is known
                    // to be 1 from the scaling at the previous site.
                    double prior = l == 0 ? 1.0 / j : stay * f[m] + (1 - stay) / j;  // f sums to 1
                    f[m] = emission(m, l) * prior;
                    total += f[m];
                }
                // Scaling at each site keeps f from underflowing along the alignment. The
                // logarithms of the totals removed here add up to the log-likelihood of this
                // position.
                for (double& v : f) v /= total;
                ll += std::log(total);
            }
        }
        perOrdering.push_back(ll);
    }
    double mean = 0;
    // Averages likelihoods, not logarithms. Taking each relative to the first ordering keeps exp()
    // from underflowing when the log-likelihoods are large and negative; the first is added back
    // on return.
    for (double v : perOrdering) mean += std::exp(v - perOrdering[0]);
    return perOrdering[0] + std::log(mean / norders);
}

// With every parameter and ordering given, the first likelihood is fully determined and can be
// compared with a separate calculation. That calculation rounds differently, hence a relative
// tolerance instead of equality.
TEST(Startup, FirstLikelihoodMatchesAProbabilitySpaceForwardPass) {
    struct Case {
        const char* what;
        const char* fasta;
        Settings settings;
        // These repeat the "orders" and "rhoParam" settings as numbers for the reference
        // calculation, so both forms must be changed together. The single-site case leaves rho
        // empty although its setting has a value.
        std::vector<int> orders;
        std::vector<double> rho;
    };
    const std::vector<Case> cases = {
        // Four sequences, five sites, a gap (indel states), two orderings, per-site omega and rho.
        {"indels",
         ">a\nATGAAACCCGGGTTT\n>b\nATGAAGCCC---TTC\n>c\nATAAAACCTGGGTTT\n>d\nATGAAACCCGGATTT\n",
         {{"norders", "2"},
          {"orders", "0,1,2,3,3,1,0,2"},
          {"omegaParam", "0.1,0.5,1,2,5"},
          {"rhoParam", "0.3,2,0.05,7"},
          {"indelPrior", "fixed"},
          {"indelParam", "0.4"}},
         {0, 1, 2, 3, 3, 1, 0, 2},
         {0.3, 2, 0.05, 7}},
        // One site: no interval, the likelihood is taken at site 0.
        {"one site",
         ">a\nATG\n>b\nATA\n>c\nATG\n",
         {{"norders", "1"}, {"orders", "2,0,1"}, {"omegaParam", "0.8"}, {"rhoParam", "1"}},
         {2, 0, 1},
         {}},
    };
    for (const Case& c : cases) {
        Started s(c.fasta, with(with(allFixed(), {{"pi", programfixture::flatPi()}}), c.settings));
        ASSERT_FALSE(s.fatal) << c.what << "\n" << s.out;
        vellaKor& vk = s.vk;
        EXPECT_TRUE(vk.initialized);
        // Five sites give m = 2 and expected starts of 3 and 1, on either side of the middle site.
        // One site gives m = 0 and starts of 1 and -1, both just outside the alignment.
        const int m = (vk.engine.L - 1) / 2;
        EXPECT_EQ(vk.engine.forwardStart, m + 1) << c.what;
        EXPECT_EQ(vk.engine.backwardStart, m - 1) << c.what;
        EXPECT_EQ(vk.start.likelihood, vk.logLikelihood);
        EXPECT_TRUE(
            testsupport::nearRel(vk.logLikelihood, probabilitySpaceLikelihood(vk, c.orders, c.rho), 1e-11))
            << c.what;
        // The independent models put every site and every interval in a block of its own: 5 and 4
        // blocks in the first case, 1 and 0 in the second.
        EXPECT_EQ(vk.nOBlocks, vk.engine.L) << c.what;
        EXPECT_EQ(vk.nRBlocks, vk.engine.L - 1) << c.what;
        expectChains(vk);
    }
}

// The starting state draws, in order: the orderings (when not given), mu, kappa, then each omega
// block's value and length from the 5' end, then each rho block's value and length.
TEST(Startup, StartingStateFollowsTheDrawOrder) {
    // No orderings and no start values are given, so all of them must be drawn. The seed has to
    // match the twin generator below.
    const Settings settings = {{"seed", "-77"},
                               {"outfile", "out.txt"},
                               {"thinning", "1"},
                               {"niter", "0"},
                               {"coutput", "false"},
                               {"norders", "2"},
                               {"OMEGA_MODEL", "variable"},
                               {"oblock", "2"},
                               {"RHO_MODEL", "variable"},
                               {"rblock", "3"},
                               {"muPrior", "exponential"},
                               {"muParam", "2"},
                               {"kappaPrior", "gamma"},
                               {"kappaParam", "2,1.5"},
                               {"omegaPrior", "exponential"},
                               {"omegaParam", "1"},
                               {"rhoPrior", "uniform"},
                               {"rhoParam", "0.1,2"},
                               {"pi", programfixture::flatPi()}};
    const char* fasta = ">a\nATGAAACCCGGGTTTCAT\n>b\nATGAAGCCCGGATTCCAT\n>c\nATAAAACCTGGGTTTCAC\n";
    Started s(fasta, settings);
    ASSERT_FALSE(s.fatal) << s.out;
    vellaKor& vk = s.vk;
    const int n = 3, L = 6;
    ASSERT_EQ(vk.engine.L, L);

    // One draw too many, too few or out of turn shifts every later value, so the statements below
    // must keep the sampler's order of calls.
    myutils::Random twin(-77);
    std::vector<int> orders;
    for (int o = 0; o < 2; o++) {
        std::vector<int> left = {0, 1, 2};
        for (int j = 0; j < n; j++) {
            // Draws without replacement: the last remaining entry fills the gap left by the chosen
            // one. If k = 0 comes first, 0 is taken and {2, 1} remain. The final position has just
            // one candidate but still uses up a draw, so each ordering costs three.
            int k = static_cast<int>(twin.U() * (n - j));
            orders.push_back(left[k]);
            left[k] = left[n - j - 1];
        }
    }
    // Inverts the exponential distribution at rate 2, the value of muParam.
    const double mu = -std::log(twin.U()) / 2;
    // The two numbers of kappaParam "2,1.5" go to gamma() in reverse order.
    const double kappa = twin.gamma(1.5, 2);
    std::vector<int> oStart, rStart;
    std::vector<double> omega, rho;
    for (int site = 0; site < L;) {
        oStart.push_back(site);
        omega.push_back(-std::log(twin.U()));
        // Turns a uniform draw into a geometric length with break probability 1/2, from oblock =
        // 2. U = 0.3 gives 1.74 - 1 = 0.74, rounded up to 1, plus 1: two sites. The last block's
        // length is drawn as well and may run past the end, which merely stops the loop.
        site += static_cast<int>(std::ceil(std::log(twin.U()) / std::log(0.5) - 1)) + 1;
    }
    for (int interval = 0; interval < L - 1;) {
        rStart.push_back(interval);
        // Scales the draw to the uniform prior's range, from 0.1 up to 2, a width of 1.9.
        rho.push_back(0.1 + twin.U() * 1.9);
        // The same length rule with break probability 1/3, from rblock = 3: U = 0.3 gives 2.97 - 1
        // = 1.97, rounded up to 2, plus 1, so three intervals.
        interval += static_cast<int>(std::ceil(std::log(twin.U()) / std::log(1 - 1 / 3.0) - 1)) + 1;
    }

    std::string printed;
    for (int v : orders) printed += std::to_string(v) + ", ";
    // The program wipes the trailing comma on a terminal with two backspaces and a space. Captured
    // output keeps all these characters, so the expected text must contain them too.
    EXPECT_NE(s.out.find("WARNING: Orderings not set. The following are used...\n" + printed + "\b\b \n"),
              std::string::npos)
        << s.out;
    // An ordering holds pointers to the codon rows, not copies, so addresses are compared.
    for (int o = 0; o < 2; o++)
        for (int j = 0; j < n; j++) EXPECT_EQ(vk.engine.ordering[o][j], &vk.engine.codon[orders[o * n + j]]);
    // These comparisons are exact, so the twin's formulas must round just as the sampler's do; an
    // algebraically equal rewrite could fail.
    EXPECT_EQ(vk.start.mu, mu);
    EXPECT_EQ(vk.start.kappa, kappa);
    EXPECT_EQ(vk.oBlockPool[0].matrix->mu, mu);
    EXPECT_EQ(vk.oBlockPool[0].matrix->kappa, kappa);
    // Stops here if the counts differ, because the loops below index the twin's vectors by the
    // sampler's counts.
    ASSERT_EQ(vk.start.nblocks, static_cast<int>(oStart.size()));
    ASSERT_EQ(vk.start.nrblocks, static_cast<int>(rStart.size()));
    for (int k = 0; k < vk.start.nblocks; k++) {
        EXPECT_EQ(vk.start.oBlockStart[k], oStart[k]);
        EXPECT_EQ(vk.start.omega[k], omega[k]);
        EXPECT_EQ(vk.engine.siteToOBlock[oStart[k]]->matrix->omega, omega[k]);
    }
    for (int k = 0; k < vk.start.nrblocks; k++) {
        EXPECT_EQ(vk.start.rBlockStart[k], rStart[k]);
        EXPECT_EQ(vk.start.rho[k], rho[k]);
    }
    EXPECT_EQ(vk.ran->drawCount(), twin.drawCount()) << "the first likelihood draws nothing";
    EXPECT_EQ(vk.start.moveType, 1);
    EXPECT_TRUE(vk.start.accepted);
    EXPECT_EQ(vk.start.alpha, 0.0);
    expectChains(vk);
}

// Covers both ends of the variable model: a block length setting of 1 splits everything, and 1e9
// leaves a single block, which matches the independent and constant partitions.
TEST(Startup, BlockModelsGiveTheirPartitions) {
    struct Case {
        Settings settings;
        // The alignment has six codons and therefore five intervals, which is why full splitting
        // expects 6 and 5.
        int omegaBlocks, rhoBlocks;
    };
    const std::vector<Case> cases = {
        {{{"OMEGA_MODEL", "constant"}, {"RHO_MODEL", "constant"}}, 1, 1},
        {{{"OMEGA_MODEL", "independent"}, {"RHO_MODEL", "independent"}}, 6, 5},
        {{{"OMEGA_MODEL", "variable"}, {"oblock", "1"}, {"RHO_MODEL", "variable"}, {"rblock", "1"}}, 6, 5},
        {{{"OMEGA_MODEL", "variable"}, {"oblock", "1e9"}, {"RHO_MODEL", "variable"}, {"rblock", "1e9"}},
         1,
         1},
        {{{"OMEGA_MODEL", "independent"},
          {"omegaStart", "0.3"},
          {"RHO_MODEL", "constant"},
          {"rhoStart", "4"}},
         6,
         1},
    };
    const char* fasta = ">a\nATGAAACCCGGGTTTCAT\n>b\nATGAAGCCCGGATTCCAT\n>c\nATAAAACCTGGGTTTCAC\n";
    for (const Case& c : cases) {
        Started s(fasta, programfixture::startOnly("-5", c.settings));
        ASSERT_FALSE(s.fatal) << s.out;
        EXPECT_EQ(s.vk.nOBlocks, c.omegaBlocks) << s.out;
        EXPECT_EQ(s.vk.nRBlocks, c.rhoBlocks) << s.out;
        expectChains(s.vk);
    }
    // A start value given once under the independent model starts every site at it.
    Started s(fasta, {{"outfile", "out.txt"},
                      {"thinning", "1"},
                      {"niter", "0"},
                      {"norders", "1"},
                      {"orders", "0,1,2"},
                      {"muPrior", "exponential"},
                      {"muParam", "1"},
                      {"kappaPrior", "exponential"},
                      {"kappaParam", "1"},
                      {"omegaPrior", "exponential"},
                      {"omegaParam", "1"},
                      {"rhoPrior", "exponential"},
                      {"rhoParam", "1"},
                      {"OMEGA_MODEL", "independent"},
                      {"omegaStart", "0.3"},
                      {"RHO_MODEL", "independent"},
                      {"rhoStart", "0.01,0.02,0.03,0.04,0.05"},
                      {"pi", programfixture::flatPi()}});
    ASSERT_FALSE(s.fatal) << s.out;
    for (int j = 0; j < 6; j++) EXPECT_EQ(s.vk.engine.siteToOBlock[j]->matrix->omega, 0.3);
    // Here rho has one start value per interval. The exact comparison relies on 0.01 * (j + 1)
    // rounding to the same double as the text in the setting, which does not hold for every step
    // size: 0.1 * 3 is not 0.3.
    for (int j = 0; j < 5; j++) EXPECT_EQ(s.vk.engine.intervalToRBlock[j]->rho, 0.01 * (j + 1));
}

// The settings that start-up turns into sampler fields: the block prior and its log odds, the move
// weights rescaled to sum to one, and the evaluation site, which is kept even when the efficient
// likelihood does not use it.
TEST(Startup, SettingsBecomeSamplerFields) {
    const char* fasta = ">a\nATGAAACCCGGGTTTCAT\n>b\nATGAAGCCCGGATTCCAT\n>c\nATAAAACCTGGGTTTCAC\n";
    Started s(fasta, {{"outfile", "out.txt"},
                      {"thinning", "1"},
                      {"niter", "0"},
                      {"norders", "1"},
                      {"orders", "0,1,2"},
                      {"muPrior", "exponential"},
                      {"muParam", "1"},
                      {"kappaPrior", "exponential"},
                      {"kappaParam", "1"},
                      {"omegaPrior", "exponential"},
                      {"omegaParam", "1"},
                      {"rhoPrior", "exponential"},
                      {"rhoParam", "1"},
                      {"OMEGA_MODEL", "variable"},
                      {"oblock", "4"},
                      {"RHO_MODEL", "variable"},
                      {"rblock", "2"},
                      {"CHANGE_OBLOCK", "1"},
                      {"EXTEND_OBLOCK", "1"},
                      {"SPLITMERGE_OBLOCK", "2"},
                      {"CHANGE_MU", "1"},
                      {"CHANGE_KAPPA", "1"},
                      {"CHANGE_RBLOCK", "1"},
                      {"EXTEND_RBLOCK", "1"},
                      {"SPLITMERGE_RBLOCK", "2"},
                      {"CHANGE_INDEL", "1"},
                      {"CHANGE_ORDER", "0"},
                      {"evaluate", "3"},
                      {"pi", programfixture::flatPi()}});
    ASSERT_FALSE(s.fatal) << s.out;
    vellaKor& vk = s.vk;
    // The prior is the reciprocal of the block length setting: oblock = 4 gives 0.25 and rblock =
    // 2 gives 0.5. The ratio is log(p / (1 - p)), about -1.10 for the first and 0 for the second.
    EXPECT_EQ(vk.model.oBlockPrior, 0.25);
    EXPECT_DOUBLE_EQ(vk.model.oBlockPriorRatio, std::log(0.25) - std::log(0.75));
    EXPECT_EQ(vk.model.rBlockPrior, 0.5);
    EXPECT_DOUBLE_EQ(vk.model.rBlockPriorRatio, 0.0);
    // The weights given above add up to 11, and moves without a setting stay at zero. The two
    // split-merge moves have weight 2 and sit at indices 4 and 10, so each gets 2/11.
    const double weights[14] = {0, 0, 1, 1, 2, 0, 1, 1, 1, 1, 2, 0, 1, 0};
    for (int k = 0; k < 14; k++) EXPECT_DOUBLE_EQ(vk.prMOVE[k], weights[k] / 11.0) << "move " << k;
    EXPECT_TRUE(vk.engine.efficientLikelihood);
    EXPECT_EQ(vk.engine.stickyDebugEval, 3);
}

// Two sequences, three sites; the last site holds an indel in one of them. Non-indel cells: ATG
// twice, AAA, AAG, CCC, so ATG has frequency 0.4; one indel cell at one site of two sequences gives
// an indel frequency of 0.5.
TEST(Startup, CodonAndIndelFrequenciesAreEstimated) {
    // Leaving out "pi" is what makes start-up estimate the codon frequencies.
    const Settings settings = with(
        with({{"outfile", "out.txt"}, {"thinning", "1"}, {"niter", "0"}, {"norders", "1"}, {"orders", "0,1"}},
             programfixture::exponentialPriors()),
        {{"indelPrior", "exponential"},
         {"indelParam", "1"},
         {"OMEGA_MODEL", "constant"},
         {"RHO_MODEL", "constant"}});
    Started s(">a\nATGAAA---\n>b\nATGAAGCCC\n", settings);
    ASSERT_FALSE(s.fatal) << s.out;
    vellaKor& vk = s.vk;
    // The 61 sense codons take states 0 to 60, and the indel state is added as number 61.
    EXPECT_EQ(vk.engine.maxCodon, 62);
    ASSERT_EQ(vk.engine.pi.size(), 62);
    ASSERT_EQ(vk.engine.sqrtPi.size(), 62);
    EXPECT_FALSE(vk.engine.indelSite[0]);
    EXPECT_FALSE(vk.engine.indelSite[1]);
    EXPECT_TRUE(vk.engine.indelSite[2]);
    // Codons are numbered in TCAG order with the three stop codons skipped. ATG is 2 * 16 + 0 * 4
    // + 3 = 35 among all 64, and 32 once the three stops before it are left out.
    const int ATG = 32, AAA = 39, AAG = 40, CCC = 18, TTT = 0;
    EXPECT_DOUBLE_EQ(vk.engine.pi[ATG], 0.4);
    EXPECT_DOUBLE_EQ(vk.engine.pi[AAA], 0.2);
    EXPECT_DOUBLE_EQ(vk.engine.pi[AAG], 0.2);
    EXPECT_DOUBLE_EQ(vk.engine.pi[CCC], 0.2);
    EXPECT_EQ(vk.engine.pi[TTT], 0.0);
    // The indel frequency stands apart from the codon frequencies, which already sum to 1 without
    // it: 0.4 + 3 * 0.2.
    EXPECT_EQ(vk.engine.pi[61], 0.5);
    EXPECT_DOUBLE_EQ(vk.engine.sqrtPi[ATG], std::sqrt(0.4));
    EXPECT_NE(s.out.find("Estimating codon usage from data:\n"), std::string::npos);
    EXPECT_NE(s.out.find("Estimating indel frequency from the data: 0.5\n"), std::string::npos);
    // CCA does not occur in the alignment and is reported as zero. ATG does occur, so its index
    // must not appear anywhere in the output.
    EXPECT_NE(s.out.find("WARNING: vellaKor::initialize(): pi[19](CCA) = 0.0\n"), std::string::npos);
    EXPECT_EQ(s.out.find("pi[32]"), std::string::npos);

    // Given frequencies that sum to 1.01 are rescaled to sum to 1.
    std::string pi = "0.02";
    // Sixty entries of 0.0165 make 0.99, which with the leading 0.02 gives 1.01.
    for (int c = 1; c < 61; c++) pi += ",0.0165";
    Started t(">a\nATGAAACCC\n>b\nATGAAGCCC\n", with(settings, {{"pi", pi}}));
    ASSERT_FALSE(t.fatal) << t.out;
    // The indel prior is still set, but this alignment has no gap, so there is no state 61.
    EXPECT_EQ(t.vk.engine.maxCodon, 61);
    double sum = 0;
    for (int c = 0; c < 61; c++) sum += t.vk.engine.pi[c];
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_NEAR(t.vk.engine.pi[0], 0.02 / 1.01, 1e-15);
}

}  // namespace
