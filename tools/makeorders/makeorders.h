#ifndef MAKEORDERS_MAKEORDERS_H
#define MAKEORDERS_MAKEORDERS_H

#include <cstdio>
#include <optional>
#include <string>

#include "myutils/Random.h"

// Random orderings of the sequences of a sample, printed as one line to be pasted as the sampler's
// `orders` value.
namespace makeorders {

struct Arguments {
    int n = 0;                        // sample size
    int norders = 0;                  // number of orderings
    std::optional<std::string> seed;  // --seed N; the clock's seed without it
    bool helpPrinted = false;         // --help or --version was printed: nothing more to do
};

// "makeorders [--seed N] sample-size number-of-orderings": both whole numbers in the range of int.
// Stops on a wrong number of arguments, a text that is not wholly such a number, or a negative value.
Arguments parseArguments(int argc, char** argv);

// Writes `norders` random permutations of 0..n-1 on one line. For a terminal every index is followed
// by ", ", then come backspace, backspace, blank and a line end (which erase the last ", " on the
// screen); otherwise the indices are separated by ", " and the line simply ends. Each ordering draws
// exactly n uniforms from `ran`, whose state carries over between orderings.
void writeOrders(int n, int norders, myutils::Random& ran, std::FILE* out, bool terminal);

// True when standard output is a terminal.
bool stdoutIsTerminal();

// The whole program with a given generator (--seed is read but not used).
int run(int argc, char** argv, myutils::Random& ran);
// The whole program, seeded by --seed or from the calendar clock.
int run(int argc, char** argv);

}  // namespace makeorders

#endif
