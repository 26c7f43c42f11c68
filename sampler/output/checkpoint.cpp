// The checkpoint file format. Everything but the records is text, one item per line, numbers in
// their exact form (17 significant digits read back to the same double); the records kept for the
// dump, which can be millions, follow as one block of fixed-size binary entries. The last line is a
// checksum of every byte before it, which tells a cut or damaged file from a whole one.

#include "sampler/output/checkpoint.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "myutils/digest.h"
#include "myutils/error.h"
#include "sampler/output/outputFile.h"
#include "sequence/geneticCode.h"

// checkFirstLine accepts a file only when its version equals this number, so a change to the order
// or meaning of the lines or record bytes needs a new number here. Without it an older file would
// be read by position as if it had the new layout.
const int Checkpoint::kFormatVersion = 3;

namespace {

// The trailing space matters: the version is whatever stands after these characters on the first
// line.
const char* const kMagic = "vellaKor checkpoint, format ";
// Nine characters with the space, so the checksum line has the fixed length 9 + 16 + 1 = 26 bytes
// and can be found by counting back from the end.
const char* const kChecksumKey = "checksum ";
// moveType (4 bytes), accepted (1), param0, param1, likelihood, alpha (8 each).
const std::size_t kRecordBytes = 4 + 1 + 4 * 8;

// Looks at the byte stored first for the number 1: it is 1 when the low byte comes first. The
// records are raw memory copies, so a file can be read back only under the same order.
const char* hostByteOrder() {
    const std::uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    return first == 1 ? "little" : "big";
}

// The leading space separates the value from the word before it. The longest result, such as a
// negative number with a three-digit exponent, takes about 25 characters, well inside the buffer.
void addDouble(std::string& s, double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, " %.17g", v);
    s += buffer;
}

void addInt(std::string& s, long long v) {
    s += ' ';
    s += std::to_string(v);
}

// Padded with zeros to a fixed 16 digits: BodyReader::hex refuses another length, and
// checkChecksumLine counts on it to find where its line begins.
std::string hex16(std::uint64_t v) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%016" PRIx64, v);
    return buffer;
}

// Stores v at s[at] and returns the position after it.
template <class T>
std::size_t putBytes(std::string& s, std::size_t at, const T& v) {
    // The string must already reach at + sizeof(T). The copy goes through memcpy because the
    // position need not be aligned: param0 of a record lies 5 bytes after its start.
    std::memcpy(&s[at], &v, sizeof(T));
    return at + sizeof(T);
}

// The counterpart of putBytes; p may be unaligned, so the value is copied out rather than read
// through a cast pointer.
template <class T>
T getBytes(const char* p) {
    T v;
    std::memcpy(&v, p, sizeof(T));
    return v;
}

// The body of a checkpoint read line by line, each line a keyword and its words.
class BodyReader {
  public:
    // Path and text are kept as references, so both strings must outlive the reader. The range
    // begin .. end leaves out the first line and the checksum line; line_ starts at 1 for the
    // former, so the first line read here counts as 2.
    BodyReader(const std::string& path, const std::string& text, std::size_t begin, std::size_t end)
        : path_(path), text_(text), pos_(begin), end_(end) {}

    [[noreturn]] void damaged(const std::string& what) const {
        // line_ is the number of the line read last, so a value that fails to parse is reported
        // with its own line. The noreturn promise holds only because the error call does not come
        // back.
        myutils::error("checkpoint " + path_ + " is damaged: " + what + " (line " + std::to_string(line_) +
                       ")");
    }

    // Whether the next line begins with `keyword` (nothing is read).
    bool nextIs(const char* keyword) const {
        // The added space makes the whole word match, not just a prefix of a longer keyword.
        const std::string k = std::string(keyword) + " ";
        return pos_ < end_ && text_.compare(pos_, k.size(), k) == 0;
    }

