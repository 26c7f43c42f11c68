// The `fast` likelihood mode against the log-space passes, with the site-probability caches warm (one
// pass of each kind runs before timing, so every emission is a cache hit, as in a long run).
//
// Pass/mode/data/n: one forward pass over L = 200 sites, one ordering, reported as time per cell (one
// copied position at one site; L n (n - 1) / 2 cells per pass). mode 0 is log space, 1 fast with the
// emissions kept from the pass before (as after a move on rho), 2 fast with every emission gathered
// again from the site-probability caches (as after a move on mu or kappa). data 0
// is random codons (every sequence nearly its own codon at every site: the worst case for sharing
// site probabilities between positions), data 1 is eight random haplotypes with 2 % of the codons
// changed (about ten codons per site), data 2 a sample of one population (most sites show one codon,
// some two), the diversity of a typical alignment.
// BareKernel/n: the same scaled recursion on contiguous arrays with the emissions gathered in
// advance: what a pass costs without looking anything up.
// FastOverKernel/data/n: mode 1 and the bare kernel in turn within every iteration; their ratio.
// MuMove/mode: one mu move on 100 omega blocks (n = 10, L = 100), with its whole-sequence pass.
//
// After the table the program prints the ratios of the figures of this run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "bench/inTurn.h"
#include "tests/sampler/state_builder.h"

