#include "sequence/DNA.h"

#include <climits>
#include <cstdio>
#include <string>

#include "myutils/error.h"
#include "myutils/readFile.h"

namespace {

const std::string kWhere = "DNA::readFASTA(): File ";

// The whole input, read once: a FIFO or a pipe (/dev/stdin) can be read only once, so the passes of
// the reader below run over this copy rather than over the file. A read that fails (the name is a
// folder, or the device reports an error) stops with a message instead of reading a half file. A
// UTF-8 byte-order mark is dropped.
std::string readWhole(const char* filename) {
    std::string content;
    int cause = 0;
    const myutils::FileRead r = myutils::readWholeFile(filename, content, cause);
    if (r == myutils::FileRead::cannotOpen) myutils::error(kWhere + filename + " not found");
    if (r == myutils::FileRead::cannotRead) myutils::error(kWhere + filename + " cannot be read");
    myutils::stripByteOrderMark(content);
    return content;
}

// Characters of the copy one at a time; -1 at the end.
class CharReader {
  public:
    explicit CharReader(const std::string& text) : text_(text) {}
    int get() { return at_ < text_.size() ? static_cast<unsigned char>(text_[at_++]) : EOF; }

    // Reads up to and including the next line feed; the line feed is not kept, a carriage return
    // before it is.
    std::string restOfLine() {
        std::string line;
        for (int c = get(); c != EOF && c != '\n'; c = get()) line.push_back(static_cast<char>(c));
        return line;
    }

  private:
    const std::string& text_;
    std::size_t at_ = 0;
};

bool isLineEnd(int c) {
    return c == '\n' || c == '\r';
}

// Counts beyond what an int can hold mean a file no alignment can be; stop rather than wrap.
void checkCount(long long count, const char* filename, const char* what) {
    if (count > INT_MAX) myutils::error(kWhere + filename + " has more " + what + " than can be counted");
}

// A sequence's name for a message: its header without the carriage return of a Windows line end.
std::string shownName(std::string label) {
    if (!label.empty() && label.back() == '\r') label.pop_back();
    return "\"" + label + "\"";
}

}  // namespace

DNA& DNA::readFASTA(const char* filename) {
    const std::string text = readWhole(filename);

    // Counting pass: every '>' anywhere in the file starts a sequence, also one inside a header.
    long long count = 0;
    for (char c : text)
        if (c == '>') ++count;
    checkCount(count, filename, "sequences");
    nseq = static_cast<int>(count);
    if (coutput) std::printf("Read in %d sequence\n", nseq);
    if (nseq == 0) {
        lseq = 0;
        return *this;
    }

    // Length pass: the first sequence, without its line ends, fixes the alignment length.
    long long length = 0;
    {
        CharReader in(text);
        int c = in.get();
        while (c != EOF && c != '>') c = in.get();
        in.restOfLine();
        for (c = in.get(); c != EOF && c != '>'; c = in.get())
            if (!isLineEnd(c)) ++length;
    }
    checkCount(length, filename, "characters in its first sequence");
    lseq = static_cast<int>(length);
    if (coutput) std::printf("Sequences are %d long\n", lseq);

    sequence.assign(static_cast<std::size_t>(nseq), std::string(static_cast<std::size_t>(lseq), ' '));
    label.assign(static_cast<std::size_t>(nseq), std::string());

    // Filling pass. Line ends are dropped; every other character is stored at the next position. A
    // sequence of another length than the first is refused: cutting a longer one or padding a shorter
    // one would hand the codon encoder (and ldpermtest) characters that are not in the file.
    CharReader in(text);
    int c = in.get();
    while (c != EOF && c != '>') c = in.get();
    if (c == EOF) myutils::error("Cannot find sequences!");
    label[0] = in.restOfLine();
    int i = 0;
    long long pos = 0;
    const auto checkLength = [&] {
        if (pos != lseq)
            myutils::error(kWhere + filename + ": sequence " + shownName(label[static_cast<std::size_t>(i)]) +
                           " has " + std::to_string(pos) + " characters, but the first sequence " +
                           shownName(label[0]) + " has " + std::to_string(lseq));
    };
    for (c = in.get(); c != EOF; c = in.get()) {
        if (c == '>') {
            checkLength();
            ++i;
            label[static_cast<std::size_t>(i)] = in.restOfLine();
            pos = 0;
        } else if (!isLineEnd(c)) {
            if (pos < lseq)
                sequence[static_cast<std::size_t>(i)][static_cast<std::size_t>(pos)] = static_cast<char>(c);
            ++pos;
        }
    }
    checkLength();
    // A '>' inside a header line counts as a sequence that the file never starts.
    if (i + 1 < nseq)
        myutils::error(kWhere + filename + ": a header line holds a second '>', so the file counts " +
                       std::to_string(nseq) + " sequences but starts only " + std::to_string(i + 1));

    if (coutput)
        for (int k = 0; k < nseq; ++k)
            std::printf("%s\n%s\n", label[static_cast<std::size_t>(k)].c_str(),
                        sequence[static_cast<std::size_t>(k)].c_str());
    return *this;
}
