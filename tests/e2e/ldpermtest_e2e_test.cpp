// End-to-end runs of ldpermtest on small alignments written by the tests: exact standard output and
// exit status of each failure, the whole report when it does not depend on the clock seed, and the
// seed-free lines otherwise.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// Closing text of a successful report. The first test appends it to the expected output and the
// second compares it with the end of the real output, so its spelling and blank lines must match
// the program byte for byte.
const std::string kExplanation =
    "\n"
    "   When the correlation (indicated in brakets) is negative, linkage\n"
    "   disequilibrium decreases with physical distance, a pattern consistent\n"
    "   with intragenic recombination.\n"
    "\n";

// Seven sequences of eight bases, all columns but one segregating; the exact permutation p-values
// are 0.56 to 0.73, so no seed makes them significant.
const std::string kAlignment =
    ">s1\nACGTTACA\n>s2\nACGATGCA\n>s3\nTCCATGCT\n>s4\nTCCTAGCA\n>s5\nAGCTAACT\n>s6\nAGGTAGCT\n>"
    "s7\nTCGAAACA\n";

// One run and its expected result. An empty fasta means that no input file is created at all, so a
// case cannot express a file that exists but is empty.
struct Case {
    const char* name;
    std::string fasta;  // written as in.fasta when not empty
    std::vector<std::string> args;
    int status;
    std::string out;
};

TEST(LdPermTestProgram, FailuresAndSeedFreeReports) {
    const std::string syntax = "ERROR: SYNTAX: file [no.permutations]\n";
    // The 70000 columns all differ between the two sequences, which makes 70000 * 69999 / 2 =
    // 2449965000 pairs of sites, more than a signed 32-bit integer holds. The single-site case has
    // no pair to correlate, hence nan with p = 1 whatever the seed.
    const std::vector<Case> cases = {
        {"no argument", "", {}, 13, syntax},
        {"three arguments", "", {"in.fasta", "10", "x"}, 13, syntax},
        {"missing file", "", {"absent.fasta"}, 13, "ERROR: DNA::readFASTA(): File absent.fasta not found\n"},
        {"identical sequences",
         ">a\nACGT\n>b\nACGT\n",
         {"in.fasta"},
         13,
         "ERROR: No segregating sites found\n"},
        {"no header at all", "ACGT\n", {"in.fasta"}, 13, "ERROR: No segregating sites found\n"},
        {"negative count",
         kAlignment,
         {"in.fasta", "-5"},
         13,
         "ERROR: PermutationTest::permute(): no.permutations must be 0 or more, not -5\n"},
        {"too many sites for the pair table",
         ">a\n" + std::string(70000, 'A') + "\n>b\n" + std::string(70000, 'C') + "\n",
         {"in.fasta", "1"},
         13,
         "Run-time error in LowerTriangularMatrix::array allocation failure in "
         "LowerTriangularMatrix::initialize()\nExiting to system...\n"},
        {"no permutations",
         kAlignment,
         {"in.fasta", "0"},
         0,
         "Read 7 seqs 8 bp long with 7 segregating sites\n"
         "\n"
         "Tests for recombination. H0 is no/free recombination.\n"
         "Correlation between distance and r-squared p = 1 (0.134542)\n"
         "Correlation between distance and |D'|      p = 1 (0.00723778)\n"
         "Meunier and Eyre-Walker's (2001) G4        p = 1 (0.0135582)\n" +
             kExplanation},
        {"a single segregating site",
         ">a\nACGT\n>b\nACCT\n>c\nACCT\n",
         {"in.fasta"},
         0,
         "Read 3 seqs 4 bp long with 1 segregating sites\n"
         "\n"
         "Tests for recombination. H0 is no/free recombination.\n"
         "Correlation between distance and r-squared p = 1 (nan)\n"
         "Correlation between distance and |D'|      p = 1 (nan)\n"
         "Meunier and Eyre-Walker's (2001) G4        p = 1 (nan)\n" +
             kExplanation},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case keeps one case's in.fasta from being found by the next.
        testsupport::TempDir dir;
        if (!c.fasta.empty()) dir.write("in.fasta", c.fasta);
        testsupport::ProgramResult r = testsupport::runProgram("ldpermtest", c.args, dir.path());
        EXPECT_FALSE(r.signaled);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
}

// Leaves out the count argument. The p-values vary with the seed, so only the text around them is
// compared exactly, and the values themselves by range and step.
TEST(LdPermTestProgram, DefaultCountGivesPValuesInThousandths) {
    testsupport::TempDir dir;
    dir.write("in.fasta", kAlignment);
    testsupport::ProgramResult r = testsupport::runProgram("ldpermtest", {"in.fasta"}, dir.path());
    EXPECT_EQ(r.status, 0);
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < r.out.size();) {
        std::size_t end = r.out.find('\n', at);
        // Stops on an unterminated last line. Without it, npos + 1 would wrap to 0 and the loop
        // would start again from the first line for ever.
        ASSERT_NE(end, std::string::npos);
        lines.push_back(r.out.substr(at, end - at));
        at = end + 1;
    }
    // Six report lines plus the five of kExplanation; this also covers the indexing up to lines[5]
    // below.
    ASSERT_GE(lines.size(), 11u);
    EXPECT_EQ(lines[0], "Read 7 seqs 8 bp long with 7 segregating sites");
    EXPECT_EQ(lines[2], "Tests for recombination. H0 is no/free recombination.");
    const std::vector<std::string> heads = {
        "Correlation between distance and r-squared p = ", "Correlation between distance and |D'|      p = ",
        "Meunier and Eyre-Walker's (2001) G4        p = "};
    // The observed correlations come from the alignment and not from the shuffles, so they equal
    // those of the run with 0 permutations.
    const std::vector<std::string> tails = {" (0.134542)", " (0.00723778)", " (0.0135582)"};
    for (std::size_t k = 0; k < 3; ++k) {
        const std::string& line = lines[3 + k];
        ASSERT_EQ(line.substr(0, heads[k].size()), heads[k]);
        // Keeps the subtraction in the next check from wrapping below zero, and head and tail from
        // overlapping.
        ASSERT_GE(line.size(), heads[k].size() + tails[k].size());
        EXPECT_EQ(line.substr(line.size() - tails[k].size()), tails[k]);
        // A count out of 1000: at most three decimals.
        double p = std::stod(line.substr(heads[k].size()));
        EXPECT_GE(p, 0.001);
        EXPECT_LE(p, 1.0);
        // Adding 0.5 and truncating rounds to the nearest whole count: 0.613 gives 613 and passes,
        // while 0.6135 gives 614 against 613.5 and fails. The tolerance absorbs binary rounding.
        EXPECT_NEAR(p * 1000, static_cast<double>(static_cast<long>(p * 1000 + 0.5)), 1e-6);
    }
    // These correlations are far from significant with any seed: no verdict follows.
    EXPECT_EQ(r.out.substr(r.out.size() - kExplanation.size()), kExplanation);
}

}  // namespace
