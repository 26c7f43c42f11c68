// The sampler's entry point and run loop: start-up (or the state of a checkpoint), then one proposal
// per iteration, a text row and a trace row every `thinning` iterations, progress lines,
// checkpoints, the processor time taken and the state dump.

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "myutils/Random.h"
#include "myutils/digest.h"
#include "myutils/error.h"
#include "myutils/programInfo.h"
#include "sampler/estimate.h"
#include "sampler/heatedChains.h"
#include "sampler/output/checkpoint.h"
#include "sampler/output/progress.h"
#include "sampler/output/trace.h"
#include "sampler/stopSignals.h"
#include "sampler/usage.h"
#include "sampler/vellaKor.h"

int runVellaKor(int argc, char** argv) {
    if (myutils::standardOption(argc, argv, "vellaKor", kVellaKorHelp)) return 0;
    if (argc < 2) myutils::error("SYNTAX: ini-filename [options...]");
    // `-resume FILE` may stand anywhere among the overrides; the control file is then optional.
    std::vector<const char*> words(argv + 1, argv + argc);
    const bool estimate = takeEstimateFlag(words);  // the dry start-up of estimate.cpp
    if (words.empty()) myutils::error("SYNTAX: --estimate ini-filename [options...]");
    std::string resume;
    bool resuming = false;
    for (std::size_t k = 0; k < words.size(); k++) {
        if (std::string(words[k]) != "-resume") continue;
        if (k + 1 >= words.size()) myutils::error("-resume needs the name of a checkpoint file");
        resume = words[k + 1];
        words.erase(words.begin() + static_cast<long>(k), words.begin() + static_cast<long>(k) + 2);
        resuming = true;
        break;
    }
    const char* control = nullptr;
    if (!resuming)
        control = words[0];
    else if (!words.empty() && words[0][0] != '-')
        control = words[0];
    else
        words.insert(words.begin(), resume.c_str());  // word 0 is never read as an override

    vellaKor sampler;
    // Minus the calendar time: the generator takes only seeds that are not positive. A `seed` setting
    // replaces it, and a checkpoint restores the generator as it stood.
    myutils::Random generator(-static_cast<int>(std::time(nullptr)));
    if (estimate) return runEstimate(sampler, words, generator, control, resuming ? resume : "");
    if (resuming) {
        sampler.checkpointFile = resume;
        sampler.resumeData = std::make_shared<Checkpoint>(readCheckpointFile(resume));
    }
    sampler.go(static_cast<int>(words.size()), words.data(), generator, control);
    return 0;
}

void vellaKor::go(myutils::Random& r, const char* filename) {
    go(0, nullptr, r, filename);
}

namespace {

// The length of the text output so far, with its bytes pushed to the disk, for a checkpoint.
long long textLength(std::ofstream& out, const std::string& path) {
    out.flush();
    if (out.fail()) myutils::error("vellaKorBase::record(): write fail");
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
    return static_cast<long long>(out.tellp());
}

}  // namespace

// The digests of the text output and the trace file grow by what was written since the last
// checkpoint, read back from the files.
void vellaKor::growOutputDigests() {
    auto grow = [](LockedOutput& file, long long& bytes, myutils::Digest& digest) {
        const long long now = textLength(file.stream(), file.path());
        if (!myutils::addFileBytes(file.path(), bytes, now, digest))
            myutils::error("vellaKor::go(): cannot read back " + file.path() + " for the checkpoint");
        bytes = now;
    };
    if (!outfile.empty()) grow(textOutput, textBytes, textDigest);
    if (traceOutput.isOpen()) grow(traceOutput, traceBytes, traceDigest);
}

// Without a dump only the current iteration's record is needed, so every iteration writes the one
// slot (currentEvent() maps every iteration to slot 0); with a dump each iteration has its own slot.
void vellaKor::go(int argc, const char** argv, myutils::Random& r, const char* filename) {
    initialize(argc, argv, filename, r);
    if (heatedChains > 1) return runHeatedChains(*this, argc, argv, filename, r);  // heatedChains.cpp
    keepEvents = !datafile.empty();
    if (resumeData) restoreCheckpoint(*resumeData);
    // Every check has passed: only now are the outputs created, emptied or cut.
    openOutputs();
    if (resumeData)
        std::cout << "Continuing from checkpoint " << checkpointFile << " at iteration " << iter << " of "
                  << niter << std::endl;
    const std::clock_t runStart = std::clock();
    auto minutes = [&]() {
        return earlierMinutes + static_cast<double>(std::clock() - runStart) / CLOCKS_PER_SEC / 60.0;
    };

    // The text output was opened by start-up: emptied for a new run, cut back to the checkpoint's
    // length for a continued one.
    const bool text = !outfile.empty();
    std::ofstream& out = textOutput.stream();
    if (text && !resumeData) {
        headings(out);
        iter = -1;
        record(out, start);
        iter = 0;
    }
    const bool checkpoints = !checkpointFile.empty();
    // Checkpoints fall on multiples of checkpointEvery (counted from iteration 0, also in a continued
    // run) and after the last iteration; a stop asked for by a signal writes one too.
    auto checkpoint = [&](int done, bool first) {
        growOutputDigests();
        writeCheckpoint(done, minutes(), first);
    };

    StopSignals signals;
    ProgressReporter progress(coutput, niter, iter);
    TraceFile trace(*this);
    // A new run's first checkpoint, of the state at start, creates the checkpoint file: from here on
    // there is always a whole checkpoint to continue from.
    if (checkpoints && !resumeData) {
        try {
            checkpoint(iter, true);
        } catch (const myutils::FatalError&) {
            discardOutputs();
            throw;
        }
    }
    for (; iter < niter; iter++) {
        propose();
        if (text && (iter + 1) % thinning == 0) record(out, currentEvent());
        trace.afterIteration(iter + 1);
        progress.update(iter + 1, logLikelihood);
        const int done = iter + 1;
        const int stop = signals.caught();
        if (checkpoints && (stop != 0 || (done % checkpointEvery == 0 && done < niter)))
            checkpoint(done, false);
        if (stop != 0) {
            textOutput.close();
            progress.interrupted();
            std::string message =
                "interrupted by signal " + std::to_string(stop) + " at iteration " + std::to_string(done);
            if (checkpoints) message += "; resume with: vellaKor -resume " + checkpointFile;
            myutils::error(message);
        }
    }
    if (checkpoints) checkpoint(niter, false);
    out.flush();
    progress.finish();

    compTime = minutes();
    std::cout << "\rCompleted " << niter << " of " << niter << " in " << compTime << " minutes" << std::endl;

    if (keepEvents) {
        std::ofstream& dump = dumpOutput.stream();
        if (resumeData) dumpOutput.empty();
        dump << static_cast<vellaKorBase&>(*this);
        dumpOutput.close();
    }
    // The text output stays locked until the run has written everything.
    textOutput.close();
    // A stop asked for after the last iteration's check (while the last checkpoint, the text output
    // or the dump were written) lets the run finish them, so that no file is left half written, and
    // then ends it as a stop: the caller learns that its signal was seen. A second signal of the same
    // kind ends the program at once.
    if (signals.caught() != 0)
        myutils::error("interrupted by signal " + std::to_string(signals.caught()) +
                       " after the last iteration (" + std::to_string(niter) +
                       "); the outputs were finished first and are complete");
}
