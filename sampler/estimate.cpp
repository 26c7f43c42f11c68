// The dry start-up: what a run will need, measured before it is started (`vellaKor --estimate`).

#include "sampler/estimate.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <iostream>
#include <memory>
#include <string>

#include "myutils/error.h"
#include "sampler/output/checkpoint.h"
#include "sampler/setup/memory.h"
#include "sampler/vellaKor.h"

namespace {

// Sends what the process writes to standard output to standard error while it lives (the start-up's
// messages, warnings and a refusal's ERROR line), so that standard output holds only the estimate.
class StandardOutputToError {
  public:
    StandardOutputToError() {
        std::cout.flush();
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        if (saved_ >= 0) ::dup2(STDERR_FILENO, STDOUT_FILENO);
    }
    ~StandardOutputToError() {
        std::cout.flush();
        std::fflush(stdout);
        if (saved_ < 0) return;
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
    }
    StandardOutputToError(const StandardOutputToError&) = delete;
    StandardOutputToError& operator=(const StandardOutputToError&) = delete;

  private:
    int saved_ = -1;
};

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The largest resident set of the process so far, in bytes (Linux reports kilobytes).
long long peakResidentBytes() {
    struct rusage usage;
    if (getrusage(RUSAGE_SELF, &usage) != 0) return 0;
    return static_cast<long long>(usage.ru_maxrss) * 1024;
}

}  // namespace

bool takeEstimateFlag(std::vector<const char*>& words) {
    for (std::size_t k = 0; k < words.size(); k++)
        if (std::string(words[k]) == "--estimate") {
            words.erase(words.begin() + static_cast<long>(k));
            return true;
        }
    return false;
}

int runEstimate(vellaKor& sampler, std::vector<const char*>& words, myutils::Random& r, const char* control,
                const std::string& resume) {
    const auto startupBegin = std::chrono::steady_clock::now();
    int timed = 0;
    double wall = 0.0, cpu = 0.0, startup = 0.0;
    int from = 0;
    {
        StandardOutputToError quiet;
        if (!resume.empty()) {
            sampler.checkpointFile = resume;
            sampler.resumeData = std::make_shared<Checkpoint>(readCheckpointFile(resume));
        }
        // The start-up of a run, every check in its place; the outputs are only tried, never opened
        // (that is go()'s openOutputs, which is not called).
        sampler.initialize(static_cast<int>(words.size()), words.data(), control, r);
        if (sampler.resumeData) sampler.restoreCheckpoint(*sampler.resumeData);
        startup = secondsSince(startupBegin);
        // Every iteration writes the one record slot (keepEvents stays false); a run of 0 iterations
        // with a datafile has none.
        if (sampler.events.size() < 1) sampler.events = myutils::Vector<oEvent>(1);
        from = sampler.iter;
        const auto begin = std::chrono::steady_clock::now();
        const std::clock_t cpuBegin = std::clock();
        while (timed < kEstimateMaxIterations) {
            sampler.iter = from + timed;
            sampler.propose();
            timed++;
            wall = secondsSince(begin);
            if (timed >= kEstimateMinIterations && wall > kEstimateBudgetSeconds) break;
        }
        cpu = static_cast<double>(std::clock() - cpuBegin) / CLOCKS_PER_SEC;
    }
    // Coupled chains: the cold chain alone was timed (on one thread, as each chain runs); the K
    // chains share min(K, threads) threads.
    const int K = sampler.heatedChains;
    const int lanes = std::max(1, std::min(K, sampler.chainThreads));
    const int rounds = (K + lanes - 1) / lanes;
    const double perIteration = wall / timed * rounds;
    const double cpuPerIteration = cpu / timed * K;
    const long long toRun = std::max(0, sampler.niter - from);

    std::string source;
    const long long available = memoryAvailable(source);
    const long long estimate = memoryEstimate(sampler.engine.n, sampler.engine.L, sampler.engine.norders,
                                              sampler.niter, !sampler.datafile.empty(), K);
    std::cout << "sequences " << sampler.engine.n << "\n"
              << "codons " << sampler.engine.L << "\n"
              << "orderings " << sampler.engine.norders << "\n"
              << "chains " << K << "\n"
              << "threads " << (K > 1 ? sampler.chainThreads : sampler.engine.passSupport.threads) << "\n"
              << "memory_mb " << static_cast<double>(estimate) / 1e6 << "\n"
              << "memory_available_mb " << static_cast<double>(available) / 1e6 << "\n"
              << "peak_rss_mb " << static_cast<double>(peakResidentBytes()) / 1e6 << "\n"
              << "startup_seconds " << startup << "\n"
              << "timed_iterations " << timed << "\n"
              << "seconds_per_iteration " << perIteration << "\n"
              << "cpu_seconds_per_iteration " << cpuPerIteration << "\n"
              << "iterations_to_run " << toRun << "\n"
              << "run_seconds " << startup + perIteration * static_cast<double>(toRun) << std::endl;
    return 0;
}
