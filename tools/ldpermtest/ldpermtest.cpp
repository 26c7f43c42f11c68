/*
 * Runs one permutation test on one alignment file and prints its report. Both run overloads parse
 * the command line first and return 0 at once when only help or version text was wanted; otherwise
 * they pass file name, count and generator on to test. They differ only in the generator: one uses
 * the caller's, the other builds its own from the seed option or the clock.
 */
#include "tools/ldpermtest/ldpermtest.h"

#include <optional>
#include <string>
#include <vector>

#include "myutils/commandOptions.h"
#include "myutils/conversions.h"
#include "myutils/error.h"
#include "tools/ldpermtest/PermutationTest.h"

namespace ldpermtest {

namespace {

const char* const kHelp =
    "Usage: ldpermtest [--seed N] file [no.permutations]\n"
    "Tests a FASTA alignment of protein-coding DNA for intragenic recombination: finds the\n"
    "segregating sites and reports the correlation with distance of r^2, |D'| and the four-gamete\n"
    "indicator, with one-sided permutation p-values (999 permutations unless a count is given)\n"
    "and a verdict.\n";
const char* const kOptions =
    "      --seed N       seed of the permutations (any whole number; N and -N are the same seed).\n"
    "                     Without it the seed is the clock's, printed on standard error\n";

struct Arguments {
    std::string file;
    int nperm = kDefaultPermutations;
    std::optional<std::string> seed;
};

// False when --help or --version was printed.
bool readArguments(int argc, char** argv, Arguments& args) {
    myutils::CommandOptions options("ldpermtest", kHelp, kOptions);
    options.value("--seed", "a whole number", args.seed);
    if (options.read(argc, argv)) return false;
    const std::vector<std::string>& words = options.positional();
    if (words.size() != 1 && words.size() != 2) myutils::error("SYNTAX: file [no.permutations]");
    args.file = words[0];
    // With one word the count stays at 999. The sign is not checked here, because permute itself
    // stops on a negative count.
    if (words.size() == 2) args.nperm = myutils::wholeNumberArgument("no.permutations", words[1]);
    return true;
}

int test(const std::string& filename, int nperm, myutils::Random& ran) {
    PermutationTest test;
    test.permute(filename.c_str(), nperm, ran);
    test.printResults();
    return 0;
}

}  // namespace

int run(int argc, char** argv, myutils::Random& ran) {
    Arguments args;
    if (!readArguments(argc, argv, args)) return 0;
    return test(args.file, args.nperm, ran);
}

int run(int argc, char** argv) {
    Arguments args;
    if (!readArguments(argc, argv, args)) return 0;
    // Built only after the arguments are accepted, so a help request prints no clock seed on
    // standard error.
    myutils::Random ran(myutils::generatorSeed(args.seed, "ldpermtest"));
    return test(args.file, args.nperm, ran);
}

}  // namespace ldpermtest
