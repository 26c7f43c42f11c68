// The simulator's inputs: the maps of omega and rho (numbers, ranges, files) and F3x4 frequencies.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "support/temp_dir.h"
#include "tools/simgene/codonRates.h"
#include "tools/simgene/maps.h"

namespace {

// Checks simgene::readMap and simgene::f3x4 by their values and by the exact wording of most
// refusals. The map tests run tables of map texts; files are written to a temporary directory
// first, so that their paths can stand in as map texts. The frequency test reuses one pi and one
// why for all its calls, so each check has to follow the call it belongs to.
TEST(SimgeneMaps, ReadsNumbersRangesAndFiles) {
    testsupport::TempDir dir;
    std::string list = dir.write("list.txt", "# omega per site\n0.5 0.5\n2\n0.5\n");
    // The omega and rho columns differ, so reading the wrong one fails. The NA sits in row 3,
    // beyond the three values asked of rho.
    std::string table =
        dir.write("truth.tsv", "site\tomega\trho\n0\t0.2\t0.1\n1\t0.2\t0.3\n2\t5\t0.1\n3\t5\tNA\n");
    struct Case {
        std::string text;
        int count;
        std::string column;
        std::vector<double> values;
    };
    // A bare value fills whatever no range covers, wherever it stands: "1-2:3,0.1" over 4 sites
    // gives 0.1, 3, 3, 0.1.
    const std::vector<Case> cases = {
        {"0.25", 3, "omega", {0.25, 0.25, 0.25}},     {"0-1:0.2,2-3:5", 4, "omega", {0.2, 0.2, 5, 5}},
        {"0.2, 2:5", 4, "omega", {0.2, 0.2, 5, 0.2}}, {"1-2:3,0.1", 4, "omega", {0.1, 3, 3, 0.1}},
        {list, 4, "omega", {0.5, 0.5, 2, 0.5}},       {table, 4, "omega", {0.2, 0.2, 5, 5}},
        {table, 3, "rho", {0.1, 0.3, 0.1}},           {"0", 0, "rho", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<double> values;
        std::string why;
        ASSERT_TRUE(simgene::readMap(c.text, c.count, c.column, values, why)) << why;
        EXPECT_EQ(values, c.values);
    }
}

TEST(SimgeneMaps, RefusesWhatItCannotReadWhole) {
    testsupport::TempDir dir;
    std::string shortList = dir.write("short.txt", "1 2\n");
    std::string bad = dir.write("bad.txt", "1\nx\n");
    struct Case {
        std::string text;
        std::string why;
    };
    // Every row is read for 3 sites, so valid positions are 0 to 2: "0-1:1" leaves 2 uncovered,
    // and "0-2:1,2:3" covers it twice.
    const std::vector<Case> cases = {
        {"", "empty map"},
        {"abc", "\"abc\" is neither a number, a range with a value (first-last:value) nor a file"},
        {"0-1:1", "position 2 is in no range (give a bare value for the rest)"},
        {"0-2:1,2:3", "position 2 is in two ranges"},
        {"0-5:1", "range 0-5 goes past the last position, 2"},
        {"2-1:1", "\"2-1\" is no range of positions first-last (0-based, first <= last)"},
        {"0-2:x", "range 0-2: \"x\" is not a number"},
        {"1,2", "two values for the sites no range covers (2)"},
        {"-1", "the map: value 0 is negative"},
        {"inf", "\"inf\" is neither a number, a range with a value (first-last:value) nor a file"},
        {shortList, shortList + " has 2 values, 3 needed"},
        {bad, bad + " line 2: \"x\" is not a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        std::vector<double> values;
        std::string why;
        EXPECT_FALSE(simgene::readMap(c.text, 3, "omega", values, why));
        EXPECT_EQ(why, c.why);
    }
}

TEST(SimgeneCodonFrequencies, F3x4IsTheProductOfPositionFrequencies) {
    const codons::GeneticCode& standard = codons::standardGeneticCode();
    simgene::Frequencies pi;
    std::string why;
    // Equal nucleotide frequencies give uniform codons; TTT (0) against GGG (60) follows the product.
    ASSERT_TRUE(simgene::f3x4(standard, {1, 1, 1, 1}, pi, why));
    // The inputs sum to 4, not 1, so this also needs the result to be normalised over the 61 sense
    // codons.
    for (double p : pi) EXPECT_DOUBLE_EQ(p, 1.0 / 61);
    ASSERT_TRUE(
        simgene::f3x4(standard, {0.4, 0.2, 0.2, 0.2, 0.1, 0.3, 0.3, 0.3, 0.25, 0.25, 0.25, 0.25}, pi, why));
    // The third-position factor, 0.25 for both codons, and the normalising constant cancel,
    // leaving 0.04 / 0.06 = 2/3.
    EXPECT_NEAR(pi[0] / pi[60], (0.4 * 0.1) / (0.2 * 0.3), 1e-12);
    double sum = 0.0;
    for (double p : pi) sum += p;
    EXPECT_NEAR(sum, 1.0, 1e-12);
    EXPECT_FALSE(simgene::f3x4(standard, {1, 1, 1}, pi, why));
    EXPECT_EQ(why, "F3x4 takes 4 or 12 nucleotide frequencies (T, C, A, G per codon position), not 3");
    EXPECT_FALSE(simgene::f3x4(standard, {1, -1, 1, 1}, pi, why));
    // The groups of four allow T, then A, then A or G.
    EXPECT_FALSE(
        simgene::f3x4(standard, {1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1, 1}, pi, why));  // only TAA and TAG left
    EXPECT_EQ(why, "the nucleotide frequencies leave every sense codon at frequency 0");
    // Under the vertebrate mitochondrial code TGA is a sense codon (state 12 of 60) and AGA a stop.
    const codons::GeneticCode& mito = *codons::findGeneticCode(2);
    ASSERT_TRUE(
        simgene::f3x4(mito, {0.4, 0.2, 0.2, 0.2, 0.1, 0.3, 0.3, 0.3, 0.25, 0.25, 0.25, 0.25}, pi, why));
    // Stops the test before pi[12] is read from a vector of the wrong size.
    ASSERT_EQ(pi.size(), 60u);
    // TGA against TTT differs only in the second position, G against T, so the ratio is 0.3 / 0.1
    // = 3.
    EXPECT_NEAR(pi[12] / pi[0], (0.4 * 0.3 * 0.25) / (0.4 * 0.1 * 0.25), 1e-12);
}

}  // namespace
