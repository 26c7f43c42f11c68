#ifndef SAMPLER_OUTPUT_PROGRESS_H
#define SAMPLER_OUTPUT_PROGRESS_H

#include <chrono>
#include <cstdio>

// The progress lines of a run, "Completed i of n iterations (p%), r it/s, h:mm:ss left,
// log-likelihood x". On a terminal one line is rewritten in place (carriage return) at most four
// times a second; anywhere else (a log file, a pipe, a batch system's output) a new line is written
// at every whole percent of the run and at least once a minute, so that a run of a million
// iterations leaves about a hundred lines, not megabytes. Nothing is allocated after construction.
class ProgressReporter {
  public:
    // `enabled` is the `coutput` setting; the run goes from iteration `first` (0, or where a
    // continued run takes up) to `niter`, and the line "Completed <first> of <niter> iterations"
    // comes first. Writes to standard output and asks it whether it is a terminal.
    ProgressReporter(bool enabled, int niter, int first);
    // The same on any stream, with the kind of stream given (for tests).
    ProgressReporter(bool enabled, int niter, int first, std::FILE* out, bool terminal);

    // After `done` iterations, with the current state's log-likelihood.
    void update(int done, double logLikelihood) {
        if (!enabled_) return;
        update(done, logLikelihood, seconds());
    }
    // The same at `elapsed` seconds since the start.
    void update(int done, double logLikelihood, double elapsed);
    // Before the final "Completed" line: on a terminal the progress line is blanked so that the
    // shorter final line does not leave its tail behind.
    void finish();
    // Before the message of a run stopped by a signal: on a terminal the progress line is ended.
    void interrupted();

  private:
    double seconds() const {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    }
    void print(int done, double logLikelihood, double elapsed);

    bool enabled_;
    int niter_;
    int first_;
    std::FILE* out_;
    bool terminal_;
    std::chrono::steady_clock::time_point start_;
    double lastPrint_ = 0.0;     // seconds at the last line
    long long lastPercent_ = 0;  // whole percent reached at the last line (not a terminal)
    int lastWidth_ = 0;          // characters of the last line on a terminal
    char line_[256];
};

#endif
