// The genetic codes: their numbering of the codon states, the refusal of an unknown table, and the
// encoding of an alignment under a code other than the standard one (TGA a sense codon, AGA a stop
// under the vertebrate mitochondrial code).

#include "sequence/geneticCode.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sequence/DNA.h"
#include "support/capture.h"

namespace {

TEST(GeneticCodes, SenseCodonsAndStopsOfEachTable) {
    struct Case {
        int table;
        int sense;
        std::vector<std::string> stops;
    };
    const Case cases[] = {
        {1, 61, {"TAA", "TAG", "TGA"}},  {2, 60, {"TAA", "TAG", "AGA", "AGG"}},
        {3, 62, {"TAA", "TAG"}},         {4, 62, {"TAA", "TAG"}},
        {5, 62, {"TAA", "TAG"}},         {9, 62, {"TAA", "TAG"}},
        {11, 61, {"TAA", "TAG", "TGA"}}, {13, 62, {"TAA", "TAG"}},
    };
    ASSERT_EQ(codons::geneticCodes().size(), std::size(cases));
    for (const Case& c : cases) {
        const codons::GeneticCode* code = codons::findGeneticCode(c.table);
        ASSERT_NE(code, nullptr) << c.table;
        SCOPED_TRACE(code->label());
        EXPECT_EQ(code->senseCodons(), c.sense);
        std::vector<std::string> stops;
        for (int c64 = 0; c64 < 64; c64++)
            if (code->isStop(c64)) stops.push_back(codons::codonToTriplet(c64));
        EXPECT_EQ(stops, c.stops);
        // States run over the sense codons in 64-order, the indel state after them.
        int previous = -1;
        for (int s = 0; s < code->senseCodons(); s++) {
            EXPECT_GT(code->codon(s), previous);
            EXPECT_EQ(code->state(code->codon(s)), s);
            previous = code->codon(s);
        }
        EXPECT_EQ(code->codon(code->indelState()), codons::kGap64);
        EXPECT_EQ(code->triplet(code->indelState()), "---");
        EXPECT_EQ(code->codon(code->senseCodons() + 1), -1);
    }
    // Synonymous one-step pairs: 31 transitions and 36 transversions under the standard code, 32 and 32
    // under the vertebrate mitochondrial code (TGA-TGG joins, AGA-AGG leaves).
    EXPECT_EQ(codons::synonymousSteps(codons::standardGeneticCode()).transitions, 31);
    EXPECT_EQ(codons::synonymousSteps(codons::standardGeneticCode()).transversions, 36);
    EXPECT_EQ(codons::synonymousSteps(*codons::findGeneticCode(2)).transitions, 32);
    EXPECT_EQ(codons::synonymousSteps(*codons::findGeneticCode(2)).transversions, 32);
    // The standard code's states are the 61-numbering.
    const codons::GeneticCode& standard = codons::standardGeneticCode();
    for (int c64 = 0; c64 <= 64; c64++) EXPECT_EQ(standard.state(c64), codons::codon64To61(c64)) << c64;
    // Under the vertebrate mitochondrial code TGA is tryptophan, next to TGG.
    const codons::GeneticCode& mito = *codons::findGeneticCode(2);
    EXPECT_EQ(mito.aminoAcid(mito.state(codons::tripletToCodon("TGA"))), 'W');
    EXPECT_EQ(mito.state(codons::tripletToCodon("TGG")), mito.state(codons::tripletToCodon("TGA")) + 1);
}

TEST(GeneticCodes, AnUnknownTableIsRefusedWithTheListOfTables) {
    for (int table : {0, 6, 7, 8, 12, 33, -1}) {
        EXPECT_EQ(codons::findGeneticCode(table), nullptr) << table;
        const testsupport::Outcome o =
            testsupport::captureRun([&] { codons::geneticCodeOrError(table, "where: ", "geneticCode"); });
        EXPECT_TRUE(o.fatal);
        EXPECT_EQ(o.out,
                  "ERROR: where: geneticCode " + std::to_string(table) +
                      " is not a genetic code of this suite; the NCBI tables it knows are 1 (standard), "
                      "2 (vertebrate mitochondrial), 3 (yeast mitochondrial), 4 (mold, protozoan and "
                      "coelenterate mitochondrial; mycoplasma), 5 (invertebrate mitochondrial), 9 "
                      "(echinoderm and flatworm mitochondrial), 11 (bacterial, archaeal and plant "
                      "plastid), 13 (ascidian mitochondrial)\n");
    }
}

testsupport::Outcome encodeUnder(int table, const std::vector<std::string>& rows,
                                 myutils::Vector<myutils::Vector<int>>& codon) {
    DNA dna;
    dna.nseq = static_cast<int>(rows.size());
    dna.lseq = static_cast<int>(rows[0].size());
    dna.sequence = rows;
    dna.label.assign(rows.size(), "");
    int n = 0, L = 0;
    return testsupport::captureRun([&] {
        codons::encodeCodons(dna, n, L, codon, codons::standardBaseToCode(), codons::findGeneticCode(table));
    });
}

TEST(GeneticCodes, TheEncoderReadsTheCodesOwnSenseCodonsAndStops) {
    myutils::Vector<myutils::Vector<int>> codon;
    // Code 2: TGA is a sense codon (state 12 of 60, between TGC and TGG), the indel state is 60.
    testsupport::Outcome o = encodeUnder(2, {"TGATGG---", "tgaTTT---"}, codon);
    ASSERT_FALSE(o.fatal) << o.out;
    EXPECT_EQ(codon[0][0], 12);
    EXPECT_EQ(codon[0][1], 13);
    EXPECT_EQ(codon[0][2], 60);
    EXPECT_EQ(codon[1][0], 12);
    // AGA and AGG are stops of code 2, named with the code and the place.
    const struct {
        const char* second;
        const char* out;
    } refused[] = {
        {"AAAAGA",
         "ERROR: vellaKor::removeStopCodons(): found stop codon AGA of genetic code 2 (vertebrate "
         "mitochondrial) in sequence 2 position 2\n"},
        {"aggAAA",
         "ERROR: vellaKor::removeStopCodons(): found stop codon AGG of genetic code 2 (vertebrate "
         "mitochondrial) in sequence 2 position 1\n"},
        {"AAATAA",
         "ERROR: vellaKor::removeStopCodons(): found stop codon TAA of genetic code 2 (vertebrate "
         "mitochondrial) in sequence 2 position 2\n"},
    };
    for (const auto& c : refused) {
        o = encodeUnder(2, {"AAAAAA", c.second}, codon);
        EXPECT_TRUE(o.fatal) << c.second;
        EXPECT_EQ(o.out, c.out);
    }
    // Code 5 reads AGA as serine and has 62 sense codons; its indel state is 62.
    o = encodeUnder(5, {"AGATGA---"}, codon);
    ASSERT_FALSE(o.fatal) << o.out;
    EXPECT_EQ(codon[0][2], 62);
}

}  // namespace
