// Moves on the omega blocks: a new value for one block, a shifted boundary, and the reversible-jump
// pair that cuts one block in two or joins two neighbours. A proposal never touches a matrix that a
// block points to: the proposed omega is decomposed into a spare, the pointers are exchanged, and a
// rejection exchanges them back. Under the variable rate model a block's rate multiplier lives in its
// matrix too: the change keeps it, an extension moves it with the matrix, and the split and merge
// transform it as they transform omega (rateMoves.cpp has the model's own move).

#include <cfloat>
#include <cmath>

#include "myutils/utils.h"
#include "sampler/moves/blockMoves.h"
#include "sampler/moves/shiftBoundary.h"
#include "sampler/state/partition.h"
#include "sampler/vellaKor.h"

void vellaKor::propose_change_oBlock() {
    oEvent& R = currentEvent();
    R.moveType = CHANGE_OBLOCK;
    changeOneBlock(R, false);
}

// A new omega (or, with `rate`, a new rate multiplier) for one block: the value moves by a log-uniform
// step, ln x by up to 1 either way, decomposed into a spare with the block's other parameters. Draws:
// the block rank, the deviate, the acceptance uniform.
void vellaKor::changeOneBlock(oEvent& R, bool rate) {
    oBlock* X = oBlockByRank(ran->discrete(0, nOBlocks - 1));
    const double v = ran->uniform(-1.0, 1.0);
    const oMatrix& M = *X->matrix;
    const double value = rate ? M.rate : M.omega;
    const double valueNew = value * std::exp(-v);

    engine.diagonalizeMatrix(*spareMatrix[0], M.mu, M.kappa, rate ? M.omega : valueNew,
                             rate ? valueNew : M.rate);
    myutils::SWAP(X->matrix, spareMatrix[0]);

    int direction;
    const double lNew = engine.localUpdate(X->start, X->end, engine.L, direction);
    R.param0 = X->start;
    R.param1 = valueNew;
    R.likelihood = lNew;

    // The step is symmetric in ln x, so the Jacobian x'/x is the proposal term.
    const double a =
        model.tempered(lNew, logLikelihood) + std::log(valueNew) - std::log(value) +
        (rate ? model.logRatioPriors_change(value, valueNew, model.ratePrior, model.ratePriorParam)
              : model.logRatioPriors_change(value, valueNew, model.omPrior, model.omPriorParam));
    decideBlockMove(
        *this, R, lNew, a, X->start, X->end, direction, [] {},
        [&] { myutils::SWAP(X->matrix, spareMatrix[0]); });
}

// Shifts one boundary of a block D by g + 1 sites, g geometric: the 5' side takes sites from the
// previous block, the 3' side from the next. The neighbour must keep at least one site. The move is
// its own reverse (the neighbour extended towards D by the same distance), so alpha is the likelihood
// ratio alone.
void vellaKor::propose_extend_oBlock() {
    oEvent& R = currentEvent();
    R.moveType = EXTEND_OBLOCK;

    oBlock* D = oBlockByRank(ran->discrete(0, nOBlocks - 1));
    const bool fivePrime = ran->bernoulliTF(0.5);
    int c, j;  // the sites that change hands
    if (!shiftBoundary(*this, R, oBlockPool, engine.siteToOBlock, D, fivePrime, c, j)) return;

    int direction;
    const double lNew = engine.localUpdate(c, j, engine.L, direction);
    R.likelihood = lNew;
    const double a = model.tempered(lNew, logLikelihood);
    decideBlockMove(
        *this, R, lNew, a, c, j, direction, [] {},
        [&] { undoShiftBoundary(oBlockPool, engine.siteToOBlock, D, fivePrime, c, j); });
}

