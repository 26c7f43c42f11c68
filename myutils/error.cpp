#include "myutils/error.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace myutils {

namespace {

// A message the user must see goes to standard output, as it always has; when standard output is not
// a terminal (redirected to a table, a log or a pipe) a copy goes to standard error as well, so that
// `hpdsummary 5000 chain.txt > table.tsv` still shows why it failed. When both streams lead to the
// same file (2>&1, a batch system's one log, a rule's merged log) the copy would only print each line
// twice, so there is none. Standard output is flushed first so that the order of the lines is kept.
// Nothing is allocated here: the report of an allocation failure must not fail itself.
bool copyToStandardError() {
    if (isatty(STDOUT_FILENO) == 1) return false;
    struct stat out, err;
    if (fstat(STDERR_FILENO, &err) != 0) return false;  // no standard error to copy to
    if (fstat(STDOUT_FILENO, &out) != 0) return true;
    return out.st_dev != err.st_dev || out.st_ino != err.st_ino;
}

void report(const char* prefix, const char* middle, const char* suffix = "", const char* last = "") {
    std::FILE* streams[2] = {stdout, stderr};
    const int count = copyToStandardError() ? 2 : 1;
    for (int k = 0; k < count; ++k) {
        for (const char* part : {prefix, middle, suffix, last}) std::fputs(part, streams[k]);
        std::fflush(streams[k]);
    }
}

}  // namespace

void error(const char* message) {
    report("ERROR: ", message, "\n");
    std::fflush(stdout);
    throw FatalError();
}

void error(const std::string& message) {
    error(message.c_str());
}

void warning(const char* message) {
    report("WARNING: ", message, "\n");
}

void warning(const std::string& message) {
    warning(message.c_str());
}

void runtimeError(const char* className, const char* reason) {
    report("Run-time error in ", className, "::", reason);
    report("\nExiting to system...\n", "");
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
        report("ERROR: out of memory\n", "");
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
