/*
 * Answers the help and version options from the first argument alone and tells the caller by the
 * return value whether it did; any other word prints nothing.
 */
#include "myutils/programInfo.h"

#include <cstdio>
#include <cstring>

#ifndef SUITE_VERSION
#define SUITE_VERSION "unknown"
#endif

namespace myutils {

const char* suiteVersion() {
    return SUITE_VERSION;
}

bool standardOption(int argc, char** argv, const char* program, const char* usage, const char* options) {
    // Without a first argument there is no string for strcmp to read.
    if (argc < 2) return false;
    const char* word = argv[1];
    if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
        // The caller's texts are arguments, not part of the format, so a percent sign in them
        // prints as it stands.
        std::printf(
            "%s\nOptions:\n%s"
            "  -h, --help     print this help and exit\n"
            "      --version  print the version and exit\n"
            "\n"
            "Exit status: 0, or 13 on any error (a line beginning \"ERROR: \"); \"ERROR: \" and\n"
            "\"WARNING: \" lines also go to standard error when standard output is not a terminal\n"
            "and standard error is another file.\n",
            usage, options);
        return true;
    }
    if (std::strcmp(word, "--version") == 0) {
        std::printf("%s (vellaKor suite) %s\n", program, SUITE_VERSION);
        return true;
    }
    return false;
}

}  // namespace myutils
