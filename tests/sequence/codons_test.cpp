// Codon numberings and the encoding of an alignment into the sampler's codon states, with every
// warning and fatal message of the encoder.

#include "sequence/codons.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "myutils/error.h"
#include "sequence/DNA.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

// Pins down the 64- and 61-state codon numberings, then the encoder that turns aligned rows into
// 61-state codes. The encoder tests go through encode(), which builds a DNA from row strings where
// needed, runs codons::encodeCodons under captureRun and returns sizes, states, printed text and
// the fatal flag in one Encoded. Messages are compared as exact text, line breaks included. States
// are read through row() only once the run is known not to have been fatal.
TEST(CodonNumbering, SixtyFourNumbering) {
    // Bases count T, C, A, G as 0 to 3, weighted 16, 4 and 1 by position: TGA is 0 * 16 + 3 * 4 +
    // 2 = 14.
    EXPECT_EQ(codons::tripletToCodon("TTT"), 0);
    EXPECT_EQ(codons::tripletToCodon("TTC"), 1);
    EXPECT_EQ(codons::tripletToCodon("TTA"), 2);
    EXPECT_EQ(codons::tripletToCodon("TCT"), 4);
    EXPECT_EQ(codons::tripletToCodon("TAA"), 10);
    EXPECT_EQ(codons::tripletToCodon("TAG"), 11);
    EXPECT_EQ(codons::tripletToCodon("TGA"), 14);
    EXPECT_EQ(codons::tripletToCodon("GGG"), 63);
    EXPECT_EQ(codons::tripletToCodon("UUU"), 0);
    EXPECT_EQ(codons::tripletToCodon("---"), 64);
    // The numbering itself refuses lower case and partial gaps; accepting them is the encoder's
    // part, as its tests below show.
    for (const char* bad : {"A-G", "--T", "-CC", "NNN", "ANT", "A?G", "A G", "acg", "AC", "ACGT"})
        EXPECT_EQ(codons::tripletToCodon(bad), -1) << bad;
    // Spelling and reading are inverse over the whole numbering.
    for (int c = 0; c <= 64; ++c) EXPECT_EQ(codons::tripletToCodon(codons::codonToTriplet(c)), c) << c;
    EXPECT_EQ(codons::codonToTriplet(64), "---");
    EXPECT_EQ(codons::codonToTriplet(35), "ATG");
}

TEST(CodonNumbering, SixtyOneNumberingSkipsTheStopCodons) {
    // Each stop codon lying before a codon lowers its number by one: TGT is 12 - 2 = 10, TGG 15 -
    // 3 = 12, and the gap 64 - 3 = 61.
    const std::vector<std::pair<const char*, int>> fixed = {
        {"TTT", 0}, {"TAT", 8}, {"TAC", 9}, {"TGT", 10}, {"TGC", 11}, {"TGG", 12}, {"GGG", 60}, {"---", 61}};
    for (const auto& [triplet, state] : fixed) {
        EXPECT_EQ(codons::codon64To61(codons::tripletToCodon(triplet)), state) << triplet;
        EXPECT_EQ(codons::codonToTriplet61(state), triplet);
    }
    for (int stop : {10, 11, 14}) EXPECT_EQ(codons::codon64To61(stop), -1);
    // The 61 states are the 61 sense codons in 64-order, and the conversions are inverse.
    int previous = -1;
    // Rising values that avoid the three stops leave just one mapping of 0..61 into 0..64, as 65 -
    // 3 = 62.
    for (int s = 0; s <= 61; ++s) {
        int c = codons::codon61To64(s);
        EXPECT_GT(c, previous);
        EXPECT_NE(c, 10);
        EXPECT_NE(c, 11);
        EXPECT_NE(c, 14);
        EXPECT_EQ(codons::codon64To61(c), s);
        previous = c;
    }
    EXPECT_EQ(codons::codon61To64(62), -1);
    EXPECT_EQ(codons::codon61To64(-1), -1);
}

// Fills `dna` with the given rows, as the reader would leave them.
void fill(DNA& dna, const std::vector<std::string>& rows) {
    dna.nseq = static_cast<int>(rows.size());
    // The first row alone sets the length, so callers pass rows of equal length.
    dna.lseq = rows.empty() ? 0 : static_cast<int>(rows[0].size());
    dna.sequence = rows;
    dna.label.assign(rows.size(), "");
}

struct Encoded {
    // -1 is no possible size, so a size the encoder left unset fails the checks on n and L.
    int n = -1, L = -1;
    myutils::Vector<myutils::Vector<int>> codon;
    std::string out;  // what was printed
    bool fatal = false;
};

Encoded encode(const DNA& dna) {
    Encoded e;
    const testsupport::Outcome o =
        testsupport::captureRun([&] { codons::encodeCodons(dna, e.n, e.L, e.codon); });
    e.out = o.out;
    e.fatal = o.fatal;
    return e;
}

Encoded encode(const std::vector<std::string>& rows) {
    DNA dna;
    fill(dna, rows);
    return encode(dna);
}

std::vector<int> row(const Encoded& e, int i) {
    std::vector<int> r;
    for (int j = 0; j < e.L; ++j) r.push_back(e.codon[i][j]);
    return r;
}

TEST(CodonEncoder, LowerCaseAndUracilEncodeLikeUpperCaseDna) {
    Encoded e = encode({"ATGTTT---TGG", "augUUU---tgg", "AtGuuT---TgG"});
    ASSERT_FALSE(e.fatal);
    // A whole gap is ordinary data, so '---' draws no warning.
    EXPECT_EQ(e.out, "");
    EXPECT_EQ(e.n, 3);
    EXPECT_EQ(e.L, 4);
    const std::vector<int> expected = {32, 0, 61, 12};  // ATG is 35 among 64, 32 among the sense codons
    for (int i = 0; i < 3; ++i) EXPECT_EQ(row(e, i), expected) << i;
}

