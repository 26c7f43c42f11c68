/*
 * Holds the codon tables and turns each one into a GeneticCode that maps 64-numbers to that code's
 * states and back. The objects are built once, on the first call of geneticCodes(), and live until
 * the program ends, so the pointers and references that the lookup functions hand out stay valid.
 * synonymousSteps() works on the finished maps of one code, and geneticCodeOrError() turns a
 * failed lookup into a fatal message.
 */
#include "sequence/geneticCode.h"

#include <string>

#include "myutils/error.h"

namespace codons {

namespace {

// NCBI's tables: the amino acid of each codon TTT, TTC, TTA, ..., GGG (bases in the order T, C, A,
// G), '*' for a stop. Only the amino acids matter to the codon model; start codons play no part.
// Table 11 reads every codon as table 1 does (the two differ in their start codons only).
struct Table {
    int number;
    const char* name;
    const char* aminoAcids;
};
const Table kTables[] = {
    {1, "standard", "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"},
    {2, "vertebrate mitochondrial", "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNKKSS**VVVVAAAADDEEGGGG"},
    {3, "yeast mitochondrial", "FFLLSSSSYY**CCWWTTTTPPPPHHQQRRRRIIMMTTTTNNKKSSRRVVVVAAAADDEEGGGG"},
    {4, "mold, protozoan and coelenterate mitochondrial; mycoplasma",
     "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"},
    {5, "invertebrate mitochondrial", "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNKKSSSSVVVVAAAADDEEGGGG"},
    {9, "echinoderm and flatworm mitochondrial",
     "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIIMTTTTNNNKSSSSVVVVAAAADDEEGGGG"},
    {11, "bacterial, archaeal and plant plastid",
     "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG"},
    {13, "ascidian mitochondrial", "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNKKSSGGVVVVAAAADDEEGGGG"},
};

}  // namespace

GeneticCode::GeneticCode(int table, const char* name, const char* aminoAcids)
    : table_(table), name_(name), aminoAcids_(aminoAcids) {
    // -1 stays in stateOf_ for the stop codons and in codonOf_ for numbers past the indel state.
    for (int c = 0; c <= kGap64; c++) stateOf_[c] = codonOf_[c] = -1;
    for (int c = 0; c < 64; c++) {
        if (aminoAcids_[c] == '*') continue;
        // States close up over the stops: in table 1 TAC keeps 9, TAA and TAG get none, and TGT,
        // 12 of 64, becomes state 10.
        stateOf_[c] = senseCodons_;
        codonOf_[senseCodons_++] = c;
    }
    if (senseCodons_ > kMaxSenseCodons)
        myutils::error("internal error at " __FILE__ ": genetic code " + std::to_string(table) + " has " +
                       std::to_string(senseCodons_) + " sense codons");
    // The indel state can be numbered only after the loop has counted the sense codons: 61 in
    // table 1, 60 in table 2, 62 in table 4.
    stateOf_[kGap64] = senseCodons_;
    codonOf_[senseCodons_] = kGap64;
}

std::string GeneticCode::triplet(int state, const std::map<int, char>& codeToBase) const {
    const int c = codon(state);
    return c < 0 ? "???" : codonToTriplet(c, codeToBase);
}

char GeneticCode::aminoAcid(int state) const {
    // Tested first because codon() gives 64 here, which is past the 64 letters.
    if (state == senseCodons_) return '-';
    const int c = codon(state);
    return c < 0 ? '?' : aminoAcids_[c];
}

std::string GeneticCode::label() const {
    return "genetic code " + std::to_string(table_) + " (" + name_ + ")";
}

SynonymousSteps synonymousSteps(const GeneticCode& code) {
    SynonymousSteps steps;
    for (int a = 0; a < code.senseCodons(); a++)
        for (int b = a + 1; b < code.senseCodons(); b++) {
            const int ca = code.codon(a), cb = code.codon(b);
            if (code.aminoAcids()[ca] != code.aminoAcids()[cb]) continue;
            int differences = 0;
            bool transition = false;
            // Two bits hold one base of the 64-number: shift 4 reads the first base, 2 the second,
            // 0 the third.
            for (int shift = 4; shift >= 0; shift -= 2) {
                const int x = (ca >> shift) & 3, y = (cb >> shift) & 3;  // T 0, C 1, A 2, G 3
                if (x == y) continue;
                differences++;
                // Both bases below 2 (T, C) or both above (A, G) make a transition. TTT 0 and TTC
                // 1 differ as 0 and 1, a transition. A second difference overwrites the flag,
                // which is read only when there was one.
                transition = (x < 2) == (y < 2);
            }
            if (differences == 1) (transition ? steps.transitions : steps.transversions)++;
        }
    return steps;
}

const std::vector<GeneticCode>& geneticCodes() {
    static const std::vector<GeneticCode> codes = [] {
        std::vector<GeneticCode> all;
        for (const Table& t : kTables) all.emplace_back(t.number, t.name, t.aminoAcids);
        return all;
    }();
    return codes;
}

const GeneticCode* findGeneticCode(int table) {
    for (const GeneticCode& code : geneticCodes())
        if (code.table() == table) return &code;
    return nullptr;
}

const GeneticCode& standardGeneticCode() {
    // Relies on table 1 being the first row of kTables.
    return geneticCodes().front();
}

std::string geneticCodeList() {
    std::string list;
    for (const GeneticCode& code : geneticCodes()) {
        if (!list.empty()) list += ", ";
        list += std::to_string(code.table()) + " (" + code.name() + ")";
    }
    return list;
}

const GeneticCode& geneticCodeOrError(int table, const std::string& where, const std::string& key) {
    const GeneticCode* code = findGeneticCode(table);
    if (code == nullptr)
        myutils::error(where + key + " " + std::to_string(table) +
                       " is not a genetic code of this suite; the NCBI tables it knows are " +
                       geneticCodeList());
    return *code;
}

}  // namespace codons
