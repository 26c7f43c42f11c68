// alnprep's readers, checks and cleaning on arbitrary bytes, in every format (the first byte picks
// it). A fatal report (exit status 13 in the program) is a normal end; anything else the sanitizers
// or libFuzzer notice is a finding.

#include <cstddef>
#include <cstdint>
#include <string>

#include "myutils/error.h"
#include "tools/alnprep/checks.h"
#include "tools/alnprep/clean.h"
#include "tools/alnprep/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto& formats = alnprep::formatNames();
    const std::string format = formats[data[0] % formats.size()];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        const alnprep::Alignment a = alnprep::parseAlignment(text, "input", format);
        if (a.names.size() != a.rows.size()) __builtin_trap();
        const alnprep::Checked c = alnprep::check(a);
        for (bool asGap : {false, true}) {
            const alnprep::CleanPlan plan = alnprep::planClean(c, asGap);
            if (!plan.refusals.empty()) continue;
            // What the sampler relies on: equal rows of whole codons of bases and whole gaps.
            for (const std::string& row : plan.rows) {
                if (row.size() != 3 * plan.kept.size()) __builtin_trap();
                for (std::size_t j = 0; j < row.size(); j += 3) {
                    const std::string t = row.substr(j, 3);
                    if (t == "---") continue;
                    if (t.find_first_not_of("ACGT") != std::string::npos) __builtin_trap();
                    if (t == "TAA" || t == "TAG" || t == "TGA") __builtin_trap();
                }
            }
        }
    } catch (const myutils::FatalError&) {
    }
    return 0;
}
