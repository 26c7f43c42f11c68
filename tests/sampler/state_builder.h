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
// What buildState sets, in the order start-up would: n, L, norders, codon, ordering (rows point into
// codon), indelSite, maxCodon (61, or 62 when pi has 62 entries), pi, sqrtPi, eigenWork (61 x 61),
// 2L matrices allocated with oMatrix::allocate (one in every slot of oBlockPool, one in every entry
// of spareMatrix), both block chains with their maps and counts, one decomposition per omega block
// (diagonalizeMatrix with mu, kappa and the block's omega), rho of each rho block, indelLambda,
// oBlockPrior and rBlockPrior, prMOVE (14 zeros), events (one cleared record), orderLogLikelihood,
// the tables (allocateTables), and ran. With `firstLikelihood` set (the default) it also computes
// the starting log-likelihood as start-up does: forward(0, h), backward(h, L - 1), likelihood(h) with
// h = (L - 1) / 2 into logLikelihood, forwardStart = h + 1, backwardStart = h - 1. `initialized` is
// set, so the sampler releases everything itself.
//
// A malformed recipe throws std::invalid_argument naming the problem (a fixture fault, not a test
// result). Header-only so that tests of any folder and the benchmarks can include it.
#ifndef TESTS_SAMPLER_STATE_BUILDER_H
#define TESTS_SAMPLER_STATE_BUILDER_H

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "myutils/Random.h"
#include "sampler/vellaKor.h"

