// The permutation test for recombination on tiny hand-made alignments: the segregating sites, the
// three LD statistics of a pair, the correlations and their permutation p-values, the undefined
// cases and the report.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "myutils/Random.h"
#include "myutils/error.h"
#include "sequence/DNA.h"
#include "support/capture.h"
#include "support/tolerance.h"
#include "tools/ldpermtest/PermutationTest.h"

namespace {

void fill(DNA& dna, const std::vector<std::string>& rows) {
    dna.nseq = static_cast<int>(rows.size());
    dna.lseq = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    dna.sequence = rows;
    dna.label.assign(rows.size(), "");
}

// Runs the test on the rows, capturing what it printed.
using testsupport::Outcome;
Outcome runTest(PermutationTest& test, DNA& dna, int nperm, myutils::Random& ran) {
    return testsupport::captureRun([&] { test.permute(&dna, nperm, ran); });
}

std::string report(PermutationTest& test) {
    testing::internal::CaptureStdout();
    test.printResults();
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

TEST(PermutationTest, SegregatingSitesHaveExactlyTwoBases) {
    // Column 0 is invariant, column 1 has a gap, column 2 a gap in one sequence of four (both left
    // out), column 3 two cases of one letter (invariant), column 4 two bases, column 5 U, T, c and C
    // (two bases: T and C).
    DNA dna;
    fill(dna, {"AAAaGU", "AC-AGT", "AAAaTc", "A-AATC"});
    PermutationTest test;
    myutils::Random ran(-1);
    ASSERT_FALSE(runTest(test, dna, 0, ran).fatal);
    ASSERT_EQ(test.segregatingSites(), 2);
    EXPECT_EQ(test.leftOutSites(), 2);
    EXPECT_EQ(test.position(0), 4);
    EXPECT_EQ(test.position(1), 5);
    EXPECT_EQ(test.segregating.sequence, (std::vector<std::string>{"GT", "GT", "TC", "TC"}));
    EXPECT_EQ(test.segregating.label, (std::vector<std::string>(4, "")));
    EXPECT_EQ(test.frequency(0), 0.5);
    EXPECT_EQ(test.frequency(1), 0.5);
}

// Every character other than a base leaves its column out, whatever the rest of the column holds.
TEST(PermutationTest, ColumnsWithOtherCharactersAreLeftOut) {
    for (const char* other : {"N", "n", "-", "?", "R", "Y", " ", ">", "X"}) {
        SCOPED_TRACE(other);
        DNA dna;
        fill(dna, {std::string("AC") + other, "AGA", "TCG", "TGA"});
        PermutationTest test;
        myutils::Random ran(-1);
        ASSERT_FALSE(runTest(test, dna, 0, ran).fatal);
        EXPECT_EQ(test.segregatingSites(), 2);
        EXPECT_EQ(test.leftOutSites(), 1);
    }
}

TEST(PermutationTest, StatisticsOfOnePair) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;  // two columns: site 0, site 1
        double r2, dprime, g4;
    };
    const std::vector<Case> cases = {
        {"two haplotypes only: perfect linkage", {"AC", "AC", "GT", "GT"}, 1.0, 1.0, 0.0},
        {"all four haplotypes, no disequilibrium", {"AC", "AT", "GC", "GT"}, 0.0, 0.0, 1.0},
        // pA = 4/6 (site 1, C), pB = 4/6 (site 0, A), pAB = 1/2: D = 1/18 and
        // D' = D / min(pA(1-pB), (1-pA)pB) = 1/4, r2 = D^2 / (2/9)^2 = 1/16.
        {"positive D, four gametes", {"AC", "AC", "AC", "AT", "GC", "GT"}, 0.0625, 0.25, 1.0},
        // pA = 2/6, pB = 4/6, pAB = 1/6: D = -1/18 and D' = -D / min(pA pB, (1-pA)(1-pB)) = 1/4.
        {"negative D, four gametes", {"AC", "AT", "AT", "AT", "GC", "GT"}, 0.0625, 0.25, 1.0},
        // Three haplotypes: pA = 2/5, pB = 3/5, pAB = 2/5, D = 0.16, r2 = 0.0256 / 0.0576 = 4/9, D' = 1.
        {"three haplotypes", {"AC", "AC", "AT", "GT", "GT"}, 4.0 / 9.0, 1.0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DNA dna;
        fill(dna, c.rows);
        PermutationTest test;
        myutils::Random ran(-1);
        ASSERT_FALSE(runTest(test, dna, 0, ran).fatal);
        ASSERT_EQ(test.segregatingSites(), 2);
        EXPECT_NEAR(test.pair(1, 0).r2, c.r2, 1e-12);
        EXPECT_NEAR(test.pair(1, 0).dprime, c.dprime, 1e-12);
        EXPECT_EQ(test.pair(1, 0).g4, c.g4);
    }
}

// Seven sequences, eight columns, seven of them segregating with different patterns, so that every
// statistic varies over the 21 pairs.
const std::vector<std::string> kAlignment = {"ACGTTACA", "ACGATGCA", "TCCATGCT", "TCCTAGCA",
                                             "AGCTAACT", "AGGTAGCT", "TCGAAACA"};

// Pearson's correlation of x with d, the plain two-pass way.
double pearson(const std::vector<double>& x, const std::vector<double>& d) {
    double mx = 0, md = 0;
    for (std::size_t k = 0; k < x.size(); ++k) mx += x[k], md += d[k];
    mx /= x.size();
    md /= d.size();
    double sxd = 0, sxx = 0, sdd = 0;
    for (std::size_t k = 0; k < x.size(); ++k) {
        sxd += (x[k] - mx) * (d[k] - md);
        sxx += (x[k] - mx) * (x[k] - mx);
        sdd += (d[k] - md) * (d[k] - md);
    }
    return sxd / std::sqrt(sxx * sdd);
}

// The correlation of each statistic with the distances the sites have after moving site i to the
// position of site perm[i].
std::vector<double> correlations(const PermutationTest& t, const std::vector<int>& perm) {
    std::vector<double> stat[3], d;
    int S = t.segregatingSites();
    for (int i = 1; i < S; ++i)
        for (int j = 0; j < i; ++j) {
            stat[0].push_back(t.pair(i, j).r2);
            stat[1].push_back(t.pair(i, j).dprime);
            stat[2].push_back(t.pair(i, j).g4);
            d.push_back(std::fabs(t.position(perm[static_cast<std::size_t>(i)]) -
                                  t.position(perm[static_cast<std::size_t>(j)])));
        }
    return {pearson(stat[0], d), pearson(stat[1], d), pearson(stat[2], d)};
}

TEST(PermutationTest, CorrelationsAndPValuesAgreeWithFullEnumeration) {
    DNA dna;
    fill(dna, kAlignment);
    PermutationTest test;
    myutils::Random ran(-77);
    const int nperm = 20000;
    ASSERT_FALSE(runTest(test, dna, nperm, ran).fatal);
    const int S = test.segregatingSites();
    ASSERT_EQ(S, 7);
    EXPECT_EQ(ran.drawCount(), static_cast<long long>(S) * nperm);

    std::vector<int> perm(static_cast<std::size_t>(S));
    for (int i = 0; i < S; ++i) perm[static_cast<std::size_t>(i)] = i;
    std::vector<double> observed = correlations(test, perm);
    EXPECT_NEAR_REL(test.corrR2, observed[0], 1e-12);
    EXPECT_NEAR_REL(test.corrDprime, observed[1], 1e-12);
    EXPECT_NEAR_REL(test.corrG4, observed[2], 1e-12);

    // The exact permutation p-values over all 5040 arrangements; the sampled ones estimate them with
    // a standard error below 0.0036.
    double exact[3] = {0, 0, 0};
    int total = 0;
    do {
        std::vector<double> c = correlations(test, perm);
        exact[0] += c[0] <= observed[0] + 1e-12;
        exact[1] += c[1] <= observed[1] + 1e-12;
        exact[2] += c[2] >= observed[2] - 1e-12;
        ++total;
    } while (std::next_permutation(perm.begin(), perm.end()));
    EXPECT_NEAR(test.pR2, exact[0] / total, 0.015);
    EXPECT_NEAR(test.pDprime, exact[1] / total, 0.015);
    EXPECT_NEAR(test.pG4, exact[2] / total, 0.015);
    // Sanity of the fixture: the p-values are not all at an end of the range.
    EXPECT_GT(exact[0] / total, 0.02);
    EXPECT_LT(exact[0] / total, 0.98);
}

TEST(PermutationTest, SameSeedReproducesThePValues) {
    DNA dna;
    fill(dna, kAlignment);
    PermutationTest first, second;
    myutils::Random a(-31), b(-31);
    runTest(first, dna, 99, a);
    runTest(second, dna, 99, b);
    EXPECT_EQ(first.pR2, second.pR2);
    EXPECT_EQ(first.pDprime, second.pDprime);
    EXPECT_EQ(first.pG4, second.pG4);
    // Every p-value is a count out of nperm + 1.
    for (double p : {first.pR2, first.pDprime, first.pG4}) {
        EXPECT_NEAR(p * 100, std::round(p * 100), 1e-9);
        EXPECT_GE(p, 0.01);
    }
}

TEST(PermutationTest, NoPermutationsGivePOne) {
    DNA dna;
    fill(dna, kAlignment);
    PermutationTest test;
    myutils::Random ran(-3);
    runTest(test, dna, 0, ran);
    EXPECT_EQ(ran.drawCount(), 0);
    EXPECT_EQ(test.pR2, 1.0);
    EXPECT_EQ(test.pDprime, 1.0);
    EXPECT_EQ(test.pG4, 1.0);
    EXPECT_FALSE(std::isnan(test.corrR2));
}

TEST(PermutationTest, UndefinedCorrelationsAreNaNWithPOne) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        bool r2, dprime, g4;  // which correlations are defined
    };
    const std::vector<Case> cases = {
        {"one segregating site: no pairs", {"AC", "AC", "AG"}, false, false, false},
        {"two sites: one pair, one distance", {"AC", "AG", "TG"}, false, false, false},
        // Nested patterns: never four gametes and |D'| = 1 for every pair, but r2 varies.
        {"constant |D'| and G4", {"AAA", "AAC", "ACC", "CCC"}, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DNA dna;
        fill(dna, c.rows);
        PermutationTest test;
        myutils::Random ran(-9);
        ASSERT_FALSE(runTest(test, dna, 50, ran).fatal);
        EXPECT_EQ(std::isnan(test.corrR2), !c.r2);
        EXPECT_EQ(std::isnan(test.corrDprime), !c.dprime);
        EXPECT_EQ(std::isnan(test.corrG4), !c.g4);
        if (!c.r2) {
            EXPECT_EQ(test.pR2, 1.0);
        }
        if (!c.dprime) {
            EXPECT_EQ(test.pDprime, 1.0);
        }
        if (!c.g4) {
            EXPECT_EQ(test.pG4, 1.0);
        }
    }
}

