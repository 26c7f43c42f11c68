// The sampler's entry point and run loop: start-up, then one proposal per iteration, a text row and a
// trace row every `thinning` iterations, progress lines, the processor time taken and the state dump.

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>

#include "myutils/Random.h"
#include "myutils/error.h"
#include "myutils/programInfo.h"
#include "sampler/output/progress.h"
#include "sampler/output/trace.h"
#include "sampler/usage.h"
#include "sampler/vellaKor.h"

int runVellaKor(int argc, char** argv) {
    if (myutils::standardOption(argc, argv, "vellaKor", kVellaKorHelp)) return 0;
    if (argc < 2) myutils::error("SYNTAX: ini-filename [options...]");
    vellaKor sampler;
    // Minus the calendar time: the generator takes only seeds that are not positive. A `seed` setting
    // replaces it.
    myutils::Random generator(-static_cast<int>(std::time(nullptr)));
    sampler.go(argc - 1, const_cast<const char**>(argv + 1), generator, argv[1]);
    return 0;
}

void vellaKor::go(myutils::Random& r, const char* filename) {
    go(0, nullptr, r, filename);
}

// Without a dump only the current iteration's record is needed, so every iteration writes the one
// slot (currentEvent() maps every iteration to slot 0); with a dump each iteration has its own slot.
void vellaKor::go(int argc, const char** argv, myutils::Random& r, const char* filename) {
    initialize(argc, argv, filename, r);
    keepEvents = !datafile.empty();
    const std::clock_t runStart = std::clock();

    ProgressReporter progress(coutput, niter, !outfile.empty());
    TraceFile trace(*this);

    if (!outfile.empty()) {
        std::ofstream& out = textOutput.stream();
        headings(out);
        iter = -1;
        record(out, start);
        for (iter = 0; iter < niter; iter++) {
            propose();
            if ((iter + 1) % thinning == 0) record(out, currentEvent());
            trace.afterIteration(iter + 1);
            progress.update(iter + 1, logLikelihood);
        }
        textOutput.close();
    } else {
        for (iter = 0; iter < niter; iter++) {
            propose();
            trace.afterIteration(iter + 1);
            progress.update(iter + 1, logLikelihood);
        }
    }
    progress.finish();

    compTime = static_cast<double>(std::clock() - runStart) / CLOCKS_PER_SEC / 60.0;
    std::cout << "\rCompleted " << niter << " of " << niter << " in " << compTime << " minutes" << std::endl;

    if (keepEvents) {
        std::ofstream& dump = dumpOutput.stream();
        dump << static_cast<vellaKorBase&>(*this);
        dumpOutput.close();
    }
}
