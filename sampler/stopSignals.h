#ifndef SAMPLER_STOPSIGNALS_H
#define SAMPLER_STOPSIGNALS_H

// SIGINT, SIGTERM and SIGHUP asking a run to stop. While an object of this class lives, each of the
// three only sets a flag (nothing else is safe in a handler); the run loop reads it after each
// iteration, writes its checkpoint and last rows and stops. A second signal of the same kind finds
// the default action back in place and ends the program at once. The earlier handlers come back when
// the object goes.
class StopSignals {
  public:
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // The signal that asked to stop, or 0.
    int caught() const;
};

#endif
