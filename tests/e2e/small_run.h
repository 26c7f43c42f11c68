#ifndef TESTS_E2E_SMALL_RUN_H
#define TESTS_E2E_SMALL_RUN_H

// The smallest sampler run the end-to-end tables of bad input start from: its alignment and its
// control file, which every case changes by a line or an override.

#include <string>

namespace smallrun {

// Three sequences of four codons, no gaps, no stop codons.
const std::string kFasta = ">s1\nATGAAACCCGGG\n>s2\nATGAAGCCCGGA\n>s3\nATGAAACCTGGG\n";

// A short valid run on "seqs.fasta" into "out.txt": constant models, proper priors, a fixed seed.
const std::string kControl =
    "FASTA = seqs.fasta\noutfile = out.txt\nthinning = 1\nniter = 2\nnorders = 1\n"
    "orders = 0,1,2\nseed = -3\nOMEGA_MODEL = constant\nRHO_MODEL = constant\n"
    "muPrior = exponential\nmuParam = 1\nkappaPrior = exponential\nkappaParam = 1\n"
    "omegaPrior = exponential\nomegaParam = 1\nrhoPrior = exponential\nrhoParam = 1\ncoutput = false\n";

}  // namespace smallrun

#endif
