#ifndef TOOLS_SIMGENE_RANDOM_H
#define TOOLS_SIMGENE_RANDOM_H

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <random>

namespace simgene {

// The simulator's generator: std::mt19937_64 with its own deviates built from the raw 64-bit draws,
// so that the same seed gives the same numbers with any standard library (the distributions of
// <random> may differ between libraries; the engine and std::seed_seq may not).
class Rng {
  public:
    // Replicate `stream` of the run seeded with `seed`: each replicate has a stream of its own, so a
    // replicate does not depend on how many came before it.
    Rng(std::uint64_t seed, std::uint64_t stream) {
        std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                          static_cast<std::uint32_t>(stream), static_cast<std::uint32_t>(stream >> 32)};
        engine_.seed(seq);
    }

    // Uniform on the open interval (0, 1): the top 53 bits plus one half, times 2^-53.
    double uniform() { return (static_cast<double>(engine_() >> 11) + 0.5) * 0x1.0p-53; }

    // Exponential with the given rate (> 0).
    double exponential(double rate) { return -std::log(uniform()) / rate; }

    // Uniform on 0 .. n - 1 (n > 0).
    std::size_t below(std::size_t n) {
        std::size_t k = static_cast<std::size_t>(uniform() * static_cast<double>(n));
        return k < n ? k : n - 1;
    }

  private:
    std::mt19937_64 engine_;
};

}  // namespace simgene

#endif
