#ifndef SAMPLER_SITEPROBABILITIES_H
#define SAMPLER_SITEPROBABILITIES_H

#include "sampler/engine/oMatrix.h"

class Engine;

// The site probability of the pair (a, b), a >= b, for copying position k under matrix M, at a site
// with or without an indel, computed afresh and floored at the double epsilon.
double computeSiteProbability(const Engine& vk, const oMatrix& M, bool indel, int k, int a, int b);

// Computes the entry of `slot` for position k of cache C (which belongs to M), stores the value with
// its logarithm and notes it as filled. Returns the cell.
PairCache::Cell* fillSiteProbability(const Engine& vk, const oMatrix& M, PairCache& C, bool indel, int slot,
                                     int k);

// The same probability for the fast likelihood mode, by rounding only different from the value above:
// pi[a] sqrtPi[b] / sqrtPi[a] is written as sqrtPi[a] sqrtPi[b] and the sum over the eigenvalues runs
// in four independent lanes, which the compiler turns into vector operations. A miss then costs a
// fraction of the exact evaluation, which matters after a move on mu or kappa empties every cache.
double computeSiteProbabilityFast(const Engine& vk, const oMatrix& M, bool indel, int k, int a, int b);

// fillSiteProbability for the fast mode: the value of computeSiteProbabilityFast, with its logarithm.
PairCache::Cell* fillSiteProbabilityFast(const Engine& vk, const oMatrix& M, PairCache& C, bool indel,
                                         int slot, int k);

#endif
