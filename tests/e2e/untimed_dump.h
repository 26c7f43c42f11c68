#ifndef TESTS_E2E_UNTIMED_DUMP_H
#define TESTS_E2E_UNTIMED_DUMP_H

#include <string>

namespace e2e {

// A state dump without its two timing lines (memTime, compTime), the only lines in which two runs of
// the same chain may differ.
inline std::string untimed(const std::string& dump) {
    std::string kept;
    std::size_t from = 0;
    while (from < dump.size()) {
        std::size_t end = dump.find('\n', from);
        end = end == std::string::npos ? dump.size() : end + 1;
        const std::string line = dump.substr(from, end - from);
        if (line.rfind("memTime = ", 0) != 0 && line.rfind("compTime = ", 0) != 0) kept += line;
        from = end;
    }
    return kept;
}

}  // namespace e2e

#endif
