#ifndef TESTS_SAMPLER_PROGRAM_FIXTURE_H
#define TESTS_SAMPLER_PROGRAM_FIXTURE_H

// Start-up of a real sampler from a control file and an alignment written into a temporary folder,
// with standard output captured. Shared by the start-up and text-output tests.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "myutils/Random.h"
#include "myutils/error.h"
#include "sampler/vellaKor.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace programfixture {

using Settings = std::vector<std::pair<std::string, std::string>>;

// Codon frequencies 1/61 each (given, so that nothing is estimated or printed).
inline std::string flatPi() {
    std::string s;
    for (int c = 0; c < 61; c++) s += (c ? "," : "") + std::to_string(1.0 / 61);
    return s;
}

// Exponential priors of mean 1 on mu, kappa, omega and rho: the prior keys every start-up needs.
inline Settings exponentialPriors() {
    return {{"muPrior", "exponential"},    {"muParam", "1"},
            {"kappaPrior", "exponential"}, {"kappaParam", "1"},
            {"omegaPrior", "exponential"}, {"omegaParam", "1"},
            {"rhoPrior", "exponential"},   {"rhoParam", "1"}};
}

// A run of three sequences in one given ordering that stops after start-up (niter 0), with the
// priors above and flat codon frequencies, followed by `extra`.
inline Settings startOnly(const std::string& seed, const Settings& extra = {}) {
    Settings s = {{"seed", seed}, {"outfile", "out.txt"}, {"thinning", "1"},
                  {"niter", "0"}, {"norders", "1"},       {"orders", "0,1,2"}};
    const Settings priors = exponentialPriors();
    s.insert(s.end(), priors.begin(), priors.end());
    s.push_back({"pi", flatPi()});
    s.insert(s.end(), extra.begin(), extra.end());
    return s;
}

struct Started {
    testsupport::TempDir dir;
    myutils::Random ran{-1};
    vellaKor vk;
    std::string out;     // standard output of start-up
    bool fatal = false;  // start-up stopped

    // Writes the alignment and the control file (key = value lines; outfile and datafile live in the
    // folder) and runs initialize.
    Started(const std::string& fasta, const Settings& settings) {
        std::string control = "FASTA = " + dir.write("seqs.fasta", fasta) + "\n";
        for (const auto& kv : settings) {
            std::string value = kv.second;
            if (kv.first == "outfile" || kv.first == "datafile") value = dir.file(value);
            control += kv.first + " = " + value + "\n";
        }
        const std::string path = dir.write("run.ini", control);
        const testsupport::Outcome o = testsupport::captureRun([&] { vk.initialize(path.c_str(), ran); });
        out = o.out;
        fatal = o.fatal;
    }
};

}  // namespace programfixture

#endif