    // The next line, which must begin with `keyword`; its remaining words are read with the getters.
    void expect(const char* keyword) {
        if (pos_ >= end_) damaged(std::string("it ends before \"") + keyword + "\"");
        const std::size_t stop = text_.find('\n', pos_);
        // A line end at or beyond end_ belongs to the checksum line, not to the body.
        if (stop == std::string::npos || stop >= end_)
            damaged(std::string("it ends inside \"") + keyword + "\"");
        current_ = text_.substr(pos_, stop - pos_);
        pos_ = stop + 1;
        line_++;
        std::istringstream words(current_);
        std::string first;
        words >> first;
        if (first != keyword) damaged(std::string("\"") + keyword + "\" expected, \"" + first + "\" found");
        // Steps over the keyword and one space: for "chain -5" the word has 5 characters and
        // reading goes on at index 6. A line of the keyword alone leaves nothing to read.
        word_ = current_.size() > first.size() ? first.size() + 1 : current_.size();
        // Keeps the pointer, not a copy, for later error messages; the callers pass string
        // literals, which stay valid.
        keyword_ = keyword;
    }

    // The rest of the current line as it stands (a file name or a setting's value may hold spaces).
    std::string rest() {
        // Leading spaces are kept. After word() the position is on the separating space, so the
        // result starts with it and the caller takes it off.
        std::string r = current_.substr(word_);
        word_ = current_.size();
        return r;
    }

    std::string word() {
        while (word_ < current_.size() && current_[word_] == ' ') word_++;
        const std::size_t stop = current_.find(' ', word_);
        const std::size_t e = stop == std::string::npos ? current_.size() : stop;
        // Spaces were skipped above, so an empty word can only mean the end of the line.
        if (e == word_) damaged(std::string("\"") + keyword_ + "\" has too few values");
        std::string w = current_.substr(word_, e - word_);
        word_ = e;
        return w;
    }

    long long integer() {
        const std::string w = word();
        // strtoll sets errno on overflow but does not clear it on success, so an old value would
        // look like a failure.
        errno = 0;
        char* stop = nullptr;
        const long long v = std::strtoll(w.c_str(), &stop, 10);
        // The three tests catch overflow, a word without digits and trailing characters, as in
        // "12x".
        if (errno != 0 || stop == w.c_str() || *stop != '\0')
            damaged(std::string("\"") + keyword_ + "\" holds \"" + w + "\", not an integer");
        return v;
    }

    int integer32() {
        const long long v = integer();
        if (v < INT32_MIN || v > INT32_MAX)
            damaged(std::string("\"") + keyword_ + "\" holds a value beyond int");
        return static_cast<int>(v);
    }

    double number() {
        const std::string w = word();
        char* stop = nullptr;
        const double v = std::strtod(w.c_str(), &stop);
        // errno is not consulted: strtod may report a range error for a denormal number that it
        // still reads correctly. The words "inf" and "nan", which addDouble can write, are
        // accepted too.
        if (stop == w.c_str() || *stop != '\0')
            damaged(std::string("\"") + keyword_ + "\" holds \"" + w + "\", not a number");
        return v;
    }

    std::uint64_t hex() {
        const std::string w = word();
        char* stop = nullptr;
        errno = 0;
        const unsigned long long v = std::strtoull(w.c_str(), &stop, 16);
        // The length test keeps out short forms, signs and prefixes that strtoull alone would let
        // through in part, and matches what hex16 writes.
        if (errno != 0 || w.size() != 16 || *stop != '\0')
            damaged(std::string("\"") + keyword_ + "\" holds \"" + w + "\", not 16 hexadecimal digits");
        return static_cast<std::uint64_t>(v);
    }

    // A count of items that follow, each taking at least `minBytes` of what is left.
    long long count(std::size_t minBytes) {
        const long long v = integer();
        // Checked before the caller resizes anything, so a wrong count cannot ask for a huge
        // allocation. Dividing the bytes left avoids the overflow that v * minBytes could have:
        // with 640 bytes left and 64 per item, 10 passes and 11 does not. The current line is
        // already passed, so only the lines after it count as room.
        if (v < 0 || static_cast<unsigned long long>(v) > (end_ - pos_) / (minBytes > 0 ? minBytes : 1))
            damaged(std::string("\"") + keyword_ + "\" announces " + std::to_string(v) +
                    " items, more than the file holds");
        return v;
    }

    // Skips spaces as it looks, which does no harm to a following word(). It serves lists whose
    // length is not written down, such as the eigenvalues.
    bool moreOnLine() {
        while (word_ < current_.size() && current_[word_] == ' ') word_++;
        return word_ != current_.size();
    }

    void endOfLine() {
        while (word_ < current_.size() && current_[word_] == ' ') word_++;
        if (word_ != current_.size()) damaged(std::string("\"") + keyword_ + "\" has too many values");
    }

