// Reading and summarising a large sampler output file: 200,000 rows of the default columns for
// variable omega and rho models on 97 sites (399 columns). The file is generated once into a
// temporary folder and removed at the end.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "tools/hpdsummary/hpdsummary.h"

namespace {

constexpr int kSites = 97;
constexpr int kRows = 200000;

std::string gBenchFile;

// Writes the file with values as the sampler prints them (%g, 6 significant digits). Each row has
// a few omega and rho blocks; the numbers are drawn from a pool of formatted values so that making
// the file costs little next to reading it.
void writeFile(const std::string& path) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) throw std::runtime_error("cannot write " + path);
    std::mt19937_64 gen(20261222);
    std::lognormal_distribution<double> rate(0.0, 1.0);
    std::vector<std::string> pool(4096);
    char text[32];
    for (auto& v : pool) {
        std::snprintf(text, sizeof text, "%g", rate(gen));
        v = text;
    }
    std::string line =
        "iter\tthetaS\tmu\tkappa\tphi\tmoveType\taccepted\tlikelihood\talpha\tnblocks\tnrblocks\tparam0\tpara"
        "m1";
    for (int j = 0; j < kSites; ++j) line += "\toBlockStart" + std::to_string(j);
    for (int j = 0; j < kSites; ++j) line += "\tomega" + std::to_string(j);
    for (int j = 0; j + 1 < kSites; ++j) line += "\trBlockStart" + std::to_string(j);
    for (int j = 0; j + 1 < kSites; ++j) line += "\trho" + std::to_string(j);
    line += "\n";
    std::fputs(line.c_str(), out);

    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    std::uniform_int_distribution<int> boundary(0, 24);  // about one block start in 25 sites
    std::vector<int> starts(kSites);
    std::vector<const std::string*> values(kSites);
    for (int r = 0; r < kRows; ++r) {
        line = std::to_string(r * 10);
        line += "\t0.0123457\t" + pool[pick(gen)] + "\t" + pool[pick(gen)] + "\t" + pool[pick(gen)] +
                "\t4\t1\t-12345.6\t-0.693147\t4\t4\t0.5\t1.25";
        for (int part = 0; part < 2; ++part) {
            int count = part == 0 ? kSites : kSites - 1;
            for (int j = 0; j < count; ++j) {
                starts[j] = j == 0 || boundary(gen) == 0;
                values[j] = starts[j] ? &pool[pick(gen)] : values[j - 1];
            }
            for (int j = 0; j < count; ++j) line += starts[j] ? "\t1" : "\t0";
            for (int j = 0; j < count; ++j) (line += "\t") += *values[j];
        }
        line += "\n";
        std::fwrite(line.data(), 1, line.size(), out);
    }
    std::fclose(out);
}

void BM_ReadAndSummarise(benchmark::State& state) {
    std::FILE* sink = std::fopen("/dev/null", "w");
    for (auto _ : state) {
        hpdsummary::Pooled pooled = hpdsummary::readFiles(0, {gBenchFile});
        hpdsummary::printTable(pooled.table, pooled.layout, sink);
        benchmark::DoNotOptimize(pooled.table.nkept());
    }
    std::fclose(sink);
    state.counters["rows_per_second"] = benchmark::Counter(
        static_cast<double>(kRows) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["file_MB"] = static_cast<double>(std::filesystem::file_size(gBenchFile)) / 1e6;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak_rss_MB"] = static_cast<double>(usage.ru_maxrss) / 1e3;
}
BENCHMARK(BM_ReadAndSummarise)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("hpdsummary_bench_" + std::to_string(getpid()));
    fs::create_directories(dir);
    gBenchFile = (dir / "big.txt").string();
    writeFile(gBenchFile);

    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    fs::remove_all(dir);
    return 0;
}
