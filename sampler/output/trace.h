#ifndef SAMPLER_OUTPUT_TRACE_H
#define SAMPLER_OUTPUT_TRACE_H

#include <ostream>

class vellaKor;

// The trace file (control key `tracefile`): a tab-separated log for MCMC diagnostics tools. Its
// first line names the columns
//   state posterior likelihood prior mu kappa phi thetaS nblocks nrblocks omega0 .. omega<L-1>
//   rho0 .. rho<L-2>
// and, with their hyperpriors on, oBlockPrior and rBlockPrior (the boundary probabilities),
// and every row describes the current state of the chain after the iteration it is numbered by
// (state 0 is the starting state, then every `thinning` iterations). Unlike the text output, whose
// `likelihood` is that of the proposal, every value here is of the state the chain is in.
class TraceFile {
  public:
    // Writes the heading line and the starting state to the run's trace output (created and locked
    // at start-up); does nothing when no trace file is asked for.
    explicit TraceFile(vellaKor& vk);
    ~TraceFile() noexcept(false);  // closes the file; a write failure is fatal
    TraceFile(const TraceFile&) = delete;
    TraceFile& operator=(const TraceFile&) = delete;

    // After the iteration numbered `state` (iter + 1): writes a row when `state` is a multiple of the
    // thinning interval.
    void afterIteration(int state) {
        if (out_ != nullptr && state % thinning_ == 0) write(state);
    }

  private:
    void write(int state);
    void number(double v);

    vellaKor& vk_;
    std::ostream* out_ = nullptr;
    int thinning_ = 1;
    char text_[32];
};

#endif
