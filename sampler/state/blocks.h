#ifndef SAMPLER_BLOCKS_H
#define SAMPLER_BLOCKS_H

struct oMatrix;

// An omega block: consecutive codon sites sharing one omega. The record lives in the pool slot of its
// first site. Omega is read from the block's matrix.
struct oBlock {
    int start = -1;          // first site
    int end = -1;            // last site (inclusive)
    oBlock* prev = nullptr;  // 5' neighbour
    oBlock* next = nullptr;  // 3' neighbour
    oMatrix* matrix = nullptr;
};

// A rho block: consecutive intervals between adjacent sites sharing one rho (interval i lies between
// sites i and i + 1).
struct rBlock {
    int start = -1;
    int end = -1;
    rBlock* prev = nullptr;
    rBlock* next = nullptr;
    double rho = 0.0;
};

// Links a partition of `positions` positions (sites for omega blocks, intervals for rho blocks) from
// the first position of each block, increasing from 0: every pool slot cleared, each block in the slot
// of its first position, running to the position before the next start (the last to the end), linked
// to its neighbours, and the map entry of every position pointing to its block. Returns the number of
// blocks, or -1 (the pool and the map then half made) when the starts do not begin at 0 and increase
// within the positions. Values are left to the caller.
template <class Pool, class Map, class Starts>
int linkBlocks(Pool& pool, Map& map, const Starts& starts, int positions) {
    for (int s = 0; s < positions; s++) {
        pool[s].start = pool[s].end = -1;
        pool[s].prev = pool[s].next = nullptr;
    }
    const int k = static_cast<int>(starts.size());
    if (k == 0 || starts[0] != 0) return -1;
    for (int b = 0; b < k; b++) {
        const int s = starts[b];
        const int e = b + 1 < k ? starts[b + 1] - 1 : positions - 1;
        if (s > e || e >= positions) return -1;
        auto& X = pool[s];
        X.start = s;
        X.end = e;
        X.prev = b > 0 ? &pool[starts[b - 1]] : nullptr;
        X.next = b + 1 < k ? &pool[starts[b + 1]] : nullptr;
        for (int i = s; i <= e; i++) map[i] = &X;
    }
    return k;
}

#endif
