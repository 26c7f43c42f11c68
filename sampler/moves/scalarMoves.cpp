// Moves on what every site depends on: mu and kappa (shared by every omega block's matrix), the indel
// rate (which only enters the cached site probabilities of indel sites) and the sequence orderings
// of the copying likelihood. Each is evaluated by one whole pass of the global likelihood update and
// draws its acceptance uniform only when the ratio is below one.

#include <cmath>

#include "myutils/utils.h"
#include "sampler/vellaKor.h"

namespace {

// Which of the two rate-matrix parameters a move changes.
enum class MatrixParameter { mu, kappa };

}  // namespace

// mu and kappa are stored only in the blocks' matrices, so a change rebuilds every block's matrix in
// the spare of the block's start slot and exchanges the two pointers; a rejection exchanges them back.
// Each block keeps its rate multiplier (1 but under the variable rate model).
static void changeMatrixParameter(vellaKor& vk, MatrixParameter which) {
    oEvent& R = vk.currentEvent();
    R.moveType = (which == MatrixParameter::mu) ? CHANGE_MU : CHANGE_KAPPA;

    const oMatrix& first = *vk.oBlockPool[0].matrix;
    const double x = (which == MatrixParameter::mu) ? first.mu : first.kappa;
    const double v = vk.ran->uniform(-1.0, 1.0);
    const double xNew = x * std::exp(-v);

    if (which == MatrixParameter::mu && vk.engine.fastLikelihood) {
        // The rate matrix is linear in mu: in fast mode the eigenvectors are kept and the
        // eigenvalues rescaled rather than decomposed again.
        for (oBlock* X = &vk.oBlockPool[0]; X != nullptr; X = X->next)
            vk.engine.rescaleMatrixMu(*vk.spareMatrix[X->start], *X->matrix, xNew);
    } else {
        // One decomposition per block, made together on the pass threads; each comes out exactly as
        // diagonalizeMatrix would make it.
        PassSupport& ps = vk.engine.passSupport;
        int count = 0;
        for (oBlock* X = &vk.oBlockPool[0]; X != nullptr; X = X->next, count++) {
            const oMatrix& M = *X->matrix;
            ps.batchMatrices[count] = vk.spareMatrix[X->start];
            ps.batchMu[count] = which == MatrixParameter::mu ? xNew : M.mu;
            ps.batchKappa[count] = which == MatrixParameter::mu ? M.kappa : xNew;
            ps.batchOmega[count] = M.omega;
            ps.batchRate[count] = M.rate;
        }
        vk.engine.diagonalizeMatrices(ps.batchMatrices.data(), ps.batchMu.data(), ps.batchKappa.data(),
                                      ps.batchOmega.data(), count, ps.batchRate.data());
    }
    for (oBlock* X = &vk.oBlockPool[0]; X != nullptr; X = X->next)
        myutils::SWAP(X->matrix, vk.spareMatrix[X->start]);
    R.param0 = xNew;
    R.param1 = 0.0;

    int direction;
    const double lNew = vk.engine.globalUpdate(direction);
    R.likelihood = lNew;
    const double prior =
        (which == MatrixParameter::mu)
            ? vk.model.logRatioPriors_change(x, xNew, vk.model.muPrior, vk.model.muPriorParam)
            : vk.model.logRatioPriors_change(x, xNew, vk.model.kaPrior, vk.model.kaPriorParam);
    const double a = vk.model.tempered(lNew, vk.logLikelihood) + std::log(xNew) - std::log(x) + prior;
    R.alpha = a;

    const bool accepted = vk.acceptShared(a);
    if (accepted) {
        vk.logLikelihood = lNew;
    } else {
        for (oBlock* X = &vk.oBlockPool[0]; X != nullptr; X = X->next)
            myutils::SWAP(X->matrix, vk.spareMatrix[X->start]);
    }
    vk.engine.globalDecision(accepted, direction);
    R.accepted = accepted;
}

void vellaKor::propose_change_mu() {
    changeMatrixParameter(*this, MatrixParameter::mu);
}

void vellaKor::propose_change_kappa() {
    changeMatrixParameter(*this, MatrixParameter::kappa);
}

// The indel rate changes no decomposition, only the indel-site probabilities: each block's matrix
// trades its indel cache for the spare's, cleared, and a rejection trades them back.
void vellaKor::propose_change_indelLambda() {
    oEvent& R = currentEvent();
    R.moveType = CHANGE_INDEL;
    // Without an indel state there is nothing to change and nothing is drawn; the record says so (a
    // proposal that could not be made), so that every row shows the move its iteration ran.
    if (engine.maxCodon != engine.senseCodons + 1) {
        recordUnmadeProposal(R, engine.indelLambda, 0.0);
        return;
    }

    const double lambda = engine.indelLambda;
    const double v = ran->uniform(-1.0, 1.0);
    const double lambdaNew = lambda * std::exp(-v);
    engine.indelLambda = lambdaNew;
    for (oBlock* X = &oBlockPool[0]; X != nullptr; X = X->next) {
        oMatrix& spare = *spareMatrix[X->start];
        oMatrix::invalidate(*spare.mutCacheIndel);
        myutils::SWAP(X->matrix->mutCacheIndel, spare.mutCacheIndel);
    }
    R.param0 = lambdaNew;
    R.param1 = 0.0;

    int direction;
    const double lNew = engine.globalUpdate(direction);
    R.likelihood = lNew;
    const double a = model.tempered(lNew, logLikelihood) + std::log(lambdaNew) - std::log(lambda) +
                     model.logRatioPriors_change(lambda, lambdaNew, model.inPrior, model.inPriorParam);
    R.alpha = a;

    const bool accepted = acceptShared(a);
    if (accepted) {
        logLikelihood = lNew;
    } else {
        engine.indelLambda = lambda;
        for (oBlock* X = &oBlockPool[0]; X != nullptr; X = X->next)
            myutils::SWAP(X->matrix->mutCacheIndel, spareMatrix[X->start]->mutCacheIndel);
    }
    engine.globalDecision(accepted, direction);
    R.accepted = accepted;
}

// Exchanges the sequences at two positions a != b in every ordering at once; b is uniform over the
// positions other than a. The proposal is symmetric and the prior flat, so alpha is the likelihood
// ratio.
void vellaKor::propose_change_order() {
    oEvent& R = currentEvent();
    R.moveType = CHANGE_ORDER;

    const int a = ran->discrete(0, engine.n - 1);
    int b = ran->discrete(0, engine.n - 2);
    if (b == a) b = engine.n - 1;
    R.param0 = a;
    R.param1 = b;
    for (int o = 0; o < engine.norders; o++) myutils::SWAP(engine.ordering[o][a], engine.ordering[o][b]);

    int direction;
    const double lNew = engine.globalUpdate(direction);
    R.likelihood = lNew;
    const double alphaOrder = model.tempered(lNew, logLikelihood);
    R.alpha = alphaOrder;

    const bool accepted = acceptShared(alphaOrder);
    if (accepted)
        logLikelihood = lNew;
    else
        for (int o = 0; o < engine.norders; o++) myutils::SWAP(engine.ordering[o][a], engine.ordering[o][b]);
    engine.globalDecision(accepted, direction);
    R.accepted = accepted;
}
