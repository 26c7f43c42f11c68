// The progress reporter with its clock given: how often it writes on a terminal and elsewhere, and
// what a line says.

#include "sampler/output/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

struct Written {
    std::FILE* file = std::tmpfile();
    ~Written() { std::fclose(file); }
    std::string text() {
        std::fflush(file);
        std::string t(static_cast<std::size_t>(std::ftell(file)), '\0');
        std::rewind(file);
        t.resize(std::fread(t.data(), 1, t.size(), file));
        std::fseek(file, 0, SEEK_END);
        return t;
    }
};

int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t p = text.find(what); p != std::string::npos; p = text.find(what, p + 1)) ++n;
    return n;
}

TEST(Progress, OffATerminalOneLinePerPercentAndOneAMinute) {
    Written w;
    ProgressReporter p(true, 1000, 0, w.file, false);
    // 1000 iterations in 10 s: 100 lines, one per whole percent, each ended.
    for (int i = 1; i <= 1000; ++i) p.update(i, -12.5, i * 0.01);
    p.finish();
    const std::string t = w.text();
    EXPECT_EQ(count(t, "\n"), 101) << t.substr(0, 300);
    EXPECT_EQ(t.find('\r'), std::string::npos);
    EXPECT_EQ(t.rfind("Completed 0 of 1000 iterations\n", 0), 0u);
    EXPECT_NE(
        t.find("Completed 500 of 1000 iterations (50%), 100 it/s, 0:00:05 left, log-likelihood -12.5\n"),
        std::string::npos)
        << t;

    // A run whose percent takes more than a minute still writes once a minute.
    Written slow;
    ProgressReporter q(true, 1000000, 0, slow.file, false);
    for (int i = 1; i <= 5000; ++i) q.update(i, -1.0, i * 0.1);  // 500 s, under 1% of the run
    EXPECT_EQ(count(slow.text(), "\n"), 1 + 8) << slow.text();   // the first line, then 60 s, 120 s ... 480 s
}

TEST(Progress, OnATerminalOneLineRewrittenAFewTimesASecond) {
    Written w;
    ProgressReporter p(true, 100000, 0, w.file, true);
    // 100000 iterations over 10 s: at most 4 rewrites a second, plus the last.
    for (int i = 1; i <= 100000; ++i) p.update(i, -3.0, i * 1e-4);
    p.finish();
    const std::string t = w.text();
    EXPECT_EQ(t.find('\n'), std::string::npos);
    const int rewrites = count(t, "\rCompleted ");
    EXPECT_GE(rewrites, 39);
    EXPECT_LE(rewrites, 41);
    EXPECT_NE(t.find("\rCompleted 100000 of 100000 iterations (100%), "), std::string::npos);
    // finish() blanks the line, so the final line of the run starts clean.
    EXPECT_EQ(t.back(), ' ');
}

TEST(Progress, AContinuedRunCountsFromWhereItTakesUpAndOffIsSilent) {
    Written w;
    ProgressReporter p(true, 200, 100, w.file, false);
    for (int i = 101; i <= 200; ++i) p.update(i, -1.0, (i - 100) * 0.01);  // 100 iterations in 1 s
    const std::string t = w.text();
    EXPECT_EQ(t.rfind("Completed 100 of 200 iterations\n", 0), 0u);
    EXPECT_EQ(count(t, "\n"), 1 + 50);  // 51% .. 100%
    EXPECT_NE(t.find("Completed 150 of 200 iterations (75%), 100 it/s, 0:00:01 left"), std::string::npos)
        << t;

    Written none;
    ProgressReporter off(false, 200, 0, none.file, false);
    for (int i = 1; i <= 200; ++i) off.update(i, -1.0, i * 1.0);
    off.finish();
    off.interrupted();
    EXPECT_EQ(none.text(), "");
}

}  // namespace
