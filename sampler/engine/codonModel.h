#ifndef SAMPLER_CODONMODEL_H
#define SAMPLER_CODONMODEL_H

// The fixed structure of the codon substitution model: the unordered pairs of sense codons that differ
// at exactly one nucleotide position, with the class of each substitution. Codons are in the sampler's
// 61-numbering (TTT 0 .. GGG 60, TCAG order with TAA, TAG and TGA left out).

struct CodonPair {
    int a;            // lower codon number
    int b;            // higher codon number (a < b)
    bool transition;  // the two differing bases are both purines or both pyrimidines
    bool synonymous;  // a and b encode the same amino acid under the standard genetic code
};

constexpr int kSenseCodons = 61;
constexpr int kSingleStepPairs = 263;
constexpr int kSynonymousPairs = 67;

// The 263 single-step pairs ordered by a, then b. Built once on first use.
const CodonPair* singleStepPairs();

#endif
