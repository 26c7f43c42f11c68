// One iteration of the Markov chain: the choice of a move and the acceptance rule shared by every
// move. The likelihood updates a move asks for, and the decisions that keep the tables' validity
// markers honest, are the engine's (sampler/engine/updates.cpp).

#include <cfloat>
#include <cmath>

#include "myutils/error.h"
#include "sampler/moves/blockPriorMoves.h"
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
        // The move of the variable rate model, whose weight lies outside prMOVE: without the model
        // nothing is read or spent here.
        if (model.variableRate) {
            if (u <= prChangeRate) {
                propose_change_rate();
                return;
            }
            u -= prChangeRate;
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
        if (model.oBlockPrior != 1.0) {
            splitMergeShares(prMOVE[SPLIT_OBLOCK], omegaSplitRate(nOBlocks), omegaMergeRate(nOBlocks), K, M);
            if (jump(K, M, &vellaKor::propose_split_oBlock, &vellaKor::propose_merge_oBlock)) return;
        }
        if (model.rBlockPrior != 1.0) {
            splitMergeShares(prMOVE[SPLIT_RBLOCK], rhoSplitRate(nRBlocks), rhoMergeRate(nRBlocks), K, M);
            if (jump(K, M, &vellaKor::propose_split_rBlock, &vellaKor::propose_merge_rBlock)) return;
        }
        // The boundary probabilities under their hyperpriors, when on (blockPriorMoves.h).
        if (proposeBlockPriorMove(*this, u)) return;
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

void vellaKor::recordUnmadeProposal(oEvent& R, double param0, double param1) {
    R.param0 = param0;
    R.param1 = param1;
    R.likelihood = logLikelihood;
    R.alpha = -DBL_MAX;
    R.accepted = false;
}