    // `size` raw bytes, then a line end.
    const char* bytes(std::size_t size) {
        // Goes by length, since raw record bytes may themselves hold a line end. The extra byte is
        // the closing line end, so zero records still need one. pos_ does not exceed end_, so the
        // unsigned difference cannot wrap.
        if (end_ - pos_ < size + 1 || text_[pos_ + size] != '\n') damaged("the records are cut short");
        // Points into the text itself, so it is valid as long as that string lives unchanged.
        const char* p = text_.data() + pos_;
        pos_ += size + 1;
        line_++;
        return p;
    }

    bool atEnd() const { return pos_ == end_; }

  private:
    const std::string& path_;
    const std::string& text_;
    std::size_t pos_;
    std::size_t end_;
    int line_ = 1;
    std::string current_;
    // Index in current_ of the first character not yet read; it equals the line's length once the
    // line is used up.
    std::size_t word_ = 0;
    const char* keyword_ = "";
};

// Writes no line end; the caller adds it. The order of the values is the only thing that
// identifies them, so it must stay the same as in readGenerator.
void addGenerator(std::string& s, const myutils::Random::State& g) {
    s += "generator";
    for (long long v : {static_cast<long long>(g.idum), static_cast<long long>(g.idum2),
                        static_cast<long long>(g.iy), static_cast<long long>(g.count),
                        static_cast<long long>(g.seed), static_cast<long long>(g.normalHeld)})
        addInt(s, v);
    addDouble(s, g.heldNormal);
    for (std::int32_t v : g.table) addInt(s, v);
}

// The lines of a chain from "chain" to its last rho block, each ending in a line end.
void addChain(std::string& s, const ChainState& c) {
    s += "chain";
    addDouble(s, c.logLikelihood);
    addDouble(s, c.indelLambda);
    addInt(s, c.forwardStart);
    addInt(s, c.backwardStart);
    s += "\norderings";
    for (int v : c.orderings) addInt(s, v);
    s += "\nomegaBlocks";
    addInt(s, static_cast<long long>(c.omegaBlocks.size()));
    s += "\n";
    for (const OmegaBlockState& b : c.omegaBlocks) {
        s += "oblock";
        addInt(s, b.start);
        addInt(s, b.end);
        for (double v : {b.mu, b.kappa, b.omega, b.decomposedMu}) addDouble(s, v);
        // No count is written for the eigenvalues, so they must stay last on the line: the reader
        // takes values until the line ends.
        for (double v : b.eigenvalues) addDouble(s, v);
        s += "\n";
    }
    s += "rhoBlocks";
    addInt(s, static_cast<long long>(c.rhoBlocks.size()));
    s += "\n";
    for (const RhoBlockState& b : c.rhoBlocks) {
        s += "rblock";
        addInt(s, b.start);
        addInt(s, b.end);
        addDouble(s, b.rho);
        s += "\n";
    }
    // The two optional lines are left out when unused, and readChain looks for them in this same
    // order, blockPriors before rates.
    if (c.hasBlockPriors) {
        s += "blockPriors";
        addDouble(s, c.oBlockPrior);
        addDouble(s, c.rBlockPrior);
        s += "\n";
    }
    if (c.rates) {
        s += "rates";
        addInt(s, static_cast<long long>(c.omegaBlocks.size()));
        for (const OmegaBlockState& b : c.omegaBlocks) addDouble(s, b.rate);
        s += "\n";
    }
}

void readGenerator(BodyReader& r, myutils::Random::State& g) {
    r.expect("generator");
    g.idum = r.integer32();
    g.idum2 = r.integer32();
    g.iy = r.integer32();
    g.count = r.integer();
    g.seed = r.integer32();
    g.normalHeld = r.integer32();
    g.heldNormal = r.number();
    for (std::int32_t& v : g.table) v = r.integer32();
    r.endOfLine();
    // A checksum shows that the bytes are those written, not that they form a usable state, so the
    // values are tested as a whole once the line is read.
    if (!myutils::Random::plausible(g)) r.damaged("the generator's state is not one it can reach");
}

