// The sampler's codon encoding: the numberings and the alignment encoder live with the sequence
// data; these members apply them with the sampler's own base tables.

#include "sequence/codons.h"

#include "sampler/vellaKor.h"
#include "sequence/geneticCode.h"

int vellaKor::tripletToCodon(std::string& triplet) {
    return codons::tripletToCodon(triplet, baseToCode);
}

std::string vellaKor::codonToTriplet(int c) {
    return codons::codonToTriplet(c, codeToBase);
}

// The spelling of a codon state of the run's genetic code (the 61-numbering under the standard code).
std::string vellaKor::codonToTriplet61(int c) {
    return engine.geneticCode->triplet(c, codeToBase);
}

void vellaKor::dnaToCodons() {
    codons::encodeCodons(dna, engine.n, engine.L, engine.codon, baseToCode, engine.geneticCode);
}
