#ifndef SAMPLER_BLOCKHYPERPRIOR_H
#define SAMPLER_BLOCKHYPERPRIOR_H

#include "myutils/Random.h"

// The hyperprior of one block partition's boundary probability p (keys oblockPrior / oblockParam and
// rblockPrior / rblockParam): p ~ Beta(a, b) instead of the fixed 1 / oblock. Given the partition, p
// no longer depends on anything else of the chain (the likelihood reads the blocks, not p), so its
// move is a draw from the full conditional: with B of the P possible boundaries present,
// Beta(a + B, b + P - B). Off, nothing of it is read and the chain is the one of a fixed p.
struct BoundaryHyperprior {
    bool on = false;
    double a = 0.0;  // the two parameters of the beta family
    double b = 0.0;
    double start = 0.0;   // p at the start: 1 / oblock
    double weight = 0.0;  // proposal probability of its move, normalised with prMOVE

    // ln of the Beta(a, b) density at p, normalised; -inf outside (0, 1).
    double logDensity(double p) const;
    // p drawn from Beta(a + boundaries, b + possible - boundaries): X from Gamma(a + boundaries)
    // then Y from Gamma(b + possible - boundaries) with the generator's gamma deviates (scale 1),
    // p = X / (X + Y). A pair whose ratio rounds to exactly 0 or 1 (possible only for shapes far below
    // 1) is drawn again, so the split and merge odds p / (1 - p) stay finite and positive.
    double drawConditional(int boundaries, int possible, myutils::Random& ran) const;
};

// The text output's column codes of the two boundary probabilities, valid only while their
// hyperprior is on (headings oBlockPrior and rBlockPrior).
constexpr int kOBlockPriorColumn = -2;
constexpr int kRBlockPriorColumn = -3;

#endif
