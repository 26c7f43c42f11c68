#ifndef TESTS_SAMPLER_CODONMODELSTATE_H
#define TESTS_SAMPLER_CODONMODELSTATE_H

#include <cmath>
#include <random>
#include <string>
#include <vector>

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

// The few fields of a sampler that the codon model and the site probabilities read, set by hand:
// n sequences, L sites forming one omega block with one matrix, codon frequencies pi and, when
// phi >= 0, the indel state with frequency phi (maxCodon 62) at the sites flagged in indelSites.
struct CodonModelState {
    vellaKor vk;
    oMatrix* M = nullptr;

    CodonModelState(const std::vector<double>& freqs, int n, int L, double phi = -1.0,
                    const std::vector<int>& indelSites = {}) {
        vk.engine.n = n;
        vk.engine.L = L;
        vk.engine.maxCodon = phi >= 0.0 ? 62 : 61;
        vk.engine.pi.resize(vk.engine.maxCodon);
        vk.engine.sqrtPi.resize(vk.engine.maxCodon);
        for (int c = 0; c < 61; c++) vk.engine.pi[c] = freqs[c];
        if (phi >= 0.0) vk.engine.pi[61] = phi;
        for (int c = 0; c < vk.engine.maxCodon; c++) vk.engine.sqrtPi[c] = std::sqrt(vk.engine.pi[c]);
        vk.engine.eigenWork.resize(61, 61);
        vk.engine.indelSite.resize(L);
        for (int s = 0; s < L; s++) vk.engine.indelSite[s] = false;
        for (int s : indelSites) vk.engine.indelSite[s] = true;

        // One block over all sites; the sampler's destructor releases its matrix.
        M = new oMatrix;
        M->allocate(n, vk.engine.maxCodon);
        vk.oBlockPool.resize(L);
        vk.oBlockPool[0].start = 0;
        vk.oBlockPool[0].end = L - 1;
        vk.oBlockPool[0].matrix = M;
        vk.engine.siteToOBlock.resize(L);
        for (int s = 0; s < L; s++) vk.engine.siteToOBlock[s] = &vk.oBlockPool[0];
        vk.nOBlocks = 1;
    }
};

}  // namespace codontest

#endif