// The lines of a chain from "chain" to its last rho block, of a run of n sequences and norders
// orderings in a file of textSize bytes.
void readChain(BodyReader& r, ChainState& c, int n, int norders, std::size_t textSize) {
    r.expect("chain");
    c.logLikelihood = r.number();
    c.indelLambda = r.number();
    c.forwardStart = r.integer32();
    c.backwardStart = r.integer32();
    r.endOfLine();
    r.expect("orderings");
    // Multiplied in 64 bits, since both factors come from the file: 100000 * 100000 would not fit
    // an int. Each entry takes at least a space and a digit, so a product above the file's size
    // cannot be genuine and is refused before the resize.
    const long long orderings = static_cast<long long>(norders) * n;
    if (orderings > static_cast<long long>(textSize)) r.damaged("the orderings are longer than the file");
    c.orderings.resize(static_cast<std::size_t>(orderings));
    for (int& v : c.orderings) v = r.integer32();
    r.endOfLine();
    r.expect("omegaBlocks");
    c.omegaBlocks.resize(static_cast<std::size_t>(r.count(64)));
    for (OmegaBlockState& b : c.omegaBlocks) {
        r.expect("oblock");
        b.start = r.integer32();
        b.end = r.integer32();
        b.mu = r.number();
        b.kappa = r.number();
        b.omega = r.number();
        b.decomposedMu = r.number();
        // As many eigenvalues as the run's genetic code has sense codons; the run checks the count.
        b.eigenvalues.clear();
        // The bound lets one value more than the largest sense codon count through and then stops,
        // so a very long line cannot grow the vector without limit; what is still unread makes
        // endOfLine fail.
        while (r.moreOnLine() && b.eigenvalues.size() <= static_cast<std::size_t>(codons::kMaxSenseCodons))
            b.eigenvalues.push_back(r.number());
        r.endOfLine();
    }
    r.expect("rhoBlocks");
    // The shortest possible line, "rblock 0 0 0" with its line end, has 13 bytes, so a floor of 8
    // refuses no genuine count.
    c.rhoBlocks.resize(static_cast<std::size_t>(r.count(8)));
    for (RhoBlockState& b : c.rhoBlocks) {
        r.expect("rblock");
        b.start = r.integer32();
        b.end = r.integer32();
        b.rho = r.number();
        r.endOfLine();
    }
    c.hasBlockPriors = r.nextIs("blockPriors");
    if (c.hasBlockPriors) {
        r.expect("blockPriors");
        c.oBlockPrior = r.number();
        c.rBlockPrior = r.number();
        r.endOfLine();
    }
    c.rates = r.nextIs("rates");
    if (c.rates) {
        r.expect("rates");
        // Read with integer() rather than count(): the multipliers stand on this same line, which
        // the reader's position has already passed, so the bytes left say nothing about them.
        if (r.integer() != static_cast<long long>(c.omegaBlocks.size()))
            r.damaged("\"rates\" does not hold one multiplier per omega block");
        for (OmegaBlockState& b : c.omegaBlocks) b.rate = r.number();
        r.endOfLine();
    }
}

// Takes the reason from errno, so a caller that cleans up first must save errno and put it back
// before the call.
[[noreturn]] void systemFailure(const std::string& what, const std::string& path) {
    myutils::error("checkpoint: cannot " + what + " " + path + ": " + std::strerror(errno));
}

}  // namespace

