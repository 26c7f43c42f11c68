#include "myutils/error.h"

#include <cstdio>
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
    std::fflush(stdout);
    return status;
}

}  // namespace myutils
