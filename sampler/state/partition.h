#ifndef SAMPLER_PARTITION_H
#define SAMPLER_PARTITION_H

// Edits of a block partition (omega blocks over sites, rho blocks over intervals), each with an exact
// undo. A block's record always lives in the pool slot of its first position; `map` points every
// position at the block that holds it. Moving a block's start moves the block to another slot, and
// its value (matrix pointer or rho) moves with it through swapValue.
//
// These are templates over the block type (oBlock or rBlock) so that both partitions share one
// implementation.

#include "myutils/Vector.h"
#include "myutils/utils.h"
#include "sampler/state/blocks.h"

inline void swapValue(oBlock& a, oBlock& b) {
    myutils::SWAP(a.matrix, b.matrix);
}
inline void swapValue(rBlock& a, rBlock& b) {
    myutils::SWAP(a.rho, b.rho);
}

// Split: position b (not a block start) becomes the start of a new block in slot b, taking b .. D.end
// from the block D that holds it.
template <class Block>
void insertBoundary(myutils::Vector<Block>& pool, myutils::Vector<Block*>& map, int b);
template <class Block>
void undoInsertBoundary(myutils::Vector<Block>& pool, myutils::Vector<Block*>& map, int b);

// Merge of X and Y = X->next: X takes Y's positions; Y's slot is left unlinked, its fields unchanged.
template <class Block>
void removeBoundary(myutils::Vector<Block*>& map, Block* X);
template <class Block>
void undoRemoveBoundary(myutils::Vector<Block*>& map, Block* X, Block* Y);

// 5' extension of D (start s) to s' < s, taking s' .. s-1 from its previous block. Returns the block
// in its new slot s'. The undo takes the block in its old slot (slot s) and s'.
template <class Block>
Block* moveStart(myutils::Vector<Block>& pool, myutils::Vector<Block*>& map, Block* D, int sNew);
template <class Block>
void undoMoveStart(myutils::Vector<Block>& pool, myutils::Vector<Block*>& map, Block* D, int sNew);

// 3' extension of D (end e) to e' > e, taking e+1 .. e' from the next block N (slot e+1), which moves
// to slot e'+1. The undo takes D, the old end e and e'.
template <class Block>
void moveEnd(myutils::Vector<Block>& pool, myutils::Vector<Block*>& map, Block* D, int eNew);
template <class Block>
void undoMoveEnd(myutils::Vector<Block>& pool, myutils::Vector<Block*>& map, Block* D, int eOld, int eNew);

// The free position of rank bPrime (from 0) in increasing order, a free position being one of
// 1 .. positions - 1 that does not start a block: walks the chain from its first block, adds 1 to
// bPrime for every block that ends at or before it, and returns bPrime + 1.
template <class Block>
int nthFreePosition(const Block* first, int bPrime);

#include "sampler/state/partition_impl.h"

#endif
