/*
 * Reads a chain's text file in instalments into a ChainRecord and keeps that record on disk
 * between calls. readRows continues at record.offset, cuts the bytes into complete lines and
 * passes them to LineReader, which parses the fields and thins the kept rows. saveRecord and
 * loadRecord write and read the record's fields in one fixed order. A loaded record should pass
 * recordMatches before readRows continues it, since readRows seeks to the offset without comparing
 * what lies before it.
 */
#include "tools/chaindiag/state.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>

#include "myutils/error.h"
#include "tools/hpdsummary/reader.h"

namespace chaindiag {

namespace {

// loadRecord refuses a file that does not begin with these bytes. A change to the fields saved or
// to their order needs a different text here, or older state files would be read with the wrong
// layout.
const char kMagic[] = "chaindiag record 1\n";
const std::size_t kTail = 64;

// Closes the file on every way out of a function; saveRecord releases its file instead, because it
// needs the result of fclose.
struct Closer {
    void operator()(std::FILE* f) const {
        if (f != nullptr) std::fclose(f);
    }
};
using File = std::unique_ptr<std::FILE, Closer>;

bool isLineEnd(char c) {
    return c == '\n' || c == '\r';
}

// Splits complete lines off the bytes read and turns each data line into the record's numbers.
class LineReader {
  public:
    // slot_ maps a field of the line to its place among the diagnosed columns, -1 for the others:
    // columns {4, 7} give slot_[4] = 0 and slot_[7] = 1. The file name, layout and record are held
    // by reference and must outlive the reader.
    LineReader(const std::string& file, const Layout& layout, ChainRecord& record)
        : file_(file),
          layout_(layout),
          record_(record),
          slot_(layout.nfields, -1),
          row_(layout.columns.size()) {
        for (std::size_t c = 0; c < layout.columns.size(); ++c)
            slot_[layout.columns[c]] = static_cast<int>(c);
        record_.ncolumns = layout.columns.size();
    }

    // One complete line, line end excluded.
    void line(const char* p, std::size_t length) {
        if (!headingDone_) {
            record_.heading.assign(p, length);
            headingDone_ = true;
            return;
        }
        // This also absorbs a line feed left over when an earlier call stopped between the two
        // characters of a CR LF pair.
        if (length == 0) return;  // an empty line holds no row
        // The row's number counts from the start of the file, also in a resumed read, because
        // record_.rows carries on from the earlier call. With stride 4 the values of rows 0, 4, 8
        // and so on are kept.
        const std::size_t i = record_.rows;
        const bool keepValues = i % record_.stride == 0;
        double iter = kNaN(), moveType = kNaN(), accepted = kNaN();
        // Fields the line turns out not to have keep this NaN.
        std::fill(row_.begin(), row_.end(), kNaN());
        std::size_t f = 0;
        const char* end = p + length;
        while (true) {
            // Without a further tab the field runs to the end of the line, which also ends the
            // loop. A line ending in a tab has one more, empty, field.
            const char* q = static_cast<const char*>(std::memchr(p, '\t', static_cast<std::size_t>(end - p)));
            if (q == nullptr) q = end;
            if (f >= layout_.nfields)
                myutils::error("In file " + file_ + " data row " + std::to_string(i + 1) +
                               "\nNumber of rows exceeded expected number of " +
                               std::to_string(layout_.nfields) +
                               " (the row has more fields than the file has headings)");
            // Only fields that will be stored are converted, so other columns may hold text, and a
            // diagnosed column is parsed on kept rows only.
            const bool wanted = f == layout_.iter || static_cast<int>(f) == layout_.moveType ||
                                static_cast<int>(f) == layout_.accepted || (keepValues && slot_[f] >= 0);
            if (wanted) {
                double v = 0.0;
                if (!hpdsummary::fieldValue(p, static_cast<std::size_t>(q - p), v))
                    myutils::error("In file " + file_ + " data row " + std::to_string(i + 1) + ", field " +
                                   std::to_string(f + 1) + ": \"" + std::string(p, q) + "\" is not a number");
                if (f == layout_.iter) iter = v;
                if (static_cast<int>(f) == layout_.moveType) moveType = v;
                if (static_cast<int>(f) == layout_.accepted) accepted = v;
                if (keepValues && slot_[f] >= 0) row_[static_cast<std::size_t>(slot_[f])] = v;
            }
            ++f;
            if (q == end) break;
            p = q + 1;
        }
        if (f < layout_.nfields)
            myutils::warning("chaindiag: " + file_ + " data row " + std::to_string(i + 1) + " has " +
                             std::to_string(f) + " fields, fewer than the " +
                             std::to_string(layout_.nfields) +
                             " headings; its missing fields are taken as NaN");
        record_.iter.push_back(iter);
        // Both columns are stored or neither is, so the two vectors have equal length.
        if (layout_.moveType >= 0 && layout_.accepted >= 0) {
            record_.moveType.push_back(moveType);
            record_.accepted.push_back(accepted);
        }
        ++record_.rows;
        if (!keepValues) return;
        record_.values.insert(record_.values.end(), row_.begin(), row_.end());
        // With keep = 4, row 4 is the fifth kept row: rows 0, 2, 4 stay and the stride becomes 2.
        // Row 6 then fits, and row 8 leaves 0, 4, 8 with stride 4.
        if (record_.keep > 0 && record_.kept() > record_.keep) thin();
    }

