// Metropolis-coupled chains: the same seed gives the same files on any number of threads, a run of
// one sequence (constant likelihood) samples the prior in the cold chain and accepts every exchange,
// the keys are checked, and heatedChains = 1 is the plain chain (the golden chains of
// speed_identity_test run with the key unset; here it is also set explicitly).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tests/sampler/heatedChains_fixture.h"

namespace {

const std::string kGolden = std::string(SUITE_SOURCE_DIR) + "/tests/sampler/chain_golden/";

// The golden chain's control file without its file names: every move type, indels, three orderings.
std::string goldenControl() {
    std::istringstream in(testsupport::TempDir::read(kGolden + "chain.ini"));
    std::string line, kept;
    while (std::getline(in, line))
        if (line.rfind("FASTA", 0) != 0 && line.rfind("outfile", 0) != 0 && line.rfind("datafile", 0) != 0)
            kept += line + "\n";
    return kept;
}

std::string goldenFasta() {
    return testsupport::TempDir::read(kGolden + "speed_chain.fasta");
}

TEST(HeatedChains, SameSeedSameFilesOnAnyNumberOfThreads) {
    for (const char* fast : {"false", "true"}) {
        SCOPED_TRACE(std::string("fast = ") + fast);
        heatedtest::Run one(goldenFasta(), goldenControl(),
                            {"-heatedChains", "3", "-threads", "1", "-fast", fast});
        ASSERT_FALSE(one.fatal) << one.out;
        for (const char* threads : {"2", "3", "4"}) {
            heatedtest::Run many(goldenFasta(), goldenControl(),
                                 {"-heatedChains", "3", "-threads", threads, "-fast", fast});
            ASSERT_FALSE(many.fatal) << many.out;
            EXPECT_EQ(many.text(), one.text()) << threads << " threads";
            EXPECT_EQ(many.dump(), one.dump()) << threads << " threads";
        }
        // The swap acceptance of every pair is reported, and the run is not the plain chain.
        EXPECT_NE(one.out.find("Swap acceptance between chains 0 and 1"), std::string::npos) << one.out;
        EXPECT_NE(one.out.find("Swap acceptance between chains 1 and 2"), std::string::npos) << one.out;
        heatedtest::Run plain(goldenFasta(), goldenControl(), {"-fast", fast});
        EXPECT_NE(plain.text(), one.text());
    }
}

TEST(HeatedChains, OneChainIsThePlainChainByteForByte) {
    heatedtest::Run set(goldenFasta(), goldenControl(),
                        {"-heatedChains", "1", "-heat", "0.5", "-swapEvery", "3"});
    EXPECT_EQ(set.text(), testsupport::TempDir::read(kGolden + "chain.txt"));
    EXPECT_EQ(set.out.find("Swap acceptance"), std::string::npos);
}

// The row count and the records of the dump are those of a plain run of the same length, and the rows
// are whole.
TEST(HeatedChains, TheColdChainWritesEveryRowAndRecord) {
    heatedtest::Run coupled(goldenFasta(), goldenControl(), {"-heatedChains", "2", "-swapEvery", "7"});
    heatedtest::Run plain(goldenFasta(), goldenControl(), {});
    auto lines = [](const std::string& s) { return std::count(s.begin(), s.end(), '\n'); };
    EXPECT_EQ(lines(coupled.text()), lines(plain.text()));
    EXPECT_EQ(lines(coupled.dump()), lines(plain.dump()));
    // Every row has every column, whichever object was cold when it was written.
    std::istringstream in(coupled.text());
    std::string heading, row;
    std::getline(in, heading);
    const auto tabs = std::count(heading.begin(), heading.end(), '\t');
    while (std::getline(in, row)) ASSERT_EQ(std::count(row.begin(), row.end(), '\t'), tabs) << row;
}

// Without orders in the control file the cold chain draws them at start-up and the heated chains
// take the same ones (they draw none: the orderings are printed once).
TEST(HeatedChains, EveryChainRunsOnTheColdChainsOrderings) {
    std::istringstream in(goldenControl());
    std::string line, control;
    while (std::getline(in, line))
        if (line.rfind("orders", 0) != 0) control += line + "\n";
    heatedtest::Run run(goldenFasta(), control, {"-heatedChains", "3"}, false);
    ASSERT_FALSE(run.fatal) << run.out;
    size_t printed = 0;
    for (size_t at = run.out.find("Orderings not set"); at != std::string::npos;
         at = run.out.find("Orderings not set", at + 1))
        printed++;
    EXPECT_EQ(printed, 1u) << run.out;
}

TEST(HeatedChains, RefusesBadSettings) {
    const struct {
        const char* key;
        const char* value;
        const char* message;
    } cases[] = {
        {"-heatedChains", "0", "heatedChains must be at least 1"},
        {"-heatedChains", "65", "heatedChains must be at most 64"},
        {"-heat", "0", "heat must be positive"},
        {"-heat", "-1", "heat must be positive"},
        {"-swapEvery", "0", "swapEvery must be at least 1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " " + c.value);
        std::vector<std::string> args = {c.key, c.value};
        if (std::string(c.key) != "-heatedChains") args = {"-heatedChains", "2", c.key, c.value};
        heatedtest::Run run(goldenFasta(), goldenControl(), args, false);
        EXPECT_TRUE(run.fatal);
        EXPECT_NE(run.out.find(c.message), std::string::npos) << run.out;
    }
}

// A coupled run's checkpoints hold every chain, which object is at which heat, the exchanges and the
// program's generator: a run of 130 iterations with checkpoints, continued to 300 by -resume (which
// also reads its settings back from the checkpoint), writes the files of one run of 300, in both
// modes; and the checkpoints themselves change nothing.
TEST(HeatedChains, CheckpointedAndContinuedRunsGiveTheSameFiles) {
    for (const char* fast : {"false", "true"}) {
        SCOPED_TRACE(std::string("fast ") + fast);
        const std::vector<std::string> coupled = {"-heatedChains", "3", "-heat", "0.3", "-swapEvery", "7",
                                                  "-threads",      "2", "-fast", fast};
        std::vector<std::string> whole = coupled;
        for (const char* w : {"-niter", "300"}) whole.push_back(w);
        heatedtest::Run one(goldenFasta(), goldenControl(), whole);
        ASSERT_FALSE(one.fatal) << one.out;

        testsupport::TempDir dir;
        const std::string checkpoint = dir.file("run.ckpt");
        std::vector<std::string> first = coupled;
        for (const std::string& w : {std::string("-niter"), std::string("130"), std::string("-checkpoint"),
                                     checkpoint, std::string("-checkpointEvery"), std::string("25")})
            first.push_back(w);
        heatedtest::Run part(goldenFasta(), goldenControl(), first);
        ASSERT_FALSE(part.fatal) << part.out;
        std::vector<std::string> words = {"vellaKor", "-resume", checkpoint, "-niter", "300"};
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(&w[0]);
        const testsupport::Outcome resumed =
            testsupport::captureRun([&] { runVellaKor(static_cast<int>(argv.size()), argv.data()); });
        ASSERT_FALSE(resumed.fatal) << resumed.out;
        EXPECT_NE(resumed.out.find("Continuing from checkpoint " + checkpoint + " at iteration 130 of 300"),
                  std::string::npos)
            << resumed.out;
        EXPECT_EQ(part.text(), one.text());
        EXPECT_EQ(part.dump(), one.dump());
        // The exchange counts go on from the checkpoint's.
        const std::string swaps = "Swap acceptance between chains 0 and 1";
        const std::string wholeLine = one.out.substr(one.out.find(swaps));
        EXPECT_EQ(resumed.out.substr(resumed.out.find(swaps)), wholeLine.substr(0, wholeLine.size()));
    }
}

// With one sequence the likelihood is a constant, so every chain, heated or not, samples the prior:
// every exchange is accepted, and the cold chain's mu, kappa, omega and rho follow their exponential
// priors of mean 1 (mean 1, median ln 2), within the Monte Carlo error of batch means.
TEST(HeatedChains, OneSequenceSamplesThePrior) {
    std::string fasta = ">only\n";
    for (int l = 0; l < 12; l++) fasta += std::string("ATGGCTCAAGGT").substr((l % 4) * 3, 3);
    fasta += "\n";
    const std::string control =
        "thinning = 5\nniter = 40000\nseed = -77\nnorders = 1\norders = 0\nOMEGA_MODEL = variable\n"
        "RHO_MODEL = variable\noblock = 4\nrblock = 4\nmuPrior = exponential\nmuParam = 1\n"
        "kappaPrior = exponential\nkappaParam = 1\nomegaPrior = exponential\nomegaParam = 1\n"
        "rhoPrior = exponential\nrhoParam = 1\nfast = true\noverwrite = true\n";
    heatedtest::Run run(fasta, control, {"-heatedChains", "3", "-threads", "3", "-swapEvery", "5"}, false);
    ASSERT_FALSE(run.fatal) << run.out;
    // 8000 exchange proposals, every one accepted.
    int accepted0 = 0, proposed0 = 0, accepted1 = 0, proposed1 = 0;
    const size_t at0 = run.out.find("chains 0 and 1"), at1 = run.out.find("chains 1 and 2");
    ASSERT_NE(at0, std::string::npos) << run.out;
    ASSERT_NE(at1, std::string::npos) << run.out;
    std::sscanf(run.out.c_str() + run.out.find("): ", at0), "): %d of %d", &accepted0, &proposed0);
    std::sscanf(run.out.c_str() + run.out.find("): ", at1), "): %d of %d", &accepted1, &proposed1);
    EXPECT_EQ(proposed0 + proposed1, 8000);
    EXPECT_EQ(accepted0, proposed0);
    EXPECT_EQ(accepted1, proposed1);

    auto cols = heatedtest::columns(run.text(), 400);
    std::vector<std::vector<double>> series;
    std::vector<std::string> names = {"mu", "kappa", "omega0", "omega11", "rho0", "rho10"};
    for (const std::string& name : names) {
        ASSERT_EQ(cols.count(name), 1u) << name;
        series.push_back(cols[name]);
    }
    for (size_t k = 0; k < names.size(); k++) {
        SCOPED_TRACE(names[k]);
        const std::vector<double>& v = series[k];
        // The value, and the indicator of the median.
        for (int statistic = 0; statistic < 2; statistic++) {
            const double expected = statistic == 0 ? 1.0 : 0.5;
            const heatedtest::Estimate e = heatedtest::batchMeans(
                v, [&](double x) { return statistic == 0 ? x : (x <= std::log(2.0) ? 1.0 : 0.0); });
            EXPECT_NEAR(e.mean, expected, 4.5 * e.se) << (statistic == 0 ? "mean" : "P(x <= median)");
            EXPECT_LT(e.se, statistic == 0 ? 0.1 : 0.04);
        }
    }
}

}  // namespace

// Each chain of a coupled run has its own boundary probabilities under the block hyperpriors; they
// travel with the chain's state when heats are exchanged and go into the checkpoint with it, so the
// files stay those of one run on any number of threads and across a continued run.
TEST(HeatedChains, BlockHyperpriorsOnAnyThreadsAndAcrossACheckpoint) {
    const std::string control =
        goldenControl() +
        "oblockPrior = beta\noblockParam = 1,4\nrblockPrior = beta\nrblockParam = 2,5\n"
        "CHANGE_OBLOCKPRIOR = 0.4\nCHANGE_RBLOCKPRIOR = 0.4\n";
    const std::vector<std::string> coupled = {"-heatedChains", "3", "-swapEvery", "5", "-niter", "240"};
    std::vector<std::string> args = coupled;
    for (const char* w : {"-threads", "1"}) args.push_back(w);
    heatedtest::Run one(goldenFasta(), control, args);
    ASSERT_FALSE(one.fatal) << one.out;
    EXPECT_NE(one.text().find("\toBlockPrior\trBlockPrior\n"), std::string::npos);
    EXPECT_NE(one.dump().find("oBlockHyperParam = 1, 4\n"), std::string::npos);
    args = coupled;
    for (const char* w : {"-threads", "3"}) args.push_back(w);
    heatedtest::Run three(goldenFasta(), control, args);
    ASSERT_FALSE(three.fatal) << three.out;
    EXPECT_EQ(three.text(), one.text());
    EXPECT_EQ(three.dump(), one.dump());

    testsupport::TempDir dir;
    const std::string checkpoint = dir.file("run.ckpt");
    args = {"-heatedChains", "3", "-swapEvery",  "5",        "-niter",           "110",
            "-threads",      "2", "-checkpoint", checkpoint, "-checkpointEvery", "30"};
    heatedtest::Run part(goldenFasta(), control, args);
    ASSERT_FALSE(part.fatal) << part.out;
    EXPECT_NE(testsupport::TempDir::read(checkpoint).find("\nblockPriors "), std::string::npos);
    std::vector<std::string> words = {"vellaKor", "-resume", checkpoint, "-niter", "240"};
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);
    const testsupport::Outcome resumed =
        testsupport::captureRun([&] { runVellaKor(static_cast<int>(argv.size()), argv.data()); });
    ASSERT_FALSE(resumed.fatal) << resumed.out;
    EXPECT_EQ(part.text(), one.text());
    EXPECT_EQ(part.dump(), one.dump());
}