TEST(PermutationTest, ReportFormat) {
    DNA dna;
    fill(dna, {"AC", "AC", "AG"});  // one segregating site
    PermutationTest test;
    myutils::Random ran(-9);
    runTest(test, dna, 10, ran);
    EXPECT_EQ(report(test),
              "Read 3 seqs 2 bp long with 1 segregating sites\n"
              "\n"
              "Tests for recombination. H0 is no/free recombination.\n"
              "Correlation between distance and r-squared p = 1 (nan)\n"
              "Correlation between distance and |D'|      p = 1 (nan)\n"
              "Meunier and Eyre-Walker's (2001) G4        p = 1 (nan)\n"
              "\n"
              "   When the correlation (indicated in brakets) is negative, linkage\n"
              "   disequilibrium decreases with physical distance, a pattern consistent\n"
              "   with intragenic recombination.\n"
              "\n");
    // Numbers in six significant digits; the G4 correlation is shown with its sign reversed.
    test.pR2 = 0.123456789;
    test.corrR2 = -0.5;
    test.pDprime = 0.25;
    test.corrDprime = 1.0 / 3.0;
    test.pG4 = 0.5;
    test.corrG4 = 0.25;
    std::string out = report(test);
    EXPECT_NE(out.find("r-squared p = 0.123457 (-0.5)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("|D'|      p = 0.25 (0.333333)\n"), std::string::npos) << out;
    EXPECT_NE(out.find("G4        p = 0.5 (-0.25)\n"), std::string::npos) << out;
}

TEST(PermutationTest, Verdict) {
    const std::string none = "";
    const std::string recombination =
        "** Detectable levels of recombination were found in your sequences,\n"
        "** indicated by a significant negative correlation between one or more\n"
        "** LD statistics and physical distance.\n";
    const std::string problem =
        "!! A significant positive correlation was detected between LD and distance.\n"
        "!! Such a pattern cannot be explained by recombination, and is biologically\n"
        "!! unlikely. This may indicate a problem in the permutation test.\n";
    const double nan = std::nan("");
    struct Case {
        const char* what;
        double pR2, corrR2, pDprime, corrDprime, pG4, corrG4;
        std::string verdict;
    };
    const std::vector<Case> cases = {
        {"nothing significant", 0.06, -0.3, 0.5, -0.1, 0.9, 0.2, none},
        {"r2 decays with distance", 0.01, -0.3, 0.5, -0.1, 0.9, 0.2, recombination},
        {"exactly 0.05 is significant", 0.5, -0.3, 0.05, -0.1, 0.9, 0.2, recombination},
        {"G4 rises with distance", 0.5, -0.3, 0.5, -0.1, 0.001, 0.2, recombination},
        {"r2 rising wins over a decaying |D'|", 0.01, 0.3, 0.001, -0.4, 0.9, 0.2, problem},
        {"G4 falling with distance", 0.5, -0.3, 0.5, -0.1, 0.02, -0.2, problem},
        {"undefined correlations are left out", 1.0, nan, 0.01, -0.2, 1.0, nan, recombination},
    };
    DNA dna;
    fill(dna, kAlignment);
    PermutationTest test;
    myutils::Random ran(-1);
    runTest(test, dna, 0, ran);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test.pR2 = c.pR2, test.corrR2 = c.corrR2;
        test.pDprime = c.pDprime, test.corrDprime = c.corrDprime;
        test.pG4 = c.pG4, test.corrG4 = c.corrG4;
        std::string out = report(test);
        const std::string tail = "   with intragenic recombination.\n\n";
        std::size_t at = out.find(tail);
        ASSERT_NE(at, std::string::npos);
        EXPECT_EQ(out.substr(at + tail.size()), c.verdict);
    }
}

TEST(PermutationTest, Failures) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;
        int nperm;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"identical sequences", {"ACGT", "ACGT", "ACGT"}, 10, "ERROR: No segregating sites found\n"},
        {"empty alignment", {}, 10, "ERROR: No segregating sites found\n"},
        {"negative count", kAlignment, -1,
         "ERROR: PermutationTest::permute(): no.permutations must be 0 or more, not -1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DNA dna;
        fill(dna, c.rows);
        PermutationTest test;
        myutils::Random ran(-1);
        Outcome r = runTest(test, dna, c.nperm, ran);
        EXPECT_TRUE(r.fatal);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(PermutationTest, TooManySitesForThePairTableFailCleanly) {
    // 70000 segregating sites need 2.45e9 pair entries, more than a table can index.
    DNA dna;
    fill(dna, {std::string(70000, 'A'), std::string(70000, 'C')});
    PermutationTest test;
    myutils::Random ran(-1);
    Outcome r = runTest(test, dna, 10, ran);
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.out,
              "Run-time error in LowerTriangularMatrix::array allocation failure in "
              "LowerTriangularMatrix::initialize()\nExiting to system...\n");
}

}  // namespace
