// The cost of one checkpoint for (norders, n, L) = (3, 30, 300): the text of the file alone (processor
// time) and the whole atomic write (text, temporary file, fsync, rename, folder fsync), by the number
// of omega blocks (10; 300 under the independent model) and of the records kept for a dump (none,
// 10^4, 10^6 iterations done).

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sampler/output/checkpoint.h"

namespace {

// Fills a checkpoint with fixed synthetic values, so each run formats the same text for a given
// block count. omegaBlocks must lie between 1 and L: zero would divide by zero, and more than 300
// would give a width of 0.
Checkpoint makeCheckpoint(int omegaBlocks) {
    const int n = 30, L = 300, norders = 3;
    Checkpoint c;
    for (int k = 0; k < 55; k++) c.settings.emplace_back("key" + std::to_string(k), "0.10000000000000001");
    c.alignment = "gene.fasta";
    c.n = n;
    c.L = L;
    c.norders = norders;
    for (int o = 0; o < norders; o++)
        for (int j = 0; j < n; j++) c.orderings.push_back(j);
    const int width = L / omegaBlocks;
    for (int b = 0; b < omegaBlocks; b++) {
        OmegaBlockState x;
        x.start = b * width;
        // The last block takes whatever the integer division leaves over, so the blocks always end
        // at site L - 1. With 10 blocks the width is 30 and the last one covers 270 to 299; with
        // 300 each block is a single site.
        x.end = b == omegaBlocks - 1 ? L - 1 : (b + 1) * width - 1;
        x.mu = x.decomposedMu = 0.0123456789012345;
        x.kappa = 2.345678901234567;
        x.omega = 0.3456789012345678;
        for (int i = 0; i < 61; i++) x.eigenvalues.push_back(-0.001234567890123456 * i);
        c.omegaBlocks.push_back(x);
    }
    // Rho blocks cover the L - 1 = 299 intervals between sites, so the last one is a position
    // shorter: 290 to 298.
    for (int b = 0; b < 30; b++) c.rhoBlocks.push_back(RhoBlockState{b * 10, b * 10 + 9 - (b == 29), 0.0123});
    c.start.nblocks = 1;
    c.start.oBlockStart = myutils::Vector<int>(1);
    c.start.omega = myutils::Vector<double>(1);
    return c;
}

std::vector<oEvent> makeRecords(long long count) {
    std::vector<oEvent> records(static_cast<std::size_t>(count));
    for (std::size_t k = 0; k < records.size(); k++) {
        // Cycles through the move types 2 to 13: k = 11 gives 13 and k = 12 gives 2 again.
        records[k].moveType = 2 + static_cast<int>(k % 12);
        records[k].param0 = 0.1 * static_cast<double>(k);
        records[k].likelihood = -12345.678901234567;
        records[k].alpha = -0.5;
    }
    return records;
}

// Checkpoint and records are built before the loop, so only the formatting is timed.
void BM_CheckpointText(benchmark::State& state) {
    const Checkpoint c = makeCheckpoint(static_cast<int>(state.range(0)));
    const std::vector<oEvent> records = makeRecords(state.range(1));
    std::size_t bytes = 0;
    for (auto _ : state) {
        const std::string text = checkpointText(c, records.data(), state.range(1));
        bytes = text.size();
        benchmark::DoNotOptimize(text.data());
    }
    state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_CheckpointWrite(benchmark::State& state) {
    const Checkpoint c = makeCheckpoint(static_cast<int>(state.range(0)));
    const std::vector<oEvent> records = makeRecords(state.range(1));
    // A writable array, because mkdtemp replaces the X characters in place.
    char folder[] = "/tmp/checkpoint-bench-XXXXXX";
    if (mkdtemp(folder) == nullptr) {
        state.SkipWithError("no temporary folder");
        return;
    }
    const std::string path = std::string(folder) + "/run.ckpt";
    // The text is formatted anew in each iteration, so its cost is part of the measured time.
    for (auto _ : state) writeCheckpointFile(path, checkpointText(c, records.data(), state.range(1)));
    // The file has to go first, since rmdir removes only an empty folder.
    std::remove(path.c_str());
    rmdir(folder);
}

// Omega block counts, then record counts; ArgsProduct pairs them into six runs, read back as
// range(0) and range(1).
const std::vector<std::vector<int64_t>> kShapes = {{10, 300}, {0, 10000, 1000000}};

}  // namespace

BENCHMARK(BM_CheckpointText)->ArgsProduct(kShapes)->Unit(benchmark::kMillisecond);
// Wall-clock time is used because waiting for the disk in fsync takes hardly any processor time.
BENCHMARK(BM_CheckpointWrite)->ArgsProduct(kShapes)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
