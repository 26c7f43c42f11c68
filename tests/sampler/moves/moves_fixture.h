#ifndef TESTS_SAMPLER_MOVES_FIXTURE_H
#define TESTS_SAMPLER_MOVES_FIXTURE_H

// A small, valid sampler state built by hand for the tests of the moves: no control file, no
// alignment file. Every field a move or a likelihood pass reads is set as start-up would leave it,
// including the table markers after the first likelihood.

#include <cmath>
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
// by the engine's own set-up, with uneven codon frequencies so that different codon pairs give
// different probabilities, then the priors, the move weights and the first likelihood.
inline void buildState(vellaKor& vk, myutils::Random& ran, const StateRecipe& s) {
    vk.ran = &ran;
    EngineInput input;
    input.codons = s.codons;
    input.orders = s.orders;
    bool indel = false;
    for (const auto& row : s.codons)
        for (int c : row) indel = indel || c == 61;
    double sum = 0.0;
    for (int c = 0; c < 61; c++) sum += 1.0 + (c % 7);
    for (int c = 0; c < 61; c++) input.pi.push_back((1.0 + (c % 7)) / sum);
    if (indel) input.pi.push_back(0.1);
    input.mu = s.mu;
    input.kappa = s.kappa;
    input.omega = s.omegas;
    input.omegaStarts = s.omegaStarts;
    input.rho = s.rhos;
    input.rhoStarts = s.rhoStarts;
    input.indelRate = indel ? s.indelLambda : 0.0;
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

}  // namespace movetest

#endif
