// alnprep's readers, checks and cleaning on arbitrary bytes, in every format, reading frame and
// genetic code (the first byte picks them), with and without the sequences with stops. A fatal report (exit
// status 13 in the program) is a normal end; anything else the sanitizers or libFuzzer notice is a finding.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "myutils/error.h"
#include "tools/alnprep/checks.h"
#include "tools/alnprep/clean.h"
#include "tools/alnprep/readers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const auto& formats = alnprep::formatNames();
    const std::string format = formats[data[0] % formats.size()];
    alnprep::CheckOptions options;
    options.frame = (data[0] >> 3) % 4;  // 0: not given
    const auto& codes = alnprep::geneticCodes();
    options.code = codes[(data[0] >> 5) % codes.size()].number;
    const std::vector<std::string> stops = alnprep::stopCodons(options.code);
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
    try {
        const alnprep::Alignment a = alnprep::parseAlignment(text, "input", format);
        if (a.names.size() != a.rows.size()) __builtin_trap();
        const alnprep::Checked c = alnprep::check(a, options);
        std::vector<alnprep::SequenceDrop> withStops;
        for (std::size_t i = 0; i < c.cls.size(); ++i)
            for (alnprep::CodonClass k : c.cls[i])
                if (k == alnprep::CodonClass::InternalStop) {
                    withStops.push_back({i, "stop"});
                    break;
                }
        for (int variant = 0; variant < 4; ++variant) {
            const bool asGap = variant % 2 == 1;
            const alnprep::CleanPlan plan =
                alnprep::planClean(c, asGap, variant < 2 ? std::vector<alnprep::SequenceDrop>() : withStops);
            if (!plan.refusals.empty()) continue;
            // What the sampler relies on: equal rows of whole codons of bases and whole gaps.
            for (const std::string& row : plan.rows) {
                if (row.size() != 3 * plan.kept.size()) __builtin_trap();
                for (std::size_t j = 0; j < row.size(); j += 3) {
                    const std::string t = row.substr(j, 3);
                    if (t == "---") continue;
                    if (t.find_first_not_of("ACGT") != std::string::npos) __builtin_trap();
                    for (const std::string& stop : stops)
                        if (t == stop) __builtin_trap();
                }
            }
        }
    } catch (const myutils::FatalError&) {
    }
    return 0;
}
