/*
 * Prints random orderings of 0 .. n - 1 as a single comma-separated list. Both run overloads
 * handle the standard options, parse the two numbers and call writeOrders, which shuffles one work
 * vector per ordering while printing it. Whether standard output is a terminal decides only how
 * the list is separated and ended, not which indices are drawn.
 */
#include "tools/makeorders/makeorders.h"

#include <unistd.h>

#include <ctime>
#include <string>

#include "myutils/Vector.h"
#include "myutils/conversions.h"
#include "myutils/error.h"
#include "myutils/programInfo.h"
#include "myutils/utils.h"

namespace makeorders {

namespace {

const char* const kHelp =
    "Usage: makeorders sample-size number-of-orderings\n"
    "Prints number-of-orderings random permutations of the sequence indices 0 .. sample-size - 1\n"
    "as one comma-separated line, ready to be the value of the sampler's `orders` setting, e.g.\n"
    "  echo \"orders = $(makeorders 13 2)\" >> gene.ini\n";

}  // namespace

Arguments parseArguments(int argc, char** argv) {
    if (argc != 3) myutils::error("SYNTAX: sample-size number-of-orderings");
    Arguments args;
    args.n = myutils::wholeNumberArgument("sample-size", argv[1]);
    args.norders = myutils::wholeNumberArgument("number-of-orderings", argv[2]);
    // Zero is accepted for either number: the loops in writeOrders then print no index, only the
    // ending.
    if (args.n < 0) myutils::error("sample-size must be 0 or more, not " + std::to_string(args.n));
    if (args.norders < 0)
        myutils::error("number-of-orderings must be 0 or more, not " + std::to_string(args.norders));
    return args;
}

void writeOrders(int n, int norders, myutils::Random& ran, std::FILE* out, bool terminal) {
    myutils::Vector<int> order(n);
    bool firstIndex = true;
    for (int r = 0; r < norders; ++r) {
        for (int i = 0; i < n; ++i) order[i] = i;
        // Draw from the c elements not yet printed, which always sit in order[0..c-1].
        for (int c = n; c >= 1; --c) {
            // A draw in [0, 1) gives k from 0 to c - 1. With c = 4 and a draw of 0.6, k is 2:
            // order[2] is printed and swapped with order[3], which leaves the three unprinted
            // elements in order[0..2] for c = 3.
            int k = static_cast<int>(ran.U() * c);
            if (terminal)
                std::fprintf(out, "%d, ", order[k]);
            else
                std::fprintf(out, firstIndex ? "%d" : ", %d", order[k]);
            // Not reset between orderings, so n = 3 with norders = 2 gives six indices in one
            // list, with no mark where the second ordering starts.
            firstIndex = false;
            myutils::SWAP(order[k], order[c - 1]);
        }
    }
    // On a terminal the backspaces and blank erase the last ", "; anywhere else (a file, a pipe, a
    // command substitution) they would stay in the text, so the list simply ends.
    std::fputs(terminal ? "\b\b \n" : "\n", out);
}

bool stdoutIsTerminal() {
    // isatty returns 0 both for a non-terminal and on an error, so either case gets the plain
    // list.
    return isatty(fileno(stdout)) == 1;
}

int run(int argc, char** argv, myutils::Random& ran) {
    if (myutils::standardOption(argc, argv, "makeorders", kHelp)) return 0;
    Arguments args = parseArguments(argc, argv);
    writeOrders(args.n, args.norders, ran, stdout, stdoutIsTerminal());
    return 0;
}

int run(int argc, char** argv) {
    if (myutils::standardOption(argc, argv, "makeorders", kHelp)) return 0;
    Arguments args = parseArguments(argc, argv);
    myutils::Random ran(-static_cast<int>(std::time(nullptr)));
    writeOrders(args.n, args.norders, ran, stdout, stdoutIsTerminal());
    return 0;
}

}  // namespace makeorders
