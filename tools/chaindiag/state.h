#ifndef CHAINDIAG_STATE_H
#define CHAINDIAG_STATE_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The rows of one chain file as chaindiag keeps them: for every data row its iter, moveType and
// accepted (a few numbers per row), and for every s-th row (s a power of two) the values of the
// diagnosed columns, s the smallest stride that keeps at most `keep` rows. Rows are numbered from the
// first data row of the file, so the kept rows are those whose number is a multiple of s whatever
// the burn-in, and a longer file keeps a subset of a shorter one's rows with a larger s.
//
// The same record can be saved next to the chain's state (--state): a later call reads the file from
// the byte where the earlier one stopped, so a round re-reads nothing it has read before, and the
// kept rows are the same as those of a call that reads the whole file.
namespace chaindiag {

struct ChainRecord {
    std::string heading;       // the heading line as the file has it, line end excluded
    std::uint64_t offset = 0;  // bytes read: the end of the last complete line
    std::string tail;      // the last bytes before `offset` (up to 64), to see that the file still has them
    std::size_t keep = 0;  // most kept rows (0: every row)
    std::size_t stride = 1;
    std::size_t rows = 0;                          // data rows read
    std::vector<double> iter, moveType, accepted;  // per data row (moveType, accepted empty without them)
    std::vector<double> values;                    // kept rows, row after row, `ncolumns` each
    std::size_t ncolumns = 0;
    std::size_t kept() const { return ncolumns == 0 ? 0 : values.size() / ncolumns; }
};

// Where in the heading line the record's numbers come from.
struct Layout {
    std::size_t nfields = 0;
    std::size_t iter = 0;
    int moveType = -1, accepted = -1;  // -1 when the file has no such column
    std::vector<std::size_t> columns;  // diagnosed columns, in report order
};

// Reads the rest of `file` from record.offset on into `record` (a record with offset 0 and no rows
// starts at the file's first data line; its heading must be set). The last line is read only when it
// has its line end. A line with more fields than headings stops with an error naming the file and
// the row; one with fewer has NaN for its missing fields, with a warning.
void readRows(const std::string& file, const Layout& layout, ChainRecord& record);

// Saves the record to `path` (through a temporary file renamed into place) / loads it; load returns
// false when the file is missing or is not a record of this version.
void saveRecord(const std::string& path, const ChainRecord& record);
bool loadRecord(const std::string& path, ChainRecord& record);

// Whether `file` still begins with the record's heading line and has the bytes the record read (it
// has not been cut back below the record's offset or replaced).
bool recordMatches(const std::string& file, const ChainRecord& record);

}  // namespace chaindiag

#endif
