// Stream forms of the iteration record and of the starting record: a tab-terminated text form (the one
// the state dump uses) and a packed binary form in the machine's own byte order.

#include "sampler/output/records.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "myutils/ControlWizard.h"
#include "myutils/error.h"

static_assert(sizeof(int) == 4, "the binary record layouts need a 32-bit int");
static_assert(sizeof(double) == 8, "the binary record layouts need a 64-bit double");

namespace {

// A broken invariant of the program itself, not of its input: reported with file and line.
[[noreturn]] void bug(const char* file, int line, const std::string& what) {
    myutils::error(std::string("internal error at ") + file + ":" + std::to_string(line) + ": " + what);
}
#define RECORDS_CHECK(cond, what)                   \
    do {                                            \
        if (!(cond)) bug(__FILE__, __LINE__, what); \
    } while (0)

// One double of the text form. A formatted `>>` cannot read back everything the writer produces: it
// refuses "inf" and "nan", and at 16 significant digits -DBL_MAX (the log ratio standing for a value
// outside a prior's support) prints as -1.797693134862316e+308, which lies just beyond the range of
// double. So a value is read as one blank-delimited word and converted by strtod; a word that
// overflows is brought back to the largest finite double of its sign, which is the value that was
// written. Like `>>`, a failure sets failbit and stores 0, and reaching the end sets eofbit.
bool readDouble(std::istream& in, double& x) {
    constexpr std::size_t kLongestWord = 64;  // far more than any printed double needs
    std::istream::sentry ok(in);              // skips leading white space
    if (!ok) {
        x = 0.0;
        return false;
    }
    std::string word;
    std::streambuf* buf = in.rdbuf();
    for (;;) {
        const int c = buf->sgetc();
        if (c == std::char_traits<char>::eof()) {
            in.setstate(std::ios::eofbit);
            break;
        }
        if (std::isspace(c)) break;
        if (word.size() == kLongestWord) {
            in.setstate(std::ios::failbit);
            x = 0.0;
            return false;
        }
        word += static_cast<char>(c);
        buf->sbumpc();
    }
    char* end = nullptr;
    errno = 0;
    const double value = std::strtod(word.c_str(), &end);
    if (word.empty() || end != word.c_str() + word.size()) {
        in.setstate(std::ios::failbit);
        x = 0.0;
        return false;
    }
    if (errno == ERANGE && std::isinf(value))
        x = std::copysign(DBL_MAX, value);
    else
        x = value;
    return true;
}

// A 0/1 flag of the text form, read as an integer so that any non-zero value means true.
bool readFlag(std::istream& in, bool& flag) {
    int value = 0;
    if (!(in >> value)) return false;
    flag = value != 0;
    return true;
}

// Reads `count` values with `read` into a list that grows as the values arrive, so that a count
// claimed by a damaged or hostile file never allocates more than the file actually holds.
template <class T, class Read>
bool readList(std::istream& in, int count, std::vector<T>& out, Read read) {
    out.clear();
    for (int i = 0; i < count; i++) {
        T value{};
        if (!read(in, value)) return false;
        out.push_back(value);
    }
    return true;
}

template <class T>
bool readTextList(std::istream& in, int count, std::vector<T>& out) {
    return readList(in, count, out, [](std::istream& from, T& value) {
        if constexpr (std::is_same<T, double>::value)
            return readDouble(from, value);
        else
            return static_cast<bool>(from >> value);
    });
}

template <class T>
void copyInto(const std::vector<T>& from, myutils::Vector<T>& to) {
    to.resize(static_cast<int>(from.size()));
    for (int i = 0; i < to.size(); i++) to[i] = from[static_cast<std::size_t>(i)];
}

template <class T>
void writeRaw(std::ostream& out, const T& value) {
    out.write(reinterpret_cast<const char*>(&value), sizeof(T));
}

template <class T>
bool readRaw(std::istream& in, T& value) {
    char bytes[sizeof(T)];
    if (!in.read(bytes, sizeof(T))) return false;
    std::memcpy(&value, bytes, sizeof(T));
    return true;
}

// The flag is one byte on the stream; any byte other than 0 reads as true (copying the byte into a
// bool directly would give an invalid bool for values other than 0 and 1).
void writeFlagByte(std::ostream& out, bool flag) {
    const char byte = flag ? 1 : 0;
    out.write(&byte, 1);
}

bool readFlagByte(std::istream& in, bool& flag) {
    char byte = 0;
    if (!in.read(&byte, 1)) return false;
    flag = byte != 0;
    return true;
}

template <class T>
bool readRawList(std::istream& in, int count, std::vector<T>& out) {
    return readList(in, count, out, [](std::istream& from, T& value) { return readRaw(from, value); });
}

void checkListSizes(const oEventStart& ev) {
    RECORDS_CHECK(ev.nblocks >= 0 && ev.nrblocks >= 0, "negative block count in the starting record");
    RECORDS_CHECK(ev.oBlockStart.size() >= ev.nblocks && ev.omega.size() >= ev.nblocks,
                  "starting record holds fewer omega blocks than nblocks = " + std::to_string(ev.nblocks));
    RECORDS_CHECK(ev.rBlockStart.size() >= ev.nrblocks && ev.rho.size() >= ev.nrblocks,
                  "starting record holds fewer rho blocks than nrblocks = " + std::to_string(ev.nrblocks));
}

}  // namespace

