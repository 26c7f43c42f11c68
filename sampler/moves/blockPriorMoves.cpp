// The boundary probability of a partition under its hyperprior. The partition's prior, each of the P
// possible boundaries present independently with probability p, is the only term of the posterior
// that holds p, so with B boundaries present and p ~ Beta(a, b) the full conditional is
// Beta(a + B, b + P - B): the move draws from it and is always accepted. The split and merge moves
// read p (their odds p / (1 - p) and their rates) at their next proposal; the log odds kept with it
// are brought up to date here.

#include "sampler/moves/blockPriorMoves.h"

#include <string>

#include "sampler/vellaKor.h"

namespace {

void drawBoundaryProbability(vellaKor& vk, int code, const BoundaryHyperprior& hyper, int blocks,
                             int possible, const std::string& model, double& p, double& ratio) {
    oEvent& R = vk.currentEvent();
    R.moveType = code;
    const int boundaries = blocks - 1;
    p = hyper.drawConditional(boundaries, possible, *vk.ran);
    ratio = Model::blockPriorRatio(model, p, vk.engine.L);
    R.param0 = p;
    R.param1 = boundaries;
    R.likelihood = vk.logLikelihood;
    R.alpha = 0.0;
    R.accepted = true;
}

}  // namespace

void proposeChangeOBlockPrior(vellaKor& vk) {
    drawBoundaryProbability(vk, CHANGE_OBLOCK_PRIOR, vk.model.oBlockHyper, vk.nOBlocks, vk.engine.L - 1,
                            vk.model.omegaModel, vk.model.oBlockPrior, vk.model.oBlockPriorRatio);
}

void proposeChangeRBlockPrior(vellaKor& vk) {
    drawBoundaryProbability(vk, CHANGE_RBLOCK_PRIOR, vk.model.rBlockHyper, vk.nRBlocks, vk.engine.L - 2,
                            vk.model.rhoModel, vk.model.rBlockPrior, vk.model.rBlockPriorRatio);
}

bool proposeBlockPriorMove(vellaKor& vk, double& u) {
    if (vk.model.oBlockHyper.on) {
        if (u <= vk.model.oBlockHyper.weight) {
            proposeChangeOBlockPrior(vk);
            return true;
        }
        u -= vk.model.oBlockHyper.weight;
    }
    if (vk.model.rBlockHyper.on) {
        if (u <= vk.model.rBlockHyper.weight) {
            proposeChangeRBlockPrior(vk);
            return true;
        }
        u -= vk.model.rBlockHyper.weight;
    }
    return false;
}