    void headingDone() { headingDone_ = true; }

  private:
    static double kNaN() { return std::numeric_limits<double>::quiet_NaN(); }

    // Twice the stride: of the kept rows, every other one stays (the first among them).
    void thin() {
        const std::size_t C = record_.ncolumns, n = record_.kept();
        std::size_t to = 0;
        // Kept row j is file row j * stride, so the even j are the multiples of the doubled
        // stride. The target never lies beyond the source, so no row is overwritten before it is
        // moved.
        for (std::size_t j = 0; j < n; j += 2, ++to)
            if (to != j) std::memmove(&record_.values[to * C], &record_.values[j * C], C * sizeof(double));
        record_.values.resize(to * C);
        record_.stride *= 2;
    }

    const std::string& file_;
    const Layout& layout_;
    ChainRecord& record_;
    std::vector<int> slot_;
    std::vector<double> row_;
    bool headingDone_ = false;
};

}  // namespace

void readRows(const std::string& file, const Layout& layout, ChainRecord& record) {
    File in(std::fopen(file.c_str(), "rb"));
    if (!in) myutils::error("chaindiag: cannot open " + file);
    if (record.offset > 0 && std::fseek(in.get(), static_cast<long>(record.offset), SEEK_SET) != 0)
        myutils::error("chaindiag: cannot read " + file);
    LineReader lines(file, layout, record);
    // A resumed read begins after the heading, so its first line must be taken as data.
    if (record.offset > 0) lines.headingDone();

    std::vector<char> buffer(std::size_t(1) << 22);
    std::size_t have = 0;                    // bytes in the buffer
    std::uint64_t consumed = record.offset;  // file position of buffer[0]
    bool skipOne = false;  // the previous line ended at the buffer's end: a CR or LF next is part of it
    while (true) {
        const std::size_t got = std::fread(buffer.data() + have, 1, buffer.size() - have, in.get());
        if (got == 0) break;
        have += got;
        std::size_t start = 0;
        // The buffer was emptied when the flag was set, so its first byte is the one that followed
        // the line end.
        if (skipOne && start < have) {
            if (isLineEnd(buffer[start])) ++start;
            skipOne = false;
        }
        std::size_t lineStart = start;
        for (std::size_t p = start; p < have; ++p) {
            if (!isLineEnd(buffer[p])) continue;
            lines.line(buffer.data() + lineStart, p - lineStart);
            // One more carriage return or line feed belongs to the same line end.
            if (p + 1 < have) {
                if (isLineEnd(buffer[p + 1])) ++p;
            } else {
                skipOne = true;
            }
            lineStart = p + 1;
            // The offset advances only past complete lines; a last line still being written is
            // read again, whole, by the next call.
            record.offset = consumed + lineStart;
        }
        // The incomplete line moves to the front; a line longer than the buffer makes it grow.
        std::memmove(buffer.data(), buffer.data() + lineStart, have - lineStart);
        consumed += lineStart;
        have -= lineStart;
        // The buffer is full only when it holds one unfinished line. Without the growth fread
        // would be asked for 0 bytes, and its 0 would look like the end of the file.
        if (have == buffer.size()) buffer.resize(2 * buffer.size());
    }
    if (std::ferror(in.get())) myutils::error("Cannot read " + file + ": " + std::strerror(errno));
    // The bytes just before the offset, to recognise the file next time.
    const std::size_t t = static_cast<std::size_t>(std::min<std::uint64_t>(kTail, record.offset));
    record.tail.assign(t, '\0');
    if (t > 0 && (std::fseek(in.get(), static_cast<long>(record.offset - t), SEEK_SET) != 0 ||
                  std::fread(&record.tail[0], 1, t, in.get()) != t))
        myutils::error("chaindiag: cannot read " + file);
}

bool recordMatches(const std::string& file, const ChainRecord& record) {
    File in(std::fopen(file.c_str(), "rb"));
    if (!in) return false;
    std::string head(record.heading.size(), '\0');
    if (!head.empty() && std::fread(&head[0], 1, head.size(), in.get()) != head.size()) return false;
    // The heading must end here: a file whose last heading is merely longer than the recorded one
    // would otherwise match.
    const int after = std::fgetc(in.get());
    if (head != record.heading || !(after == '\n' || after == '\r')) return false;
    std::string tail(record.tail.size(), '\0');
    // Seeking beyond the end of a shortened file can succeed; the short read that follows is what
    // detects it.
    if (std::fseek(in.get(), static_cast<long>(record.offset - tail.size()), SEEK_SET) != 0) return false;
    if (!tail.empty() && std::fread(&tail[0], 1, tail.size(), in.get()) != tail.size()) return false;
    return tail == record.tail;
}

namespace {

// Numbers are written in the machine's own byte order. Write errors are not tested here, since the
// stream remembers them until saveRecord asks ferror.
void putNumber(std::FILE* f, std::uint64_t v) {
    std::fwrite(&v, sizeof v, 1, f);
}
void putText(std::FILE* f, const std::string& s) {
    putNumber(f, s.size());
    std::fwrite(s.data(), 1, s.size(), f);
}
void putValues(std::FILE* f, const std::vector<double>& v) {
    putNumber(f, v.size());
    if (!v.empty()) std::fwrite(v.data(), sizeof(double), v.size(), f);
}
bool getNumber(std::FILE* f, std::uint64_t& v) {
    return std::fread(&v, sizeof v, 1, f) == 1;
}
bool getText(std::FILE* f, std::string& s) {
    std::uint64_t n;
    // The length is checked before memory is requested, so a damaged one ends as "not a record"
    // and not as a huge allocation.
    if (!getNumber(f, n) || n > (std::uint64_t(1) << 32)) return false;
    s.assign(static_cast<std::size_t>(n), '\0');
    return n == 0 || std::fread(&s[0], 1, s.size(), f) == s.size();
}
bool getValues(std::FILE* f, std::vector<double>& v) {
    std::uint64_t n;
    if (!getNumber(f, n) || n > (std::uint64_t(1) << 34)) return false;
    v.resize(static_cast<std::size_t>(n));
    return n == 0 || std::fread(v.data(), sizeof(double), v.size(), f) == v.size();
}

}  // namespace

void saveRecord(const std::string& path, const ChainRecord& r) {
    // The temporary file is in the same directory, so the rename replaces the old state in one
    // step and a failed write leaves it as it was.
    const std::string temporary = path + ".tmp";
    File out(std::fopen(temporary.c_str(), "wb"));
    if (!out) myutils::error("chaindiag: cannot write the state file " + temporary);
    std::fwrite(kMagic, 1, sizeof kMagic - 1, out.get());
    putText(out.get(), r.heading);
    putNumber(out.get(), r.offset);
    putText(out.get(), r.tail);
    putNumber(out.get(), r.keep);
    putNumber(out.get(), r.stride);
    putNumber(out.get(), r.rows);
    putNumber(out.get(), r.ncolumns);
    putValues(out.get(), r.iter);
    putValues(out.get(), r.moveType);
    putValues(out.get(), r.accepted);
    putValues(out.get(), r.values);
    // Must be asked before fclose ends the stream. fclose can fail too, as it writes out what is
    // still buffered; the rename happens only when both went well.
    const bool failed = std::ferror(out.get()) != 0;
    if (std::fclose(out.release()) != 0 || failed || std::rename(temporary.c_str(), path.c_str()) != 0)
        myutils::error("chaindiag: cannot write the state file " + path);
}

bool loadRecord(const std::string& path, ChainRecord& r) {
    File in(std::fopen(path.c_str(), "rb"));
    if (!in) return false;
    char magic[sizeof kMagic - 1];
    if (std::fread(magic, 1, sizeof magic, in.get()) != sizeof magic ||
        std::memcmp(magic, kMagic, sizeof magic) != 0)
        return false;
    std::uint64_t keep, stride, rows, ncolumns;
    // The order has to be that of saveRecord. On failure r may be partly filled, so the caller
    // must not use it.
    if (!getText(in.get(), r.heading) || !getNumber(in.get(), r.offset) || !getText(in.get(), r.tail) ||
        !getNumber(in.get(), keep) || !getNumber(in.get(), stride) || !getNumber(in.get(), rows) ||
        !getNumber(in.get(), ncolumns) || !getValues(in.get(), r.iter) || !getValues(in.get(), r.moveType) ||
        !getValues(in.get(), r.accepted) || !getValues(in.get(), r.values))
        return false;
    r.keep = static_cast<std::size_t>(keep);
    r.stride = static_cast<std::size_t>(stride);
    r.rows = static_cast<std::size_t>(rows);
    r.ncolumns = static_cast<std::size_t>(ncolumns);
    // Refuses sizes that contradict each other: one iter per row, whole rows of values, and a
    // stride above 0, by which LineReader divides.
    return r.iter.size() == r.rows && r.stride > 0 && (r.ncolumns == 0 || r.values.size() % r.ncolumns == 0);
}

}  // namespace chaindiag
