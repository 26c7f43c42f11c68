// The checkpoint reader on arbitrary bytes. A checksum line made for the bytes is appended half of
// the time, so that the fuzzer reaches the parser behind the checksum rather than stopping at it.

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "myutils/digest.h"
#include "myutils/error.h"
#include "sampler/output/checkpoint.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    if (size > 0 && (data[0] & 1) == 0) {
        myutils::Digest d;
        d.add(text);
        char line[40];
        std::snprintf(line, sizeof line, "checksum %016" PRIx64 "\n", d.value());
        text += line;
    }
    const std::string path =
        fuzzsupport::writeFile("out.txt", reinterpret_cast<const uint8_t*>(text.data()), text.size());
    try {
        readCheckpointFile(path);
    } catch (const myutils::FatalError&) {
    }
    return 0;
}
