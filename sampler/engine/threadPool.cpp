#include "sampler/engine/threadPool.h"

#include <string>
#include <system_error>

#include "myutils/error.h"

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
        stop_ = true;
    }
    wake_.notify_all();
    for (std::thread& w : workers_) w.join();
    workers_.clear();
}

void ThreadPool::drain() {
    for (int t = next_.fetch_add(1, std::memory_order_relaxed); t < tasks_;
         t = next_.fetch_add(1, std::memory_order_relaxed))
        body_(context_, t);
}

void ThreadPool::run(int tasks, Body body, void* context) {
    if (workers_.empty() || tasks <= 1) {
        for (int t = 0; t < tasks; t++) body(context, t);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        body_ = body;
        context_ = context;
        tasks_ = tasks;
        next_.store(0, std::memory_order_relaxed);
        busy_ = static_cast<int>(workers_.size());
        batch_++;
    }
    wake_.notify_all();
    drain();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return busy_ == 0; });
}

void ThreadPool::work() {
    long long seen = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            wake_.wait(lock, [&] { return stop_ || batch_ != seen; });
            if (stop_) return;
            seen = batch_;
        }
        drain();
        bool last = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            last = --busy_ == 0;
        }
        if (last) done_.notify_one();
    }
}
