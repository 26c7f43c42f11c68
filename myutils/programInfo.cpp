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

bool standardOption(int argc, char** argv, const char* program, const char* help) {
    if (argc < 2) return false;
    const char* word = argv[1];
    if (std::strcmp(word, "--help") == 0 || std::strcmp(word, "-h") == 0) {
        std::fputs(help, stdout);
        return true;
    }
    if (std::strcmp(word, "--version") == 0) {
        std::printf("%s (vellaKor suite) %s\n", program, SUITE_VERSION);
        return true;
    }
    return false;
}

}  // namespace myutils
