#ifndef SAMPLER_CODONMODEL_H
#define SAMPLER_CODONMODEL_H

#include <vector>

#include "sequence/geneticCode.h"

// The codon model, shared by the likelihood engine, simgene and the benchmarks: the rate matrix of one
// omega block and its decomposition (Engine::buildMatrixA and diagonalizeMatrix, the batch of
// matrixBatch.cpp, the mu rescaling of the fast mode), thetaS (synonymousDiversity below), and the
// site probabilities (siteProbabilities.h). It rests on the fixed structure of the model under one
// genetic code: the unordered pairs of sense codons that differ at exactly one nucleotide position,
// with the class of each substitution. Codons are the code's states (sequence/geneticCode.h): its
// sense codons in TCAG order, which under the standard code is the 61-numbering (TTT 0 .. GGG 60,
// with TAA, TAG and TGA left out).

struct CodonPair {
    int a;            // lower codon number
    int b;            // higher codon number (a < b)
    bool transition;  // the two differing bases are both purines or both pyrimidines
    bool synonymous;  // a and b encode the same amino acid under the code
};

// The single-step pairs of one code, ordered by a, then b.
struct CodonPairs {
    std::vector<CodonPair> pairs;
    int senseCodons = 0;
    int synonymous = 0;  // pairs of them that are synonymous
};

// The pairs of a code of codons::geneticCodes(), built for every code at the first call.
const CodonPairs& codonPairsOf(const codons::GeneticCode& code);

// The synonymous diversity thetaS of the codon model: 4 mu times the sum over the synonymous
// single-step pairs of pi[a] pi[b], times kappa for a transition (pi: one frequency per sense codon).
// The sampler's thetaS column and simgene's thetaS are this one function.
double synonymousDiversity(const CodonPairs& table, const double* pi, double kappa, double mu);

// The standard code's table: 263 single-step pairs, 67 of them synonymous.
constexpr int kSingleStepPairs = 263;
constexpr int kSynonymousPairs = 67;
const CodonPair* singleStepPairs();

#endif
