/*
 * Passes the command line to ldpermtest::run through runMain, whose result becomes the exit
 * status.
 */
#include "myutils/error.h"
#include "tools/ldpermtest/ldpermtest.h"

int main(int argc, char** argv) {
    return myutils::runMain(ldpermtest::run, argc, argv);
}
