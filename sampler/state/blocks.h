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

#endif
