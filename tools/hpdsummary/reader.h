#ifndef HPDSUMMARY_READER_H
#define HPDSUMMARY_READER_H

#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace hpdsummary {

// A sampler output file read byte by byte through a large buffer of its own.
class InputFile {
  public:
    explicit InputFile(const std::string& name);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool isOpen() const { return file_ != nullptr; }
    const std::string& name() const { return name_; }

    // Next byte as an unsigned char value, or EOF.
    int get() {
        if (pos_ == end_ && !refill()) return EOF;
        return static_cast<unsigned char>(buffer_[pos_++]);
    }
    // The byte get() would return next, without taking it.
    int peek() {
        if (pos_ == end_ && !refill()) return EOF;
        return static_cast<unsigned char>(buffer_[pos_]);
    }
    // Hands over everything buffered and not yet read (filling the buffer first when it is empty);
    // false at the end of the file.
    bool take(const char*& begin, const char*& end);
    // Closes the file and frees the buffer once everything has been read.
    void release();

  private:
    bool refill();

    std::string name_;
    std::FILE* file_ = nullptr;
    std::vector<char> buffer_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
};

// Reads the heading line: the names between tabs, lower-cased. A carriage return or line feed ends
// the line; one more of either right after it is part of the same line end.
std::vector<std::string> readHeadingLine(InputFile& in);

// Lower-cased column names of the first file and the position of each name (a name given twice
// keeps its later position).
struct Headings {
    std::vector<std::string> names;
    std::map<std::string, int> index;

    explicit Headings(std::vector<std::string> lowerCaseNames);
    // Position of `name`, or -1 when the file has no such column.
    int find(const std::string& name) const;
};

// Stops with "Duplicate headings found" when a name occurs twice.
void checkNoDuplicates(const Headings& first);
// Stops with the five-line inconsistency message at the first position where the headings of a
// later file differ from those of the first file (including a later file with more or fewer names).
void checkConsistent(const Headings& first, const std::string& firstName,
                     const std::vector<std::string>& later, const std::string& laterName);

// The pooled rows of all files after the burn-in, kept column by column for the columns that are
// summarised (the others are checked for their count but not stored). Values live in blocks of
// blockRows() rows, so a growing table never moves what it holds: its memory is the kept values plus
// at most one partly filled block. A block holds up to kBlockRows rows but never more than
// kBlockValues values, so that a wide file (a long gene has tens of thousands of columns) does not
// claim gigabytes for its first block whatever the number of its rows.
class PooledColumns {
  public:
    static constexpr std::size_t kBlockRows = 10000;
    static constexpr std::size_t kBlockValues = std::size_t(1) << 20;

    // `stored[f]` says whether column f of the nfields columns is kept.
    explicit PooledColumns(const std::vector<bool>& stored);

    std::size_t nfields() const { return slot_.size(); }
    std::size_t nkept() const { return nkept_; }
    std::size_t blockRows() const { return blockRows_; }
    bool stored(std::size_t f) const { return f < slot_.size() && slot_[f] >= 0; }

    // Value of a stored column in kept row r.
    double value(std::size_t f, std::size_t r) const {
        return blocks_[r / blockRows_][static_cast<std::size_t>(slot_[f]) * blockRows_ + r % blockRows_];
    }
    // Copies the kept values of stored column f into `out`, resized to nkept().
    void copyColumn(std::size_t f, std::vector<double>& out) const;

    // The row being read, at entry nkept(): set and read its values, then keep it or let the next
    // row overwrite it.
    void setPending(std::size_t f, double v) {
        pending_[static_cast<std::size_t>(slot_[f]) * blockRows_] = v;
    }
    double pending(std::size_t f) const { return pending_[static_cast<std::size_t>(slot_[f]) * blockRows_]; }
    void keepPending();
    // Keeps, of the rows from `first` on, those whose value in column `f` is at least `threshold`
    // (in their order), and drops the others.
    void keepRowsFrom(std::size_t first, std::size_t f, double threshold);

  private:
    void addBlock();

    std::vector<int> slot_;  // storage slot of each column, -1 when not stored
    std::size_t nstored_ = 0;
    std::size_t blockRows_ = kBlockRows;       // rows per block
    std::vector<std::vector<double>> blocks_;  // per block: nstored_ runs of blockRows_ values
    std::size_t nkept_ = 0;
    double* pending_ = nullptr;  // entry nkept_ of slot 0
};

// Value of one data field: the texts "1.#INF", "-1.#INF", "1.#QNAN", "-1.#QNAN", "1.#IND" and
// "-1.#IND" are NaN, a number in the C library's decimal notation (also "nan", "inf"; blanks around
// it allowed) is that number. False for anything else (an empty field, "abc", "1.5abc", "0x10", a
// magnitude beyond the largest double), which must not pass for 0.
bool fieldValue(const char* text, std::size_t length, double& value);

// The NaN for the fields above: every exponent and mantissa bit set, sign clear.
double textNaN();

// The burn-in of every file: rows whose "iter" value is below `iterations` are dropped, or, given as
// a fraction f (0 <= f < 1), the rows below f times the largest "iter" of their own file (0.2: the
// first 20% of each file's iterations; the row at the threshold is kept).
struct BurnIn {
    bool isFraction = false;
    int iterations = 0;
    double fraction = 0.0;

    static BurnIn ofIterations(int n);
    // A whole number is iterations, a decimal number from 0 to below 1 a fraction; anything else stops
    // with a message naming `what` ("burn-in", "--burnin") and the text.
    static BurnIn parse(const std::string& what, const std::string& text);
    // The text given: "200" or "0.2".
    std::string text() const;
};

// What the burn-in left of one file.
struct FileRows {
    double threshold = 0;  // rows with "iter" from here on were kept
    double lastIter = 0;   // the largest "iter" of the file (NaN when it has no row)
    std::size_t kept = 0;  // rows kept
};

// Reads the data lines of one file (after its heading line) into `table`. A row is kept when its
// value in column `iterColumn` is at least `burnIn` (a NaN is not). A line with more fields than
// headings stops the program; a line with fewer has its missing fields set to NaN, with a warning;
// an empty line is skipped. A field of a stored column that is not a number stops the program,
// naming the file, the row, the field's position and, when `names` is given, its heading.
void readDataRows(InputFile& in, int burnIn, std::size_t iterColumn, PooledColumns& table);
FileRows readDataRows(InputFile& in, const BurnIn& burnIn, std::size_t iterColumn, PooledColumns& table,
                      const std::vector<std::string>* names = nullptr);

}  // namespace hpdsummary

#endif
