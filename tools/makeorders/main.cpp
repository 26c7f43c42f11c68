/*
 * Passes the command line to makeorders::run through runMain, whose result becomes the exit
 * status.
 */
#include "myutils/error.h"
#include "tools/makeorders/makeorders.h"

int main(int argc, char** argv) {
    return myutils::runMain(makeorders::run, argc, argv);
}
