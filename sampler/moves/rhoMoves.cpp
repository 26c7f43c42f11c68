// Moves on the rho blocks, which partition the L - 1 intervals between adjacent sites: a new value for
// one block, a shifted boundary, and the reversible-jump split and merge. Rho lives in the block
// itself, so a proposal writes it in place and a rejection puts the kept old value back.
//
// The passes read rho of interval i when they step between sites i and i + 1: a change on intervals
// a .. b alters the forward values from site a + 1 on and the backward values up to site b, which is
// the stretch c = a + 1 .. j = b handed to the local likelihood update.
//
// The limit N of that update (Engine::localUpdate) only breaks a tie: when neither table holds values
// in the stretch, the forward table crosses it if c < N - j. The change and the extension of a rho
// block pass N = L - 1, the split and the merge N = L, so a stretch with as many sites before it as
// after it (c = L - 1 - j: a single rho block, for one) is crossed backward by the first two and
// forward by the last two. Both are right; they differ in which table is recomputed and at which site
// the likelihood is read, and so in its last bits, on which the chain a seed gives depends. Each move
// keeps its limit (changeLimit, jumpLimit below); a test of the moves pins both.

namespace {

int changeLimit(int L) {
    return L - 1;
}
int jumpLimit(int L) {
    return L;
}

}  // namespace

#include <cfloat>
#include <cmath>

#include "sampler/moves/blockMoves.h"
#include "sampler/moves/shiftBoundary.h"
#include "sampler/state/partition.h"
#include "sampler/vellaKor.h"

void vellaKor::propose_change_rBlock() {
    oEvent& R = currentEvent();
    R.moveType = CHANGE_RBLOCK;

    rBlock* X = rBlockByRank(ran->discrete(0, nRBlocks - 1));
    const double v = ran->uniform(-1.0, 1.0);
    const double rho = X->rho;
    const double rhoNew = rho * std::exp(-v);
    X->rho = rhoNew;

    const int c = X->start + 1;
    const int j = X->end;
    int direction;
    const double lNew = engine.localUpdate(c, j, changeLimit(engine.L), direction);
    R.param0 = X->start;
    R.param1 = rhoNew;
    R.likelihood = lNew;

    const double a = model.tempered(lNew, logLikelihood) + std::log(rhoNew) - std::log(rho) +
                     model.logRatioPriors_change(rho, rhoNew, model.rhPrior, model.rhPriorParam);
    decideBlockMove(
        *this, R, lNew, a, c, j, direction, [] {}, [&] { X->rho = rho; });
}

void vellaKor::propose_extend_rBlock() {
    oEvent& R = currentEvent();
    R.moveType = EXTEND_RBLOCK;

    rBlock* D = rBlockByRank(ran->discrete(0, nRBlocks - 1));
    const bool fivePrime = ran->bernoulliTF(0.5);
    int first, last;  // the intervals that change hands
    if (!shiftBoundary(*this, R, rBlockPool, engine.intervalToRBlock, D, fivePrime, first, last)) return;

    const int c = first + 1;
    const int j = last;
    int direction;
    const double lNew = engine.localUpdate(c, j, changeLimit(engine.L), direction);
    R.likelihood = lNew;
    const double a = model.tempered(lNew, logLikelihood);
    decideBlockMove(
        *this, R, lNew, a, c, j, direction, [] {},
        [&] { undoShiftBoundary(rBlockPool, engine.intervalToRBlock, D, fivePrime, first, last); });
}

// As the omega split: D keeps rho r^(1-w), the new block E takes rho r^(-w).
void vellaKor::propose_split_rBlock() {
    oEvent& R = currentEvent();
    R.moveType = SPLIT_RBLOCK;

    const int k = nRBlocks;
    const int m = engine.L - 1 - k;  // free intervals for a new boundary
    const int b = freeRBlockPosition();
    rBlock* D = engine.intervalToRBlock[b];
    R.param0 = b;
    const double u = ran->U();
    R.param1 = u;
    if (u == 0.0 || u == 1.0) {
        recordUnmadeProposal(R, b, u);
        return;
    }

    insertBoundary(rBlockPool, engine.intervalToRBlock, b);
    rBlock* E = &rBlockPool[b];
    const double rho = D->rho;
    const double w = static_cast<double>(b - D->start) / static_cast<double>(E->end - D->start + 1);
    const double r = u / (1.0 - u);
    const double rho1 = rho * std::pow(r, 1.0 - w);
    const double rho2 = rho * std::pow(r, -w);
    D->rho = rho1;
    E->rho = rho2;

    const int c = D->start + 1;
    const int j = E->end;
    int direction;
    const double lNew = engine.localUpdate(c, j, jumpLimit(engine.L), direction);
    R.likelihood = lNew;

    const double P =
        model.logRatioPriors_split(rho, rho1, rho2, model.rhPrior, model.rhPriorParam, model.rBlockPrior);
    const double s0 = rhoSplitRate(k), m0 = rhoMergeRate(k);
    const double s1 = rhoSplitRate(k + 1), m1 = rhoMergeRate(k + 1);
    const double Q = splitProposalRatio(m, k, s0, m0, s1, m1);
    const double J = splitJacobian(rho, rho1, rho2);
    const double a = model.tempered(lNew, logLikelihood) + P + std::log(Q * J);
    decideBlockMove(
        *this, R, lNew, a, c, j, direction, [&] { nRBlocks = k + 1; },
        [&] {
            undoInsertBoundary(rBlockPool, engine.intervalToRBlock, b);
            D->rho = rho;  // restored, not recomputed, so it is the old value bit for bit
        });
}

void vellaKor::propose_merge_rBlock() {
    oEvent& R = currentEvent();
    R.moveType = MERGE_RBLOCK;

    const int k = nRBlocks;
    const int m = engine.L - k;  // free intervals once the boundary is gone
    rBlock* X = rBlockByRank(ran->discrete(0, k - 2));
    rBlock* Y = X->next;
    R.param0 = Y->start;

    removeBoundary(engine.intervalToRBlock, X);
    const double rho1 = X->rho;
    const double rho2 = Y->rho;
    const double w = static_cast<double>(Y->start - X->start) / static_cast<double>(Y->end - X->start + 1);
    const double rhoNew = std::pow(rho1, w) * std::pow(rho2, 1.0 - w);
    X->rho = rhoNew;
    R.param1 = rhoNew;

    const int c = X->start + 1;
    const int j = Y->end;
    int direction;
    const double lNew = engine.localUpdate(c, j, jumpLimit(engine.L), direction);
    R.likelihood = lNew;

    const double P =
        model.logRatioPriors_merge(rho1, rho2, rhoNew, model.rhPrior, model.rhPriorParam, model.rBlockPrior);
    const double sMinus = rhoSplitRate(k - 1), mMinus = rhoMergeRate(k - 1);
    const double s = rhoSplitRate(k), mm = rhoMergeRate(k);
    const double Q = mergeProposalRatio(m, k, sMinus, mMinus, s, mm);
    const double J = mergeJacobian(rho1, rho2, rhoNew);
    const double a = model.tempered(lNew, logLikelihood) + P + std::log(Q * J);
    decideBlockMove(
        *this, R, lNew, a, c, j, direction, [&] { nRBlocks = k - 1; },
        [&] {
            undoRemoveBoundary(engine.intervalToRBlock, X, Y);
            X->rho = rho1;
        });
}
