// Decomposition of several matrices at once, for the moves that rebuild every block's matrix (mu and
// kappa). The decompositions are independent of one another, so they run on the worker threads of
// the passes, each task with its own scratch row; every matrix comes out exactly as diagonalizeMatrix
// makes it, whatever the number of threads.
#include "sampler/engine/codonModel.h"
#include "sampler/engine/eigen.h"
#include "sampler/engine/engine.h"
#include "sampler/engine/threadPool.h"

namespace {

struct DecompositionJob {
    Engine* vk;
    oMatrix* const* matrices;
    const double* mu;
    const double* kappa;
    const double* omega;
    const double* rate;  // null: every multiplier 1
};

void decomposeOne(void* context, int t) {
    DecompositionJob& job = *static_cast<DecompositionJob*>(context);
    Engine& vk = *job.vk;
    oMatrix& M = *job.matrices[t];
    double* work = vk.passSupport.decompositionWork.data() + static_cast<size_t>(t) * vk.senseCodons;
    const double rate = job.rate != nullptr ? job.rate[t] : 1.0;
    vk.buildMatrixA(M.A, job.mu[t] * rate, job.kappa[t], job.omega[t]);
    eigenRealSym(M.A.data(), vk.senseCodons, M.eigenvalues.data(), work);
    M.mu = job.mu[t];
    M.decomposedMu = job.mu[t];
    M.kappa = job.kappa[t];
    M.omega = job.omega[t];
    M.rate = rate;
    oMatrix::invalidate(*M.mutCache);
    if (vk.maxCodon > vk.senseCodons && M.mutCacheIndel != nullptr) oMatrix::invalidate(*M.mutCacheIndel);
}

}  // namespace

void Engine::diagonalizeMatrices(oMatrix* const* matrices, const double* mu, const double* kappa,
                                 const double* omega, int count, const double* rate) {
    PassSupport& ps = passSupport;
    // One scratch row per task; count never exceeds L (one matrix per omega block).
    if (!ps.pool || count < 2 || static_cast<size_t>(count) * senseCodons > ps.decompositionWork.size()) {
        for (int t = 0; t < count; t++)
            diagonalizeMatrix(*matrices[t], mu[t], kappa[t], omega[t], rate != nullptr ? rate[t] : 1.0);
        return;
    }
    DecompositionJob job{this, matrices, mu, kappa, omega, rate};
    ps.pool->run(count, decomposeOne, &job);
}
