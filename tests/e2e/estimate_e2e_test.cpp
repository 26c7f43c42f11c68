// vellaKor --estimate, end to end: the dry start-up prints its lines (and nothing else) on standard
// output with plausible values, leaves every output file as it was (none created, none changed, none
// locked), refuses what a run refuses with the same message and status 13, and takes a checkpoint to
// continue from.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using testsupport::TempDir;

// The golden chain's alignment: seven sequences with indels.
std::string alignment() {
    return TempDir::read(testsupport::sourcePath("tests/sampler/chain_golden/speed_chain.fasta"));
}

// Every output a run can have, named; every move type.
const char* const kControl =
    "FASTA = seqs.fasta\noutfile = out.txt\ndatafile = out.dump\ntracefile = out.trace\n"
    "checkpoint = out.ckpt\ncheckpointEvery = 100\nthinning = 10\nniter = 5000\nseed = -77\nnorders = 2\n"
    "OMEGA_MODEL = variable\nRHO_MODEL = variable\noblock = 6\nrblock = 6\n"
    "muPrior = exponential\nmuParam = 1\nkappaPrior = exponential\nkappaParam = 1\n"
    "omegaPrior = inverse\nomegaParam = 0.01,100\nrhoPrior = exponential\nrhoParam = 0.5\n"
    "indelPrior = exponential\nindelParam = 1\nCHANGE_ORDER = 0.1\ncoutput = true\n";

const std::vector<std::string> kKeys = {"sequences",
                                        "codons",
                                        "orderings",
                                        "chains",
                                        "threads",
                                        "memory_mb",
                                        "memory_available_mb",
                                        "peak_rss_mb",
                                        "startup_seconds",
                                        "timed_iterations",
                                        "seconds_per_iteration",
                                        "cpu_seconds_per_iteration",
                                        "iterations_to_run",
                                        "run_seconds"};

// Standard output as name -> value; every line must be "name value" with a number for the value,
// the names those of kKeys in that order.
std::map<std::string, double> estimateLines(const std::string& out) {
    std::map<std::string, double> values;
    std::istringstream in(out);
    std::string line;
    std::size_t k = 0;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string name, rest;
        double value = 0;
        EXPECT_TRUE(static_cast<bool>(words >> name >> value)) << "not a line \"name value\": " << line;
        EXPECT_FALSE(static_cast<bool>(words >> rest)) << "more than a name and a value: " << line;
        EXPECT_LT(k, kKeys.size()) << "a line more than expected: " << line;
        if (k < kKeys.size()) {
            EXPECT_EQ(name, kKeys[k]);
        }
        values[name] = value;
        k++;
    }
    EXPECT_EQ(k, kKeys.size()) << out;
    return values;
}

// What the folder holds: file name -> contents and modification time.
std::map<std::string, std::string> snapshot(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        struct stat st;
        ::stat(entry.path().c_str(), &st);
        files[entry.path().filename().string()] = TempDir::read(entry.path().string()) + "@" +
                                                  std::to_string(st.st_mtim.tv_sec) + "." +
                                                  std::to_string(st.st_mtim.tv_nsec);
    }
    return files;
}