namespace {

// A move code as read: one of the codes, or MOVE_NONE with a warning.
int knownMoveCode(int code) {
    if (code >= MOVE_NONE && code < NUMBER_OF_RECORD_CODES) return code;
    myutils::warning("istream& operator>>(istream&, oEvent&): Event type not recognised. Set to default");
    return MOVE_NONE;
}

// The values of a starting record read whole (text or binary form) into the record; the block
// counts are those of the lists.
void storeStart(oEventStart& ev, double likelihood, double alpha, double mu, double kappa, double phi,
                const std::vector<int>& oStarts, const std::vector<double>& omegas,
                const std::vector<int>& rStarts, const std::vector<double>& rhos) {
    ev.likelihood = likelihood;
    ev.alpha = alpha;
    ev.nblocks = static_cast<int>(oStarts.size());
    ev.nrblocks = static_cast<int>(rStarts.size());
    ev.mu = mu;
    ev.kappa = kappa;
    ev.phi = phi;
    copyInto(oStarts, ev.oBlockStart);
    copyInto(omegas, ev.omega);
    copyInto(rStarts, ev.rBlockStart);
    copyInto(rhos, ev.rho);
}

}  // namespace

// ---- Text forms: every value followed by one tab ----

std::ostream& operator<<(std::ostream& out, oEvent& ev) {
    out << ev.moveType << myutils::tab << (ev.accepted ? 1 : 0) << myutils::tab << ev.param0 << myutils::tab
        << ev.param1 << myutils::tab << ev.likelihood << myutils::tab << ev.alpha << myutils::tab;
    return out;
}

std::istream& operator>>(std::istream& in, oEvent& ev) {
    int code = 0;
    if (!(in >> code)) myutils::error("istream& operator>>(istream&, oEvent&): read failure");
    ev.moveType = knownMoveCode(code);
    // A record cut short is not an error in itself: the stream is cleared and reading goes on from
    // where it stopped (a missing next record is then caught by its move code).
    if (!(readFlag(in, ev.accepted) && readDouble(in, ev.param0) && readDouble(in, ev.param1) &&
          readDouble(in, ev.likelihood) && readDouble(in, ev.alpha)))
        in.clear();
    return in;
}

bool readWholeRecord(std::istream& in, oEvent& ev) {
    int code = 0;
    oEvent read;
    if (!(in >> code)) return false;
    if (!(readFlag(in, read.accepted) && readDouble(in, read.param0) && readDouble(in, read.param1) &&
          readDouble(in, read.likelihood) && readDouble(in, read.alpha)))
        return false;
    // The writer puts a tab after every value: a last value that runs into the end of the file was cut.
    if (in.eof()) return false;
    read.moveType = knownMoveCode(code);
    ev = read;
    return true;
}

// The starting record leaves out param0 and param1, which start-up never sets.
std::ostream& operator<<(std::ostream& out, oEventStart& ev) {
    checkListSizes(ev);
    out << ev.moveType << myutils::tab << (ev.accepted ? 1 : 0) << myutils::tab << ev.likelihood
        << myutils::tab << ev.alpha << myutils::tab << ev.nblocks << myutils::tab << ev.nrblocks
        << myutils::tab << ev.mu << myutils::tab << ev.kappa << myutils::tab << ev.phi << myutils::tab;
    for (int i = 0; i < ev.nblocks; i++) out << ev.oBlockStart[i] << myutils::tab;
    for (int i = 0; i < ev.nblocks; i++) out << ev.omega[i] << myutils::tab;
    for (int i = 0; i < ev.nrblocks; i++) out << ev.rBlockStart[i] << myutils::tab;
    for (int i = 0; i < ev.nrblocks; i++) out << ev.rho[i] << myutils::tab;
    return out;
}

