// A thread the system refuses to start is a clear error, not an abort (before, std::system_error
// escaped and the program died of SIGABRT with an empty outfile).

#include "sampler/engine/threadPool.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <fstream>

#include "myutils/error.h"

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST(ThreadPool, RunsEveryTaskOnce) {
    ThreadPool pool(4);
    std::atomic<int> count[100] = {};
    pool.run(
        100, [](void* c, int t) { static_cast<std::atomic<int>*>(c)[t]++; }, count);
    for (const auto& c : count) EXPECT_EQ(c.load(), 1);
}

// Run in a child process: the address space leaves room for only a few thread stacks.
void startTooManyThreads() {
    dup2(2, 1);  // the message goes to standard output; the death test reads standard error
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    const rlim_t now = static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = now + (64u << 20);
    setrlimit(RLIMIT_AS, &limit);
    try {
        ThreadPool pool(512);
    } catch (const myutils::FatalError&) {
        std::fflush(stdout);
        _exit(13);
    }
    _exit(0);
}

TEST(ThreadPoolDeathTest, AThreadTheSystemRefusesIsAClearError) {
    if (kSanitized) GTEST_SKIP() << "the sanitizer's shadow memory needs an unlimited address space";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(startTooManyThreads(), testing::ExitedWithCode(13),
                "ERROR: cannot start thread [0-9]+ of 512: ");
}

}  // namespace