// Birth of a boundary at a free site b: the block D holding b is cut into D (left, w of its sites)
// and E (right). With u uniform and r = u / (1 - u) the two values are omega r^(1-w) and omega r^(-w),
// whose site-weighted geometric mean is the old omega, so the merge below is the exact reverse. Under
// the variable rate model a second uniform, drawn right after u, splits the rate multiplier the same
// way; the acceptance uniform comes last.
void vellaKor::propose_split_oBlock() {
    oEvent& R = currentEvent();
    R.moveType = SPLIT_OBLOCK;

    const int k = nOBlocks;
    const int m = engine.L - k;  // free positions for a new boundary
    const int b = freeOBlockPosition();
    oBlock* D = engine.siteToOBlock[b];
    R.param0 = b;
    const double u = ran->U();
    R.param1 = u;
    if (u == 0.0 || u == 1.0) {
        recordUnmadeProposal(R, b, u);
        return;
    }
    const double uRate = model.variableRate ? ran->U() : 0.5;
    if (uRate == 0.0 || uRate == 1.0) {
        recordUnmadeProposal(R, b, u);
        return;
    }

    insertBoundary(oBlockPool, engine.siteToOBlock, b);
    oBlock* E = &oBlockPool[b];
    const double mu = D->matrix->mu;
    const double kappa = D->matrix->kappa;
    const double omega = D->matrix->omega;
    const double w = static_cast<double>(b - D->start) / static_cast<double>(E->end - D->start + 1);
    const double r = u / (1.0 - u);
    const double omega1 = omega * std::pow(r, 1.0 - w);
    const double omega2 = omega * std::pow(r, -w);
    const double rate = D->matrix->rate;
    double rates[2] = {rate, rate};
    if (model.variableRate) {
        const double rRate = uRate / (1.0 - uRate);
        rates[0] = rate * std::pow(rRate, 1.0 - w);
        rates[1] = rate * std::pow(rRate, -w);
    }

    // The two decompositions together, on the pass threads when there are any.
    oMatrix* const halves[2] = {spareMatrix[0], spareMatrix[1]};
    const double mus[2] = {mu, mu}, kappas[2] = {kappa, kappa}, omegas[2] = {omega1, omega2};
    engine.diagonalizeMatrices(halves, mus, kappas, omegas, 2, rates);
    myutils::SWAP(D->matrix, spareMatrix[0]);
    myutils::SWAP(E->matrix, spareMatrix[1]);

    const int c = D->start;
    const int j = E->end;
    int direction;
    const double lNew = engine.localUpdate(c, j, engine.L, direction);
    R.likelihood = lNew;

    const double P = model.logRatioPriors_split(omega, omega1, omega2, model.omPrior, model.omPriorParam,
                                                model.oBlockPrior);
    // Probability of proposing the merge back from k + 1 blocks over that of this split.
    const double s0 = omegaSplitRate(k), m0 = omegaMergeRate(k);
    const double s1 = omegaSplitRate(k + 1), m1 = omegaMergeRate(k + 1);
    const double Q = splitProposalRatio(m, k, s0, m0, s1, m1);
    const double J = splitJacobian(omega, omega1, omega2);
    double a = model.tempered(lNew, logLikelihood) + P + std::log(Q * J);
    if (model.variableRate) a += rateSplitTerm(*this, rate, rates[0], rates[1]);
    decideBlockMove(
        *this, R, lNew, a, c, j, direction, [&] { nOBlocks = k + 1; },
        [&] {
            undoInsertBoundary(oBlockPool, engine.siteToOBlock, b);
            myutils::SWAP(D->matrix, spareMatrix[0]);
            myutils::SWAP(E->matrix, spareMatrix[1]);
        });
}

// Death of the boundary between X and Y = X.next: the joined block takes the site-weighted geometric
// mean of the two values.
void vellaKor::propose_merge_oBlock() {
    oEvent& R = currentEvent();
    R.moveType = MERGE_OBLOCK;

    const int k = nOBlocks;
    const int m = engine.L - k + 1;  // free positions once the boundary is gone
    oBlock* X = oBlockByRank(ran->discrete(0, k - 2));
    oBlock* Y = X->next;
    R.param0 = Y->start;

    removeBoundary(engine.siteToOBlock, X);
    const double mu = X->matrix->mu;
    const double kappa = X->matrix->kappa;
    const double omega1 = X->matrix->omega;
    const double omega2 = Y->matrix->omega;
    const double w = static_cast<double>(Y->start - X->start) / static_cast<double>(Y->end - X->start + 1);
    const double omegaNew = std::pow(omega1, w) * std::pow(omega2, 1.0 - w);
    R.param1 = omegaNew;
    const double rate1 = X->matrix->rate, rate2 = Y->matrix->rate;
    const double rateNew = model.variableRate ? std::pow(rate1, w) * std::pow(rate2, 1.0 - w) : rate1;

    engine.diagonalizeMatrix(*spareMatrix[0], mu, kappa, omegaNew, rateNew);
    myutils::SWAP(X->matrix, spareMatrix[0]);

    const int c = X->start;
    const int j = Y->end;
    int direction;
    const double lNew = engine.localUpdate(c, j, engine.L, direction);
    R.likelihood = lNew;

    const double P = model.logRatioPriors_merge(omega1, omega2, omegaNew, model.omPrior, model.omPriorParam,
                                                model.oBlockPrior);
    // Probability of proposing the split back from k - 1 blocks over that of this merge.
    const double sMinus = omegaSplitRate(k - 1), mMinus = omegaMergeRate(k - 1);
    const double s = omegaSplitRate(k), mm = omegaMergeRate(k);
    const double Q = mergeProposalRatio(m, k, sMinus, mMinus, s, mm);
    const double J = mergeJacobian(omega1, omega2, omegaNew);
    double a = model.tempered(lNew, logLikelihood) + P + std::log(Q * J);
    if (model.variableRate) a -= rateSplitTerm(*this, rateNew, rate1, rate2);
    decideBlockMove(
        *this, R, lNew, a, c, j, direction, [&] { nOBlocks = k - 1; },
        [&] {
            undoRemoveBoundary(engine.siteToOBlock, X, Y);
            myutils::SWAP(X->matrix, spareMatrix[0]);
        });
}