namespace teststate {

struct StateRecipe {
    std::vector<std::vector<int>> codons;  // n rows of L states; 61 marks an indel
    // Each row is one ordering of n sequence indices; empty gives the single ordering 0, 1, .., n - 1.
    std::vector<std::vector<int>> orders;
    // 61 codon frequencies, or 62 with the indel frequency last (needed when a codon is 61). Empty
    // gives 1/61 for every codon, plus an indel frequency of 0.1 when the data hold an indel.
    std::vector<double> pi;
    double mu = 0.2;
    double kappa = 2.0;
    std::vector<double> omega = {1.0};   // one value per omega block
    std::vector<int> omegaStarts = {0};  // first site of each omega block, increasing from 0
    std::vector<double> rho = {1.0};     // one value per rho block (ignored when L = 1)
    std::vector<int> rhoStarts = {0};    // first interval of each rho block, increasing from 0
    double indelLambda = 0.0;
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

namespace detail {

[[noreturn]] inline void fail(const std::string& what) {
    throw std::invalid_argument("buildState: " + what);
}

// Links a chain of blocks over `positions` positions from their first positions, sets each map entry,
// and returns the number of blocks. Value setting is left to the caller.
template <class Block>
int linkChain(myutils::Vector<Block>& pool, myutils::Vector<Block*>& map, const std::vector<int>& starts,
              int positions, const char* name) {
    if (starts.empty() || starts[0] != 0) fail(std::string(name) + " starts must begin with 0");
    const int k = static_cast<int>(starts.size());
    for (int b = 0; b < k; b++) {
        const int s = starts[b];
        const int e = b + 1 < k ? starts[b + 1] - 1 : positions - 1;
        if (s > e || e >= positions) fail(std::string(name) + " starts must increase within the positions");
        Block& X = pool[s];
        X.start = s;
        X.end = e;
        X.prev = b > 0 ? &pool[starts[b - 1]] : nullptr;
        X.next = b + 1 < k ? &pool[starts[b + 1]] : nullptr;
        for (int i = s; i <= e; i++) map[i] = &X;
    }
    return k;
}

}  // namespace detail

// Builds the state described by `recipe` (see the file comment).
inline std::unique_ptr<TestState> buildState(const StateRecipe& recipe) {
    const int n = static_cast<int>(recipe.codons.size());
    if (n < 1) detail::fail("at least one sequence is needed");
    const int L = static_cast<int>(recipe.codons[0].size());
    if (L < 1) detail::fail("at least one site is needed");
    bool anyIndel = false;
    for (const auto& row : recipe.codons) {
        if (static_cast<int>(row.size()) != L) detail::fail("codon rows differ in length");
        for (int c : row) {
            if (c < 0 || c > 61) detail::fail("codon state " + std::to_string(c) + " outside 0..61");
            if (c == 61) anyIndel = true;
        }
    }
    std::vector<double> pi = recipe.pi;
    if (pi.empty()) {
        pi.assign(61, 1.0 / 61.0);
        if (anyIndel) pi.push_back(0.1);
    }
    if (pi.size() != 61 && pi.size() != 62) detail::fail("pi must have 61 or 62 entries");
    if (anyIndel && pi.size() != 62) detail::fail("the data hold an indel, so pi needs the indel frequency");
    std::vector<std::vector<int>> orders = recipe.orders;
    if (orders.empty()) {
        orders.emplace_back();
        for (int s = 0; s < n; s++) orders[0].push_back(s);
    }
    if (recipe.omega.size() != recipe.omegaStarts.size()) detail::fail("one omega per omega block");
    if (L > 1 && recipe.rho.size() != recipe.rhoStarts.size()) detail::fail("one rho per rho block");

    auto state = std::make_unique<TestState>(recipe.seed);
    vellaKor& vk = state->vk;
    vk.ran = &state->ran;
    vk.n = n;
    vk.L = L;
    vk.norders = static_cast<int>(orders.size());

    vk.codon.resize(n);
    for (int s = 0; s < n; s++) {
        vk.codon[s].resize(L);
        for (int l = 0; l < L; l++) vk.codon[s][l] = recipe.codons[s][l];
    }
    vk.ordering.resize(vk.norders, n);
    for (int o = 0; o < vk.norders; o++) {
        if (static_cast<int>(orders[o].size()) != n) detail::fail("every ordering needs n entries");
        for (int m = 0; m < n; m++) {
            const int s = orders[o][m];
            if (s < 0 || s >= n) detail::fail("ordering entry " + std::to_string(s) + " is not a sequence");
            vk.ordering[o][m] = &vk.codon[s];
        }
    }
    vk.indelSite.resize(L);
    for (int l = 0; l < L; l++) {
        vk.indelSite[l] = false;
        for (int s = 0; s < n; s++)
            if (recipe.codons[s][l] == 61) vk.indelSite[l] = true;
    }
    vk.maxCodon = static_cast<int>(pi.size());
    vk.pi.resize(vk.maxCodon);
    vk.sqrtPi.resize(vk.maxCodon);
    for (int c = 0; c < vk.maxCodon; c++) {
        vk.pi[c] = pi[c];
        vk.sqrtPi[c] = std::sqrt(pi[c]);
    }
    vk.eigenWork.resize(61, 61);
    vk.indelLambda = recipe.indelLambda;
    vk.oBlockPrior = recipe.oBlockPrior;
    vk.rBlockPrior = recipe.rBlockPrior;
    vk.prMOVE.resize(NUMBER_OF_MOVE_CODES);
    for (int c = 0; c < NUMBER_OF_MOVE_CODES; c++) vk.prMOVE[c] = 0.0;
    vk.events.resize(1);

    // Every slot and every spare owns one matrix for the whole life of the sampler.
    vk.oBlockPool.resize(L);
    vk.siteToOBlock.resize(L);
    vk.spareMatrix.resize(L);
    for (int s = 0; s < L; s++) {
        vk.oBlockPool[s] = oBlock();
        vk.oBlockPool[s].matrix = new oMatrix();
        vk.oBlockPool[s].matrix->allocate(n, vk.maxCodon);
        vk.spareMatrix[s] = new oMatrix();
        vk.spareMatrix[s]->allocate(n, vk.maxCodon);
    }
    vk.rBlockPool.resize(L - 1);
    vk.intervalToRBlock.resize(L - 1);
    for (int s = 0; s < L - 1; s++) vk.rBlockPool[s] = rBlock();

    vk.nOBlocks = detail::linkChain(vk.oBlockPool, vk.siteToOBlock, recipe.omegaStarts, L, "omega");
    for (int b = 0; b < vk.nOBlocks; b++)
        vk.diagonalizeMatrix(*vk.oBlockPool[recipe.omegaStarts[b]].matrix, recipe.mu, recipe.kappa,
                             recipe.omega[b]);
    vk.nRBlocks = 0;
    if (L > 1) {
        vk.nRBlocks = detail::linkChain(vk.rBlockPool, vk.intervalToRBlock, recipe.rhoStarts, L - 1, "rho");
        for (int b = 0; b < vk.nRBlocks; b++) vk.rBlockPool[recipe.rhoStarts[b]].rho = recipe.rho[b];
    }

    vk.orderLogLikelihood.resize(vk.norders);
    for (int o = 0; o < vk.norders; o++) vk.orderLogLikelihood[o] = 0.0;
    vk.allocateTables();
    vk.initialized = true;

    if (recipe.firstLikelihood) {
        const int h = (L - 1) / 2;
        vk.forwardStart = 0;
        vk.backwardStart = L - 1;
        vk.forward(0, h);
        vk.backward(h, L - 1);
        vk.logLikelihood = vk.likelihood(h);
        vk.forwardStart = h + 1;
        vk.backwardStart = h - 1;
    }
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
        recipe.indelLambda = 0.8;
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
