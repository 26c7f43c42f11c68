// One iteration of the Markov chain: the choice of a move, the acceptance rule shared by every move,
// and the two likelihood updates with which a move brings the forward and backward tables up to date
// for its proposal and keeps their validity markers honest afterwards.

#include <cfloat>
#include <cmath>

#include "myutils/error.h"
#include "sampler/vellaKor.h"

namespace {

// Moves chosen by their weight alone, in the order the uniform is matched against them.
const int kFixedOrder[] = {CHANGE_MU,     CHANGE_KAPPA,  CHANGE_INDEL,  CHANGE_OBLOCK,
                           EXTEND_OBLOCK, CHANGE_RBLOCK, EXTEND_RBLOCK, CHANGE_ORDER};

// Splits one split-merge weight into its split share K and merge share M in proportion to the two
// rates. When neither is possible (both rates 0) the weight goes to neither, so it cannot turn the
// uniform into a NaN; the leftover then ends in the "no move proposed" redraw like any other.
void splitMergeShares(double weight, double s, double m, double& K, double& M) {
    if (s + m > 0.0) {
        K = weight * s / (s + m);
        M = weight * m / (s + m);
    } else {
        K = 0.0;
        M = 0.0;
    }
}

}  // namespace

void vellaKor::propose() {
    for (;;) {
        double u = ran->U();
        for (int code : kFixedOrder) {
            if (u <= prMOVE[code]) {
                switch (code) {
                    case CHANGE_MU:
                        propose_change_mu();
                        return;
                    case CHANGE_KAPPA:
                        propose_change_kappa();
                        return;
                    case CHANGE_INDEL:
                        propose_change_indelLambda();
                        return;
                    case CHANGE_OBLOCK:
                        propose_change_oBlock();
                        return;
                    case EXTEND_OBLOCK:
                        propose_extend_oBlock();
                        return;
                    case CHANGE_RBLOCK:
                        propose_change_rBlock();
                        return;
                    case EXTEND_RBLOCK:
                        propose_extend_rBlock();
                        return;
                    default:
                        propose_change_order();
                        return;
                }
            }
            u -= prMOVE[code];
        }
        // Reversible-jump pairs: the split-merge weight is shared by the birth and death rates of the
        // current number of blocks. Every site its own block (boundary probability 1) leaves no jump.
        // Spends u on the shares K (split) and M (merge) of one kind of block; true when one was proposed.
        auto jump = [&](double K, double M, void (vellaKor::*split)(), void (vellaKor::*merge)()) {
            if (u <= K) {
                (this->*split)();
                return true;
            }
            u -= K;
            if (u <= M) {
                (this->*merge)();
                return true;
            }
            u -= M;
            return false;
        };
        double K, M;
        if (oBlockPrior != 1.0) {
            splitMergeShares(prMOVE[SPLIT_OBLOCK], omegaSplitRate(nOBlocks), omegaMergeRate(nOBlocks), K, M);
            if (jump(K, M, &vellaKor::propose_split_oBlock, &vellaKor::propose_merge_oBlock)) return;
        }
        if (rBlockPrior != 1.0) {
            splitMergeShares(prMOVE[SPLIT_RBLOCK], rhoSplitRate(nRBlocks), rhoMergeRate(nRBlocks), K, M);
            if (jump(K, M, &vellaKor::propose_split_rBlock, &vellaKor::propose_merge_rBlock)) return;
        }
        myutils::warning("vellaKor::propose_move(): no move proposed");
    }
}

bool vellaKor::acceptShared(double logRatio) {
    if (logRatio >= 0.0) return true;
    return std::log(ran->U()) <= logRatio;
}

bool vellaKor::acceptBlock(double logRatio) {
    const double u = ran->U();
    return logRatio >= 0.0 || std::log(u) <= logRatio;
}

// A change that reaches every site: one whole pass, in the direction whose table is the more stale,
// so that the other table keeps as many valid sites as possible.
double vellaKor::globalUpdate(int& direction) {
    if (!efficientLikelihood) {
        direction = 0;
        const int E = stickyDebugEval;
        forward(0, E);
        backward(E, L - 1);
        return likelihood(E);
    }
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
void vellaKor::globalDecision(bool accepted, int direction) {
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
double vellaKor::localUpdate(int c, int j, int N, int& direction) {
    if (!efficientLikelihood) {
        direction = 0;
        const int E = stickyDebugEval;
        forward(0, E);
        backward(E, L - 1);
        return likelihood(E);
    }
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
void vellaKor::localDecision(bool accepted, int c, int j, int direction) {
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

void vellaKor::recordUnmadeProposal(oEvent& R, double param0, double param1) {
    R.param0 = param0;
    R.param1 = param1;
    R.likelihood = logLikelihood;
    R.alpha = -DBL_MAX;
    R.accepted = false;
}
