// Cost of the copying-model passes on random codon data, with the site-probability caches warm (one
// pass is run before timing, so every emission is a cache hit, as in a long run).
//
// ForwardCell/n/random: one forward pass over L sites, reported as time per cell, a cell being one
// copied position at one site (norders x L x n (n - 1) / 2 cells per pass); random = 0 on sample-like
// data, 1 on uniformly random codons.
// ForwardPass/norders/n/L: one full forward pass.
// BareKernel/n/random: the same recursion, the same operations in the same order, on plain contiguous arrays
// with the emission logarithms computed beforehand: the floor a pass can reach. Its cell time against
// ForwardCell's is the overhead of the engine's bookkeeping (lookups, caches, table layout).
// ForwardOverKernel/n/random: both in turn within every iteration; the ratio of their times.
// ForwardThreads/threads: ForwardPass 5/50/300 on 1, 2 and 4 threads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <utility>
#include <vector>

#include "bench/inTurn.h"
#include "myutils/Random.h"
#include "sampler/engine/engineSetup.h"
#include "sampler/engine/threadPool.h"

namespace {

// Sequences like those of a sample from one population: mosaics of eight haplotypes, each 8% away
// from a common ancestor, switching haplotype now and then, with a few private changes. A site shows
// a handful of distinct codons, as in real alignments.
std::vector<std::vector<int>> sampleCodons(int n, int L, int seed) {
    myutils::Random r(seed);
    std::vector<int> ancestor(L);
    for (int& c : ancestor) c = r.discrete(0, 60);
    std::vector<std::vector<int>> haplotypes(8, ancestor);
    for (auto& h : haplotypes)
        for (int& c : h)
            if (r.U() < 0.08) c = r.discrete(0, 60);
    std::vector<std::vector<int>> rows(n, std::vector<int>(L));
    for (auto& row : rows) {
        int h = r.discrete(0, 7);
        for (int l = 0; l < L; l++) {
            if (r.U() < 0.02) h = r.discrete(0, 7);
            row[l] = r.U() < 0.005 ? r.discrete(0, 60) : haplotypes[h][l];
        }
    }
    return rows;
}

// n rows of L sense codons drawn uniformly.
std::vector<std::vector<int>> randomCodons(int n, int L, int seed) {
    myutils::Random r(seed);
    std::vector<std::vector<int>> rows(n, std::vector<int>(L));
    for (auto& row : rows)
        for (int& c : row) c = r.discrete(0, 60);
    return rows;
}

// An engine built from the data and parameters alone (the engine's library, without the sampler).
// `random`: every codon drawn uniformly instead, so a site of n sequences shows up to n distinct codons
// (the worst case for the caches: nearly every pair occurs).
std::unique_ptr<OwnedEngine> warmState(int norders, int n, int L, bool random = false) {
    EngineInput recipe;
    recipe.codons = random ? randomCodons(n, L, -17) : sampleCodons(n, L, -17);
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
    auto state = std::make_unique<OwnedEngine>(recipe);
    state->forward(0, L - 1);
    return state;
}

void ForwardCell(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    const int L = 40;
    auto state = warmState(1, n, L, st.range(1) != 0);
    for (auto _ : st) {
        state->forward(0, L - 1);
        benchmark::ClobberMemory();
    }
    const double cells = static_cast<double>(L) * n * (n - 1) / 2.0;
    st.counters["cell"] = benchmark::Counter(
        cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(ForwardCell)
    ->ArgNames({"n", "random"})
    ->ArgsProduct({{20, 50, 100}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void ForwardPass(benchmark::State& st) {
    const int norders = static_cast<int>(st.range(0));
    const int n = static_cast<int>(st.range(1));
    const int L = static_cast<int>(st.range(2));
    auto state = warmState(norders, n, L);
    for (auto _ : st) {
        state->forward(0, L - 1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ForwardPass)->Args({1, 30, 300})->Args({5, 50, 300})->Unit(benchmark::kMillisecond);

inline double logAdd(double s, double v) {
    const double d = v - s;
    if (d >= 0.0) return v + std::log(std::exp(-d) + 1.0);
    return s + std::log(std::exp(d) + 1.0);
}

// One ordering, positions 1 .. n - 1, L sites: lnE[l][m] per position and alpha[l][m] per position in
// one contiguous block each; rho by interval as in warmState.
struct BareKernelData {
    int n, L;
    std::vector<std::vector<double>> lnE, table;
    std::vector<double> rho;

    BareKernelData(Engine& vk, int positions, int sites) : n(positions), L(sites), lnE(n), table(n), rho(L) {
        for (int j = 1; j < n; j++) {
            lnE[j].resize(static_cast<size_t>(L) * j);
            table[j].resize(static_cast<size_t>(L) * (j + 1));
            for (int l = 0; l < L; l++)
                for (int m = 0; m < j; m++) {
                    const int a = (*vk.ordering[0][m])[l], b = (*vk.ordering[0][j])[l];
                    lnE[j][static_cast<size_t>(l) * j + m] =
                        std::log(a >= b ? vk.mutProb(l, j, a, b) : vk.mutProb(l, j, b, a));
                }
        }
        for (int l = 0; l + 1 < L; l++) rho[l] = vk.intervalToRBlock[l]->rho;
    }

    void run() {
        for (int j = 1; j < n; j++) {
            const double x = static_cast<double>(j);
            const double g = std::log(x);
            const double* E = lnE[j].data();
            double* P = table[j].data();
            double total = 0.0;
            for (int m = 0; m < j; m++) {
                P[m] = E[m] - g;
                total = m == 0 ? P[m] : logAdd(total, P[m]);
            }
            P[j] = total;
            for (int l = 1; l < L; l++) {
                const double o = -rho[l - 1] / x;
                const double f = std::exp(o);
                const double t = std::log(1.0 - f);
                const double* near = P + static_cast<size_t>(l - 1) * (j + 1);
                double* out = P + static_cast<size_t>(l) * (j + 1);
                const double* e = E + static_cast<size_t>(l) * j;
                const double Ptot = near[j];
                total = 0.0;
                if (f >= 0.5) {
                    for (int m = 0; m < j; m++) {
                        out[m] = o + e[m] + near[m] + std::log(std::exp(t - o + Ptot - near[m] - g) + 1.0);
                        total = m == 0 ? out[m] : logAdd(total, out[m]);
                    }
                } else {
                    for (int m = 0; m < j; m++) {
                        out[m] = e[m] + t - g + Ptot + std::log(std::exp(o - t + near[m] + g - Ptot) + 1.0);
                        total = m == 0 ? out[m] : logAdd(total, out[m]);
                    }
                }
                out[j] = total;
            }
        }
    }
};

void BareKernel(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    const int L = 40;
    auto state = warmState(1, n, L, st.range(1) != 0);
    BareKernelData kernel(*state, n, L);
    for (auto _ : st) {
        kernel.run();
        benchmark::ClobberMemory();
    }
    const double cells = static_cast<double>(L) * n * (n - 1) / 2.0;
    st.counters["cell"] = benchmark::Counter(
        cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BareKernel)
    ->ArgNames({"n", "random"})
    ->ArgsProduct({{20, 50, 100}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

// The engine's forward pass and the bare kernel, alternately in every iteration, so that both see the
// same load of the machine: counters engine and kernel (time per cell) and their ratio.
void ForwardOverKernel(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    const int L = 40;
    auto state = warmState(1, n, L, st.range(1) != 0);
    BareKernelData kernel(*state, n, L);
    const auto [engineTime, kernelTime] = timeInTurn(
        st, [&] { state->forward(0, L - 1); }, [&] { kernel.run(); });
    const double cells = static_cast<double>(L) * n * (n - 1) / 2.0 * static_cast<double>(st.iterations());
    st.counters["engine_ns"] = engineTime / cells * 1e9;
    st.counters["kernel_ns"] = kernelTime / cells * 1e9;
    st.counters["ratio"] = engineTime / kernelTime;
}
BENCHMARK(ForwardOverKernel)
    ->ArgNames({"n", "random"})
    ->ArgsProduct({{20, 50, 100}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

void ForwardThreads(benchmark::State& st) {
    const int threads = static_cast<int>(st.range(0));
    const int L = 300;
    auto state = warmState(5, 50, L);
    state->passSupport.threads = threads;
    if (threads > 1) state->passSupport.pool.reset(new ThreadPool(threads));
    for (auto _ : st) {
        state->forward(0, L - 1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(ForwardThreads)->Arg(1)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

// A fast-mode pass of the size a local move makes on a gene of 25 sequences (2 orderings, 240 sites:
// 144,000 cells), and one of a tenth of it, on 1, 2 and 4 threads. The emissions are kept, as in a run.
void FastThreads(benchmark::State& st) {
    const int threads = static_cast<int>(st.range(0));
    const int L = static_cast<int>(st.range(1));
    auto state = warmState(2, 25, L);
    state->fastLikelihood = true;
    state->passSupport.threads = threads;
    state->passSupport.parallelFastCells = 0;
    if (threads > 1) state->passSupport.pool.reset(new ThreadPool(threads));
    state->forward(0, L - 1);
    for (auto _ : st) {
        state->forward(0, L - 1);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(FastThreads)
    ->ArgNames({"threads", "L"})
    ->ArgsProduct({{1, 2, 4}, {24, 240}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
