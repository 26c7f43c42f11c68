/*
 * Prints random orderings of the indices 0 to n - 1 as one comma-separated line. Parsing comes
 * first and fills an Arguments value, whose helpPrinted flag makes run return before anything is
 * drawn. writeOrders then shuffles and prints in the same pass, taking its random numbers from the
 * caller's generator or from one seeded in run.
 */
#include "tools/makeorders/makeorders.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "myutils/Vector.h"
#include "myutils/commandOptions.h"
#include "myutils/conversions.h"
#include "myutils/error.h"
#include "myutils/utils.h"

namespace makeorders {

namespace {

const char* const kHelp =
    "Usage: makeorders [--seed N] sample-size number-of-orderings\n"
    "Prints number-of-orderings random permutations of the sequence indices 0 .. sample-size - 1\n"
    "as one comma-separated line, ready to be the value of the sampler's `orders` setting, e.g.\n"
    "  echo \"orders = $(makeorders 13 2)\" >> gene.ini\n";
const char* const kOptions =
    "      --seed N       seed of the generator (any whole number; N and -N are the same seed).\n"
    "                     Without it the seed is the clock's, printed on standard error\n";

// Takes args by reference because the seed is stored in the caller's object when read runs, after
// this function has returned.
myutils::CommandOptions commandLine(Arguments& args) {
    myutils::CommandOptions options("makeorders", kHelp, kOptions);
    options.value("--seed", "a whole number", args.seed);
    return options;
}

// args comes in by value with the seed already read, and goes back with the two counts added. Zero
// is accepted for either count and gives a list without indices.
Arguments fromWords(Arguments args, const std::vector<std::string>& words) {
    if (words.size() != 2) myutils::error("SYNTAX: sample-size number-of-orderings");
    args.n = myutils::wholeNumberArgument("sample-size", words[0]);
    args.norders = myutils::wholeNumberArgument("number-of-orderings", words[1]);
    if (args.n < 0) myutils::error("sample-size must be 0 or more, not " + std::to_string(args.n));
    if (args.norders < 0)
        myutils::error("number-of-orderings must be 0 or more, not " + std::to_string(args.norders));
    return args;
}

}  // namespace

Arguments parseArguments(int argc, char** argv) {
    Arguments args;
    myutils::CommandOptions options = commandLine(args);
    if (options.read(argc, argv)) {
        args.helpPrinted = true;
        return args;
    }
    return fromWords(args, options.positional());
}

void writeOrders(int n, int norders, myutils::Random& ran, std::FILE* out, bool terminal) {
    myutils::Vector<int> order(n);
    bool firstIndex = true;
    for (int r = 0; r < norders; ++r) {
        // Starting again from the identity makes an ordering depend only on its own n draws, not
        // on how the previous one left the array.
        for (int i = 0; i < n; ++i) order[i] = i;
        // Draw from the c elements not yet printed, which always sit in order[0..c-1].
        for (int c = n; c >= 1; --c) {
            // The cast rounds down, so a uniform below 1 gives k in 0..c-1: with c = 4, 0.6
            // becomes 2.4 and k = 2.
            int k = static_cast<int>(ran.U() * c);
            if (terminal)
                std::fprintf(out, "%d, ", order[k]);
            else
                std::fprintf(out, firstIndex ? "%d" : ", %d", order[k]);
            // Never reset between orderings, so they join into one list: two orderings of 3 print
            // as six indices with five separators.
            firstIndex = false;
            // Moves the printed element out of reach of the next draw: from 0 1 2 3 with k = 2 the
            // array becomes 0 1 3 2, and c = 3 then sees only 0 1 3.
            myutils::SWAP(order[k], order[c - 1]);
        }
    }
    // On a terminal the backspaces and blank erase the last ", "; anywhere else (a file, a pipe, a
    // command substitution) they would stay in the text, so the list simply ends.
    std::fputs(terminal ? "\b\b \n" : "\n", out);
}

bool stdoutIsTerminal() {
    return isatty(fileno(stdout)) == 1;
}

int run(int argc, char** argv, myutils::Random& ran) {
    Arguments args = parseArguments(argc, argv);
    if (args.helpPrinted) return 0;
    writeOrders(args.n, args.norders, ran, stdout, stdoutIsTerminal());
    return 0;
}

int run(int argc, char** argv) {
    Arguments args = parseArguments(argc, argv);
    if (args.helpPrinted) return 0;
    myutils::Random ran(myutils::generatorSeed(args.seed, "makeorders"));
    writeOrders(args.n, args.norders, ran, stdout, stdoutIsTerminal());
    return 0;
}

}  // namespace makeorders
