#ifndef SAMPLER_PASSSUPPORT_H
#define SAMPLER_PASSSUPPORT_H

#include <cstdint>
#include <memory>
#include <vector>

#include "sampler/engine/eigenParallel.h"
#include "sampler/engine/oMatrix.h"

class ThreadPool;

// What the forward and backward passes keep beside the tables so that a cell costs the recursion and
// little else. Built at start-up (allocateTables) from the alignment and never resized afterwards.
//
// Site lookup: at each site the distinct codons are numbered 0 .. d - 1 in order of first appearance;
// `local` gives each sequence's number and `slots` a d x d table of the cache slots of the codon pairs,
// so the emission of a cell is one read of a small table and one read of the cache.
struct PassSupport {
    PassSupport();
    ~PassSupport();
    PassSupport(const PassSupport&) = delete;
    PassSupport& operator=(const PassSupport&) = delete;

    // Pairs observed together at some site without an indel, and at some site with one.
    PairIndex codonPairs;
    PairIndex indelPairs;
    bool observedPairs = false;  // the two indices above are built (else the caches hold every pair)
    const PairIndex* codonIndex = nullptr;  // the indices the site tables refer to
    const PairIndex* indelIndex = nullptr;

    int n = 0;
    int L = 0;
    int norders = 0;
    std::vector<std::uint8_t> local;  // L x n
    std::vector<int> offset;          // L: where the site's table starts in `slots`
    std::vector<int> distinct;        // L: d
    std::vector<int> slots;           // the d x d tables, site after site

    std::vector<double> lnPosition;  // ln j for j = 0 .. n - 1 (entry 0 unused)
    std::vector<int> orderSeq;       // norders x n: the sequence at each position (refreshed per pass)
    std::vector<double> stepO;       // n x L: ln f of the interval a pass crosses into site l, per j
    std::vector<double> stepT;       // n x L: ln(1 - f)
    std::vector<char> stepStay;      // n x L: f >= 0.5
    std::vector<double> chainTerm;   // norders x n: per-chain terms of the likelihood at an inner site

    // Decompositions run together (diagonalizeMatrices): a scratch row of S doubles per matrix (S sense
    // codons), and room for a move to list up to L matrices with their parameters.
    std::vector<double> decompositionWork;                // L x S
    std::vector<oMatrix*> batchMatrices;                  // L
    std::vector<double> batchMu, batchKappa, batchOmega;  // L each
    std::vector<double> batchRate;                        // L: the blocks' rate multipliers

    int threads = 1;
    // A pass of fewer cells runs on the calling thread alone: below this the hand-over to the workers
    // costs more than it saves.
    long long parallelCells = 20000;
    // The same for the passes of the fast mode, whose cells cost some fifty times less. The workers
    // watch for work between batches, so a hand-over costs about a microsecond (see threadPool.h).
    long long parallelFastCells = 30000;
    std::unique_ptr<ThreadPool> pool;
    ParallelEigen parallelEigen;  // room of one decomposition on the pool (made with the pool)
};

#endif
