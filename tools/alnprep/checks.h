#ifndef TOOLS_ALNPREP_CHECKS_H
#define TOOLS_ALNPREP_CHECKS_H

#include <cstdint>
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
enum class CodonClass : std::uint8_t { Sense, Gap, PartialGap, Ambiguous, Other, InternalStop, TerminalStop };

// The alignment after the checks: the rows in upper case with T for U, and per sequence and codon
// site its class.
// How the codons are read: the reading frame and the genetic code.
struct CheckOptions {
    int frame = 0;  // 1, 2 or 3: the first codon starts at this nucleotide; 0: not given (1)
    int code = 1;   // NCBI genetic code table, one of geneticCodes()
};

struct Checked {
    Alignment input;                           // as read, but its rows are moved to `rows`
    std::vector<std::string> rows;             // upper case, U as T
    std::vector<std::vector<CodonClass>> cls;  // [sequence][site], for the whole codons of each row
    std::vector<Finding> findings;
    std::size_t length = 0;  // the most common row length, in nucleotides
    bool equalLengths = true;
    bool inFrame = true;  // length is a multiple of 3
    long codons = 0;      // length / 3
    int code = 1;         // the genetic code the codons were read with
    bool frameGiven = false;
    long before = 0;                // bases left out before the first codon (--frame)
    long after = 0;                 // bases left out after the last whole codon (--frame)
    std::size_t writtenLength = 0;  // the most common length as written, before the frame's cut
};

// Runs every check on the alignment, which it takes over (the rows are not copied). With a frame,
// the rows are cut to it first: the bases before the first codon and, in the rows of the
// alignment's most common length, those after the last whole codon.
Checked check(Alignment alignment, const CheckOptions& options = {});

// The genetic codes alnprep reads codons with, by NCBI table number.
struct GeneticCodeInfo {
    int number;
    std::string name;  // e.g. "vertebrate mitochondrial"
};
const std::vector<GeneticCodeInfo>& geneticCodes();
std::string geneticCodeName(int number);
std::vector<std::string> stopCodons(int number);  // in alphabetical order

// Every kind of finding with its heading in the report, in the order of the report.
const std::vector<std::pair<std::string, std::string>>& kinds();

// The heading of a kind in the report, e.g. "ambiguity codes and '?'"; the stop codons' headings
// name the code.
std::string kindTitle(const std::string& kind, int code = 1);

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
