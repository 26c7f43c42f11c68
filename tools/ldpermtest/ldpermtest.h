#ifndef LDPERMTEST_LDPERMTEST_H
#define LDPERMTEST_LDPERMTEST_H

#include "myutils/Random.h"

// The program "ldpermtest [--seed N] file [no.permutations]": the permutation test for recombination
// on one FASTA alignment, with 999 permutations unless a count is given (a whole number; any other
// text is refused).
namespace ldpermtest {

constexpr int kDefaultPermutations = 999;

// The whole program with a given generator (--seed is read but not used).
int run(int argc, char** argv, myutils::Random& ran);
// The whole program, seeded by --seed or from the calendar clock.
int run(int argc, char** argv);

}  // namespace ldpermtest

#endif
