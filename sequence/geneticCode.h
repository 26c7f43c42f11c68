#ifndef SEQUENCE_GENETICCODE_H
#define SEQUENCE_GENETICCODE_H

#include <map>
#include <string>
#include <vector>

#include "sequence/codons.h"

// The genetic codes of the suite, by their NCBI table number, each with its numbering of the codon
// states: the sense codons of the code in the 64-numbering's order (TCAG), 0 .. senseCodons() - 1,
// then the indel state "---" as number senseCodons(). Under the standard code (table 1) this is the
// 61-numbering of codons.h. The tables are the 64-letter amino-acid strings NCBI publishes, held
// here so that the sampler needs no library for them (a test compares them with Bio++).
namespace codons {

// The most sense codons of a code of the suite (60 to 62 among its tables); with the indel state the
// states of a site then fit the sampler's scratch rows of 64.
constexpr int kMaxSenseCodons = 62;

class GeneticCode {
  public:
    GeneticCode(int table, const char* name, const char* aminoAcids);

    int table() const { return table_; }
    const char* name() const { return name_; }
    bool isStandard() const { return table_ == 1; }
    // 64 letters, the amino acid of each codon in the 64-numbering; '*' for a stop.
    const char* aminoAcids() const { return aminoAcids_; }
    int senseCodons() const { return senseCodons_; }
    int indelState() const { return senseCodons_; }

    bool isStop(int c64) const { return c64 >= 0 && c64 < 64 && aminoAcids_[c64] == '*'; }
    // 64-number to state: 0 .. senseCodons() - 1, senseCodons() for "---" (64), -1 for a stop codon
    // or a number outside 0..64.
    int state(int c64) const { return c64 < 0 || c64 > kGap64 ? -1 : stateOf_[c64]; }
    // State to 64-number: 64 for the indel state, -1 for a number outside 0 .. senseCodons().
    int codon(int state) const { return state < 0 || state > senseCodons_ ? -1 : codonOf_[state]; }
    // Spelling of a state ("---" for the indel state, "???" outside).
    std::string triplet(int state, const std::map<int, char>& codeToBase = standardCodeToBase()) const;
    // The amino acid of a sense state ('-' for the indel state, '?' outside).
    char aminoAcid(int state) const;
    // "genetic code 2 (vertebrate mitochondrial)"
    std::string label() const;

  private:
    int table_;
    const char* name_;
    const char* aminoAcids_;
    int senseCodons_ = 0;
    int stateOf_[kGap64 + 1];
    int codonOf_[kGap64 + 1];
};

// The unordered pairs of sense codons one base apart that encode the same amino acid, by the kind of
// the change: 31 transitions and 36 transversions under the standard code.
struct SynonymousSteps {
    int transitions = 0;
    int transversions = 0;
};
SynonymousSteps synonymousSteps(const GeneticCode& code);

// Every code of the suite, in the order of their table numbers.
const std::vector<GeneticCode>& geneticCodes();
// The code of NCBI table `table`, or nullptr when the suite has none of that number.
const GeneticCode* findGeneticCode(int table);
const GeneticCode& standardGeneticCode();
// "1 (standard), 2 (vertebrate mitochondrial), ...": the accepted numbers, for messages and help.
std::string geneticCodeList();
// The code of NCBI table `table`; an unknown number is fatal, the message starting with `where`,
// naming `key` and listing the accepted numbers.
const GeneticCode& geneticCodeOrError(int table, const std::string& where, const std::string& key);

}  // namespace codons

#endif
