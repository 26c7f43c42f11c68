#ifndef TESTS_SAMPLER_CODONMODELSTATE_H
#define TESTS_SAMPLER_CODONMODELSTATE_H

#include <random>
#include <string>
#include <vector>

#include "sampler/engine/engineSetup.h"
#include "sampler/vellaKor.h"

namespace codontest {

// Spells codon state c (0..60) of the sampler's numbering, written independently of the sampler: the
// 64 triplets in TCAG order with TAA, TAG and TGA skipped.
inline std::string senseTriplet(int c) {
    const char* bases = "TCAG";
    int seen = 0;
    for (int i = 0; i < 64; i++) {
        std::string t = {bases[i / 16], bases[(i / 4) % 4], bases[i % 4]};
        if (t == "TAA" || t == "TAG" || t == "TGA") continue;
        if (seen++ == c) return t;
    }
    return "";
}

inline int senseCodon(const std::string& triplet) {
    for (int c = 0; c < 61; c++)
        if (senseTriplet(c) == triplet) return c;
    return -1;
}

// Random codon frequencies summing to 1; `zeros` of them (chosen at random) are exactly 0.
inline std::vector<double> randomFrequencies(unsigned seed, int zeros = 0) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> u(0.05, 1.0);
    std::vector<double> f(61);
    for (double& x : f) x = u(gen);
    for (int z = 0; z < zeros; z++) f[std::uniform_int_distribution<int>(0, 60)(gen)] = 0.0;
    double sum = 0.0;
    for (double x : f) sum += x;
    for (double& x : f) x /= sum;
    return f;
}

// A sampler's engine for the codon model and the site probabilities, set up by the engine's own
// set-up (sampler/engine/engineSetup.h): n sequences of L sites forming one omega block, codon
// frequencies pi and, when phi >= 0, the indel state with frequency phi (maxCodon 62) at the sites in
// indelSites (sequence 0 holds the indel there, every other codon is state 0). M is the block's
// matrix, which the tests decompose as they need; the sampler releases it.
struct CodonModelState {
    vellaKor vk;
    oMatrix* M = nullptr;

    CodonModelState(const std::vector<double>& freqs, int n, int L, double phi = -1.0,
                    const std::vector<int>& indelSites = {}) {
        EngineInput input;
        input.codons.assign(n, std::vector<int>(L, 0));
        for (int s : indelSites) input.codons[0][s] = 61;
        input.pi.assign(freqs.begin(), freqs.begin() + 61);
        if (phi >= 0.0) input.pi.push_back(phi);
        setUpEngine(vk.engine, input,
                    {vk.oBlockPool, vk.nOBlocks, vk.rBlockPool, vk.nRBlocks, vk.spareMatrix});
        M = vk.oBlockPool[0].matrix;
    }
};

}  // namespace codontest

#endif
