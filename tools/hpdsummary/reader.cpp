#include "tools/hpdsummary/reader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "myutils/conversions.h"
#include "myutils/error.h"

namespace hpdsummary {

namespace {

constexpr std::size_t kBufferBytes = 1 << 18;

bool isLineEnd(int c) {
    return c == '\r' || c == '\n';
}

// A line end is one carriage return or line feed, and the one after it when it is either too, so
// "\r\n" (and "\n\n") count as one.
void finishLineEnd(InputFile& in) {
    if (isLineEnd(in.peek())) in.get();
}

}  // namespace

InputFile::InputFile(const std::string& name) : name_(name), file_(std::fopen(name.c_str(), "rb")) {}

InputFile::~InputFile() {
    release();
}

void InputFile::release() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
    std::vector<char>().swap(buffer_);
    pos_ = end_ = 0;
}

bool InputFile::take(const char*& begin, const char*& end) {
    if (pos_ == end_ && !refill()) return false;
    begin = buffer_.data() + pos_;
    end = buffer_.data() + end_;
    pos_ = end_;
    return true;
}

bool InputFile::refill() {
    if (file_ == nullptr) return false;
    if (buffer_.empty()) buffer_.resize(kBufferBytes);
    pos_ = 0;
    end_ = std::fread(buffer_.data(), 1, buffer_.size(), file_);
    // A name that opens but cannot be read (a folder, a failing device) must not pass for an empty
    // or shortened file.
    if (end_ == 0 && std::ferror(file_)) {
        const int cause = errno;
        myutils::error("Cannot read " + name_ + ": " + std::strerror(cause));
    }
    return end_ > 0;
}

std::vector<std::string> readHeadingLine(InputFile& in) {
    std::vector<std::string> names;
    std::string current;
    for (int c = in.get(); c != EOF; c = in.get()) {
        if (c == '\t' || isLineEnd(c)) {
            names.push_back(current);
            current.clear();
            if (c != '\t') {
                finishLineEnd(in);
                return names;
            }
        } else {
            current.push_back(static_cast<char>(std::tolower(c)));
        }
    }
    // A heading line cut short by the end of the file still names its last column.
    if (!current.empty()) names.push_back(current);
    return names;
}

Headings::Headings(std::vector<std::string> lowerCaseNames) : names(std::move(lowerCaseNames)) {
    for (std::size_t p = 0; p < names.size(); ++p) index[names[p]] = static_cast<int>(p);
}

int Headings::find(const std::string& name) const {
    auto it = index.find(name);
    return it == index.end() ? -1 : it->second;
}

void checkNoDuplicates(const Headings& first) {
    for (std::size_t p = 0; p < first.names.size(); ++p) {
        if (first.find(first.names[p]) != static_cast<int>(p)) myutils::error("Duplicate headings found");
    }
}

void checkConsistent(const Headings& first, const std::string& firstName,
                     const std::vector<std::string>& later, const std::string& laterName) {
    const std::size_t count = std::max(first.names.size(), later.size());
    for (std::size_t p = 0; p < count; ++p) {
        // A position that one of the files does not have shows as an empty name; a name that the
        // first file does not have shows as position -1.
        const std::string& h = p < later.size() ? later[p] : std::string();
        const std::string& mine = p < first.names.size() ? first.names[p] : std::string();
        int hIndex = first.find(h);
        bool consistent =
            p < later.size() && p < first.names.size() && hIndex == static_cast<int>(p) && mine == h;
        if (consistent) continue;
        myutils::error("Inconsistency between " + firstName + " and " + laterName + ".\n" + "Field number " +
                       std::to_string(p) + " corresponds, in the two files, to\n" + mine + " and " + h +
                       " respectively.\n" + "Whereas field name " + h +
                       " corresponds, in the two files, to\n" + std::to_string(hIndex) + " and " +
                       std::to_string(p) + " respectively.\n");
    }
}

PooledColumns::PooledColumns(const std::vector<bool>& stored) : slot_(stored.size(), -1) {
    for (std::size_t f = 0; f < stored.size(); ++f) {
        if (stored[f]) slot_[f] = static_cast<int>(nstored_++);
    }
    if (nstored_ > 0) blockRows_ = std::max<std::size_t>(1, std::min(kBlockRows, kBlockValues / nstored_));
    addBlock();
    pending_ = blocks_.back().data();
}