// Builds the whole file in memory. Except for the optional lines, nothing tells the reader what
// comes next, so the order here must match readCheckpointFile and its helpers step by step. The
// records pointer is not read when recordCount is 0.
std::string checkpointText(const Checkpoint& c, const oEvent* records, long long recordCount) {
    std::string s;
    // Only an estimate that spares repeated growth; the string still grows if the text turns out
    // longer.
    s.reserve(4096 + c.omegaBlocks.size() * 1300 + static_cast<std::size_t>(recordCount) * kRecordBytes);
    s += kMagic + std::to_string(Checkpoint::kFormatVersion) + "\n";
    s += std::string("byteorder ") + hostByteOrder() + "\n";
    s += "alignment " + hex16(c.alignmentDigest);
    addInt(s, c.alignmentBytes);
    // The name goes last because it may hold spaces: the reader takes the rest of the line as it
    // stands. It must hold no line end.
    s += " " + c.alignment + "\n";
    s += "iteration";
    addInt(s, c.iteration);
    // From here several strings begin with the line end of the line before them, so a new item put
    // between two of them has to keep that chain intact.
    s += "\ntextBytes";
    addInt(s, c.textBytes);
    s += "\ntraceBytes";
    addInt(s, c.traceBytes);
    s += "\ntextDigest " + hex16(c.textDigest);
    s += "\ntraceDigest " + hex16(c.traceDigest);
    s += "\nprocessorMinutes";
    addDouble(s, c.processorMinutes);
    s += "\nsettings";
    addInt(s, static_cast<long long>(c.settings.size()));
    s += "\n";
    // The name is read as one word and the value as the rest of the line, so spaces are allowed in
    // the value but not in the name.
    for (const auto& kv : c.settings) s += "setting " + kv.first + " " + kv.second + "\n";
    addGenerator(s, c.generator);
    s += "\ndimensions";
    addInt(s, c.n);
    addInt(s, c.L);
    addInt(s, c.norders);
    s += "\n";
    addChain(s, c);
    const oEventStart& st = c.start;
    s += "start";
    addInt(s, st.moveType);
    addInt(s, st.accepted ? 1 : 0);
    for (double v : {st.param0, st.param1, st.likelihood, st.alpha, st.mu, st.kappa, st.phi}) addDouble(s, v);
    // Each block count precedes its two lists, starts first and then values, so that the reader
    // can size both before filling them.
    addInt(s, st.nblocks);
    for (int k = 0; k < st.nblocks; k++) addInt(s, st.oBlockStart[k]);
    for (int k = 0; k < st.nblocks; k++) addDouble(s, st.omega[k]);
    addInt(s, st.nrblocks);
    for (int k = 0; k < st.nrblocks; k++) addInt(s, st.rBlockStart[k]);
    for (int k = 0; k < st.nrblocks; k++) addDouble(s, st.rho[k]);
    s += "\n";
    // The first chain is c itself, written above; coupled holds the others. A run of K chains
    // therefore has K entries in chainAt but K - 1 in coupled and in each swap list, as
    // readCoupled expects.
    if (!c.coupled.empty()) {
        s += "coupled";
        addInt(s, static_cast<long long>(c.chainAt.size()));
        for (int v : c.chainAt) addInt(s, v);
        s += "\nswaps";
        for (long long v : c.swapsProposed) addInt(s, v);
        for (long long v : c.swapsAccepted) addInt(s, v);
        s += "\n";
        for (const ChainState& k : c.coupled) {
            addGenerator(s, k.generator);
            s += "\n";
            addChain(s, k);
        }
    }
    s += "records";
    addInt(s, recordCount);
    s += "\n";
    // The records straight into their room at the end of the text.
    std::size_t at = s.size();
    // Makes the room that putBytes needs: 1000 records take 37000 bytes.
    s.resize(at + static_cast<std::size_t>(recordCount) * kRecordBytes);
    for (long long k = 0; k < recordCount; k++) {
        const oEvent& e = records[k];
        // The cast fixes the width at 4 bytes whatever type the field has. With the flag in byte
        // 4, the doubles fall at offsets 5, 13, 21 and 29, which readRecords uses as plain
        // numbers.
        at = putBytes(s, at, static_cast<std::int32_t>(e.moveType));
        s[at++] = static_cast<char>(e.accepted ? 1 : 0);
        for (double v : {e.param0, e.param1, e.likelihood, e.alpha}) at = putBytes(s, at, v);
    }
    s += "\n";
    myutils::Digest d;
    // Covers everything up to and including the line end after the records, the same range that
    // checkChecksumLine digests again.
    d.add(s);
    s += kChecksumKey + hex16(d.value()) + "\n";
    return s;
}

