#ifndef TESTS_SUPPORT_CAPTURE_H
#define TESTS_SUPPORT_CAPTURE_H

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>

#include "myutils/error.h"

namespace testsupport {

// What a piece of library code printed on standard output, and whether it ended on the fatal path.
struct Outcome {
    std::string out;
    bool fatal = false;
};

// Runs `body` with standard output captured; a fatal error (myutils::FatalError) ends it normally.
inline Outcome captureRun(const std::function<void()>& body) {
    Outcome o;
    testing::internal::CaptureStdout();
    try {
        body();
    } catch (const myutils::FatalError&) {
        o.fatal = true;
    }
    std::cout.flush();
    std::fflush(stdout);
    o.out = testing::internal::GetCapturedStdout();
    return o;
}

}  // namespace testsupport

#endif
