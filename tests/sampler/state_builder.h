// A small, valid sampler state built by hand, without the control file and the alignment reader, for
// the tests of the likelihood passes, the partitions, the moves and the state dump (and for the
// benchmarks).
//
// Usage:
//     teststate::StateRecipe recipe;
//     recipe.codons = {{0, 5, 7}, {0, 6, 7}};   // n rows of L codon states (0..60, 61 for an indel)
//     recipe.omega = {0.5, 2.0};
//     recipe.omegaStarts = {0, 2};             // blocks [0..1], [2..2]
//     auto state = teststate::buildState(recipe);
//     vellaKor& vk = state->vk;              // state->ran is the generator vk.ran points to
//
// What buildState sets: the engine's data, blocks, matrices and tables by setUpEngine (the engine's
// set-up from an alignment and parameters, sampler/engine/engineSetup.h: every slot of oBlockPool and
// every spare with a matrix holding every codon pair, one decomposition per omega block), then
// oBlockPrior and rBlockPrior, prMOVE (14 zeros), events (one cleared record) and ran. With
// `firstLikelihood` set (the default) it also computes the starting log-likelihood as start-up does
// (Engine::firstLikelihood: read at h = (L - 1) / 2, forwardStart = h + 1, backwardStart = h - 1).
// `initialized` is set, so the sampler releases everything itself.
//
// A malformed recipe throws std::invalid_argument naming the problem (a fixture fault, not a test
// result). Header-only so that tests of any folder and the benchmarks can include it.
#ifndef TESTS_SAMPLER_STATE_BUILDER_H
#define TESTS_SAMPLER_STATE_BUILDER_H

#include <cmath>
#include <memory>
#include <vector>

#include "myutils/Random.h"
#include "sampler/engine/engineSetup.h"
#include "sampler/vellaKor.h"

namespace teststate {

// The engine's part is the engine's own input (sampler/engine/engineSetup.h: codons, orders, pi, mu,
// kappa, the omega and rho blocks, indelRate, code, fast, threads, observedPairs, with its defaults),
// and the rest is what the sampler's state adds.
struct StateRecipe : EngineInput {
    double oBlockPrior = 0.25;
    double rBlockPrior = 0.25;
    int seed = -1;  // the generator's seed (<= 0)
    bool firstLikelihood = true;
};

struct TestState {
    myutils::Random ran;  // declared first: it outlives the sampler that points to it
    vellaKor vk;
    explicit TestState(int seed) : ran(seed) {}
};

// Builds the state described by `recipe` (see the file comment): the engine's part by the engine's
// own set-up (sampler/engine/engineSetup.h), the rest as start-up leaves it.
inline std::unique_ptr<TestState> buildState(const StateRecipe& recipe) {
    auto state = std::make_unique<TestState>(recipe.seed);
    vellaKor& vk = state->vk;
    vk.ran = &state->ran;
    setUpEngine(vk.engine, recipe, {vk.oBlockPool, vk.nOBlocks, vk.rBlockPool, vk.nRBlocks, vk.spareMatrix});
    vk.model.oBlockPrior = recipe.oBlockPrior;
    vk.model.rBlockPrior = recipe.rBlockPrior;
    vk.prMOVE.resize(NUMBER_OF_MOVE_CODES);
    for (int c = 0; c < NUMBER_OF_MOVE_CODES; c++) vk.prMOVE[c] = 0.0;
    vk.events.resize(1);
    vk.initialized = true;
    if (recipe.firstLikelihood) vk.logLikelihood = vk.engine.firstLikelihood();
    return state;
}

// n random rows of L sense codons (0..60); with indelFraction > 0 each cell is an indel (61) with that
// probability. Draws from its own generator, so the data do not disturb a state's stream.
inline std::vector<std::vector<int>> randomCodons(int n, int L, int seed, double indelFraction = 0.0) {
    myutils::Random r(seed);
    std::vector<std::vector<int>> rows(n, std::vector<int>(L));
    for (auto& row : rows)
        for (int& c : row) c = (indelFraction > 0.0 && r.U() < indelFraction) ? 61 : r.discrete(0, 60);
    return rows;
}

// A random state from r: an alignment over a few codons (so that copied and observed codons often
// agree), with a share of indels if asked; random codon frequencies, mu and kappa; blocks of omega,
// and of rho spread log-uniformly over 1e-3 .. 1e3 so that the chains both keep and switch their copy
// source (both forms of the recursion occur); norders random orderings.
inline StateRecipe randomRecipe(myutils::Random& r, int n, int L, int norders, bool indels) {
    StateRecipe recipe;
    const int palette[] = {0, 1, 3, 17, 30, 45, 60};
    recipe.codons.assign(n, std::vector<int>(L));
    for (auto& row : recipe.codons)
        for (int& c : row) c = (indels && r.U() < 0.2) ? 61 : palette[r.discrete(0, 6)];
    if (indels) recipe.codons[0][0] = 61;
    double sum = 0.0;
    for (int c = 0; c < 61; c++) {
        recipe.pi.push_back(0.2 + r.U());
        sum += recipe.pi.back();
    }
    for (double& p : recipe.pi) p /= sum;
    if (indels) {
        recipe.pi.push_back(0.15);
        recipe.indelRate = 0.8;
    }
    recipe.mu = 0.05 + r.U();
    recipe.kappa = 1.0 + 3.0 * r.U();
    recipe.omega = {0.1 + 2.0 * r.U()};
    for (int s = 1; s < L; s++)
        if (r.U() < 0.3) {
            recipe.omegaStarts.push_back(s);
            recipe.omega.push_back(0.1 + 2.0 * r.U());
        }
    recipe.rho = {std::pow(10.0, r.uniform(-3.0, 3.0))};
    for (int s = 1; s < L - 1; s++)
        if (r.U() < 0.5) {
            recipe.rhoStarts.push_back(s);
            recipe.rho.push_back(std::pow(10.0, r.uniform(-3.0, 3.0)));
        }
    for (int o = 0; o < norders; o++) {
        std::vector<int> order(n);
        for (int m = 0; m < n; m++) order[m] = m;
        for (int m = n - 1; m > 0; m--) std::swap(order[m], order[r.discrete(0, m)]);
        recipe.orders.push_back(order);
    }
    return recipe;
}

}  // namespace teststate

#endif
