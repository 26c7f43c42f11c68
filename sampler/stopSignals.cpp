#include "sampler/stopSignals.h"

#include <csignal>

namespace {

const int kSignals[3] = {SIGINT, SIGTERM, SIGHUP};
volatile std::sig_atomic_t stopSignal = 0;
struct sigaction previous[3];

extern "C" void noteStop(int signal) {
    stopSignal = signal;
}

}  // namespace

StopSignals::StopSignals() {
    stopSignal = 0;
    struct sigaction action {};
    action.sa_handler = noteStop;
    sigemptyset(&action.sa_mask);
    // Interrupted system calls go on; the handler gives way to the default after its first signal.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    for (int k = 0; k < 3; k++) sigaction(kSignals[k], &action, &previous[k]);
}

StopSignals::~StopSignals() {
    for (int k = 0; k < 3; k++) sigaction(kSignals[k], &previous[k], nullptr);
}

int StopSignals::caught() const {
    return stopSignal;
}
