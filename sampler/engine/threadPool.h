#ifndef SAMPLER_THREADPOOL_H
#define SAMPLER_THREADPOOL_H

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

// A fixed set of worker threads, made once at start-up, that runs the tasks of one batch and waits for
// them; the calling thread works on the batch too. Tasks are handed out in increasing number, each to
// the next thread that is free, so a batch allocates nothing and takes no lock per task.
//
// The batches of a run come a few hundred microseconds apart (a pass, a decomposition, the next pass),
// and waking a sleeping thread costs tens of microseconds, as much as a short pass. So a worker that
// has finished a batch watches for the next one for a while (about a millisecond, yielding its core
// after the first 50 microseconds) before it goes to sleep, and the caller hands over a batch with one atomic
// store; the lock and the condition variable are only used for a worker that has gone to sleep. The caller
// waits only for the tasks that were taken: a worker that comes late (descheduled on a busy machine) finds
// the batch done and the tasks taken by the others, and the caller does not wait for it. So a task is claimed
// together with the number of its batch (one compare-and-exchange on both), and a worker that sees a newer
// batch than the one it came for claims nothing.
class ThreadPool {
  public:
    using Body = void (*)(void* context, int task);

    // threads - 1 workers beside the caller; a thread the system refuses to start stops the program
    // with an error.
    explicit ThreadPool(int threads);
    ~ThreadPool();
    ThreadPool(const ThreadPool&) = delete;
    ThreadPool& operator=(const ThreadPool&) = delete;

    int threads() const { return static_cast<int>(workers_.size()) + 1; }
    // Runs body(context, t) for t = 0 .. tasks - 1 and returns when every task has finished.
    void run(int tasks, Body body, void* context);

  private:
    void work();
    void stopWorkers();
    void drain(long long batch);
    bool waitForBatch(long long seen);

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::atomic<long long> batch_{0};  // number of the current batch
    std::atomic<int> sleepers_{0};     // workers waiting on wake_
    std::atomic<bool> stop_{false};
    // The batch: written before batch_ is raised, read after it is seen.
    std::atomic<Body> body_{nullptr};
    std::atomic<void*> context_{nullptr};
    std::atomic<int> tasks_{0};
    // The next task to hand out (low kTaskBits bits) and the batch it belongs to (the bits above).
    static const int kTaskBits = 24;
    std::atomic<long long> next_{0};
    std::atomic<int> finished_{0};  // tasks of the current batch finished
};

#endif
