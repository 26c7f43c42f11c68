/*
 * Hands run() to myutils::runMain and exits with the status it returns.
 */
#include "myutils/error.h"
#include "tools/alnprep/alnprep.h"

int main(int argc, char** argv) {
    return myutils::runMain(alnprep::run, argc, argv);
}
