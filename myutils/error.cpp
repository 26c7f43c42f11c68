#include "myutils/error.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace myutils {

void error(const char* message) {
    std::printf("ERROR: %s\n", message);
    std::fflush(stdout);
    throw FatalError();
}

void error(const std::string& message) { error(message.c_str()); }

void warning(const char* message) { std::printf("WARNING: %s\n", message); }

void warning(const std::string& message) { warning(message.c_str()); }

void runtimeError(const char* className, const char* reason) {
    std::printf("Run-time error in %s::%s\nExiting to system...\n", className, reason);
    std::fflush(stdout);
    throw FatalError();
}

int runMain(int (*body)(int, char**), int argc, char** argv) {
    int status = 0;
    try {
        status = body(argc, argv);
    } catch (const FatalError&) {
        status = kFatalExitStatus;
    } catch (const std::bad_alloc&) {
        std::printf("ERROR: out of memory\n");
        status = kFatalExitStatus;
    }
    // Standard output carries the results of every program: output lost to a full disk or a closed
    // pipe must not end with status 0. Standard output itself is what failed, so the report goes to
    // standard error.
    errno = 0;
    const bool flushed = std::fflush(stdout) == 0;
    const int cause = errno;
    if (!flushed || std::ferror(stdout)) {
        if (!flushed && cause != 0)
            std::fprintf(stderr, "ERROR: write failure on standard output: %s\n", std::strerror(cause));
        else
            std::fprintf(stderr, "ERROR: write failure on standard output\n");
        status = kFatalExitStatus;
    }
    return status;
}

}  // namespace myutils
