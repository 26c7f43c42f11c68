/*
 * Runs the recombination permutation test from the command line. Both run overloads answer the
 * standard options first, then take the permutation count and hand the file to test; they differ
 * only in where the generator comes from.
 */
#include "tools/ldpermtest/ldpermtest.h"

#include <ctime>

#include "myutils/conversions.h"
#include "myutils/error.h"
#include "myutils/programInfo.h"
#include "tools/ldpermtest/PermutationTest.h"

namespace ldpermtest {

namespace {

const char* const kHelp =
    "Usage: ldpermtest file [no.permutations]\n"
    "Tests a FASTA alignment of protein-coding DNA for intragenic recombination: finds the\n"
    "segregating sites and reports the correlation with distance of r^2, |D'| and the four-gamete\n"
    "indicator, with one-sided permutation p-values (999 permutations unless a count is given)\n"
    "and a verdict.\n";

int permutationCount(int argc, char** argv) {
    if (argc != 2 && argc != 3) myutils::error("SYNTAX: file [no.permutations]");
    // argc includes the program name, so argv[2] is read only when a count was given.
    return argc == 3 ? myutils::wholeNumberArgument("no.permutations", argv[2]) : kDefaultPermutations;
}

int test(const char* filename, int nperm, myutils::Random& ran) {
    PermutationTest test;
    // printAtEnd keeps its default of false, so permute stays silent and the report appears once,
    // from printResults.
    test.permute(filename, nperm, ran);
    test.printResults();
    return 0;
}

}  // namespace

int run(int argc, char** argv, myutils::Random& ran) {
    if (myutils::standardOption(argc, argv, "ldpermtest", kHelp)) return 0;
    int nperm = permutationCount(argc, argv);
    return test(argv[1], nperm, ran);
}

int run(int argc, char** argv) {
    if (myutils::standardOption(argc, argv, "ldpermtest", kHelp)) return 0;
    int nperm = permutationCount(argc, argv);
    // Runs started within the same second get the same seed, and so the same permutations for the
    // same input.
    myutils::Random ran(-static_cast<int>(std::time(nullptr)));
    return test(argv[1], nperm, ran);
}

}  // namespace ldpermtest
