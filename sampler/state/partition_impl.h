// Bodies of the partition edit templates declared in partition.h.
//
// Every edit touches only the blocks next to the boundary it moves and the map entries of the
// positions whose owner changes. The undo of each edit relies on what the edit leaves behind: a slot
// that stops holding a block keeps its old fields (start, end, links), and those are exactly what the
// undo needs to relink it.
#ifndef SAMPLER_PARTITION_IMPL_H
#define SAMPLER_PARTITION_IMPL_H

namespace partitionDetail {

template <class Block>
inline void pointAt(myutils::Vector<Block*>& map, int first, int last, Block* X) {
    for (int i = first; i <= last; i++) map[i] = X;
}

}  // namespace partitionDetail

template <class Block>
void insertBoundary(myutils::Vector<Block>& pool, myutils::Vector<Block*>& map, int b) {
    Block* D = map[b];
    Block* S = &pool[b];
    S->start = b;
    S->end = D->end;
    S->prev = D;
    S->next = D->next;
    if (D->next != nullptr) D->next->prev = S;
    D->end = b - 1;
    D->next = S;
    partitionDetail::pointAt(map, b, S->end, S);
}

template <class Block>
void undoInsertBoundary(myutils::Vector<Block>& pool, myutils::Vector<Block*>& map, int b) {
    Block* S = &pool[b];
    Block* D = S->prev;
    D->end = S->end;
    D->next = S->next;
    if (S->next != nullptr) S->next->prev = D;
    partitionDetail::pointAt(map, b, D->end, D);
    // Slot b keeps the fields of the block it held; nothing reads them while it is unlinked.
}

template <class Block>
void removeBoundary(myutils::Vector<Block*>& map, Block* X) {
    Block* Y = X->next;
    X->end = Y->end;
    X->next = Y->next;
    if (Y->next != nullptr) Y->next->prev = X;
    partitionDetail::pointAt(map, Y->start, Y->end, X);
    // Y is unlinked but keeps start, end and next: the undo relinks it from them.
}

template <class Block>
void undoRemoveBoundary(myutils::Vector<Block*>& map, Block* X, Block* Y) {
    X->end = Y->start - 1;
    X->next = Y;
    if (Y->next != nullptr) Y->next->prev = Y;
    partitionDetail::pointAt(map, Y->start, Y->end, Y);
}

template <class Block>
Block* moveStart(myutils::Vector<Block>& pool, myutils::Vector<Block*>& map, Block* D, int sNew) {
    Block* P = D->prev;
    Block* S = &pool[sNew];
    S->start = sNew;
    S->end = D->end;
    S->prev = P;
    S->next = D->next;
    P->next = S;
    P->end = sNew - 1;
    if (D->next != nullptr) D->next->prev = S;
    swapValue(*S, *D);
    partitionDetail::pointAt(map, sNew, S->end, S);
    // Slot s = D->start keeps its old fields (start, end, prev, next) for the undo.
    return S;
}

template <class Block>
void undoMoveStart(myutils::Vector<Block>& pool, myutils::Vector<Block*>& map, Block* D, int sNew) {
    Block* S = &pool[sNew];
    Block* P = D->prev;
    P->next = D;
    P->end = D->start - 1;
    if (D->next != nullptr) D->next->prev = D;
    swapValue(*S, *D);
    partitionDetail::pointAt(map, sNew, D->start - 1, P);
    partitionDetail::pointAt(map, D->start, D->end, D);
}

template <class Block>
void moveEnd(myutils::Vector<Block>& pool, myutils::Vector<Block*>& map, Block* D, int eNew) {
    const int e = D->end;
    Block* N = D->next;  // slot e + 1
    Block* S = &pool[eNew + 1];
    D->end = eNew;
    S->start = eNew + 1;
    S->end = N->end;
    S->prev = D;
    S->next = N->next;
    D->next = S;
    if (N->next != nullptr) N->next->prev = S;
    swapValue(*S, *N);
    partitionDetail::pointAt(map, e + 1, eNew, D);
    partitionDetail::pointAt(map, eNew + 1, S->end, S);
    // Slot e + 1 keeps its old fields for the undo.
}

template <class Block>
void undoMoveEnd(myutils::Vector<Block>& pool, myutils::Vector<Block*>& map, Block* D, int eOld, int eNew) {
    Block* N = &pool[eOld + 1];
    Block* S = &pool[eNew + 1];
    D->end = eOld;
    D->next = N;
    if (S->next != nullptr) S->next->prev = N;
    swapValue(*S, *N);
    partitionDetail::pointAt(map, eOld + 1, N->end, N);
}

template <class Block>
int nthFreePosition(const Block* first, int bPrime) {
    for (const Block* X = first; X != nullptr && X->end <= bPrime; X = X->next) bPrime++;
    return bPrime + 1;
}

#endif
