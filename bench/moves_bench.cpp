// Iterations per second of the Markov chain on n = 30 sequences of L = 300 codons with variable omega
// and rho (ten blocks of each at the start), one ordering: each move type alone, and a whole run with
// the default weights. The site-probability caches start cold and warm up as the chain runs, as in a
// real run; every benchmark first runs 200 iterations of its moves so that the figures describe the
// steady state rather than the first cache fills.
//
// Move/<code>: only that move is proposed (4 and 10 are the split-merge pairs, whose share the
// dispatcher divides between split and merge). DefaultRun: the default weights of the control keys.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "myutils/Random.h"
#include "tests/sampler/moves/moves_fixture.h"

namespace {

const int kSequences = 30;
const int kSites = 300;

// Sequences that differ from a common ancestor at about one codon in ten, with a few gaps: data on
// which the copying model has something to do.
std::vector<std::vector<int>> alignment() {
    myutils::Random r(-11);
    std::vector<int> ancestor(kSites);
    for (int& c : ancestor) c = r.discrete(0, 60);
    std::vector<std::vector<int>> rows;
    for (int i = 0; i < kSequences; i++) {
        std::vector<int> row = ancestor;
        for (int& c : row)
            if (r.U() < 0.1) c = r.discrete(0, 60);
        if (i % 7 == 0) row[(37 * i) % kSites] = 61;
        rows.push_back(row);
    }
    return rows;
}

struct Chain {
    myutils::Random ran{-5};
    vellaKor vk;
};

std::unique_ptr<Chain> chain(const std::vector<double>& weights) {
    movetest::StateRecipe recipe;
    recipe.codons = alignment();
    recipe.omegaStarts.clear();
    recipe.omega.clear();
    recipe.rhoStarts.clear();
    recipe.rho.clear();
    for (int b = 0; b < 10; b++) {
        recipe.omegaStarts.push_back(30 * b);
        recipe.omega.push_back(0.2 + 0.1 * b);
        recipe.rhoStarts.push_back(30 * b);
        recipe.rho.push_back(0.05 * (b + 1));
    }
    recipe.oBlockPrior = 1.0 / 30;
    recipe.rBlockPrior = 1.0 / 30;
    recipe.weights = weights;
    auto c = std::make_unique<Chain>();
    movetest::buildState(c->vk, c->ran, recipe);
    for (int it = 0; it < 200; it++) c->vk.propose();
    return c;
}

void Move(benchmark::State& st) {
    std::vector<double> weights(NUMBER_OF_MOVE_CODES, 0.0);
    weights[st.range(0)] = 1.0;
    auto c = chain(weights);
    for (auto _ : st) c->vk.propose();
    st.counters["iterations"] =
        benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(Move)
    ->ArgName("code")
    ->Arg(CHANGE_OBLOCK)
    ->Arg(EXTEND_OBLOCK)
    ->Arg(SPLIT_OBLOCK)
    ->Arg(CHANGE_MU)
    ->Arg(CHANGE_KAPPA)
    ->Arg(CHANGE_RBLOCK)
    ->Arg(EXTEND_RBLOCK)
    ->Arg(SPLIT_RBLOCK)
    ->Arg(CHANGE_INDEL)
    ->Arg(CHANGE_ORDER)
    ->Unit(benchmark::kMillisecond);

void DefaultRun(benchmark::State& st) {
    auto c = chain({});  // the fixture's default: the weights of the control keys' defaults
    for (auto _ : st) c->vk.propose();
    st.counters["iterations"] =
        benchmark::Counter(static_cast<double>(st.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(DefaultRun)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
