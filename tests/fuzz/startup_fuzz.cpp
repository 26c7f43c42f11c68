// The sampler's real start-up (every key, every check, the alignment, the starting state and its
// likelihood) on a fuzzed control file. The input is the control file up to its first NUL byte and
// the alignment after it. Lines appended to the control file (the last value of a key wins) keep the
// run inside the work folder: the alignment is the fuzzed one, the only output is the text output
// "out.txt" there, and no dump, checkpoint or trace is asked for. Inputs whose orderings or threads
// would make one start-up take seconds or gigabytes are skipped: the memory and thread checks have
// tests of their own.

#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz_support.h"
#include "myutils/ControlWizard.h"
#include "myutils/Random.h"
#include "myutils/error.h"
#include "sampler/vellaKor.h"

namespace {

// The orderings and threads the control file asks for, as the sampler's own reader reads them.
bool affordable(const std::string& controlFile) {
    int norders = 1, threads = 1;
    try {
        myutils::ControlWizard wizard;
        wizard.verbose = false;
        wizard.add_item("norders", myutils::TP_INT, &norders);
        wizard.add_item("threads", myutils::TP_INT, &threads);
        wizard.read_input(controlFile.c_str());
    } catch (const myutils::FatalError&) {
        return true;  // the sampler's reader stops on it too
    }
    return norders <= 64 && threads <= 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const fuzzsupport::Split parts = fuzzsupport::splitAt(data, size, 0);
    fuzzsupport::InWorkFolder inside;
    fuzzsupport::writeFile("input.fasta", parts.second, parts.secondSize);
    std::string control(reinterpret_cast<const char*>(parts.first), parts.firstSize);
    control +=
        "\nFASTA = input.fasta\noutfile = out.txt\ndatafile =\ncheckpoint =\ntracefile =\noverwrite = true\n";
    const std::string path = fuzzsupport::writeFile(
        "control.ini", reinterpret_cast<const uint8_t*>(control.data()), control.size());
    if (!affordable(path)) return 0;
    try {
        vellaKor vk;
        myutils::Random ran(-1);
        vk.initialize(path.c_str(), ran);
    } catch (const myutils::FatalError&) {
    }
    return 0;
}
