#include <cstdio>

#include "myutils/error.h"

static int runSampler(int, char**) { return 0; }

int main(int argc, char** argv) { return myutils::runMain(runSampler, argc, argv); }