// The written move type and flag are read and dropped: the record keeps its own. The record is
// changed only once everything has been read.
std::istream& operator>>(std::istream& in, oEventStart& ev) {
    const char* readFailure = "istream& operator>>(istream&, oEventStart&): read failure";
    int discardedCode = 0;
    bool discardedFlag = false;
    double likelihood = 0.0, alpha = 0.0, mu = 0.0, kappa = 0.0, phi = 0.0;
    int nblocks = 0, nrblocks = 0;
    const bool ok = static_cast<bool>(in >> discardedCode) && readFlag(in, discardedFlag) &&
                    readDouble(in, likelihood) && readDouble(in, alpha) && static_cast<bool>(in >> nblocks) &&
                    static_cast<bool>(in >> nrblocks) && readDouble(in, mu) && readDouble(in, kappa) &&
                    readDouble(in, phi);
    if (!ok || in.fail()) myutils::error(readFailure);
    if (nblocks < 1) myutils::error("istream& operator>>(istream&, oEventStart&): nblocks must be positive");
    // A gene of one codon site has no interval between sites and so no rho block: zero is a valid count.
    if (nrblocks < 0)
        myutils::error("istream& operator>>(istream&, oEventStart&): nrblocks must be positive");

    std::vector<int> oStarts, rStarts;
    std::vector<double> omegas, rhos;
    if (!(readTextList(in, nblocks, oStarts) && readTextList(in, nblocks, omegas) &&
          readTextList(in, nrblocks, rStarts) && readTextList(in, nrblocks, rhos)))
        myutils::error(readFailure);

    storeStart(ev, likelihood, alpha, mu, kappa, phi, oStarts, omegas, rStarts, rhos);
    return in;
}

// ---- Binary forms: the fields' bytes back to back, no padding, the machine's byte order ----

// 37 bytes: moveType (4), accepted (1), param0, param1, likelihood, alpha (8 each).
std::ostream& operator<<(std::ostream& out, const oEventBinary& b) {
    const oEvent& ev = b.ev;
    writeRaw(out, ev.moveType);
    writeFlagByte(out, ev.accepted);
    writeRaw(out, ev.param0);
    writeRaw(out, ev.param1);
    writeRaw(out, ev.likelihood);
    writeRaw(out, ev.alpha);
    return out;
}

// Tests nothing: a short read leaves the stream failed for the caller to see, and the record as it was.
std::istream& operator>>(std::istream& in, const oEventBinary& b) {
    oEvent read;
    if (readRaw(in, read.moveType) && readFlagByte(in, read.accepted) && readRaw(in, read.param0) &&
        readRaw(in, read.param1) && readRaw(in, read.likelihood) && readRaw(in, read.alpha))
        b.ev = read;
    return in;
}

// 49 + 12 nblocks + 12 nrblocks bytes: accepted (1), likelihood, alpha (8 each), nblocks, nrblocks
// (4 each), mu, kappa, phi (8 each), then the block starts (4 each) and omegas (8 each) of the omega
// blocks and the same for the rho blocks. moveType, param0 and param1 are not part of it.
std::ostream& operator<<(std::ostream& out, const oEventStartBinary& b) {
    const oEventStart& ev = b.ev;
    checkListSizes(ev);
    writeFlagByte(out, ev.accepted);
    writeRaw(out, ev.likelihood);
    writeRaw(out, ev.alpha);
    writeRaw(out, ev.nblocks);
    writeRaw(out, ev.nrblocks);
    writeRaw(out, ev.mu);
    writeRaw(out, ev.kappa);
    writeRaw(out, ev.phi);
    for (int i = 0; i < ev.nblocks; i++) writeRaw(out, ev.oBlockStart[i]);
    for (int i = 0; i < ev.nblocks; i++) writeRaw(out, ev.omega[i]);
    for (int i = 0; i < ev.nrblocks; i++) writeRaw(out, ev.rBlockStart[i]);
    for (int i = 0; i < ev.nrblocks; i++) writeRaw(out, ev.rho[i]);
    return out;
}

// The lists are sized from the counts on the stream, growing as entries arrive so that a damaged
// count cannot make a huge allocation. A negative count is refused. A short read leaves the stream
// failed and the record as it was.
std::istream& operator>>(std::istream& in, const oEventStartBinary& b) {
    bool accepted = false;
    double likelihood = 0.0, alpha = 0.0, mu = 0.0, kappa = 0.0, phi = 0.0;
    int nblocks = 0, nrblocks = 0;
    if (!(readFlagByte(in, accepted) && readRaw(in, likelihood) && readRaw(in, alpha) &&
          readRaw(in, nblocks) && readRaw(in, nrblocks) && readRaw(in, mu) && readRaw(in, kappa) &&
          readRaw(in, phi)))
        return in;
    if (nblocks < 0)
        myutils::error("istream& operator>>(istream&, oEventStartBinary&): nblocks = " +
                       std::to_string(nblocks) + " is negative");
    if (nrblocks < 0)
        myutils::error("istream& operator>>(istream&, oEventStartBinary&): nrblocks = " +
                       std::to_string(nrblocks) + " is negative");
    std::vector<int> oStarts, rStarts;
    std::vector<double> omegas, rhos;
    if (!(readRawList(in, nblocks, oStarts) && readRawList(in, nblocks, omegas) &&
          readRawList(in, nrblocks, rStarts) && readRawList(in, nrblocks, rhos)))
        return in;

    oEventStart& ev = b.ev;
    ev.accepted = accepted;
    storeStart(ev, likelihood, alpha, mu, kappa, phi, oStarts, omegas, rStarts, rhos);
    return in;
}