// Writes the text beside the target, flushes it and then gives it the final name, so that a stop
// midway leaves the earlier checkpoint in place. With held, the locked descriptor passes to that
// object instead of being closed. With exclusive, an existing target is an error, and existsWhere
// begins its message.
void writeCheckpointFile(const std::string& path, const std::string& text, LockedOutput* held, bool exclusive,
                         const std::string& existsWhere) {
    // In the same folder as the target, since neither link nor rename works across file systems.
    const std::string temporary = path + ".tmp";
    // A leftover from a stopped run would make the exclusive create below fail; its absence is the
    // normal case.
    if (::unlink(temporary.c_str()) != 0 && errno != ENOENT) systemFailure("remove the old", temporary);
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) systemFailure("create", temporary);
    // A failure leaves no part-written file behind: the previous checkpoint stays the one to resume.
    auto fail = [&](const char* what) {
        // close and unlink may overwrite errno, which systemFailure needs for its message.
        const int cause = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = cause;
        systemFailure(what, temporary);
    };
    std::size_t done = 0;
    while (done < text.size()) {
        // A write may take fewer bytes than asked. If 4096 of 10000 go out, the next call starts
        // at byte 4096; one interrupted by a signal before writing is simply repeated.
        const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
        if (put < 0) {
            if (errno == EINTR) continue;
            fail("write");
        }
        done += static_cast<std::size_t>(put);
    }
    // Must come before the new name is given: otherwise a crash could leave the final name on a
    // file whose contents had not reached the disk.
    if (::fsync(fd) != 0) fail("flush");
    // Nobody else knows the new file yet, so its lock is free; it keeps the name locked once renamed.
    if (held != nullptr) flock(fd, LOCK_EX | LOCK_NB);
    // The message is complete before the clean-up runs, so a caller can put strerror(errno) into
    // it without saving errno.
    auto failPlacing = [&](const std::string& message) {
        ::close(fd);
        ::unlink(temporary.c_str());
        myutils::error(message);
    };
    bool placed = false;
    if (exclusive) {
        // A second name for the finished file, which fails when the name exists: the checkpoint is
        // created exclusively and is never seen empty. Without hard links, an exclusive create of an
        // empty file reserves the name for the rename below.
        if (::link(temporary.c_str(), path.c_str()) == 0) {
            ::unlink(temporary.c_str());
            // The temporary name is gone now, so the rename below must be skipped.
            placed = true;
        } else if (errno == EEXIST) {
            failPlacing(existsWhere + path + " already exists");
        } else {
            // Reached when link failed for a reason other than an existing name. O_EXCL repeats
            // the existence test, as another process may have created the name in the meantime.
            const int reserved = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
            if (reserved < 0 && errno == EEXIST) failPlacing(existsWhere + path + " already exists");
            if (reserved < 0) failPlacing("checkpoint: cannot create " + path + ": " + std::strerror(errno));
            ::close(reserved);
        }
    }
    // Replaces the target in one step: the earlier checkpoint, or the empty file that reserved the
    // name just above.
    if (!placed && std::rename(temporary.c_str(), path.c_str()) != 0) {
        const int cause = errno;
        ::close(fd);
        ::unlink(temporary.c_str());
        errno = cause;
        systemFailure("rename the new checkpoint to", path);
    }
    if (held != nullptr) {
        // The descriptor stays open on purpose: the lock belongs to the open file, and closing it
        // here would release it.
        held->adopt(fd);
    } else if (::close(fd) != 0) {
        systemFailure("close", path);
    }
    // The rename itself lasts only once the folder that holds both names is on disk.
    const std::size_t slash = path.rfind('/');
    // "out/run.chk" gives "out", "/run.chk" gives "/" and "run.chk" gives ".".
    const std::string folder = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Done as far as the system allows: the checkpoint is already in place, so a folder that
    // cannot be opened or flushed is not an error.
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

namespace {

// The whole file as bytes.
std::string readWholeFile(const std::string& path) {
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in.is_open()) myutils::error("cannot read checkpoint " + path + ": " + std::strerror(errno));
    std::ostringstream all;
    // An empty file puts the stream in a failed state but still gives an empty string, which
    // checkFirstLine reports.
    all << in.rdbuf();
    return all.str();
}

// The first line names the format and its version; returns where it ends.
std::size_t checkFirstLine(const std::string& path, const std::string& text) {
    const std::string magic = kMagic;
    // A run creates its checkpoint at start-up and fills it at the first checkpoint.
    if (text.empty())
        myutils::error("checkpoint " + path +
                       " is empty: a run stopped while creating it, so there is nothing to continue "
                       "(start the run again)");
    const std::size_t firstEnd = text.find('\n');
    // Without a line end, at most 80 bytes are taken, so a large foreign file is not copied whole.
    const std::string first =
        text.substr(0, firstEnd == std::string::npos ? std::min<std::size_t>(text.size(), 80) : firstEnd);
    if (first.compare(0, magic.size(), magic) != 0)
        myutils::error(path + " is not a vellaKor checkpoint (its first line is not \"" + magic +
                       std::to_string(Checkpoint::kFormatVersion) + "\")");
    const std::string version = first.substr(magic.size());
    if (version != std::to_string(Checkpoint::kFormatVersion))
        myutils::error("checkpoint " + path + " is of format " + version + "; this vellaKor reads format " +
                       std::to_string(Checkpoint::kFormatVersion) +
                       " only (continue the run with the vellaKor that wrote it, or start it again)");
    // This is npos when the first line has no end. checkChecksumLine then stops the read, as it
    // requires a final line end, before the position is used.
    return firstEnd;
}

