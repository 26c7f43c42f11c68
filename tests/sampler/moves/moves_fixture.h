#ifndef TESTS_SAMPLER_MOVES_FIXTURE_H
#define TESTS_SAMPLER_MOVES_FIXTURE_H

// A small, valid sampler state built by hand for the tests of the moves: no control file, no
// alignment file. Every field a move or a likelihood pass reads is set as start-up would leave it,
// including the table markers after the first likelihood.

#include <cmath>
#include <ostream>
#include <vector>

#include "myutils/Random.h"
#include "sampler/vellaKor.h"

namespace movetest {

struct Prior {
    vellaKorBase::Priors family;
    double a;
    double b;
};

inline void PrintTo(const Prior& p, std::ostream* os) {
    *os << "prior " << p.family << " (" << p.a << ", " << p.b << ")";
}

struct StateRecipe {
    std::vector<std::vector<int>> codons;  // n rows of L states (0..60 codons, 61 the indel state)
    std::vector<std::vector<int>> orders;  // orderings of 0..n-1; empty means one identity ordering
    double mu = 0.1;
    double kappa = 2.0;
    double indelLambda = 0.5;  // used only when some codon is 61
    std::vector<int> omegaStarts = {0};
    std::vector<double> omegas = {0.5};
    std::vector<int> rhoStarts = {0};  // ignored when L is 1
    std::vector<double> rhos = {0.3};
    double oBlockPrior = 0.2;
    double rBlockPrior = 0.2;
    Prior mu_ = {vellaKorBase::gamma_prior, 2.0, 0.05};
    Prior kappa_ = {vellaKorBase::log_normal, 0.5, 0.5};
    Prior omega_ = {vellaKorBase::exponential, 1.0, 0.0};
    Prior rho_ = {vellaKorBase::log_normal, -1.0, 1.0};
    Prior indel_ = {vellaKorBase::exponential, 2.0, 0.0};
    std::vector<double> weights;  // prMOVE, 14 entries; empty means every applicable move
    bool efficient = true;
    int evaluate = 0;
};

inline void setPrior(vellaKorBase::Priors& family, double* param, const Prior& p) {
    family = p.family;
    param[0] = p.a;
    param[1] = p.b;
}

// Builds the state in vk (a freshly constructed sampler) with ran as its generator.
inline void buildState(vellaKor& vk, myutils::Random& ran, const StateRecipe& s) {
    vk.ran = &ran;
    vk.n = static_cast<int>(s.codons.size());
    vk.L = static_cast<int>(s.codons[0].size());
    const int n = vk.n, L = vk.L;
    std::vector<std::vector<int>> orders = s.orders;
    if (orders.empty()) {
        orders.emplace_back();
        for (int i = 0; i < n; i++) orders[0].push_back(i);
    }
    vk.norders = static_cast<int>(orders.size());

    vk.codon.resize(n);
    vk.indelSite.resize(L);
    for (int l = 0; l < L; l++) vk.indelSite[l] = false;
    vk.maxCodon = 61;
    for (int i = 0; i < n; i++) {
        vk.codon[i].resize(L);
        for (int l = 0; l < L; l++) {
            vk.codon[i][l] = s.codons[i][l];
            if (s.codons[i][l] == 61) {
                vk.indelSite[l] = true;
                vk.maxCodon = 62;
            }
        }
    }
    vk.ordering.resize(vk.norders, n);
    for (int o = 0; o < vk.norders; o++)
        for (int j = 0; j < n; j++) vk.ordering[o][j] = &vk.codon[orders[o][j]];

    // Uneven codon frequencies so that different codon pairs give different probabilities.
    vk.pi.resize(vk.maxCodon);
    vk.sqrtPi.resize(vk.maxCodon);
    double sum = 0.0;
    for (int c = 0; c < 61; c++) sum += 1.0 + (c % 7);
    for (int c = 0; c < 61; c++) vk.pi[c] = (1.0 + (c % 7)) / sum;
    if (vk.maxCodon == 62) vk.pi[61] = 0.1;
    for (int c = 0; c < vk.maxCodon; c++) vk.sqrtPi[c] = std::sqrt(vk.pi[c]);
    vk.eigenWork.resize(61, 61);

    vk.indelLambda = vk.maxCodon == 62 ? s.indelLambda : 0.0;
    vk.oBlockPrior = s.oBlockPrior;
    vk.rBlockPrior = s.rBlockPrior;
    vk.efficientLikelihood = s.efficient;
    vk.stickyDebugEval = s.evaluate;
    setPrior(vk.muPrior, vk.muPriorParam, s.mu_);
    setPrior(vk.kaPrior, vk.kaPriorParam, s.kappa_);
    setPrior(vk.omPrior, vk.omPriorParam, s.omega_);
    setPrior(vk.rhPrior, vk.rhPriorParam, s.rho_);
    setPrior(vk.inPrior, vk.inPriorParam, s.indel_);

    // Omega blocks, each with its own matrix and a spare per slot.
    vk.oBlockPool.resize(L);
    vk.siteToOBlock.resize(L);
    vk.spareMatrix.resize(L);
    for (int l = 0; l < L; l++) {
        vk.oBlockPool[l] = oBlock();
        vk.oBlockPool[l].matrix = new oMatrix();
        vk.oBlockPool[l].matrix->allocate(n, vk.maxCodon);
        vk.spareMatrix[l] = new oMatrix();
        vk.spareMatrix[l]->allocate(n, vk.maxCodon);
    }
    const int nb = static_cast<int>(s.omegaStarts.size());
    for (int k = 0; k < nb; k++) {
        oBlock& X = vk.oBlockPool[s.omegaStarts[k]];
        X.start = s.omegaStarts[k];
        X.end = k + 1 < nb ? s.omegaStarts[k + 1] - 1 : L - 1;
        X.prev = k > 0 ? &vk.oBlockPool[s.omegaStarts[k - 1]] : nullptr;
        X.next = k + 1 < nb ? &vk.oBlockPool[s.omegaStarts[k + 1]] : nullptr;
        for (int l = X.start; l <= X.end; l++) vk.siteToOBlock[l] = &X;
        vk.diagonalizeMatrix(*X.matrix, s.mu, s.kappa, s.omegas[k]);
    }
    vk.nOBlocks = nb;

    // Rho blocks over the L - 1 intervals.
    vk.rBlockPool.resize(L > 1 ? L - 1 : 0);
    vk.intervalToRBlock.resize(L > 1 ? L - 1 : 0);
    vk.nRBlocks = 0;
    if (L > 1) {
        const int nr = static_cast<int>(s.rhoStarts.size());
        for (int k = 0; k < nr; k++) {
            rBlock& X = vk.rBlockPool[s.rhoStarts[k]];
            X.start = s.rhoStarts[k];
            X.end = k + 1 < nr ? s.rhoStarts[k + 1] - 1 : L - 2;
            X.prev = k > 0 ? &vk.rBlockPool[s.rhoStarts[k - 1]] : nullptr;
            X.next = k + 1 < nr ? &vk.rBlockPool[s.rhoStarts[k + 1]] : nullptr;
            X.rho = s.rhos[k];
            for (int l = X.start; l <= X.end; l++) vk.intervalToRBlock[l] = &X;
        }
        vk.nRBlocks = nr;
    }

    vk.prMOVE.resize(NUMBER_OF_MOVE_CODES);
    for (int c = 0; c < NUMBER_OF_MOVE_CODES; c++) vk.prMOVE[c] = 0.0;
    if (s.weights.empty()) {
        const double w[NUMBER_OF_MOVE_CODES] = {0,        0,   0.1, 0.1, 0.2, 0,        1.0 / 15,
                                                1.0 / 15, 0.1, 0.1, 0.2, 0,   1.0 / 15, 0};
        for (int c = 0; c < NUMBER_OF_MOVE_CODES; c++) vk.prMOVE[c] = w[c];
    } else {
        double total = 0.0;
        for (double w : s.weights) total += w;
        for (int c = 0; c < NUMBER_OF_MOVE_CODES; c++) vk.prMOVE[c] = s.weights[c] / total;
    }

    vk.events.resize(1);
    vk.events[0] = oEvent();
    vk.keepEvents = false;
    vk.iter = 0;

    vk.orderLogLikelihood.resize(vk.norders);
    for (int o = 0; o < vk.norders; o++) vk.orderLogLikelihood[o] = 0.0;
    vk.allocateTables();
    const int h = (L - 1) / 2;
    vk.forward(0, h);
    vk.backward(h, L - 1);
    vk.logLikelihood = vk.likelihood(h);
    vk.forwardStart = h + 1;
    vk.backwardStart = h - 1;
    vk.initialized = true;
}

// The log-likelihood of the state from scratch: both passes over every site.
inline double freshLikelihood(vellaKor& vk) {
    vk.forward(0, vk.L - 1);
    vk.backward(0, vk.L - 1);
    return vk.likelihood(vk.L);
}

}  // namespace movetest

#endif
