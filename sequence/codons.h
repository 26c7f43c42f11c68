#ifndef SEQUENCE_CODONS_H
#define SEQUENCE_CODONS_H

#include <map>
#include <string>

#include "myutils/Vector.h"
#include "sequence/DNA.h"

// The two numberings of codons used by the sampler.
//
// The 64-numbering orders bases T, C, A, G (codes 1 to 4) and numbers the triplet b1 b2 b3 as
// 16 (b1 - 1) + 4 (b2 - 1) + (b3 - 1): TTT 0, TTC 1, ..., GGG 63; the all-gap triplet "---" is 64.
// The stop codons are TAA 10, TAG 11 and TGA 14.
//
// The 61-numbering is the sampler's codon state: the same order with the three stop codons left
// out (TTT 0, TAT 8, TAC 9, TGT 10, TGG 12, GGG 60) and 61 for the indel state "---".
namespace codons {

class GeneticCode;

constexpr int kGap64 = 64;    // "---" in the 64-numbering
constexpr int kIndel61 = 61;  // "---" in the 61-numbering
constexpr int kStopTAA = 10;
constexpr int kStopTAG = 11;
constexpr int kStopTGA = 14;

// 'T' and 'U' 1, 'C' 2, 'A' 3, 'G' 4, '-' 5; any other character is 0 (no base).
const std::map<char, int>& standardBaseToCode();
// 0 'N', 1 'T', 2 'C', 3 'A', 4 'G', 5 '-'.
const std::map<int, char>& standardCodeToBase();

// 64-number of an upper-case triplet: 0 to 63, 64 for "---", and -1 for anything else (a triplet
// with a gap that is not "---", a character that is no base, or a string not three long).
int tripletToCodon(const std::string& triplet, const std::map<char, int>& baseToCode = standardBaseToCode());

// Spelling of a 64-number ("---" for 64). Numbers outside 0..64 spell "???".
std::string codonToTriplet(int c, const std::map<int, char>& codeToBase = standardCodeToBase());
// Spelling of a 61-number ("---" for 61). Numbers outside 0..61 spell "???".
std::string codonToTriplet61(int c, const std::map<int, char>& codeToBase = standardCodeToBase());

// 64-number to 61-number: 61 for "---", -1 for a stop codon or a number outside 0..64.
int codon64To61(int c);
// 61-number to 64-number: 64 for the indel state, -1 for a number outside 0..61.
int codon61To64(int c);

// Encodes an alignment as codon states: n = dna.nseq, L = dna.lseq / 3 (trailing characters are
// ignored), and codon[i][j] the state of sequence i at site j under `code` (geneticCode.h; the
// standard code, the 61-number, when null). Letters may be lower case and 'U' stands for 'T'. A
// triplet holding a gap but not "---" is taken as an indel with a warning; a triplet that is not
// understood or a stop codon of the code is fatal. Messages name the sampler, which owns this step.
void encodeCodons(const DNA& dna, int& n, int& L, myutils::Vector<myutils::Vector<int>>& codon,
                  const std::map<char, int>& baseToCode = standardBaseToCode(),
                  const GeneticCode* code = nullptr);

}  // namespace codons

#endif
