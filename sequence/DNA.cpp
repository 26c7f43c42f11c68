#include "sequence/DNA.h"

#include <climits>
#include <cstdio>
#include <fstream>
#include <ios>
#include <string>

#include "myutils/error.h"

namespace {

// Reads the file one character at a time through the stream's buffer; EOF ends every loop. A read
// that fails (the name is a folder, or the device reports an error) also ends it, as EOF, and is
// remembered so that the pass can stop with a message instead of reading a half file.
class CharReader {
  public:
    explicit CharReader(const char* filename) : in_(filename) {}
    bool isOpen() const { return in_.is_open(); }
    bool failed() const { return failed_; }
    int get() {
        if (failed_) return EOF;
        try {
            return in_.rdbuf()->sbumpc();
        } catch (const std::ios_base::failure&) {
            failed_ = true;
            return EOF;
        }
    }

    // Reads up to and including the next line feed; the line feed is not kept, a carriage return
    // before it is.
    std::string restOfLine() {
        std::string text;
        for (int c = get(); c != EOF && c != '\n'; c = get()) text.push_back(static_cast<char>(c));
        return text;
    }

  private:
    std::ifstream in_;
    bool failed_ = false;
};

void checkRead(const CharReader& in, const char* filename) {
    if (in.failed()) myutils::error(std::string("DNA::readFASTA(): File ") + filename + " cannot be read");
}

bool isLineEnd(int c) {
    return c == '\n' || c == '\r';
}

// Counts beyond what an int can hold mean a file no alignment can be; stop rather than wrap.
void checkCount(long long count, const char* filename, const char* what) {
    if (count > INT_MAX)
        myutils::error(std::string("DNA::readFASTA(): File ") + filename + " has more " + what +
                       " than can be counted");
}

}  // namespace

DNA& DNA::readFASTA(const char* filename) {
    // Counting pass: every '>' anywhere in the file starts a sequence, also one inside a header.
    long long count = 0;
    {
        CharReader in(filename);
        if (!in.isOpen()) myutils::error(std::string("DNA::readFASTA(): File ") + filename + " not found");
        for (int c = in.get(); c != EOF; c = in.get())
            if (c == '>') ++count;
        checkRead(in, filename);
    }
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
        CharReader in(filename);
        if (!in.isOpen()) myutils::error("File not found");
        int c = in.get();
        while (c != EOF && c != '>') c = in.get();
        in.restOfLine();
        for (c = in.get(); c != EOF && c != '>'; c = in.get())
            if (!isLineEnd(c)) ++length;
        checkRead(in, filename);
    }
    checkCount(length, filename, "characters in its first sequence");
    lseq = static_cast<int>(length);
    if (coutput) std::printf("Sequences are %d long\n", lseq);

    sequence.assign(static_cast<std::size_t>(nseq), std::string(static_cast<std::size_t>(lseq), ' '));
    label.assign(static_cast<std::size_t>(nseq), std::string());

    // Filling pass. Every character is stored at the current position, but only characters other
    // than line ends advance it, so a stored line end is overwritten by the next character. A short
    // sequence therefore keeps the character that ended it (the next '>' or the last line end) just
    // after its last base, and blanks beyond; a long one is cut at lseq.
    {
        CharReader in(filename);
        if (!in.isOpen()) myutils::error("File not found");
        int c = in.get();
        while (c != EOF && c != '>') c = in.get();
        checkRead(in, filename);
        if (c == EOF) myutils::error("Cannot find sequences!");
        label[0] = in.restOfLine();
        int i = 0;
        int pos = 0;
        for (c = in.get(); c != EOF; c = in.get()) {
            if (pos < lseq)
                sequence[static_cast<std::size_t>(i)][static_cast<std::size_t>(pos)] = static_cast<char>(c);
            if (!isLineEnd(c)) ++pos;
            if (c == '>') {
                // The headers met here are fewer than the '>' counted (the first one was read above),
                // unless the file grew since the counting pass: further sequences are then ignored.
                if (i + 1 >= nseq) break;
                ++i;
                label[static_cast<std::size_t>(i)] = in.restOfLine();
                pos = 0;
            }
        }
        checkRead(in, filename);
    }

    if (coutput)
        for (int i = 0; i < nseq; ++i)
            std::printf("%s\n%s\n", label[static_cast<std::size_t>(i)].c_str(),
                        sequence[static_cast<std::size_t>(i)].c_str());
    return *this;
}
