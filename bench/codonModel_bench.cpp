// Cost of the codon model's two hot operations: one eigen-decomposition of the 61 x 61 rate matrix
// (every move on mu, kappa or omega pays it) and one site probability, served from the cache or
// computed from the decomposition.
#include <benchmark/benchmark.h>

#include <cmath>

#include "sampler/engine/engineSetup.h"

namespace {

// An engine of n sequences and two sites in one omega block, the second site holding an indel, built
// from the engine's library alone; its caches hold every codon pair.
EngineInput benchInput(int n) {
    EngineInput in;
    in.codons.assign(n, {0, 0});
    in.codons[0][1] = 61;
    double sum = 0.0;
    for (int c = 0; c < 61; c++) sum += 1.0 + 0.5 * std::sin(c);
    for (int c = 0; c < 61; c++) in.pi.push_back((1.0 + 0.5 * std::sin(c)) / sum);
    in.pi.push_back(0.05);
    in.mu = 0.2;
    in.kappa = 3.0;
    in.omega = {0.4};
    in.indelRate = 0.5;
    return in;
}

struct BenchState {
    OwnedEngine vk;
    oMatrix* M;
    explicit BenchState(int n) : vk(benchInput(n)), M(vk.omegaPool[0].matrix) {}
};

void BM_diagonalizeMatrix(benchmark::State& st) {
    BenchState s(2);
    double omega = 0.4;
    for (auto _ : st) {
        s.vk.diagonalizeMatrix(*s.M, 0.2, 3.0, omega);
        omega = omega == 0.4 ? 0.41 : 0.4;
        benchmark::DoNotOptimize(s.M->eigenvalues.data());
    }
}
BENCHMARK(BM_diagonalizeMatrix)->Unit(benchmark::kMicrosecond);

// Walks the codon pairs and k in turn, as a likelihood pass does, with every entry already cached.
void BM_mutProbHit(benchmark::State& st) {
    const int n = 8;
    BenchState s(n);
    for (int a = 0; a < 61; a++)
        for (int b = 0; b <= a; b++)
            for (int k = 1; k < n; k++) s.vk.mutProb(0, k, a, b);
    int a = 0, b = 0, k = 1;
    for (auto _ : st) {
        benchmark::DoNotOptimize(s.vk.mutProb(0, k, a, b));
        if (++k == n) {
            k = 1;
            if (++b > a) {
                b = 0;
                a = a == 60 ? 0 : a + 1;
            }
        }
    }
}
BENCHMARK(BM_mutProbHit)->Unit(benchmark::kNanosecond);

// The entry is marked invalid before each call (one store), so every call computes the value.
void BM_mutProbMiss(benchmark::State& st) {
    const int site = static_cast<int>(st.range(0));
    BenchState s(4);
    oMatrix::PairCache& cache = site == 0 ? *s.M->mutCache : *s.M->mutCacheIndel;
    int a = 0, b = 0;
    for (auto _ : st) {
        cache[a][b][2] = -1.0;
        benchmark::DoNotOptimize(s.vk.mutProb(site, 2, a, b));
        if (++b > a) {
            b = 0;
            a = a == 60 ? 0 : a + 1;
        }
    }
    st.SetLabel(site == 0 ? "codon site" : "indel site");
}
BENCHMARK(BM_mutProbMiss)->Arg(0)->Arg(1)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
