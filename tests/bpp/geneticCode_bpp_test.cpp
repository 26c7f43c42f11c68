// The genetic codes the suite carries, letter for letter against those of the Bio++ sequence library:
// the stop codons and the amino acid of every sense codon of each table, and the count of sense
// codons that sizes the sampler's codon model. Where Debian's ncbi-data is installed, also against
// NCBI's own file of the tables, which settles the one place where Bio++ 2.4 departs from NCBI.

#include <Bpp/Seq/Alphabet/AlphabetTools.h>
#include <Bpp/Seq/GeneticCode/AscidianMitochondrialGeneticCode.h>
#include <Bpp/Seq/GeneticCode/EchinodermMitochondrialGeneticCode.h>
#include <Bpp/Seq/GeneticCode/InvertebrateMitochondrialGeneticCode.h>
#include <Bpp/Seq/GeneticCode/MoldMitochondrialGeneticCode.h>
#include <Bpp/Seq/GeneticCode/StandardGeneticCode.h>
#include <Bpp/Seq/GeneticCode/VertebrateMitochondrialGeneticCode.h>
#include <Bpp/Seq/GeneticCode/YeastMitochondrialGeneticCode.h>
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>

#include "sequence/codons.h"
#include "sequence/geneticCode.h"

namespace {

// The code of Bio++ for an NCBI table, or null. Table 11 has no class of its own: it reads every codon
// as the standard code does (the two differ in their start codons only).
std::unique_ptr<bpp::GeneticCode> bppCode(int table) {
    const bpp::NucleicAlphabet* dna = &bpp::AlphabetTools::DNA_ALPHABET;
    switch (table) {
        case 1:
        case 11:
            return std::make_unique<bpp::StandardGeneticCode>(dna);
        case 2:
            return std::make_unique<bpp::VertebrateMitochondrialGeneticCode>(dna);
        case 3:
            return std::make_unique<bpp::YeastMitochondrialGeneticCode>(dna);
        case 4:
            return std::make_unique<bpp::MoldMitochondrialGeneticCode>(dna);
        case 5:
            return std::make_unique<bpp::InvertebrateMitochondrialGeneticCode>(dna);
        case 9:
            return std::make_unique<bpp::EchinodermMitochondrialGeneticCode>(dna);
        case 13:
            return std::make_unique<bpp::AscidianMitochondrialGeneticCode>(dna);
        default:
            return nullptr;
    }
}

// Bio++ 2.4 reads AGA and AGG as serine under table 3 (yeast mitochondrial); NCBI's table has
// arginine, as the suite does. A later Bio++ that agrees with NCBI passes as well.
bool knownBppDeparture(int table, const std::string& triplet, const std::string& bppAminoAcid) {
    return table == 3 && (triplet == "AGA" || triplet == "AGG") && bppAminoAcid == "S";
}

TEST(GeneticCodesAgainstBpp, EveryTableReadsEveryCodonAsBppDoes) {
    for (const codons::GeneticCode& code : codons::geneticCodes()) {
        SCOPED_TRACE(code.label());
        std::unique_ptr<bpp::GeneticCode> reference = bppCode(code.table());
        ASSERT_NE(reference, nullptr) << "no Bio++ code to compare with";
        int sense = 0;
        for (int c = 0; c < 64; c++) {
            const std::string triplet = codons::codonToTriplet(c);
            SCOPED_TRACE(triplet);
            ASSERT_EQ(code.isStop(c), reference->isStop(triplet));
            if (code.isStop(c)) {
                EXPECT_EQ(code.state(c), -1);
                continue;
            }
            const std::string bpp = reference->translate(triplet);
            if (!knownBppDeparture(code.table(), triplet, bpp)) {
                EXPECT_EQ(std::string(1, code.aminoAcids()[c]), bpp);
            }
            // States number the sense codons in order, and spell them back.
            EXPECT_EQ(code.state(c), sense);
            EXPECT_EQ(code.triplet(sense), triplet);
            sense++;
        }
        EXPECT_EQ(code.senseCodons(), sense);
        EXPECT_EQ(code.senseCodons(), 64 - static_cast<int>(reference->getNumberOfStopCodons()));
        EXPECT_EQ(code.state(codons::kGap64), code.senseCodons());
    }
}

TEST(GeneticCodesAgainstBpp, EveryCodeOfBppIsOffered) {
    // The codes Bio++ ships, by their NCBI numbers; each must be one the sampler accepts.
    std::set<int> offered;
    for (const codons::GeneticCode& code : codons::geneticCodes()) offered.insert(code.table());
    for (int table : {1, 2, 3, 4, 5, 9, 13}) {
        ASSERT_NE(bppCode(table), nullptr);
        EXPECT_EQ(offered.count(table), 1u) << "table " << table;
    }
}

// The 64-letter strings of NCBI's file gc.prt by table number (empty when it is not installed).
std::map<int, std::string> ncbiTables() {
    std::map<int, std::string> tables;
    std::ifstream in("/usr/share/ncbi/data/gc.prt");
    std::string line;
    int id = -1;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "id") {
            words >> id;
        } else if (word == "ncbieaa" && id > 0) {
            const std::size_t open = line.find('"'), close = line.rfind('"');
            if (open != std::string::npos && close > open)
                tables[id] = line.substr(open + 1, close - open - 1);
            id = -1;
        }
    }
    return tables;
}

TEST(GeneticCodesAgainstNcbi, EveryTableIsNcbisString) {
    const std::map<int, std::string> ncbi = ncbiTables();
    if (ncbi.empty()) GTEST_SKIP() << "NCBI's gc.prt (Debian: ncbi-data) is not installed";
    for (const codons::GeneticCode& code : codons::geneticCodes()) {
        ASSERT_EQ(ncbi.count(code.table()), 1u) << code.label();
        EXPECT_EQ(code.aminoAcids(), ncbi.at(code.table())) << code.label();
    }
}

}  // namespace
