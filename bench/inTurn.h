#ifndef BENCH_INTURN_H
#define BENCH_INTURN_H

#include <benchmark/benchmark.h>

#include <chrono>
#include <utility>

// Runs `first` and then `second` in every iteration of a benchmark and returns the total seconds of
// each. Timed in turn, the two see the same machine, so their ratio holds even when other work
// shares it.
template <class First, class Second>
std::pair<double, double> timeInTurn(benchmark::State& st, First first, Second second) {
    double firstTime = 0.0, secondTime = 0.0;
    for (auto _ : st) {
        const auto t0 = std::chrono::steady_clock::now();
        first();
        benchmark::ClobberMemory();
        const auto t1 = std::chrono::steady_clock::now();
        second();
        benchmark::ClobberMemory();
        const auto t2 = std::chrono::steady_clock::now();
        firstTime += std::chrono::duration<double>(t1 - t0).count();
        secondTime += std::chrono::duration<double>(t2 - t1).count();
    }
    return {firstTime, secondTime};
}

#endif
