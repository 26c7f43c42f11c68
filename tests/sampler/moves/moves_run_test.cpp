// Whole runs through start-up and the run loop: the text output of a seeded run does not depend on
// whether the tables are recomputed in part or in full, and a second run with the same seed writes
// the same file byte for byte.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "myutils/Random.h"
#include "myutils/error.h"
#include "sampler/vellaKor.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

// Five sequences of twenty codons, differing here and there, with a gap codon in two of them.
const char* kAlignment =
    ">a\n"
    "ATGGCTTTCCTGAAAGGACCCTCTACGGATATGGCTTTCCTGAAAGGACCCTCTACGGAT\n"
    ">b\n"
    "ATGGCTTTCCTGAAAGGACCTTCTACGGATATGGCATTCCTGAAAGGACCCTCTACGGAC\n"
    ">c\n"
    "ATGGCCTTCCTG---GGACCCTCTACGGATATGGCTTTCCTCAAAGGACCCTCAACGGAT\n"
    ">d\n"
    "ATGGCTTTTCTGAAAGGACCCTCTACAGATATGGCTTTCCTGAAAGGGCCCTCTACGGAT\n"
    ">e\n"
    "ATGGCTTTCCTGAAAGGACCCTCTACGGATATG---TTCCTGAAAGGACCCTCTACTGAT\n";

// Runs the sampler on the alignment with the given efficiency setting and returns its text output.
std::string runOnce(const std::string& efficient) {
    testsupport::TempDir dir;
    const std::string control = "FASTA = " + dir.write("seqs.fasta", kAlignment) +
                                "\n"
                                "outfile = " +
                                dir.file("out.txt") +
                                "\n"
                                "seed = -4242\n"
                                "niter = 700\n"
                                "thinning = 1\n"
                                "norders = 2\n"
                                "orders = 0,1,2,3,4,3,1,4,0,2\n"
                                "OMEGA_MODEL = variable\n"
                                "oblock = 4\n"
                                "RHO_MODEL = variable\n"
                                "rblock = 4\n"
                                "muPrior = gamma\n"
                                "muParam = 2,0.05\n"
                                "kappaPrior = log_normal\n"
                                "kappaParam = 0.7,0.5\n"
                                "omegaPrior = exponential\n"
                                "omegaParam = 1\n"
                                "rhoPrior = log_normal\n"
                                "rhoParam = -1,1\n"
                                "indelPrior = exponential\n"
                                "indelParam = 2\n"
                                "coutput = false\n"
                                "efficient = " +
                                efficient +
                                "\n"
                                "evaluate = 9\n";
    const std::string path = dir.write("run.ini", control);
    myutils::Random ran(-1);
    vellaKor vk;
    const testsupport::Outcome o = testsupport::captureRun([&] { vk.go(ran, path.c_str()); });
    EXPECT_FALSE(o.fatal) << o.out;
    return testsupport::TempDir::read(dir.file("out.txt"));
}

}  // namespace

TEST(SeededRun, TextOutputDoesNotDependOnPartialRecomputation) {
    const std::string efficient = runOnce("true");
    const std::string full = runOnce("false");
    ASSERT_GT(efficient.size(), 700u * 40u);  // a heading line and 701 rows
    EXPECT_EQ(efficient, full);
    EXPECT_EQ(runOnce("true"), efficient);
}
