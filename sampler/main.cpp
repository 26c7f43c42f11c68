/*
 * Passes runVellaKor and the command line to runMain, whose result becomes the exit status.
 */
#include "myutils/error.h"
#include "sampler/vellaKor.h"

int main(int argc, char** argv) {
    return myutils::runMain(runVellaKor, argc, argv);
}
