// The state-dump reader on arbitrary bytes, into a sampler that has a generator (so the seed read is
// applied). A positive seed ends the program in a run; here it is a fatal report like any other.

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <string>

#include "fuzz_support.h"
#include "myutils/Random.h"
#include "myutils/error.h"
#include "sampler/vellaKor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string path = fuzzsupport::writeFile("dump.txt", data, size);
    try {
        vellaKor vk;
        myutils::Random ran(-1);
        vk.ran = &ran;
        std::ifstream in(path);
        in >> vk;
    } catch (const myutils::FatalError&) {
    }
    return 0;
}
