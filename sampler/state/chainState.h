#ifndef SAMPLER_CHAINSTATE_H
#define SAMPLER_CHAINSTATE_H

#include <vector>

#include "myutils/Random.h"

// One chain as a value: what a chain is between two iterations, in a form that owns no pointer, so
// that it can be copied, compared, written and read whole. The live chain (vellaKorBase: its block
// pools, its log-likelihood, and in its engine the orderings, the block of every site and interval,
// the indel rate and the tables' markers) is taken as a ChainState by vellaKorBase::chainState() and
// set from one by setChainState(); the checkpoint writes and reads the first chain and, in a coupled
// run, every other chain as one (sampler/output/checkpoint.h). The tables, the site-probability caches
// and the kept emissions are not part of it: every valid entry of them is a function of the state
// alone and is recomputed to the same bits.

// One omega block: its sites, the parameters of its matrix, the mu the matrix's eigenvectors were
// decomposed at and its eigenvalues as they stand (after the rescales of the fast mode, which are not
// those of a fresh decomposition).
struct OmegaBlockState {
    int start = 0;
    int end = 0;
    double mu = 0.0;
    double kappa = 0.0;
    double omega = 0.0;
    double decomposedMu = 0.0;
    double rate = 1.0;                // the rate multiplier (stored only under the variable rate model)
    std::vector<double> eigenvalues;  // one per sense codon of the genetic code
};

struct RhoBlockState {
    int start = 0;
    int end = 0;
    double rho = 0.0;
};

// The chain's generator, its likelihood and indel rate, the validity markers of its tables, its
// orderings and its blocks.
struct ChainState {
    myutils::Random::State generator;
    double logLikelihood = 0.0;
    double indelLambda = 0.0;
    int forwardStart = 0;  // the validity markers of the two tables
    int backwardStart = 0;
    std::vector<int> orderings;  // norders x n sequence indices
    std::vector<OmegaBlockState> omegaBlocks;
    std::vector<RhoBlockState> rhoBlocks;
    // The boundary probabilities, held only when a hyperprior makes one of them a parameter (the line
    // "blockPriors" then follows the rho blocks; without it the checkpoint is as before).
    bool hasBlockPriors = false;
    double oBlockPrior = 0.0;
    double rBlockPrior = 0.0;
    // The variable rate model: the omega blocks' rate multipliers, a line of their own after the rho
    // blocks, which a chain without the model does not have.
    bool rates = false;
};

#endif
