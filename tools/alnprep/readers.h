#ifndef TOOLS_ALNPREP_READERS_H
#define TOOLS_ALNPREP_READERS_H

#include <cstddef>
#include <string>
#include <vector>

namespace alnprep {

// An alignment as read from its file: names and rows of characters exactly as written, except that
// blanks, line ends and (in PHYLIP) position numbers are gone, and the matching character of PAML
// and NEXUS has been replaced by the first sequence's base. Nothing is checked here: the checks
// (checks.h) see every character the file holds.
struct Alignment {
    std::string format;              // what was read, e.g. "PHYLIP (interleaved)"
    std::vector<std::string> names;  // one per sequence, as written (quotes of NEXUS removed)
    std::vector<std::string> rows;   // one per sequence
    std::vector<std::string> notes;  // what the reader did that the user should know
};

// What alnprep reads at most: a larger input is refused with a message saying so, before more
// than this has been read (an alignment the sampler can take is far smaller).
constexpr std::size_t kMaxInputBytes = std::size_t{256} << 20;  // 256 MiB
constexpr std::size_t kMaxLineBytes = std::size_t{16} << 20;    // 16 MiB in one line
constexpr std::size_t kMaxInputLines = std::size_t{4} << 20;    // 4,194,304 lines

// The formats that can be asked for with --format; "auto" detects it from the content.
const std::vector<std::string>& formatNames();

// Reads the file in the given format ("auto": detected). A file that cannot be read as an alignment
// of that format is fatal, with a message naming the file and, where it helps, its line.
Alignment readAlignment(const std::string& path, const std::string& format);

// The same on the text of a file (the name is only used in messages).
Alignment parseAlignment(const std::string& text, const std::string& path, const std::string& format);

}  // namespace alnprep

#endif
