#ifndef TESTS_SAMPLER_MOVES_FIXTURE_H
#define TESTS_SAMPLER_MOVES_FIXTURE_H

// A small, valid sampler state built by hand for the tests of the moves: no control file, no
// alignment file. Every field a move or a likelihood pass reads is set as start-up would leave it,
// including the table markers after the first likelihood.

#include <cmath>
#include <limits>
#include <ostream>
#include <vector>

#include "myutils/Random.h"
#include "sampler/engine/engineSetup.h"
#include "sampler/vellaKor.h"

namespace movetest {

struct Prior {
    Model::Priors family;
    double a;
    double b;
};

inline void PrintTo(const Prior& p, std::ostream* os) {
    *os << "prior " << p.family << " (" << p.a << ", " << p.b << ")";
}

// The engine's part is the engine's own input (sampler/engine/engineSetup.h), with defaults of its
// own: mu 0.1, one omega block of 0.5, one rho block of 0.3, an indel rate of 0.5 (used only when
// some codon is 61) and, when pi is empty, uneven codon frequencies (so that different codon pairs
// give different probabilities) with 0.1 for the indel. The rest is what the moves read besides.
struct StateRecipe : EngineInput {
    StateRecipe() {
        mu = 0.1;
        omega = {0.5};
        rho = {0.3};
        indelRate = 0.5;
    }
    double oBlockPrior = 0.2;
    double rBlockPrior = 0.2;
    Prior mu_ = {Model::gamma_prior, 2.0, 0.05};
    Prior kappa_ = {Model::log_normal, 0.5, 0.5};
    Prior omega_ = {Model::exponential, 1.0, 0.0};
    Prior rho_ = {Model::log_normal, -1.0, 1.0};
    Prior indel_ = {Model::exponential, 2.0, 0.0};
    std::vector<double> weights;  // prMOVE, 14 entries; empty means every applicable move
    bool efficient = true;
    int evaluate = 0;
};

inline void setPrior(Model::Priors& family, double* param, const Prior& p) {
    family = p.family;
    param[0] = p.a;
    param[1] = p.b;
}

// Builds the state in vk (a freshly constructed sampler) with ran as its generator: the engine's part
// by the engine's own set-up, then the priors, the move weights and the first likelihood.
inline void buildState(vellaKor& vk, myutils::Random& ran, const StateRecipe& s) {
    vk.ran = &ran;
    EngineInput input = s;
    bool indel = false;
    for (const auto& row : s.codons)
        for (int c : row) indel = indel || c == 61;
    if (input.pi.empty()) {
        double sum = 0.0;
        for (int c = 0; c < 61; c++) sum += 1.0 + (c % 7);
        for (int c = 0; c < 61; c++) input.pi.push_back((1.0 + (c % 7)) / sum);
        if (indel) input.pi.push_back(0.1);
    }
    input.indelRate = indel ? s.indelRate : 0.0;
    setUpEngine(vk.engine, input, {vk.oBlockPool, vk.nOBlocks, vk.rBlockPool, vk.nRBlocks, vk.spareMatrix});

    vk.model.oBlockPrior = s.oBlockPrior;
    vk.model.rBlockPrior = s.rBlockPrior;
    vk.engine.efficientLikelihood = s.efficient;
    vk.engine.stickyDebugEval = s.evaluate;
    setPrior(vk.model.muPrior, vk.model.muPriorParam, s.mu_);
    setPrior(vk.model.kaPrior, vk.model.kaPriorParam, s.kappa_);
    setPrior(vk.model.omPrior, vk.model.omPriorParam, s.omega_);
    setPrior(vk.model.rhPrior, vk.model.rhPriorParam, s.rho_);
    setPrior(vk.model.inPrior, vk.model.inPriorParam, s.indel_);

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
    vk.logLikelihood = vk.engine.firstLikelihood();
    vk.initialized = true;
}

// The log-likelihood of the state from scratch: both passes over every site.
inline double freshLikelihood(vellaKor& vk) {
    vk.engine.forward(0, vk.engine.L - 1);
    vk.engine.backward(0, vk.engine.L - 1);
    return vk.engine.likelihood(vk.engine.L);
}

// ---- The tables ----

template <class F>
void forEachTableEntry(vellaKor& vk, F f) {
    for (int i = 0; i < vk.engine.norders; i++)
        for (int j = 1; j < vk.engine.n; j++)
            for (int l = 0; l < vk.engine.L; l++)
                for (int m = 0; m <= j; m++) f(l, vk.engine.alpha[i][j][l][m], vk.engine.beta[i][j][l][m]);
}

// The log-likelihood of the state from both passes over every site, leaving the tables as they were
// so that the chain goes on with exactly the values its markers describe.
inline double freshLikelihoodKeepingTables(vellaKor& vk) {
    std::vector<double> saved;
    forEachTableEntry(vk, [&](int, double& a, double& b) {
        saved.push_back(a);
        saved.push_back(b);
    });
    const double l = movetest::freshLikelihood(vk);
    size_t k = 0;
    forEachTableEntry(vk, [&](int, double& a, double& b) {
        a = saved[k++];
        b = saved[k++];
    });
    return l;
}

// Overwrites every table entry the markers declare stale with NaN: a move that reads one without
// recomputing it produces a NaN likelihood.
inline void poisonStaleEntries(vellaKor& vk) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    forEachTableEntry(vk, [&](int l, double& a, double& b) {
        if (l >= vk.engine.forwardStart) a = nan;
        if (l <= vk.engine.backwardStart) b = nan;
    });
}

}  // namespace movetest

#endif
