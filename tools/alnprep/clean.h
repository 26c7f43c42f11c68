#ifndef TOOLS_ALNPREP_CLEAN_H
#define TOOLS_ALNPREP_CLEAN_H

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "tools/alnprep/checks.h"

namespace alnprep {

// What cleaning does to a checked alignment. The plan is made on every run, so that the report can
// say what --out would drop; the file is written only when asked.
struct CleanPlan {
    std::vector<std::string> refusals;  // why the alignment cannot be cleaned safely (empty: it can)
    std::vector<long> kept;             // original codon sites kept, in order
    // Dropped columns, one reason each (the first that applies, in the order of the report).
    std::vector<std::pair<std::string, std::vector<long>>> dropped;
    long gapped = 0;                            // codons turned into "---" (--ambiguous-as-gap)
    std::vector<std::string> droppedSequences;  // names of sequences left with nothing but gaps
    // Sequences left out on request (--drop-sequence, --drop-sequences-with-stops): name, reason.
    std::vector<std::pair<std::string, std::string>> requestedDrops;
    long before = 0;                 // bases of the input before the first codon (--frame)
    std::vector<std::string> names;  // the names written
    std::vector<std::string> rows;   // the rows written
};

// A sequence to leave out of the cleaned copy: its index in the input and why (for the report).
// Its codons then decide no column's fate.
struct SequenceDrop {
    std::size_t index;
    std::string reason;
};

CleanPlan planClean(const Checked& checked, bool ambiguousAsGap, const std::vector<SequenceDrop>& drops = {});

// The map file beside the cleaned alignment: "clean.fasta" gives "clean.map.tsv".
std::string mapPathFor(const std::string& outPath);

// Writes the cleaned FASTA and its map; a write failure is fatal.
void writeClean(const CleanPlan& plan, const std::string& outPath, const std::string& mapPath);

}  // namespace alnprep

#endif