void PooledColumns::addBlock() {
    blocks_.emplace_back(nstored_ * blockRows_, 0.0);
}

void PooledColumns::keepPending() {
    ++nkept_;
    std::size_t offset = nkept_ % blockRows_;
    if (offset == 0) addBlock();
    pending_ = blocks_.back().data() + offset;
}

void PooledColumns::keepRowsFrom(std::size_t first, std::size_t f, double threshold) {
    std::size_t w = first;
    for (std::size_t r = first; r < nkept_; ++r) {
        if (!(value(f, r) >= threshold)) continue;
        if (w != r) {
            double* to = blocks_[w / blockRows_].data() + w % blockRows_;
            const double* from = blocks_[r / blockRows_].data() + r % blockRows_;
            for (std::size_t slot = 0; slot < nstored_; ++slot)
                to[slot * blockRows_] = from[slot * blockRows_];
        }
        ++w;
    }
    nkept_ = w;
    blocks_.resize(nkept_ / blockRows_ + 1);
    pending_ = blocks_.back().data() + nkept_ % blockRows_;
}

void PooledColumns::copyColumn(std::size_t f, std::vector<double>& out) const {
    out.resize(nkept_);
    const std::size_t base = static_cast<std::size_t>(slot_[f]) * blockRows_;
    for (std::size_t r = 0; r < nkept_; r += blockRows_) {
        std::size_t rows = std::min(blockRows_, nkept_ - r);
        std::memcpy(out.data() + r, blocks_[r / blockRows_].data() + base, rows * sizeof(double));
    }
}

