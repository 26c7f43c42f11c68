/*
 * Turns aligned nucleotide text into the integer codon states of the sampler. A triplet first
 * becomes a base-4 number from 0 to 63 in the order T, C, A, G, with 64 for a whole gap;
 * encodeCodons then passes it through the genetic code's stop check and state mapping. The two
 * 61/64 converters deal with the standard code alone, whose three stops leave 61 sense codons plus
 * the indel state.
 */
#include "sequence/codons.h"

#include <cctype>
#include <string>

#include "myutils/error.h"
#include "sequence/geneticCode.h"

namespace codons {

const std::map<char, int>& standardBaseToCode() {
    // A function-local static is built on the first call, so callers in other static initializers
    // can use it.
    static const std::map<char, int> table = {{'T', 1}, {'U', 1}, {'C', 2}, {'A', 3}, {'G', 4}, {'-', 5}};
    return table;
}

const std::map<int, char>& standardCodeToBase() {
    static const std::map<int, char> table = {{0, 'N'}, {1, 'T'}, {2, 'C'}, {3, 'A'}, {4, 'G'}, {5, '-'}};
    return table;
}

namespace {

// Gives 0 for a character outside the table, which tripletToCodon rejects as below 1.
int codeOf(char base, const std::map<char, int>& baseToCode) {
    auto found = baseToCode.find(base);
    return found == baseToCode.end() ? 0 : found->second;
}

char baseOf(int code, const std::map<int, char>& codeToBase) {
    auto found = codeToBase.find(code);
    return found == codeToBase.end() ? '?' : found->second;
}

}  // namespace

int tripletToCodon(const std::string& triplet, const std::map<char, int>& baseToCode) {
    if (triplet.size() != 3) return -1;
    if (triplet == "---") return kGap64;
    int number = 0;
    for (char base : triplet) {
        int code = codeOf(base, baseToCode);
        if (code < 1 || code > 4) return -1;  // no base, or a gap in a partial-gap triplet
        // Codes 1 to 4 serve as digits 0 to 3: ATG gives 2, 0, 3 and so 2 * 16 + 0 * 4 + 3 = 35.
        number = 4 * number + (code - 1);
    }
    return number;
}

std::string codonToTriplet(int c, const std::map<int, char>& codeToBase) {
    if (c == kGap64) return "---";
    if (c < 0 || c > kGap64) return "???";
    // Undoes the base-4 number: 35 gives codes 3, 1, 4, which is ATG in the standard table.
    return {baseOf(c / 16 + 1, codeToBase), baseOf(c % 16 / 4 + 1, codeToBase),
            baseOf(c % 4 + 1, codeToBase)};
}

std::string codonToTriplet61(int c, const std::map<int, char>& codeToBase) {
    int c64 = codon61To64(c);
    return c64 < 0 ? "???" : codonToTriplet(c64, codeToBase);
}

int codon64To61(int c) {
    if (c < 0 || c > kGap64 || c == kStopTAA || c == kStopTAG || c == kStopTGA) return -1;
    if (c < kStopTAA) return c;
    // 12 and 13 lie above TAA (10) and TAG (11) but below TGA (14), so they become 10 and 11.
    if (c < kStopTGA) return c - 2;
    return c - 3;  // 15..63 become 12..60, and "---" 64 becomes the indel state 61
}

int codon61To64(int c) {
    if (c < 0 || c > kIndel61) return -1;
    if (c > 9) c += 2;
    // Tests the value already raised by 2: state 12 becomes 14, the place of TGA, and must move on
    // to 15.
    if (c > 13) c += 1;
    return c;
}

// Sets n, L and codon; a null code means the standard one. L is rounded down, so 10 characters
// give 3 codons.
void encodeCodons(const DNA& dna, int& n, int& L, myutils::Vector<myutils::Vector<int>>& codon,
                  const std::map<char, int>& baseToCode, const GeneticCode* code) {
    const GeneticCode& gc = code != nullptr ? *code : standardGeneticCode();
    const std::string where = "vellaKor::dnaToCodons(): ";
    n = dna.nseq;
    L = dna.lseq / 3;
    if (n < 1) myutils::error(where + "n must be positive");
    if (L < 1) myutils::error(where + "L must be positive");
    if (dna.sequence.size() < static_cast<std::size_t>(n))
        myutils::error(where + "the alignment holds " + std::to_string(dna.sequence.size()) +
                       " sequences, not " + std::to_string(n));

    codon.resize(n);
    for (int i = 0; i < n; ++i) {
        codon[i].resize(L);
        for (int j = 0; j < L; ++j) codon[i][j] = -1;
    }

    std::string triplet(3, ' ');
    for (int i = 0; i < n; ++i) {
        const std::string& row = dna.sequence[static_cast<std::size_t>(i)];
        for (int j = 0; j < L; ++j) {
            // A row shorter than the alignment (never from the reader) reads as blanks.
            for (int k = 0; k < 3; ++k) {
                std::size_t at = static_cast<std::size_t>(3 * j + k);
                unsigned char c = at < row.size() ? static_cast<unsigned char>(row[at]) : ' ';
                // Lower-case bases match the upper-case keys; the unsigned char keeps toupper's
                // argument in its valid range.
                triplet[static_cast<std::size_t>(k)] = static_cast<char>(std::toupper(c));
            }
            auto site = [&] {
                return "'" + triplet + "' found in sequence " + std::to_string(i + 1) + " position " +
                       std::to_string(j + 1) + "\n";
            };
            // Must precede tripletToCodon, which returns -1 for a partial gap and would make it
            // fatal. The warning comes before the replacement because site() reads the triplet as
            // it stands when called.
            if (triplet != "---" && triplet.find('-') != std::string::npos) {
                myutils::warning(where + site() + "will be interpreted as an indel '---'");
                triplet = "---";
            }
            int c64 = tripletToCodon(triplet, baseToCode);
            if (c64 < 0 || c64 > kGap64) myutils::error(where + site() + "is not understood.");
            if (gc.isStandard()) {
                if (c64 == kStopTAA) myutils::error("vellaKor::removeStopCodons(): found stop codon TAA/UAA");
                if (c64 == kStopTAG) myutils::error("vellaKor::removeStopCodons(): found stop codon TAG/UAG");
                if (c64 == kStopTGA) myutils::error("vellaKor::removeStopCodons(): found stop codon TGA/UGA");
            } else if (gc.isStop(c64)) {
                myutils::error("vellaKor::removeStopCodons(): found stop codon " + codonToTriplet(c64) +
                               " of " + gc.label() + " in sequence " + std::to_string(i + 1) + " position " +
                               std::to_string(j + 1));
            }
            codon[i][j] = gc.state(c64);
        }
    }
}

}  // namespace codons