TEST(Estimate, PrintsItsLinesAndWritesNothing) {
    TempDir d;
    d.write("seqs.fasta", alignment());
    d.write("run.ini", kControl);
    const auto before = snapshot(d.path());
    const auto r = testsupport::runProgram("vellaKor", {"--estimate", "run.ini", "-threads", "2"}, d.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(snapshot(d.path()), before) << "the estimate created or changed a file";
    const auto v = estimateLines(r.out);
    EXPECT_EQ(v.at("sequences"), 7);
    EXPECT_EQ(v.at("orderings"), 2);
    EXPECT_EQ(v.at("chains"), 1);
    EXPECT_EQ(v.at("threads"), 2);
    EXPECT_EQ(v.at("timed_iterations"), 300);  // a small gene: the whole budget of iterations
    EXPECT_EQ(v.at("iterations_to_run"), 5000);
    EXPECT_GT(v.at("seconds_per_iteration"), 0);
    EXPECT_LT(v.at("seconds_per_iteration"), 0.1);
    EXPECT_GT(v.at("cpu_seconds_per_iteration"), 0);
    EXPECT_GT(v.at("startup_seconds"), 0);
    EXPECT_NEAR(v.at("run_seconds"), v.at("startup_seconds") + 5000 * v.at("seconds_per_iteration"),
                1e-4 * v.at("run_seconds"));
    EXPECT_GT(v.at("peak_rss_mb"), 0);
    EXPECT_GT(v.at("memory_available_mb"), v.at("memory_mb"));
    // The start-up's own lines went to standard error, with the estimate a run prints.
    std::ostringstream said;
    said << "Required memory size is approximately " << v.at("memory_mb") << " Megabytes";
    EXPECT_NE(r.err.find(said.str()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Setting seed for random number generator to -77"), std::string::npos);

    // The same run's real start-up makes the files the estimate did not.
    const auto run = testsupport::runProgram("vellaKor", {"run.ini", "-niter", "0"}, d.path());
    ASSERT_EQ(run.status, 0) << run.out;
    for (const char* name : {"out.txt", "out.dump", "out.ckpt"})
        EXPECT_TRUE(std::filesystem::exists(d.file(name))) << name;
}

TEST(Estimate, ExistingOutputsStayAsTheyWereAndCoupledChainsCountEveryChain) {
    TempDir d;
    d.write("seqs.fasta", alignment());
    d.write("run.ini", std::string(kControl) + "overwrite = true\n");
    d.write("out.txt", "an earlier run\n");
    d.write("out.dump", "an earlier dump\n");
    const auto before = snapshot(d.path());
    const auto one =
        testsupport::runProgram("vellaKor", {"--estimate", "run.ini", "-checkpoint", ""}, d.path());
    ASSERT_EQ(one.status, 0) << one.out;
    // --estimate may stand anywhere among the words.
    const auto four = testsupport::runProgram(
        "vellaKor",
        {"run.ini", "-checkpoint", "", "-tracefile", "", "-heatedChains", "4", "-threads", "2", "--estimate"},
        d.path());
    ASSERT_EQ(four.status, 0) << four.out;
    EXPECT_EQ(snapshot(d.path()), before);
    const auto v1 = estimateLines(one.out), v4 = estimateLines(four.out);
    EXPECT_EQ(v4.at("chains"), 4);
    // The dump's records are kept once; the tables of every chain.
    const double records = 5000 * 40e-6;  // about 40 bytes a record
    EXPECT_NEAR(v4.at("memory_mb") - records, 4 * (v1.at("memory_mb") - records), 0.5 * records);
    EXPECT_GT(v4.at("cpu_seconds_per_iteration"), 2 * v1.at("cpu_seconds_per_iteration"));
}

// Each refusal of the start-up, with --estimate: the run's message (on standard error) and status,
// and no file made.
TEST(Estimate, RefusesWhatARunRefuses) {
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::vector<std::string> existing;
    };
    const std::vector<Case> cases = {
        {"OutputExists", {"run.ini"}, {"out.txt"}},
        {"UnknownOption", {"run.ini", "-nitre", "5"}, {}},
        {"NoAlignment", {"run.ini", "-FASTA", "none.fasta"}, {}},
        {"OutputIsTheAlignment", {"run.ini", "-outfile", "seqs.fasta"}, {}},
        {"BadPrior", {"run.ini", "-omegaPrior", "sometimes"}, {}},
        {"MoreMemoryThanTheMachine", {"run.ini", "-niter", "2000000000"}, {}},
        {"NoOutputFolder", {"run.ini", "-outfile", "nowhere/out.txt"}, {}},
        {"NoCheckpoint", {"-resume", "none.ckpt"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir d;
        d.write("seqs.fasta", alignment());
        d.write("run.ini", kControl);
        for (const std::string& name : c.existing) d.write(name, "kept\n");
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), "--estimate");
        const auto before = snapshot(d.path());
        const auto estimate = testsupport::runProgram("vellaKor", args, d.path());
        EXPECT_EQ(estimate.status, 13) << estimate.out;
        EXPECT_EQ(snapshot(d.path()), before);
        const auto run = testsupport::runProgram("vellaKor", c.args, d.path());
        EXPECT_EQ(run.status, 13);
        const std::size_t at = run.out.find("ERROR: ");
        ASSERT_NE(at, std::string::npos) << run.out;
        // The refusal goes to standard error with the rest of the start-up; standard output stays
        // empty.
        EXPECT_NE(estimate.err.find(run.out.substr(at)), std::string::npos)
            << "estimate: " << estimate.err << "run: " << run.out;
        EXPECT_EQ(estimate.out, "");
    }
    TempDir d;
    const auto bare = testsupport::runProgram("vellaKor", {"--estimate"}, d.path());
    EXPECT_EQ(bare.status, 13);
    EXPECT_EQ(bare.out, "ERROR: SYNTAX: --estimate ini-filename [options...]\n");
}

TEST(Estimate, ContinuedRunCountsTheIterationsLeftAndLeavesTheCheckpoint) {
    TempDir d;
    d.write("seqs.fasta", alignment());
    d.write("run.ini", kControl);
    ASSERT_EQ(testsupport::runProgram("vellaKor", {"run.ini", "-niter", "400", "-coutput", "false"}, d.path())
                  .status,
              0);
    const auto before = snapshot(d.path());
    const auto r = testsupport::runProgram("vellaKor",
                                           {"--estimate", "-resume", "out.ckpt", "-niter", "1000"}, d.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(snapshot(d.path()), before);
    const auto v = estimateLines(r.out);
    EXPECT_EQ(v.at("iterations_to_run"), 600);
    EXPECT_EQ(v.at("timed_iterations"), 300);
    // The checkpoint is still the one to continue from: the run goes on from iteration 400.
    const auto go = testsupport::runProgram("vellaKor", {"-resume", "out.ckpt", "-niter", "1000"}, d.path());
    ASSERT_EQ(go.status, 0) << go.out;
    EXPECT_NE(go.out.find("at iteration 400 of 1000"), std::string::npos) << go.out;
}

}  // namespace
