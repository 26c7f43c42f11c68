// The summariser's file reader and its table on arbitrary bytes. The first byte is the burn-in
// (0 to 255); the rest is one sampler output file, or two when it holds a NUL byte (the part after
// it is the second file, read after the first and checked against its headings).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "myutils/error.h"
#include "tools/hpdsummary/hpdsummary.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const int burnIn = data[0];
    const fuzzsupport::Split parts = fuzzsupport::splitAt(data + 1, size - 1, 0);
    std::vector<std::string> names = {fuzzsupport::writeFile("first.txt", parts.first, parts.firstSize)};
    if (parts.second != data + size)
        names.push_back(fuzzsupport::writeFile("second.txt", parts.second, parts.secondSize));

    static std::FILE* sink = std::fopen("/dev/null", "w");
    try {
        hpdsummary::Pooled pooled = hpdsummary::readFiles(burnIn, names);
        hpdsummary::printTable(pooled.table, pooled.layout, sink);
    } catch (const myutils::FatalError&) {
    }
    return 0;
}
