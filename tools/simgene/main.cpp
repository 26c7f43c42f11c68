/*
 * Runs the simulator through myutils::runMain and returns its exit status.
 */
#include "myutils/error.h"
#include "tools/simgene/simgene.h"

int main(int argc, char** argv) {
    return myutils::runMain(simgene::run, argc, argv);
}
