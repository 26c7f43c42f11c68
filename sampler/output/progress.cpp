/*
 * Prints a run's progress to a stdio stream, rewriting one line in place on a terminal and
 * appending lines elsewhere. The constructor writes the opening line and sets the baselines;
 * update() then decides from elapsed time or whole percent whether a call prints, and print()
 * formats into the fixed buffer. The width of the last terminal line is kept so that print() and
 * finish() can blank it out.
 */
#include "sampler/output/progress.h"

#include <unistd.h>

#include <cmath>
#include <cstring>

namespace {

// The seconds between two rewrites of the line on a terminal, and between two lines elsewhere when
// a whole percent takes longer than that.
constexpr double kTerminalInterval = 0.25;
constexpr double kLogInterval = 60.0;

}  // namespace

ProgressReporter::ProgressReporter(bool enabled, int niter, int first)
    : ProgressReporter(enabled, niter, first, stdout, isatty(STDOUT_FILENO) == 1) {}

ProgressReporter::ProgressReporter(bool enabled, int niter, int first, std::FILE* out, bool terminal)
    : enabled_(enabled),
      niter_(niter),
      first_(first),
      out_(out),
      terminal_(terminal),
      start_(std::chrono::steady_clock::now()) {
    line_[0] = '\0';
    // A continued run starts from its own percentage: from 500 of 1000 this is 50, so the next
    // percent line comes at 510. 100LL keeps the product from overflowing int once first_ passes
    // about 21 million.
    lastPercent_ = niter_ > 0 ? 100LL * first_ / niter_ : 0;
    if (!enabled_) return;
    int width = std::snprintf(line_, sizeof line_, "Completed %d of %d iterations", first_, niter_);
    lastWidth_ = width;
    std::fputs(line_, out_);
    std::fputs(terminal_ ? "" : "\n", out_);
    std::fflush(out_);
}

void ProgressReporter::update(int done, double logLikelihood, double elapsed) {
    if (!enabled_) return;
    if (terminal_) {
        // The last iteration bypasses the interval, so the terminal line ends at the full count.
        if (elapsed - lastPrint_ < kTerminalInterval && done != niter_) return;
    } else {
        const long long percent = niter_ > 0 ? 100LL * done / niter_ : 100;
        if (percent <= lastPercent_ && elapsed - lastPrint_ < kLogInterval) return;
        lastPercent_ = percent;
    }
    lastPrint_ = elapsed;
    print(done, logLikelihood, elapsed);
}

void ProgressReporter::print(int done, double logLikelihood, double elapsed) {
    // The rate of this run alone: a continued run's earlier iterations took no time here.
    const double rate = elapsed > 0.0 ? (done - first_) / elapsed : 0.0;
    const double percent = niter_ > 0 ? 100.0 * done / niter_ : 100.0;
    long long left = rate > 0.0 ? std::llround((niter_ - done) / rate) : 0;
    // floor keeps 999 of 1000 at 99% where %.0f alone would round to 100. A left of 3725 seconds
    // prints as 1:02:05.
    int width = std::snprintf(line_, sizeof line_,
                              "Completed %d of %d iterations (%.0f%%), %.4g it/s, %lld:%02lld:%02lld left, "
                              "log-likelihood %.10g",
                              done, niter_, std::floor(percent), rate, left / 3600, left / 60 % 60, left % 60,
                              logLikelihood);
    if (width < 0) return;
    if (terminal_) {
        // Blanks cover what is left of a longer previous line.
        std::fputc('\r', out_);
        std::fputs(line_, out_);
        // A line of 80 characters after one of 83 gets three blanks.
        for (int k = width; k < lastWidth_; ++k) std::fputc(' ', out_);
        lastWidth_ = width;
    } else {
        std::fputs(line_, out_);
        std::fputc('\n', out_);
    }
    std::fflush(out_);
}

void ProgressReporter::interrupted() {
    if (!enabled_ || !terminal_) return;
    std::fputc('\n', out_);
    std::fflush(out_);
}

void ProgressReporter::finish() {
    // Zero width means there is nothing to blank.
    if (!enabled_ || !terminal_ || lastWidth_ == 0) return;
    std::fputc('\r', out_);
    for (int k = 0; k < lastWidth_; ++k) std::fputc(' ', out_);
    std::fflush(out_);
}
