#ifndef SAMPLER_LIKELIHOODFAST_H
#define SAMPLER_LIKELIHOODFAST_H

#include <cstddef>
#include <cstdint>
#include <vector>

// Tables of the copying-model passes in scaled probability space (the `fast` likelihood mode).
//
// For ordering i, site l and copying position j the row holds j doubles r[m] with
//     true value (probability) of copied position m = r[m] * 2^scale,
// and beside it the row sum and the binary exponent `scale`, so the log total of the row is
// scale ln 2 + ln(sum). Each site's rows are rescaled by a power of two taken from the previous row's
// sum, which is exact, costs no logarithm and keeps every sum between about 1e-16 and 2 however long
// the alignment is.
//
// Layout of the rows: on one thread, site-major: one block per (ordering, site) holding the rows of
// j = 1 .. n - 1 one after the other (row j starts at j (j - 1) / 2), so that a pass over the sites
// walks memory in order. With worker threads (and passes large enough to share), position-major: for ordering
// i and position j the rows of every site lie one after the other (j doubles each), and the positions follow
// one another, so that the threads of a pass, each on its own stretch of positions, write to memory of their
// own (with the rows of a site together two threads would share a memory line at every site, which costs more
// than the few dozen cells a thread computes there; on one thread the site-major walk is faster).
// The arithmetic is the same in both. Sums and scales are [ordering][j][site] (entry j = 0 unused).
// Everything is allocated once, at start-up, and only when the mode is on.
struct FastTables {
    int n = 0;
    int L = 0;
    int norders = 0;
    std::vector<double> alphaRows, betaRows;
    std::vector<double> alphaSum, betaSum;
    std::vector<double> alphaScale, betaScale;

    // Chance of keeping the copy source over interval l for position j, f = exp(-rho / j), and the
    // share (1 - f) / j that a switch gives each position: [interval][j], recomputed only when the
    // interval's rho is not the one they were made for.
    std::vector<double> keep, share;
    std::vector<double> madeForRho;

    // Scratch of a pass, per position j (so that positions can run on different threads): the site
    // probability of each distinct codon of a site against the codon of j (64 per position), and a
    // row of emissions when they are not kept (n per position).
    std::vector<double> byDistinct, emission;
    size_t distinctStart = 0;
    bool positionMajor = false;  // the layout of the rows (above), set with the tables
    // Per (ordering, site): whether the pass gathers its emissions again, and the numbers of the codons
    // of its positions among the site's distinct codons (n per site).
    std::vector<char> stale;
    std::vector<std::uint8_t> codonIds;

    // What the site probabilities of a site depend on besides the codon pair and the position: the
    // block's matrix (its parameters and, to tell apart two decompositions of one matrix object, a
    // few of its numbers), the cache it fills, and the indel rate at a site with an indel.
    struct EmissionKey {
        const void* matrix = nullptr;
        const void* cache = nullptr;
        double mu = 0.0, kappa = 0.0, omega = 0.0, indelRate = 0.0, lambdaFirst = 0.0, lambdaLast = 0.0;
        double vectorEntry = 0.0;
        bool operator==(const EmissionKey& o) const {
            return matrix == o.matrix && cache == o.cache && mu == o.mu && kappa == o.kappa &&
                   omega == o.omega && indelRate == o.indelRate && lambdaFirst == o.lambdaFirst &&
                   lambdaLast == o.lambdaLast && vectorEntry == o.vectorEntry;
        }
    };
    std::vector<int> sequenceAt;  // norders x n: the sequence at each position, refreshed per pass

    // The gathered emissions of each (ordering, site), laid out as the rows, with the key of the
    // site's matrix and the sequences of the ordering they were gathered for (when they fit).
    bool keepEmissions = false;
    std::vector<double> emissionRows;
    std::vector<EmissionKey> emissionKey;
    std::vector<int> emissionSequences;

    bool fits(int n_, int L_, int norders_, bool positionMajor_) const {
        return n == n_ && L == L_ && norders == norders_ && positionMajor == positionMajor_;
    }
    size_t rowsPerSite() const { return static_cast<size_t>(n) * (n - 1) / 2; }
    size_t block(int i, int l) const { return static_cast<size_t>(i) * L + l; }
    size_t stat(int i, int l, int j) const { return (static_cast<size_t>(i) * n + j) * L + l; }
    // Where the row of position j of ordering i at site l starts (rows, emissions).
    size_t row(int i, int l, int j) const {
        if (!positionMajor) return block(i, l) * rowsPerSite() + rowOffset(j);
        return (static_cast<size_t>(i) * rowsPerSite() + rowOffset(j)) * L + static_cast<size_t>(l) * j;
    }
    double* distinctRow(int j) { return byDistinct.data() + distinctStart + static_cast<size_t>(j) * 64; }
    static size_t rowOffset(int j) { return static_cast<size_t>(j) * (j - 1) / 2; }
};

#endif
