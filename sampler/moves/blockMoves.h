#ifndef SAMPLER_BLOCKMOVES_H
#define SAMPLER_BLOCKMOVES_H

// What the moves on one omega or rho block share: the proposal ratios of the reversible-jump pair and
// the decision that follows the local likelihood update.

#include <cmath>

#include "sampler/vellaKor.h"

// The proposal ratio of a split of one of k blocks at one of m free positions: the probability of
// proposing the merge back from k + 1 blocks over that of this split, from the split and merge rates
// s0, m0 of k blocks and s1, m1 of k + 1.
inline double splitProposalRatio(int m, int k, double s0, double m0, double s1, double m1) {
    return ((static_cast<double>(m) / k) * m1 * (m0 + s0) / s0) / (m1 + s1);
}

// The same for a merge of two of k blocks, m free positions once the boundary is gone: the split back
// from k - 1 blocks (rates sMinus, mMinus) over this merge (rates s, mm of k blocks).
inline double mergeProposalRatio(int m, int k, double sMinus, double mMinus, double s, double mm) {
    return ((static_cast<double>(k - 1) / m) * sMinus * (mm + s) / mm) / (mMinus + sMinus);
}

// The Jacobians of the split of x into y1 and y2 and of the merge of x1 and x2 into y.
inline double splitJacobian(double x, double y1, double y2) {
    return (y1 + y2) * (y1 + y2) / x;
}
inline double mergeJacobian(double x1, double x2, double y) {
    return y / ((x1 + x2) * (x1 + x2));
}

// The variable rate model's part of the log acceptance ratio of a split of the multiplier x into y1
// and y2 (the same transformation as omega's): the prior of the two over that of one, and the
// Jacobian. A merge of y1 and y2 into x adds its negative.
inline double rateSplitTerm(const vellaKor& vk, double x, double y1, double y2) {
    return Model::logPriorDensity(vk.model.ratePrior, vk.model.ratePriorParam, y1) +
           Model::logPriorDensity(vk.model.ratePrior, vk.model.ratePriorParam, y2) -
           Model::logPriorDensity(vk.model.ratePrior, vk.model.ratePriorParam, x) +
           std::log(splitJacobian(x, y1, y2));
}

// The decision of a move on one block whose proposal is in place and whose stretch c .. j was brought
// up to date in `direction`: alpha into the record, the acceptance rule with its uniform always drawn,
// the proposed likelihood kept and `accept` run, or `undo` run, then the table markers and the
// record's verdict.
template <class Accept, class Undo>
void decideBlockMove(vellaKor& vk, oEvent& R, double lNew, double a, int c, int j, int direction,
                     Accept accept, Undo undo) {
    R.alpha = a;
    const bool accepted = vk.acceptBlock(a);
    if (accepted) {
        vk.logLikelihood = lNew;
        accept();
    } else {
        undo();
    }
    vk.engine.localDecision(accepted, c, j, direction);
    R.accepted = accepted;
}

#endif
