// The sampler's codon encoding: the numberings and the alignment encoder live with the sequence
// data; these members apply them with the sampler's own base tables.

#include "sequence/codons.h"

#include "sampler/vellaKor.h"

int vellaKor::tripletToCodon(std::string& triplet) {
    return codons::tripletToCodon(triplet, baseToCode);
}

std::string vellaKor::codonToTriplet(int c) {
    return codons::codonToTriplet(c, codeToBase);
}

std::string vellaKor::codonToTriplet61(int c) {
    return codons::codonToTriplet61(c, codeToBase);
}

void vellaKor::dnaToCodons() {
    codons::encodeCodons(dna, n, L, codon, baseToCode);
}