// The checksum line ends the file (a file cut anywhere lacks it); returns where it begins.
std::size_t checkChecksumLine(const std::string& path, const std::string& text) {
    const std::string key = kChecksumKey;
    const std::size_t lineLength = key.size() + 16 + 1;
    const std::size_t at = text.size() >= lineLength ? text.size() - lineLength : std::string::npos;
    // The byte before the key must be a line end, so the key starts a line and the body handed to
    // BodyReader ends with a complete one. For 1000 bytes of text, that line begins at 974.
    if (at == std::string::npos || at == 0 || text[at - 1] != '\n' ||
        text.compare(at, key.size(), key) != 0 || text.back() != '\n')
        myutils::error("checkpoint " + path + " is truncated: it does not end with its checksum line");
    myutils::Digest d;
    d.add(text.data(), at);
    if (hex16(d.value()) != text.substr(at + key.size(), 16))
        myutils::error("checkpoint " + path + " is corrupted: its checksum does not match its contents");
    return at;
}

// The run's part before the chain: byte order, alignment, iteration, the outputs' lengths and
// digests, the processor time and the settings.
void readRun(BodyReader& r, Checkpoint& c) {
    r.expect("byteorder");
    if (r.word() != hostByteOrder()) r.damaged("it was written on a machine of the other byte order");
    r.endOfLine();
    r.expect("alignment");
    c.alignmentDigest = r.hex();
    c.alignmentBytes = r.integer();
    c.alignment = r.rest();
    // Takes off just the separator, so a name that itself begins with a space comes back
    // unchanged.
    if (!c.alignment.empty() && c.alignment[0] == ' ') c.alignment.erase(0, 1);
    r.expect("iteration");
    c.iteration = r.integer();
    r.endOfLine();
    if (c.iteration < 0 || c.iteration > INT32_MAX) r.damaged("the iteration count is out of range");
    r.expect("textBytes");
    c.textBytes = r.integer();
    r.endOfLine();
    if (c.textBytes < 0) r.damaged("the text output's length is negative");
    r.expect("traceBytes");
    c.traceBytes = r.integer();
    r.endOfLine();
    if (c.traceBytes < 0) r.damaged("the trace file's length is negative");
    r.expect("textDigest");
    c.textDigest = r.hex();
    r.endOfLine();
    r.expect("traceDigest");
    c.traceDigest = r.hex();
    r.endOfLine();
    r.expect("processorMinutes");
    c.processorMinutes = r.number();
    r.endOfLine();
    r.expect("settings");
    const long long settings = r.count(9);
    for (long long k = 0; k < settings; k++) {
        r.expect("setting");
        const std::string name = r.word();
        std::string value = r.rest();
        // An empty value was written as the name and one space; removing that space gives the
        // empty string back.
        if (!value.empty() && value[0] == ' ') value.erase(0, 1);
        c.settings.emplace_back(name, value);
    }
}

// The starting record, whose block counts are bounded by the sites and the file's size.
void readStartRecord(BodyReader& r, oEventStart& st, int L, std::size_t textSize) {
    st.moveType = r.integer32();
    st.accepted = r.integer() != 0;
    for (double* v : {&st.param0, &st.param1, &st.likelihood, &st.alpha, &st.mu, &st.kappa, &st.phi})
        *v = r.number();
    st.nblocks = r.integer32();
    // Both limits are tested before the vectors are allocated: a partition cannot have more blocks
    // than sites, and L itself comes from the file, so the file's size bounds it too.
    if (st.nblocks < 0 || st.nblocks > L || static_cast<std::size_t>(st.nblocks) > textSize)
        r.damaged("the starting record's block count is out of range");
    st.oBlockStart = myutils::Vector<int>(st.nblocks);
    st.omega = myutils::Vector<double>(st.nblocks);
    for (int k = 0; k < st.nblocks; k++) st.oBlockStart[k] = r.integer32();
    for (int k = 0; k < st.nblocks; k++) st.omega[k] = r.number();
    st.nrblocks = r.integer32();
    if (st.nrblocks < 0 || st.nrblocks > L || static_cast<std::size_t>(st.nrblocks) > textSize)
        r.damaged("the starting record's block count is out of range");
    st.rBlockStart = myutils::Vector<int>(st.nrblocks);
    st.rho = myutils::Vector<double>(st.nrblocks);
    for (int k = 0; k < st.nrblocks; k++) st.rBlockStart[k] = r.integer32();
    for (int k = 0; k < st.nrblocks; k++) st.rho[k] = r.number();
    r.endOfLine();
}

