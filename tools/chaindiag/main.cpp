#include "myutils/error.h"

static int run(int, char**) { return 0; }

int main(int argc, char** argv) { return myutils::runMain(run, argc, argv); }
