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
    void drain();

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    long long batch_ = 0;  // number of the current batch, guarded by mutex_
    int busy_ = 0;         // workers still on the current batch, guarded by mutex_
    bool stop_ = false;
    Body body_ = nullptr;
    void* context_ = nullptr;
    int tasks_ = 0;
    std::atomic<int> next_{0};
};

#endif
