#include "tools/alnprep/clean.h"

#include <cstdio>
#include <fstream>
#include <map>

#include "myutils/error.h"

namespace alnprep {

namespace {

// The order in which a dropped column's reason is chosen, and how the summary names it.
const std::vector<std::pair<CodonClass, std::string>>& reasons() {
    static const std::vector<std::pair<CodonClass, std::string>> list = {
        {CodonClass::TerminalStop, "a terminal stop codon"},
        {CodonClass::InternalStop, "an internal stop codon"},
        {CodonClass::Other, "a character other than a base, a gap or an ambiguity code"},
        {CodonClass::Ambiguous, "an ambiguity code or '?'"},
        {CodonClass::PartialGap, "a partial gap"},
    };
    return list;
}

void writeFile(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out.is_open()) myutils::error("alnprep: " + path + " cannot be written");
    out << text;
    // Closing flushes the buffer, so a full disk may show up only here; the test has to come after
    // it.
    out.close();
    if (out.fail()) myutils::error("alnprep: writing " + path + " failed");
}

}  // namespace

CleanPlan planClean(const Checked& c, bool ambiguousAsGap, const std::vector<SequenceDrop>& drops) {
    CleanPlan plan;
    plan.before = c.before;
    const std::size_t n = c.rows.size();
    std::vector<bool> left(n, false);
    for (const SequenceDrop& d : drops)
        if (d.index < n && !left[d.index]) {
            left[d.index] = true;
            plan.requestedDrops.emplace_back(c.input.names[d.index], d.reason);
        }
    if (!c.equalLengths) plan.refusals.push_back("the sequences have unequal lengths");
    if (!c.inFrame)
        plan.refusals.push_back(
            "the length is not a multiple of 3 (the reading frame is unknown; --frame 1, 2 or 3 gives it)");
    if (n < 2) plan.refusals.push_back("fewer than 2 sequences");
    if (!plan.refusals.empty()) return plan;

    std::map<std::string, std::vector<long>> droppedBy;
    std::vector<long> allGap;
    for (long j = 0; j < c.codons; ++j) {
        const std::size_t s = static_cast<std::size_t>(j);
        std::string reason;
        for (const auto& r : reasons()) {
            // Under --ambiguous-as-gap only a terminal stop drops its column; the other codons
            // become gaps.
            if (ambiguousAsGap && r.first != CodonClass::TerminalStop) break;
            for (std::size_t i = 0; i < n && reason.empty(); ++i)
                if (!left[i] && c.cls[i][s] == r.first) reason = r.second;
            if (!reason.empty()) break;
        }
        if (!reason.empty()) {
            droppedBy[reason].push_back(j);
            continue;
        }
        // A codon that is neither sense nor a gap is written as "---" (below).
        bool gapOnly = true;
        for (std::size_t i = 0; i < n; ++i) {
            if (left[i]) continue;
            CodonClass k = c.cls[i][s];
            if (k != CodonClass::Sense && k != CodonClass::Gap) {
                ++plan.gapped;
                k = CodonClass::Gap;
            }
            gapOnly = gapOnly && k == CodonClass::Gap;
        }
        if (gapOnly) {
            allGap.push_back(j);
            continue;
        }
        plan.kept.push_back(j);
    }
    for (const auto& r : reasons()) {
        auto it = droppedBy.find(r.second);
        if (it != droppedBy.end()) plan.dropped.emplace_back(r.second, it->second);
    }
    if (!allGap.empty()) plan.dropped.emplace_back("nothing but gaps", allGap);

    for (std::size_t i = 0; i < n; ++i) {
        if (left[i]) continue;
        std::string row;
        row.reserve(3 * plan.kept.size());
        for (long j : plan.kept) {
            const std::size_t s = static_cast<std::size_t>(j);
            const CodonClass k = c.cls[i][s];
            if (k == CodonClass::Sense || k == CodonClass::Gap)
                row.append(c.rows[i], 3 * s, 3);
            else
                row += "---";
        }
        if (row.find_first_not_of('-') == std::string::npos) {
            plan.droppedSequences.push_back(c.input.names[i]);
            continue;
        }
        plan.names.push_back(safeName(c.input.names[i], i));
        plan.rows.push_back(std::move(row));
    }
    const std::size_t asked = plan.requestedDrops.size();
    if (n - asked < 2)
        plan.refusals.push_back("fewer than 2 sequences would be left (" + std::to_string(asked) + " of " +
                                std::to_string(n) + " dropped on request)");
    else if (plan.kept.empty())
        plan.refusals.push_back("no codon column would be left");
    else if (plan.rows.size() < 2)
        plan.refusals.push_back("fewer than 2 sequences would be left");
    return plan;
}

std::string mapPathFor(const std::string& outPath) {
    std::size_t slash = outPath.find_last_of('/');
    std::size_t dot = outPath.find_last_of('.');
    // A dot in a directory name does not start an extension: "run.1/clean" gives
    // "run.1/clean.map.tsv".
    std::string stem = dot != std::string::npos && (slash == std::string::npos || dot > slash + 1)
                           ? outPath.substr(0, dot)
                           : outPath;
    return stem + ".map.tsv";
}

void writeClean(const CleanPlan& plan, const std::string& outPath, const std::string& mapPath) {
    {
        std::ofstream out(outPath, std::ios::binary | std::ios::trunc);
        if (!out.is_open()) myutils::error("alnprep: " + outPath + " cannot be written");
        // One line per sequence, which line tools (grep, awk, cut) can take as it is.
        for (std::size_t i = 0; i < plan.rows.size(); ++i)
            out << ">" << plan.names[i] << "\n" << plan.rows[i] << "\n";
        out.close();
        if (out.fail()) myutils::error("alnprep: writing " + outPath + " failed");
    }
    std::string map = "site\tcodon\toriginal_site\toriginal_codon\toriginal_nucleotide\n";
    for (std::size_t k = 0; k < plan.kept.size(); ++k) {
        long j = plan.kept[k];
        map += std::to_string(k) + "\t" + std::to_string(k + 1) + "\t" + std::to_string(j) + "\t" +
               std::to_string(j + 1) + "\t" + std::to_string(plan.before + 3 * j + 1) + "\n";
    }
    writeFile(mapPath, map);
}

}  // namespace alnprep
