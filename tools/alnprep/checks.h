#ifndef TOOLS_ALNPREP_CHECKS_H
#define TOOLS_ALNPREP_CHECKS_H

#include <string>
#include <utility>
#include <vector>

#include "tools/alnprep/readers.h"

namespace alnprep {

// One thing found in the alignment. Sites count codons from 0, as the sampler's tables do; the
// codon and nucleotide positions count from 1, as alignment viewers do. A field that does not apply
// is -1 (numbers) or empty (text).
struct Finding {
    std::string kind;      // one of the kinds in kindTitle()
    bool blocking = true;  // true: the sampler or ldpermtest cannot take the file as it is
    std::string sequence;  // the sequence's name
    long site = -1;        // codon site, 0-based
    long nucleotide = -1;  // nucleotide position, 1-based: the offending base, else the codon's first
    std::string triplet;   // the codon as written
    std::string detail;
};

// The class of one codon of one sequence.
enum class CodonClass { Sense, Gap, PartialGap, Ambiguous, Other, InternalStop, TerminalStop };

// The alignment after the checks: the rows in upper case with T for U, and per sequence and codon
// site its class.
struct Checked {
    Alignment input;
    std::vector<std::string> rows;             // upper case, U as T
    std::vector<std::vector<CodonClass>> cls;  // [sequence][site], for the whole codons of each row
    std::vector<Finding> findings;
    std::size_t length = 0;  // the most common row length, in nucleotides
    bool equalLengths = true;
    bool inFrame = true;  // length is a multiple of 3
    long codons = 0;      // length / 3
};

// Runs every check on the alignment.
Checked check(const Alignment& alignment);

// Every kind of finding with its heading in the report, in the order of the report.
const std::vector<std::pair<std::string, std::string>>& kinds();

// The heading of a kind in the report, e.g. "ambiguity codes and '?'".
std::string kindTitle(const std::string& kind);

// Segregating sites of a set of equal-length rows: nucleotide columns that vary, those with exactly
// two characters (the ones ldpermtest uses), and codon sites that vary.
struct Segregating {
    long varying = 0;
    long biallelic = 0;
    long codonSites = 0;
};
Segregating segregatingSites(const std::vector<std::string>& rows);

// "1 codon", "2 codons".
std::string counted(long n, const std::string& word);

// A name that FASTA readers keep whole: blanks and control characters become '_', '>' becomes '_',
// an empty name becomes "seq" + the 1-based number of the sequence.
std::string safeName(const std::string& name, std::size_t index);

}  // namespace alnprep

#endif
