#include "tools/makeorders/makeorders.h"

#include <ctime>
#include <string>

#include "myutils/Vector.h"
#include "myutils/conversions.h"
#include "myutils/error.h"
#include "myutils/utils.h"

namespace makeorders {

Arguments parseArguments(int argc, char** argv) {
    if (argc != 3) myutils::error("SYNTAX: sample-size number-of-orderings");
    Arguments args;
    args.n = myutils::wholeNumberArgument("sample-size", argv[1]);
    args.norders = myutils::wholeNumberArgument("number-of-orderings", argv[2]);
    if (args.n < 0) myutils::error("sample-size must be 0 or more, not " + std::to_string(args.n));
    if (args.norders < 0)
        myutils::error("number-of-orderings must be 0 or more, not " + std::to_string(args.norders));
    return args;
}

void writeOrders(int n, int norders, myutils::Random& ran, std::FILE* out) {
    myutils::Vector<int> order(n);
    for (int r = 0; r < norders; ++r) {
        for (int i = 0; i < n; ++i) order[i] = i;
        // Draw from the c elements not yet printed, which always sit in order[0..c-1].
        for (int c = n; c >= 1; --c) {
            int k = static_cast<int>(ran.U() * c);
            std::fprintf(out, "%d, ", order[k]);
            myutils::SWAP(order[k], order[c - 1]);
        }
    }
    std::fputs("\b\b \n", out);
}

int run(int argc, char** argv, myutils::Random& ran) {
    Arguments args = parseArguments(argc, argv);
    writeOrders(args.n, args.norders, ran, stdout);
    return 0;
}

int run(int argc, char** argv) {
    Arguments args = parseArguments(argc, argv);
    myutils::Random ran(-static_cast<int>(std::time(nullptr)));
    writeOrders(args.n, args.norders, ran, stdout);
    return 0;
}

}  // namespace makeorders