// A coupled run's part: the chain at each heat, the exchanges, and the chains of the other objects.
void readCoupled(BodyReader& r, Checkpoint& c, std::size_t textSize) {
    r.expect("coupled");
    const long long K = r.count(4);
    if (K < 2 || K > 64) r.damaged("a coupled run of " + std::to_string(K) + " chains");
    c.chainAt.resize(static_cast<std::size_t>(K));
    for (int& v : c.chainAt) v = r.integer32();
    r.endOfLine();
    std::vector<char> seen(static_cast<std::size_t>(K), 0);
    for (int v : c.chainAt) {
        // K values in 0 .. K - 1 with no repeat must be a permutation. For K = 3, 2 0 1 passes and
        // 2 0 2 fails at its last entry.
        if (v < 0 || v >= K || seen[static_cast<std::size_t>(v)])
            r.damaged("the chains' heats are not a permutation");
        seen[static_cast<std::size_t>(v)] = 1;
    }
    r.expect("swaps");
    c.swapsProposed.resize(static_cast<std::size_t>(K - 1));
    c.swapsAccepted.resize(static_cast<std::size_t>(K - 1));
    for (long long& v : c.swapsProposed) v = r.integer();
    for (long long& v : c.swapsAccepted) v = r.integer();
    r.endOfLine();
    c.coupled.resize(static_cast<std::size_t>(K - 1));
    for (ChainState& k : c.coupled) {
        readGenerator(r, k.generator);
        // The coupled chains carry no dimensions of their own; n and norders must already have
        // been read into c.
        readChain(r, k, c.n, c.norders, textSize);
    }
}

// The records kept for the dump, in their binary form.
void readRecords(BodyReader& r, std::vector<oEvent>& out) {
    r.expect("records");
    const long long records = r.count(kRecordBytes);
    r.endOfLine();
    // count() has bounded the number by the bytes left, so this product cannot overflow.
    const char* p = r.bytes(static_cast<std::size_t>(records) * kRecordBytes);
    out.resize(static_cast<std::size_t>(records));
    for (oEvent& e : out) {
        e.moveType = getBytes<std::int32_t>(p);
        e.accepted = p[4] != 0;
        e.param0 = getBytes<double>(p + 5);
        e.param1 = getBytes<double>(p + 13);
        e.likelihood = getBytes<double>(p + 21);
        e.alpha = getBytes<double>(p + 29);
        p += kRecordBytes;
    }
}

}  // namespace

// The first line is checked before the checksum, so a foreign file or another format version gets
// its own message rather than one about damage. Parsing starts only after the checksum matches.
Checkpoint readCheckpointFile(const std::string& path) {
    const std::string text = readWholeFile(path);
    const std::size_t firstEnd = checkFirstLine(path, text);
    const std::size_t at = checkChecksumLine(path, text);

    Checkpoint c;
    BodyReader r(path, text, firstEnd + 1, at);
    readRun(r, c);
    readGenerator(r, c.generator);
    r.expect("dimensions");
    c.n = r.integer32();
    c.L = r.integer32();
    c.norders = r.integer32();
    r.endOfLine();
    // Tested before readChain uses n and norders as sizes.
    if (c.n < 1 || c.L < 1 || c.norders < 1) r.damaged("the dimensions are not positive");
    readChain(r, c, c.n, c.norders, text.size());
    r.expect("start");
    readStartRecord(r, c.start, c.L, text.size());
    if (r.nextIs("coupled")) readCoupled(r, c, text.size());
    readRecords(r, c.records);
    // The body must be used up exactly; bytes left over mean that writer and reader disagree about
    // the layout.
    if (!r.atEnd()) r.damaged("there is more after the records");
    return c;
}