double textNaN() {
    const std::uint64_t bits = 0x7FFFFFFFFFFFFFFFull;
    double v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

bool fieldValue(const char* text, std::size_t length, double& value) {
    // Each of those texts has its '#' right after "1." or "-1.".
    if (length >= 6 && (text[2] == '#' || text[3] == '#')) {
        static const char* const kNaNTexts[] = {"1.#INF",   "-1.#INF", "1.#QNAN",
                                                "-1.#QNAN", "1.#IND",  "-1.#IND"};
        for (const char* t : kNaNTexts) {
            if (std::strlen(t) == length && std::memcmp(t, text, length) == 0) {
                value = textNaN();
                return true;
            }
        }
    }
    // The common plain number is read without the C library; anything else it does not take whole
    // goes to the suite's strict reader.
    auto [ptr, ec] = std::from_chars(text, text + length, value);
    if (ec == std::errc() && ptr == text + length && length > 0) return true;
    return myutils::readDecimalNumber(std::string(text, length), value) == myutils::NumberText::ok;
}

BurnIn BurnIn::ofIterations(int n) {
    BurnIn b;
    b.iterations = n;
    return b;
}

BurnIn BurnIn::parse(const std::string& what, const std::string& text) {
    int n = 0;
    const myutils::NumberText whole = myutils::readWholeNumber(text, n);
    if (whole == myutils::NumberText::ok) return ofIterations(n);
    if (whole == myutils::NumberText::outOfRange)
        myutils::error(myutils::numberProblem(whole, what, text, true));
    double f = 0;
    if (myutils::readDecimalNumber(text, f) != myutils::NumberText::ok || !(f >= 0.0 && f < 1.0))
        myutils::error(
            what + " \"" + text +
            "\" is neither a whole number of iterations nor a fraction from 0 to below 1 (0.2: the "
            "first 20% of each file's iterations)");
    BurnIn b;
    b.isFraction = true;
    b.fraction = f;
    return b;
}

std::string BurnIn::text() const {
    if (!isFraction) return std::to_string(iterations);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%g", fraction);
    return buffer;
}

namespace {

// Splits the data lines of one file into fields and rows, and pools the kept rows.
class RowParser {
  public:
    RowParser(const std::string& fileName, double threshold, std::size_t iterColumn, PooledColumns& table,
              const std::vector<std::string>* names)
        : fileName_(fileName),
          names_(names),
          threshold_(threshold),
          iterColumn_(iterColumn),
          F_(table.nfields()),
          table_(table) {}

    // Takes the next stretch of the file. A field may run on into the next stretch.
    void feed(const char* p, const char* end) {
        if (skipLineEnd_ && p < end) {
            if (isLineEnd(*p)) ++p;
            skipLineEnd_ = false;
        }
        while (p < end) {
            const char* q = p;
            while (q < end && *q != '\t' && !isLineEnd(*q)) ++q;
            if (q == end) {
                carry_.append(p, q);
                return;
            }
            const bool lineEnd = *q != '\t';
            if (carry_.empty()) {
                endField(p, static_cast<std::size_t>(q - p), lineEnd);
            } else {
                carry_.append(p, q);
                endField(carry_.data(), carry_.size(), lineEnd);
                carry_.clear();
            }
            p = q + 1;
            if (lineEnd) {
                // One more carriage return or line feed belongs to the same line end.
                if (p < end) {
                    if (isLineEnd(*p)) ++p;
                } else {
                    skipLineEnd_ = true;
                }
            }
        }
    }
    // A last line without a line end is not kept.

  private:
    void endField(const char* text, std::size_t length, bool lineEnd) {
        if (lineEnd && f_ == 0 && length == 0) {
            // An empty line holds no row: reading it as one would keep a row of zeros.
            ++rowInFile_;
            return;
        }
        if (f_ == F_) {
            myutils::error("In file " + fileName_ + " row " + std::to_string(rowInFile_) + "\n" +
                           "Number of rows exceeded expected number of " + std::to_string(F_) + "\n");
        }
        if (table_.stored(f_)) {
            double v = 0.0;
            if (!fieldValue(text, length, v)) notANumber(text, length);
            table_.setPending(f_, v);
        }
        ++f_;
        if (lineEnd) endRow();
    }

    [[noreturn]] void notANumber(const char* text, std::size_t length) const {
        std::string field = "field " + std::to_string(f_);
        if (names_ != nullptr && f_ < names_->size()) field += " (" + (*names_)[f_] + ")";
        myutils::error("In file " + fileName_ + " row " + std::to_string(rowInFile_) + ", " + field + ": \"" +
                       std::string(text, length) + "\" is not a number");
    }

    void endRow() {
        if (f_ < F_) {
            // The entry of the missing fields may still hold a dropped row's values: never let them
            // pass for this row's.
            myutils::warning("In file " + fileName_ + " row " + std::to_string(rowInFile_) + " has " +
                             std::to_string(f_) + " fields, fewer than the " + std::to_string(F_) +
                             " headings; its missing fields are taken as NaN");
            for (std::size_t g = f_; g < F_; ++g) {
                if (table_.stored(g)) table_.setPending(g, std::numeric_limits<double>::quiet_NaN());
            }
        }
        ++rowInFile_;
        if (table_.pending(iterColumn_) >= threshold_) table_.keepPending();  // NaN is never kept
        f_ = 0;
    }

    const std::string& fileName_;
    const std::vector<std::string>* names_;
    const double threshold_;
    const std::size_t iterColumn_;
    const std::size_t F_;
    PooledColumns& table_;
    std::string carry_;
    std::size_t f_ = 0;         // field position in the current line
    long rowInFile_ = 0;        // lines completed in this file
    bool skipLineEnd_ = false;  // the last stretch ended right after a line end
};

}  // namespace

void readDataRows(InputFile& in, int burnIn, std::size_t iterColumn, PooledColumns& table) {
    readDataRows(in, BurnIn::ofIterations(burnIn), iterColumn, table);
}

FileRows readDataRows(InputFile& in, const BurnIn& burnIn, std::size_t iterColumn, PooledColumns& table,
                      const std::vector<std::string>* names) {
    // A fraction's threshold depends on the file's last iteration: every row is read, then the
    // file's rows below the threshold are dropped.
    const std::size_t first = table.nkept();
    const double threshold =
        burnIn.isFraction ? -std::numeric_limits<double>::infinity() : static_cast<double>(burnIn.iterations);
    RowParser parser(in.name(), threshold, iterColumn, table, names);
    const char* begin;
    const char* end;
    while (in.take(begin, end)) parser.feed(begin, end);

    FileRows rows;
    rows.threshold = threshold;
    rows.lastIter = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t r = first; r < table.nkept(); ++r) {
        const double iter = table.value(iterColumn, r);
        if (std::isnan(rows.lastIter) || iter > rows.lastIter) rows.lastIter = iter;
    }
    if (burnIn.isFraction) {
        rows.threshold = std::isnan(rows.lastIter) ? 0.0 : burnIn.fraction * rows.lastIter;
        table.keepRowsFrom(first, iterColumn, rows.threshold);
    }
    rows.kept = table.nkept() - first;
    return rows;
}

}  // namespace hpdsummary
