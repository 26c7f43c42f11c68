// The likelihood updates of a proposal and the bookkeeping of the two tables after its decision: a
// move changes the site parameters, asks for one of the two updates, draws its decision and reports it.

#include "sampler/engine/engine.h"

Engine::~Engine() {
    releaseTables();
}

// The debugging mode (efficient = false): both tables recomputed around the fixed site
// stickyDebugEval, whatever the change; the markers are not used.
double Engine::debugUpdate(int& direction) {
    direction = 0;
    const int E = stickyDebugEval;
    forward(0, E);
    backward(E, L - 1);
    return likelihood(E);
}

// A change that reaches every site: one whole pass, in the direction whose table is the more stale,
// so that the other table keeps as many valid sites as possible.
double Engine::globalUpdate(int& direction) {
    if (!efficientLikelihood) return debugUpdate(direction);
    if (forwardStart < L - backwardStart) {
        direction = 1;
        forwardStart = 0;
        forward(0, L);
        return likelihood(L);
    }
    direction = -1;
    backwardStart = L - 1;
    backward(-1, L - 1);
    return likelihood(-1);
}

// Accepted: the recomputed table is valid everywhere and the other nowhere. Rejected: the recomputed
// table belongs to the discarded proposal, the other one is still that of the state that remains.
void Engine::globalDecision(bool accepted, int direction) {
    if (!efficientLikelihood) return;
    if (direction > 0) {
        if (accepted)
            forwardStart = backwardStart = L - 1;
        else
            forwardStart = 0;
    } else {
        if (accepted)
            forwardStart = backwardStart = 0;
        else
            backwardStart = L - 1;
    }
}

// A change confined to sites c .. j: forward values from c on and backward values up to j depend on
// it. The pass that has to cross the stretch starts next to the nearest valid site and runs one site
// past the stretch, where the likelihood is read from both tables.
double Engine::localUpdate(int c, int j, int N, int& direction) {
    if (!efficientLikelihood) return debugUpdate(direction);
    const int F = forwardStart;
    const int B = backwardStart;
    if (F - c <= 0 && j - B <= 0) {
        // Neither table holds values inside the stretch: bring one table up to its near end, then
        // cross the stretch with the other from the side nearer to the end of the alignment.
        if (c < N - j) {
            direction = 1;
            forward(F, j + 1);
            backward(j + 1, B);
            backwardStart = j;
            return likelihood(j + 1);
        }
        direction = -1;
        forward(F, c - 1);
        forwardStart = c;
        backward(c - 1, B);
        return likelihood(c - 1);
    }
    if (j - B < F - c) {
        direction = -1;
        if (B < j) backwardStart = j;
        backward(c - 1, backwardStart);
        return likelihood(c - 1);
    }
    direction = 1;
    if (c < F) forwardStart = c;
    forward(forwardStart, j + 1);
    return likelihood(j + 1);
}

// Accepted: both tables are valid up to the site where the likelihood was read. Rejected: the table
// that crossed the stretch holds the proposal there and is declared stale from the stretch on.
void Engine::localDecision(bool accepted, int c, int j, int direction) {
    if (!efficientLikelihood) return;
    if (direction > 0) {
        if (accepted)
            forwardStart = backwardStart = j + 1;
        else
            forwardStart = c - 1;
    } else {
        if (accepted)
            forwardStart = backwardStart = c - 1;
        else
            backwardStart = j + 1;
    }
}

double Engine::firstLikelihood() {
    const int m = (L - 1) / 2;
    forwardStart = 0;
    backwardStart = L - 1;
    forward(0, m);
    backward(m, L - 1);
    const double value = likelihood(m);
    forwardStart = m + 1;
    backwardStart = m - 1;
    return value;
}

// The valid parts of the two tables, recomputed; the rest is never read before it is rewritten. The
// emissions kept by the fast passes were gathered for another state; a key that can match no matrix
// makes them all gathered again.
void Engine::restoreMarkers(const TableMarkers& m) {
    for (FastTables::EmissionKey& key : fastTables.emissionKey) key = FastTables::EmissionKey();
    forward(0, m.forwardStart - 1);
    backward(m.backwardStart + 1, L - 1);
    forwardStart = m.forwardStart;
    backwardStart = m.backwardStart;
}
