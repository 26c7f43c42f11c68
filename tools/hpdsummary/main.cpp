/*
 * Passes hpdsummary::run and the command line to runMain, whose result becomes the exit status.
 */
#include "myutils/error.h"
#include "tools/hpdsummary/hpdsummary.h"

int main(int argc, char** argv) {
    return myutils::runMain(hpdsummary::run, argc, argv);
}
