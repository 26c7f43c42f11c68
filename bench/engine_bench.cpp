// Cost of the copying-model passes on random codon data, with the site-probability caches warm (one
// pass is run before timing, so every emission is a cache hit, as in a long run).
//
// ForwardCell/n: one forward pass over L sites, reported as time per cell, a cell being one copied
// position at one site (norders x L x n (n - 1) / 2 cells per pass).
// ForwardPass/norders/n/L: one full forward pass.
#include <benchmark/benchmark.h>

#include <memory>
#include <utility>
#include <vector>

#include "tests/sampler/state_builder.h"

namespace {

std::unique_ptr<teststate::TestState> warmState(int norders, int n, int L) {
    teststate::StateRecipe recipe;
    recipe.codons = teststate::randomCodons(n, L, -17);
    myutils::Random r(-3);
    for (int o = 0; o < norders; o++) {
        std::vector<int> order(n);
        for (int m = 0; m < n; m++) order[m] = m;
        for (int m = n - 1; m > 0; m--) std::swap(order[m], order[r.discrete(0, m)]);
        recipe.orders.push_back(order);
    }
    // A few omega and rho blocks, rho spread so that both forms of the recursion are taken.
    recipe.omegaStarts = {0, L / 3, 2 * L / 3};
    recipe.omega = {0.2, 1.0, 3.0};
    recipe.rhoStarts = {0, L / 4, L / 2, 3 * L / 4};
    recipe.rho = {0.01, 0.5, 5.0, 50.0};
    recipe.firstLikelihood = false;
    auto state = teststate::buildState(recipe);
    state->vk.forward(0, L - 1);
    return state;
}

void ForwardCell(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    const int L = 40;
    auto state = warmState(1, n, L);
    for (auto _ : st) {
        state->vk.forward(0, L - 1);
        benchmark::ClobberMemory();
    }
    const double cells = static_cast<double>(L) * n * (n - 1) / 2.0;
    st.counters["cell"] = benchmark::Counter(
        cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(ForwardCell)->Arg(20)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond);

void ForwardPass(benchmark::State& st) {
    const int norders = static_cast<int>(st.range(0));
    const int n = static_cast<int>(st.range(1));
    const int L = static_cast<int>(st.range(2));
    auto state = warmState(norders, n, L);
    for (auto _ : st) {
        state->vk.forward(0, L - 1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ForwardPass)->Args({1, 30, 300})->Args({5, 50, 300})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
