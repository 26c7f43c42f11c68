/*
 * Passes chaindiag::run to runMain, whose result becomes the exit status.
 */
#include "myutils/error.h"
#include "tools/chaindiag/chaindiag.h"

int main(int argc, char** argv) {
    return myutils::runMain(chaindiag::run, argc, argv);
}
