#ifndef TOOLS_SIMGENE_SIMULATE_H
#define TOOLS_SIMGENE_SIMULATE_H

#include <cstdint>
#include <vector>

#include "tools/simgene/codonRates.h"
#include "tools/simgene/genealogy.h"

namespace simgene {

// Everything a replicate is simulated from.
struct Design {
    int n = 0;  // sequences
    int L = 0;  // codon sites
    const codons::GeneticCode* code = &codons::standardGeneticCode();
    Frequencies pi;  // codon frequencies (sum 1), one per sense codon of the code
    double mu = 0.0;
    double kappa = 1.0;
    std::vector<double> omega;    // per site, L values
    std::vector<double> rate;     // substitution-rate multiplier per site (L values; empty: 1 everywhere)
    std::vector<double> rho;      // per interval, L - 1 values
    double indelFrequency = 0.0;  // phi: stationary probability of the indel state (0: no indels)
    double indelRate = 0.0;       // gamma: a site switches codon <-> indel at total rate omega * gamma
};

// A stretch of sites with one omega and one rate multiplier, and the substitutions that happened in it.
struct OmegaBlock {
    int first = 0;
    int last = 0;
    double omega = 1.0;
    double rate = 1.0;
    long synonymous = 0;
    long nonSynonymous = 0;
};

struct Replicate {
    std::vector<std::vector<int>> codon;  // [sequence][site]: a sense codon of the code, or its indel state
    std::vector<int> rootState;           // state at the root of each site's tree
    Genealogy genealogy;
    LocalTrees trees;
    std::vector<OmegaBlock> blocks;
    long segregatingSites = 0;  // sites where the sample holds more than one state
    long indelEvents = 0;       // changes codon -> indel and indel -> codon
};

// The blocks of equal omega and rate multiplier along the gene (rate empty: 1 everywhere), with no
// substitutions counted.
std::vector<OmegaBlock> omegaBlocks(const std::vector<double>& omega, const std::vector<double>& rate = {});

// One replicate: the genealogy, then the states site by site. Order of the draws at a site: the root
// state (with indels, one uniform for indel or codon, then the codon), then the nodes of the local
// tree in depth-first order from the root, lower node numbers first; at each node the branches to its
// children in that order, each with its events from the top down (a waiting time, then one uniform
// for the kind of event, then for a codon that reappears after an indel the codon).
// The codon of a branch evolves under the codon rates of its site's omega, scaled by the site's rate
// multiplier (mu * rate is the site's mu; the indel switches are not scaled); with indels a codon also
// turns into the indel state at rate phi * omega * gamma, and the indel state turns back into a
// codon drawn from pi at rate (1 - phi) * omega * gamma, so that phi is its stationary probability.
Replicate simulateReplicate(const Design& design, std::uint64_t seed, std::uint64_t replicate);

// The same with the genealogy given (for tests that hold the genealogy fixed).
void simulateStates(const Design& design, const CodonRates& rates, Replicate& rep, Rng& rng);

}  // namespace simgene

#endif
