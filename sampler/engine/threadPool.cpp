#include "sampler/engine/threadPool.h"

#include <chrono>
#include <string>
#include <system_error>

#include "myutils/error.h"

namespace {

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#else
    std::this_thread::yield();
#endif
}

// How long a worker watches for the next batch before it sleeps: the first stretch with the pause
// instruction alone, the rest giving its core to any other thread that wants it (on a machine with
// more runnable threads than cores a spinning worker would otherwise take the time of the threads
// doing the work; on an idle one the yield returns at once).
const std::chrono::microseconds kSpin(50);
const std::chrono::microseconds kWatch(1000);

}  // namespace

// The system may refuse a thread (too many processes, no memory for its stack): that is a clear
// error, not an abort. The workers already started are stopped first, since a destructor does not
// run for an object whose constructor throws.
ThreadPool::ThreadPool(int threads) {
    try {
        for (int t = 1; t < threads; t++) workers_.emplace_back([this] { work(); });
    } catch (const std::system_error& e) {
        const int started = static_cast<int>(workers_.size()) + 1;
        stopWorkers();
        myutils::error("cannot start thread " + std::to_string(started + 1) + " of " +
                       std::to_string(threads) + ": " + e.code().message());
    }
}

ThreadPool::~ThreadPool() {
    stopWorkers();
}

void ThreadPool::stopWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_.store(true);
    }
    wake_.notify_all();
    for (std::thread& w : workers_) w.join();
    workers_.clear();
}

// Takes and runs tasks of the given batch until none is left or a newer batch has begun.
void ThreadPool::drain(long long batch) {
    const long long mask = (1LL << kTaskBits) - 1;
    long long v = next_.load(std::memory_order_acquire);
    for (;;) {
        if ((v >> kTaskBits) != batch) return;
        const Body body = body_.load(std::memory_order_relaxed);
        void* context = context_.load(std::memory_order_relaxed);
        const int tasks = tasks_.load(std::memory_order_relaxed);
        const int t = static_cast<int>(v & mask);
        if (t >= tasks) return;
        if (!next_.compare_exchange_weak(v, v + 1, std::memory_order_acq_rel, std::memory_order_acquire))
            continue;
        body(context, t);
        finished_.fetch_add(1, std::memory_order_acq_rel);
        v = next_.load(std::memory_order_acquire);
    }
}

void ThreadPool::run(int tasks, Body body, void* context) {
    if (workers_.empty() || tasks <= 1) {
        for (int t = 0; t < tasks; t++) body(context, t);
        return;
    }
    // Every task of the previous batch has finished, so nobody reads these now but a late worker,
    // which will find that the batch number has moved on.
    const long long batch = batch_.load(std::memory_order_relaxed) + 1;
    body_.store(body, std::memory_order_relaxed);
    context_.store(context, std::memory_order_relaxed);
    tasks_.store(tasks, std::memory_order_relaxed);
    finished_.store(0, std::memory_order_relaxed);
    next_.store(batch << kTaskBits, std::memory_order_release);
    // Sequentially consistent with the worker's sleepers_ increment and batch_ check in waitForBatch:
    // either the caller sees a sleeper here and wakes it, or the worker sees the new batch.
    batch_.store(batch);
    if (sleepers_.load() > 0) {
        std::lock_guard<std::mutex> lock(mutex_);
        wake_.notify_all();
    }
    drain(batch);
    for (int spins = 0; finished_.load(std::memory_order_acquire) != tasks; spins++) {
        if (spins < 4096)
            relax();
        else
            std::this_thread::yield();  // a worker was descheduled in a task: leave it the core
    }
}

// True when batch_ has moved past seen, false when the pool is stopping.
bool ThreadPool::waitForBatch(long long seen) {
    const auto begin = std::chrono::steady_clock::now();
    bool yielding = false;
    for (int spins = 0;; spins++) {
        if (stop_.load(std::memory_order_relaxed)) return false;
        if (batch_.load(std::memory_order_acquire) != seen) return true;
        if (yielding)
            std::this_thread::yield();
        else
            relax();
        if ((spins & 63) == 63) {
            const auto waited = std::chrono::steady_clock::now() - begin;
            if (waited > kWatch) break;
            yielding = waited > kSpin;
        }
    }
    std::unique_lock<std::mutex> lock(mutex_);
    sleepers_.fetch_add(1);
    wake_.wait(lock, [&] { return stop_.load() || batch_.load() != seen; });
    sleepers_.fetch_sub(1);
    return !stop_.load();
}

void ThreadPool::work() {
    long long seen = 0;
    for (;;) {
        if (!waitForBatch(seen)) return;
        seen = batch_.load(std::memory_order_acquire);
        drain(seen);
    }
}
