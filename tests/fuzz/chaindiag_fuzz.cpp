// The diagnostics tool's reader, report and table on arbitrary bytes. The first byte is the burn-in
// (0 to 255); the rest is two chains' text output, split at the first NUL byte (one chain when there
// is none, whose halves R-hat then compares).

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "myutils/error.h"
#include "tools/chaindiag/chaindiag.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string burnIn = std::to_string(data[0]);
    const fuzzsupport::Split parts = fuzzsupport::splitAt(data + 1, size - 1, 0);
    std::vector<std::string> words = {"chaindiag", "--burnin", burnIn,
                                      fuzzsupport::writeFile("first.txt", parts.first, parts.firstSize)};
    if (parts.second != data + size)
        words.push_back(fuzzsupport::writeFile("second.txt", parts.second, parts.secondSize));
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(&w[0]);

    static std::FILE* sink = std::fopen("/dev/null", "w");
    try {
        const chaindiag::Options options =
            chaindiag::parseOptions(static_cast<int>(argv.size()), argv.data());
        const chaindiag::Run run = chaindiag::readRun(options);
        chaindiag::printReport(run, options, sink);
        chaindiag::writeTable(run, options, sink);
    } catch (const myutils::FatalError&) {
    }
    return 0;
}
