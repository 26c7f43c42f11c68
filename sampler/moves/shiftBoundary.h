#ifndef SAMPLER_SHIFTBOUNDARY_H
#define SAMPLER_SHIFTBOUNDARY_H

// The boundary shift of the extension moves, shared by the omega blocks (over sites) and the rho
// blocks (over intervals).

#include "sampler/state/partition.h"
#include "sampler/vellaKor.h"

// Shifts one boundary of block D by g + 1 positions, g geometric: the 5' side takes positions from
// the previous block, the 3' side from the next. The neighbour must keep at least one position.
// Records param0 and param1 of the event and gives the positions first .. last that change hands.
// When there is no neighbour on that side, or it would be emptied, the event is recorded as a proposal
// that could not be made, nothing is changed and the result is false.
template <class Block>
bool shiftBoundary(vellaKor& vk, oEvent& R, myutils::Vector<Block>& pool, myutils::Vector<Block*>& map,
                   Block* D, bool fivePrime, int& first, int& last) {
    if (fivePrime) {
        const Block* P = D->prev;
        if (P == nullptr) {
            vk.recordUnmadeProposal(R, D->start, -1);
            return false;
        }
        const long long g = vk.ran->geometric(0.9);
        const long long sNew = D->start - g - 1;
        if (sNew <= P->start) {
            vk.recordUnmadeProposal(R, D->start, -1);
            return false;
        }
        R.param0 = D->start;
        R.param1 = static_cast<double>(sNew);
        first = static_cast<int>(sNew);
        last = D->start - 1;
        moveStart(pool, map, D, first);
        return true;
    }
    const Block* N = D->next;
    if (N == nullptr) {
        vk.recordUnmadeProposal(R, vk.engine.L, -2);  // the number of sites, for either kind of block
        return false;
    }
    const long long g = vk.ran->geometric(0.9);
    const long long eNew = D->end + g + 1;
    if (eNew >= N->end) {
        vk.recordUnmadeProposal(R, D->end + 1, -2);
        return false;
    }
    R.param0 = D->end + 1;
    R.param1 = static_cast<double>(eNew + 1);
    first = D->end + 1;
    last = static_cast<int>(eNew);
    moveEnd(pool, map, D, last);
    return true;
}

// Puts the boundary back after a rejection; D is still the record in the old start's slot.
template <class Block>
void undoShiftBoundary(myutils::Vector<Block>& pool, myutils::Vector<Block*>& map, Block* D, bool fivePrime,
                       int first, int last) {
    if (fivePrime)
        undoMoveStart(pool, map, D, first);
    else
        undoMoveEnd(pool, map, D, first - 1, last);
}

#endif
