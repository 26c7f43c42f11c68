#ifndef TOOLS_SIMGENE_OUTPUT_H
#define TOOLS_SIMGENE_OUTPUT_H

#include <ostream>
#include <string>

#include "tools/simgene/simulate.h"

namespace simgene {

// Shortest text that reads back as the same double.
std::string number(double x);

// The alignment, sequences seq1 .. seqn, one line each, the states spelt under the code of the
// design ("---" for the indel state).
void writeFasta(std::ostream& out, const Replicate& rep, const codons::GeneticCode& code);

// The truth table: "site omega rho", one row per site (0-based, as in the sampler's tables), the rho
// of the interval to the right of the site and NA on the last site; with rate multipliers (--rate) a
// fourth column "rate".
void writeTruth(std::ostream& out, const Design& design);

// The local trees, one line per stretch of sites with the same tree: "[first-last]" then the tree in
// Newick with the sequence names and branch lengths in coalescent units.
void writeTrees(std::ostream& out, const Replicate& rep);

}  // namespace simgene

#endif