namespace {

const int kSites = 200;

std::vector<std::vector<int>> haplotypeCodons(int n, int L, int seed) {
    myutils::Random r(seed);
    std::vector<std::vector<int>> founders = teststate::randomCodons(8, L, seed - 1);
    std::vector<std::vector<int>> rows(n);
    for (int s = 0; s < n; s++) {
        rows[s] = founders[r.discrete(0, 7)];
        for (int& c : rows[s])
            if (r.U() < 0.02) c = r.discrete(0, 60);
    }
    return rows;
}

// One ancestral sequence; 15 % of the sites carry a second codon, in each sequence with probability
// 0.3 (the diversity of a sample from one population).
std::vector<std::vector<int>> populationCodons(int n, int L, int seed) {
    myutils::Random r(seed);
    const std::vector<int> ancestor = teststate::randomCodons(1, L, seed - 1)[0];
    std::vector<std::vector<int>> rows(n, ancestor);
    for (int l = 0; l < L; l++) {
        if (r.U() >= 0.15) continue;
        const int other = r.discrete(0, 60);
        for (int s = 0; s < n; s++)
            if (r.U() < 0.3) rows[s][l] = other;
    }
    return rows;
}

std::unique_ptr<teststate::TestState> passState(int n, int L, int data, bool fast) {
    teststate::StateRecipe recipe;
    recipe.codons = data == 0   ? teststate::randomCodons(n, L, -17)
                    : data == 1 ? haplotypeCodons(n, L, -17)
                                : populationCodons(n, L, -17);
    recipe.omegaStarts = {0, L / 3, 2 * L / 3};
    recipe.omega = {0.2, 1.0, 3.0};
    recipe.rhoStarts = {0, L / 4, L / 2, 3 * L / 4};
    recipe.rho = {0.01, 0.5, 5.0, 50.0};
    recipe.firstLikelihood = false;
    auto state = teststate::buildState(recipe);
    state->vk.engine.fastLikelihood = fast;
    state->vk.engine.forward(0, L - 1);
    return state;
}

void setCellCounter(benchmark::State& st, int n, int L) {
    const double cells = static_cast<double>(L) * n * (n - 1) / 2.0;
    st.counters["cell"] = benchmark::Counter(
        cells, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void Pass(benchmark::State& st) {
    const int mode = static_cast<int>(st.range(0));
    const int data = static_cast<int>(st.range(1));
    const int n = static_cast<int>(st.range(2));
    auto state = passState(n, kSites, data, mode != 0);
    FastTables& T = state->vk.engine.fastTables;
    for (auto _ : st) {
        if (mode == 2) {
            // As after a move on mu or kappa: every site's emissions are gathered again from the
            // site-probability caches (which stay warm here).
            std::fill(T.emissionKey.begin(), T.emissionKey.end(), FastTables::EmissionKey());
        }
        state->vk.engine.forward(0, kSites - 1);
        benchmark::ClobberMemory();
    }
    setCellCounter(st, n, kSites);
}
BENCHMARK(Pass)
    ->ArgsProduct({{0, 1, 2}, {0, 1, 2}, {30, 50, 100}})
    ->ArgNames({"mode", "data", "n"})
    ->Unit(benchmark::kMicrosecond);

// The scaled forward recursion alone: rows of j values per (site, position), emissions read from a
// contiguous array, the switching terms precomputed, the row rescaled by a power of two.
struct BareKernelData {
    int n;
    size_t perSite;
    std::vector<double> e, rows, sum, scale, keep, share;

    explicit BareKernelData(int n_)
        : n(n_),
          perSite(static_cast<size_t>(n_) * (n_ - 1) / 2),
          e(perSite * kSites),
          rows(perSite * kSites),
          sum(static_cast<size_t>(n_) * kSites),
          scale(static_cast<size_t>(n_) * kSites),
          keep(n_),
          share(n_) {
        myutils::Random r(-5);
        for (double& v : e) v = 1e-4 + r.U() * (r.U() < 0.2 ? 0.5 : 1e-3);
        for (int j = 1; j < n; j++) {
            keep[j] = std::exp(-0.3 / j);
            share[j] = (1.0 - keep[j]) / j;
        }
    }

    void run() {
        for (int l = 0; l < kSites; l++)
            for (int j = 1; j < n; j++) {
                const size_t at = perSite * l + static_cast<size_t>(j) * (j - 1) / 2;
                const double* em = &e[at];
                double* out = &rows[at];
                double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
                if (l == 0) {
                    const double invJ = 1.0 / j;
                    for (int m = 0; m < j; m++) s0 += out[m] = em[m] * invJ;
                    scale[j] = 0.0;
                } else {
                    const double* near = &rows[at - perSite];
                    const double nearSum = sum[static_cast<size_t>(n) * (l - 1) + j];
                    std::uint64_t bits;
                    std::memcpy(&bits, &nearSum, sizeof bits);
                    const int k = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
                    const std::uint64_t downBits = static_cast<std::uint64_t>(1023 - k) << 52;
                    double down;
                    std::memcpy(&down, &downBits, sizeof down);
                    const double a = keep[j] * down, b = share[j] * nearSum * down;
                    int m = 0;
                    for (; m + 4 <= j; m += 4) {
                        const double u0 = em[m] * (a * near[m] + b), u1 = em[m + 1] * (a * near[m + 1] + b);
                        const double u2 = em[m + 2] * (a * near[m + 2] + b),
                                     u3 = em[m + 3] * (a * near[m + 3] + b);
                        out[m] = u0;
                        out[m + 1] = u1;
                        out[m + 2] = u2;
                        out[m + 3] = u3;
                        s0 += u0;
                        s1 += u1;
                        s2 += u2;
                        s3 += u3;
                    }
                    for (; m < j; m++) s0 += out[m] = em[m] * (a * near[m] + b);
                    scale[static_cast<size_t>(n) * l + j] = scale[static_cast<size_t>(n) * (l - 1) + j] + k;
                }
                sum[static_cast<size_t>(n) * l + j] = (s0 + s1) + (s2 + s3);
            }
    }
};

void BareKernel(benchmark::State& st) {
    const int n = static_cast<int>(st.range(0));
    BareKernelData kernel(n);
    for (auto _ : st) {
        kernel.run();
        benchmark::ClobberMemory();
    }
    setCellCounter(st, n, kSites);
}
BENCHMARK(BareKernel)->Arg(30)->Arg(50)->Arg(100)->Unit(benchmark::kMicrosecond);

// The fast pass with its emissions kept (mode 1 above) and the bare kernel in turn within every
// iteration, so that the ratio of their times is not disturbed by other work on a shared machine.
void FastOverKernel(benchmark::State& st) {
    const int data = static_cast<int>(st.range(0));
    const int n = static_cast<int>(st.range(1));
    auto state = passState(n, kSites, data, true);
    BareKernelData kernel(n);
    const auto [passTime, kernelTime] = timeInTurn(
        st, [&] { state->vk.engine.forward(0, kSites - 1); }, [&] { kernel.run(); });
    st.counters["ratio"] = passTime / kernelTime;
}
BENCHMARK(FastOverKernel)
    ->ArgsProduct({{0, 1, 2}, {30, 50, 100}})
    ->ArgNames({"data", "n"})
    ->Unit(benchmark::kMicrosecond);

// A mu move on 100 omega blocks: exact mode decomposes 100 spare matrices, fast mode copies and
// rescales them. Both include the whole-sequence pass and the refilled site probabilities.
void MuMove(benchmark::State& st) {
    const bool fast = st.range(0) != 0;
    teststate::StateRecipe recipe;
    const int L = 100;
    recipe.codons = haplotypeCodons(10, L, -23);
    recipe.omegaStarts.clear();
    recipe.omega.clear();
    for (int s = 0; s < L; s++) {
        recipe.omegaStarts.push_back(s);
        recipe.omega.push_back(0.1 + 0.02 * s);
    }
    recipe.rho = {0.5};
    recipe.seed = -31;
    recipe.firstLikelihood = false;
    auto state = teststate::buildState(recipe);
    vellaKor& vk = state->vk;
    vk.engine.fastLikelihood = fast;
    vk.model.muPrior = Model::exponential;
    vk.model.muPriorParam[0] = 1.0;
    vk.engine.forward(0, L - 1);
    vk.engine.backward(0, L - 1);
    vk.logLikelihood = vk.engine.likelihood(-1);
    vk.engine.forwardStart = vk.engine.backwardStart = 0;
    for (auto _ : st) {
        vk.propose_change_mu();
        benchmark::ClobberMemory();
    }
}
BENCHMARK(MuMove)->Arg(0)->Arg(1)->ArgNames({"mode"})->Unit(benchmark::kMicrosecond);

// Keeps the time per iteration and the "ratio" counter of every benchmark of the run.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> seconds, ratios;
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
                seconds[run.benchmark_name()] = run.GetAdjustedRealTime();
                auto r = run.counters.find("ratio");
                if (r != run.counters.end()) ratios[run.benchmark_name()] = r->second;
            }
        ConsoleReporter::ReportRuns(runs);
    }
    static double get(const std::map<std::string, double>& from, const std::string& name) {
        auto it = from.find(name);
        return it == from.end() ? std::nan("") : it->second;
    }
    double get(const std::string& name) const { return get(seconds, name); }
    double ratio(const std::string& name) const { return get(ratios, name); }
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("\nRatios of this run\n");
    std::printf("%-6s %-11s %14s %20s %26s %20s %26s\n", "n", "data", "exact / fast", "fast / bare kernel",
                "fast / bare kernel in turn", "exact / regathered", "regathered / bare kernel");
    for (int n : {30, 50, 100})
        for (int data : {0, 1, 2}) {
            const std::string tail = "/data:" + std::to_string(data) + "/n:" + std::to_string(n);
            const double exact = reporter.get("Pass/mode:0" + tail);
            const double fast = reporter.get("Pass/mode:1" + tail);
            const double regathered = reporter.get("Pass/mode:2" + tail);
            const double bare = reporter.get("BareKernel/" + std::to_string(n));
            const double inTurn = reporter.ratio("FastOverKernel" + tail);
            std::printf("%-6d %-11s %14.1f %20.2f %26.2f %20.1f %26.2f\n", n,
                        data == 0   ? "random"
                        : data == 1 ? "haplotypes"
                                    : "population",
                        exact / fast, fast / bare, inTurn, exact / regathered, regathered / bare);
        }
    std::printf("mu move, 100 omega blocks: exact / fast %.1f\n",
                reporter.get("MuMove/mode:0") / reporter.get("MuMove/mode:1"));
    benchmark::Shutdown();
    return 0;
}
