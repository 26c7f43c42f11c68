#include "tools/ldpermtest/ldpermtest.h"

#include <ctime>

#include "myutils/conversions.h"
#include "myutils/error.h"
#include "tools/ldpermtest/PermutationTest.h"

namespace ldpermtest {

namespace {

int permutationCount(int argc, char** argv) {
    if (argc != 2 && argc != 3) myutils::error("SYNTAX: file [no.permutations]");
    return argc == 3 ? myutils::wholeNumberArgument("no.permutations", argv[2]) : kDefaultPermutations;
}

int test(const char* filename, int nperm, myutils::Random& ran) {
    PermutationTest test;
    test.permute(filename, nperm, ran);
    test.printResults();
    return 0;
}

}  // namespace

int run(int argc, char** argv, myutils::Random& ran) {
    int nperm = permutationCount(argc, argv);
    return test(argv[1], nperm, ran);
}

int run(int argc, char** argv) {
    int nperm = permutationCount(argc, argv);
    myutils::Random ran(-static_cast<int>(std::time(nullptr)));
    return test(argv[1], nperm, ran);
}

}  // namespace ldpermtest