TEST(CodonEncoder, PartialGapsBecomeIndelsWithAWarningEach) {
    Encoded e = encode({"A-G--T-CC---", "AAAAAAAAAa-a"});
    ASSERT_FALSE(e.fatal);
    EXPECT_EQ(row(e, 0), (std::vector<int>{61, 61, 61, 61}));
    // AAA is 2 * 16 + 2 * 4 + 2 = 42 among 64, and 42 - 3 = 39 among the sense codons.
    EXPECT_EQ(row(e, 1), (std::vector<int>{39, 39, 39, 61}));
    // Sequences and codon positions count from 1, and triplets are shown in upper case: 'a-a' is
    // reported as 'A-A'.
    const std::string w = "WARNING: vellaKor::dnaToCodons(): '";
    EXPECT_EQ(e.out, w + "A-G' found in sequence 1 position 1\nwill be interpreted as an indel '---'\n" + w +
                         "--T' found in sequence 1 position 2\nwill be interpreted as an indel '---'\n" + w +
                         "-CC' found in sequence 1 position 3\nwill be interpreted as an indel '---'\n" + w +
                         "A-A' found in sequence 2 position 4\nwill be interpreted as an indel '---'\n");
}

TEST(CodonEncoder, EachFatalMessage) {
    const std::string where = "ERROR: vellaKor::dnaToCodons(): ";
    struct Case {
        std::string second;  // the second sequence; the first is always "AAAAAA"
        std::string out;
    };
    // The last case fixes the order of the checks: TAA in codon 2 ends the run before NNN in codon
    // 3 is reached, so a separate stop-codon pass after the decoding would report the wrong
    // problem.
    const std::vector<Case> cases = {
        {"AAANNN", where + "'NNN' found in sequence 2 position 2\nis not understood.\n"},
        {"AAAANT", where + "'ANT' found in sequence 2 position 2\nis not understood.\n"},
        {"AAAAAN", where + "'AAN' found in sequence 2 position 2\nis not understood.\n"},
        {"AAAa?g", where + "'A?G' found in sequence 2 position 2\nis not understood.\n"},
        {"AAAA G", where + "'A G' found in sequence 2 position 2\nis not understood.\n"},
        {"nnnAAA", where + "'NNN' found in sequence 2 position 1\nis not understood.\n"},
        {"AAATAA", "ERROR: vellaKor::removeStopCodons(): found stop codon TAA/UAA\n"},
        {"AAAuaa", "ERROR: vellaKor::removeStopCodons(): found stop codon TAA/UAA\n"},
        {"AAATAG", "ERROR: vellaKor::removeStopCodons(): found stop codon TAG/UAG\n"},
        {"AAAUAG", "ERROR: vellaKor::removeStopCodons(): found stop codon TAG/UAG\n"},
        {"AAATGA", "ERROR: vellaKor::removeStopCodons(): found stop codon TGA/UGA\n"},
        {"AAAuga", "ERROR: vellaKor::removeStopCodons(): found stop codon TGA/UGA\n"},
        // The first problem ends the run; partial gaps met before it were already reported.
        {"A-ATAANNN",
         "WARNING: vellaKor::dnaToCodons(): 'A-A' found in sequence 2 position 1\n"
         "will be interpreted as an indel '---'\n"
         "ERROR: vellaKor::removeStopCodons(): found stop codon TAA/UAA\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        Encoded e = encode({std::string(c.second.size(), 'A'), c.second});
        EXPECT_TRUE(e.fatal);
        EXPECT_EQ(e.out, c.out);
    }
}

TEST(CodonEncoder, LengthIsWholeCodonsAndEmptyAlignmentsStop) {
    // Characters beyond the last whole codon are never looked at.
    for (const std::string& s : {std::string("AAAAAA?"), std::string("AAAAAA??")}) {
        // 7 / 3 and 8 / 3 both give 2 codons; a '?' inside a codon would have been fatal.
        Encoded e = encode({s});
        EXPECT_FALSE(e.fatal) << s;
        EXPECT_EQ(e.L, 2);
    }
    Encoded shortOne = encode({"AA", "AA"});
    EXPECT_TRUE(shortOne.fatal);
    EXPECT_EQ(shortOne.out, "ERROR: vellaKor::dnaToCodons(): L must be positive\n");
    // The type is spelled out since a bare {} could make a DNA as well as a vector. With both
    // sizes 0, the message shows that n is checked before L.
    Encoded none = encode(std::vector<std::string>{});
    EXPECT_TRUE(none.fatal);
    EXPECT_EQ(none.out, "ERROR: vellaKor::dnaToCodons(): n must be positive\n");
}

TEST(CodonEncoder, LineEndAndBlanksAreNotUnderstood) {
    // What an alignment built by hand (or an older reader's padding of a short sequence) may hold.
    DNA dna;
    dna.nseq = 2;
    dna.lseq = 6;
    dna.label = {"a", "b"};
    // The second codon is a line end and two blanks, and the message quotes it unescaped.
    dna.sequence = {"AAAAAA", "AAA\n  "};
    Encoded e = encode(dna);
    EXPECT_TRUE(e.fatal);
    EXPECT_EQ(e.out,
              "ERROR: vellaKor::dnaToCodons(): '\n  ' found in sequence 2 position 2\nis not understood.\n");
}

}  // namespace
