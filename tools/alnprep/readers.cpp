#include "tools/alnprep/readers.h"

#include <algorithm>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

#include "myutils/error.h"

namespace alnprep {

namespace {

struct Line {
    int number;  // 1-based line of the file
    std::string text;
};

// Line ends are not listed, as splitLines() has removed them by the time this is used.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\v' || c == '\f';
}

std::string trim(const std::string& s) {
    std::size_t a = 0;
    std::size_t b = s.size();
    while (a < b && isBlank(s[a])) ++a;
    while (b > a && isBlank(s[b - 1])) --b;
    return s.substr(a, b - a);
}

std::string upper(std::string s) {
    // The cast keeps bytes above 127 from reaching toupper() as negative values.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

bool startsWithNoCase(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && upper(s.substr(0, prefix.size())) == upper(prefix);
}

// Marked noreturn so that callers need no return value after a failure; this depends on
// myutils::error() not coming back.
[[noreturn]] void fail(const std::string& path, const std::string& what) {
    myutils::error("alnprep: " + path + ": " + what);
}

// Splits text, fed in pieces, into lines; "\r\n" and a lone "\r" (the line end of old Macintosh
// files, which some shipped alignments still use) both end a line. The limits of readers.h are
// enforced as the text comes in, so that no input makes alnprep hold more than about twice the
// largest file it reads.
class LineSplitter {
  public:
    explicit LineSplitter(const std::string& path) : path_(path) {}

    void feed(const char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            const char c = data[i];
            if (afterCarriageReturn_) {
                afterCarriageReturn_ = false;
                if (c == '\n') continue;
            }
            if (c == '\r' || c == '\n') {
                if (c == '\r') {
                    carriageReturns_ = true;
                    afterCarriageReturn_ = true;
                }
                endLine();
            } else {
                if (current_.size() >= kMaxLineBytes)
                    fail(path_, "line " + std::to_string(lines_.size() + 1) + " is longer than " +
                                    std::to_string(kMaxLineBytes) + " bytes (16 MiB): not an alignment");
                if (++bytes_ > kMaxInputBytes) tooLarge();
                current_.push_back(c);
            }
        }
    }

    // The lines, once the whole text has been fed.
    std::vector<Line> finish() {
        if (!current_.empty()) endLine();
        return std::move(lines_);
    }
    bool hadCarriageReturns() const { return carriageReturns_; }

  private:
    void endLine() {
        if (lines_.size() >= kMaxInputLines)
            fail(path_, "more than " + std::to_string(kMaxInputLines) + " lines, the most alnprep reads");
        if (++bytes_ > kMaxInputBytes) tooLarge();  // the line end
        lines_.push_back({static_cast<int>(lines_.size() + 1), std::string()});
        lines_.back().text.swap(current_);
    }
    [[noreturn]] void tooLarge() {
        fail(path_,
             "more than " + std::to_string(kMaxInputBytes) + " bytes (256 MiB), the most alnprep reads");
    }

    const std::string& path_;
    std::vector<Line> lines_;
    std::string current_;
    std::size_t bytes_ = 0;
    bool carriageReturns_ = false;
    bool afterCarriageReturn_ = false;
};

[[noreturn]] void failAt(const std::string& path, int line, const std::string& what) {
    fail(path, "line " + std::to_string(line) + ": " + what);
}

std::string quoted(const std::string& name) {
    return "'" + name + "'";
}

// A line that starts a Newick tree, which HyPhy appends after the sequences.
bool isTree(const std::string& line) {
    std::string t = trim(line);
    return !t.empty() && t[0] == '(';
}

// The characters a sequence may hold in a file, for telling a name from the start of a sequence:
// bases, IUPAC ambiguity codes, gaps, missing data and PAML's matching dot.
bool isSequenceChar(char c) {
    // Letters such as E, F, I, L and P are absent, which is what lets splitNameLine() tell many
    // words from sequence.
    static const std::string chars = "ACGTURYKMSWBDHVNX-?.";
    return chars.find(static_cast<char>(std::toupper(static_cast<unsigned char>(c)))) != std::string::npos;
}

// ---------------------------------------------------------------------------------------------
// FASTA, with '>' or (as HyPhy writes it) '#' before each name.

Alignment readFasta(const std::vector<Line>& lines, const std::string& path, char marker) {
    Alignment a;
    // check() compares this text with "FASTA", so the second label makes it report the format.
    a.format = marker == '>' ? "FASTA" : "FASTA with '#' names (HyPhy)";
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const std::string& text = lines[k].text;
        if (!text.empty() && text[0] == marker) {
            a.names.push_back(text.substr(1));
            // A row is opened with each name, so names and rows stay the same length and back() is
            // the sequence being read.
            a.rows.emplace_back();
        } else if (isTree(text) && !a.rows.empty()) {
            a.notes.push_back("line " + std::to_string(lines[k].number) +
                              " on holds a tree, which is not part of the alignment");
            break;
        } else if (!trim(text).empty()) {
            if (a.rows.empty()) failAt(path, lines[k].number, "text before the first sequence name");
            // Drops blanks but keeps digits and odd characters, for check() to report.
            for (char c : text)
                if (!isBlank(c)) a.rows.back().push_back(c);
        }
    }
    if (a.rows.empty()) fail(path, std::string("no sequence found (no line starts with '") + marker + "')");
    return a;
}

// ---------------------------------------------------------------------------------------------
// PHYLIP: a header "ntax nchar [flags]", then the sequences one after the other (sequential) or in
// blocks of one line per sequence (interleaved), names only in the first block. A name ends at two
// blanks or a tab (PAML), at one blank when what follows is sequence, or at the end of its line
// (PAML writes names on a line of their own). Position numbers and blanks inside the sequence are
// skipped, and '.' means "the same as the first sequence" (PAML).

struct PhylipHeader {
    int ntax = 0;
    int nchar = 0;
    char layout = 0;  // 'I' interleaved, 'S' sequential, 0 not said
};

// Recognises a header by two leading numbers within bounds. detect() and noteTail() call it on
// lines that may be something else, so it returns false instead of failing.
bool parseHeader(const std::string& text, PhylipHeader& h) {
    std::istringstream in(text);
    // Read wide and bounded before being narrowed, so that the casts to int lose nothing.
    long long ntax = 0;
    long long nchar = 0;
    if (!(in >> ntax >> nchar)) return false;
    if (ntax < 1 || nchar < 1 || ntax > 1000000 || nchar > 100000000) return false;
    h.ntax = static_cast<int>(ntax);
    h.nchar = static_cast<int>(nchar);
    std::string flag;
    // Other words are passed over, and if both flags occur the last one wins.
    while (in >> flag) {
        std::string f = upper(flag);
        if (f == "I") h.layout = 'I';
        if (f == "S") h.layout = 'S';
    }
    return true;
}

// Lines that carry nothing: blank, or position numbers only.
bool isFiller(const std::string& text) {
    for (char c : text)
        if (!isBlank(c) && !std::isdigit(static_cast<unsigned char>(c))) return false;
    return true;
}

// Numbers and blanks go wherever they stand: "61 ACG TTT" gives "ACGTTT".
std::string sequencePart(const std::string& text) {
    std::string s;
    for (char c : text)
        if (!isBlank(c) && !std::isdigit(static_cast<unsigned char>(c))) s.push_back(c);
    return s;
}

// Tries the clearest separator first. "Homo sapiens  ACG" is cut at the two blanks, giving the
// name "Homo sapiens"; "seq1 ACG TTT" has single blanks and is cut at the first, as the remainder
// is all sequence characters; "Homo sapiens" alone is not cut, because 'p' is no sequence
// character.
void splitNameLine(const std::string& raw, std::string& name, std::string& rest) {
    // Trimmed first, or leading blanks would be taken for the separator.
    std::string text = trim(raw);
    std::size_t cut = std::string::npos;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\t' || (text[i] == ' ' && i + 1 < text.size() && text[i + 1] == ' ')) {
            cut = i;
            break;
        }
    if (cut == std::string::npos) {
        std::size_t space = text.find(' ');
        if (space != std::string::npos) {
            std::string after = sequencePart(text.substr(space + 1));
            bool sequence = !after.empty();
            for (char c : after) sequence = sequence && isSequenceChar(c);
            if (sequence) cut = space;
        }
    }
    // An empty rest tells the caller that the sequence begins on a later line.
    if (cut == std::string::npos) {
        name = text;
        rest.clear();
    } else {
        name = trim(text.substr(0, cut));
        rest = sequencePart(text.substr(cut));
    }
}

// What may follow the last sequence: filler and a tree (HyPhy), or notes, codon partitions and
// further data sets (PAML, which reads the first data set unless told otherwise). Nothing after
// the alignment is read, and the report says where the alignment ended.
void noteTail(const std::vector<Line>& body, std::size_t k, Alignment& a) {
    // Kept because k moves on past filler, while the search for a header has to begin right after
    // the last sequence.
    const std::size_t end = k;
    for (; k < body.size(); ++k) {
        if (isFiller(body[k].text)) continue;
        if (isTree(body[k].text)) {
            a.notes.push_back("line " + std::to_string(body[k].number) +
                              " on holds a tree, which is not part of the alignment");
            return;
        }
        // A further header reads as position numbers; it starts the unread part when it comes first.
        std::size_t header = body.size();
        for (std::size_t m = end; m < body.size() && header == body.size(); ++m) {
            PhylipHeader next;
            if (parseHeader(body[m].text, next)) header = m;
        }
        const bool another = header < body.size();
        // A header such as "4 12" holds digits and blanks alone, so the loop has skipped it as
        // filler and k stands on a later line; min() moves the start of the unread part back to
        // it.
        const int first = body[std::min(k, header)].number;
        const int last = body.back().number;
        a.notes.push_back(
            (first == last ? "line " + std::to_string(first) + ", after the last sequence, is"
                           : "lines " + std::to_string(first) + " to " + std::to_string(last) +
                                 ", after the last sequence, are") +
            " not read" +
            (another ? " (they hold another header: alnprep reads the first data set of the file)" : ""));
        // One note covers the rest, so the loop ends at the first line with content.
        return;
    }
}

bool readSequential(const std::vector<Line>& body, const PhylipHeader& h, Alignment& a,
                    std::string& problem) {
    std::size_t k = 0;
    for (int i = 0; i < h.ntax; ++i) {
        while (k < body.size() && isFiller(body[k].text)) ++k;
        if (k == body.size()) {
            problem = "the file ends after " + std::to_string(i) + " of the " + std::to_string(h.ntax) +
                      " sequences";
            return false;
        }
        std::string name;
        std::string row;
        int start = body[k].number;
        splitNameLine(body[k++].text, name, row);
        // Lines are added until the count of the header is reached, whatever they hold: with nchar
        // = 6, "ACG" and then "TTT" complete a row. If a sequence is short, the next name and its
        // bases are drawn in and the length usually comes out wrong, which is how an interleaved
        // file is told apart.
        while (static_cast<int>(row.size()) < h.nchar && k < body.size()) {
            if (!isFiller(body[k].text)) row += sequencePart(body[k].text);
            ++k;
        }
        if (static_cast<int>(row.size()) != h.nchar) {
            problem = "sequence " + quoted(name) + " (line " + std::to_string(start) + ") has " +
                      std::to_string(row.size()) + " characters up to line " +
                      std::to_string(body[k - 1].number) + ", not the " + std::to_string(h.nchar) +
                      " of the header";
            return false;
        }
        // Stored only when complete; after a failure the alignment may hold the earlier sequences,
        // and readPhylip() does not use it.
        a.names.push_back(name);
        a.rows.push_back(row);
    }
    noteTail(body, k, a);
    return true;
}

bool readInterleaved(const std::vector<Line>& body, const PhylipHeader& h, Alignment& a,
                     std::string& problem) {
    std::size_t k = 0;
    // Full size from the start, since the first block and the later ones fill the rows by index.
    a.names.assign(static_cast<std::size_t>(h.ntax), std::string());
    a.rows.assign(static_cast<std::size_t>(h.ntax), std::string());
    for (int i = 0; i < h.ntax; ++i) {
        while (k < body.size() && isFiller(body[k].text)) ++k;
        if (k == body.size()) {
            problem =
                "the file ends after " + std::to_string(i) + " of the " + std::to_string(h.ntax) + " names";
            return false;
        }
        splitNameLine(body[k++].text, a.names[static_cast<std::size_t>(i)],
                      a.rows[static_cast<std::size_t>(i)]);
    }
    // Further blocks: one line per sequence, in the order of the first block, until every sequence
    // is complete.
    int i = 0;
    // Uses < and not !=, so a row that is too long ends the reading as well and gets its message
    // below.
    auto complete = [&] {
        for (const std::string& r : a.rows)
            if (static_cast<int>(r.size()) < h.nchar) return false;
        return true;
    };
    int lineOfBlock = 0;
    // Completeness is looked at only between blocks, when i is 0; otherwise the reading could stop
    // within a block.
    while (k < body.size() && !(i == 0 && complete())) {
        if (isFiller(body[k].text)) {
            ++k;
            continue;
        }
        if (isTree(body[k].text)) break;
        if (i == 0) lineOfBlock = body[k].number;
        a.rows[static_cast<std::size_t>(i)] += sequencePart(body[k++].text);
        // Back to 0 after the last sequence; parseHeader() guarantees ntax >= 1.
        i = (i + 1) % h.ntax;
    }
    // The text ended, or a tree began, in the middle of a block.
    if (i != 0) {
        problem = "the block starting at line " + std::to_string(lineOfBlock) + " has fewer lines than the " +
                  std::to_string(h.ntax) + " sequences";
        return false;
    }
    for (int s = 0; s < h.ntax; ++s) {
        const std::string& r = a.rows[static_cast<std::size_t>(s)];
        if (static_cast<int>(r.size()) != h.nchar) {
            problem = "sequence " + quoted(a.names[static_cast<std::size_t>(s)]) + " has " +
                      std::to_string(r.size()) + " characters, not the " + std::to_string(h.nchar) +
                      " of the header";
            return false;
        }
    }
    noteTail(body, k, a);
    return true;
}

// Replaces the matching character by the first sequence's character at the same place.
void resolveMatches(Alignment& a, char match) {
    if (a.rows.size() < 2) return;
    long long count = 0;
    // The first row is the reference and is not changed itself.
    const std::string& first = a.rows[0];
    for (std::size_t s = 1; s < a.rows.size(); ++s)
        for (std::size_t j = 0; j < a.rows[s].size() && j < first.size(); ++j)
            if (a.rows[s][j] == match && first[j] != match) {
                // With "ACGT" first, "..A." becomes "ACAT" and count goes up by 3. Where the first
                // row has the match character too, there is no base to copy and it stays.
                a.rows[s][j] = first[j];
                ++count;
            }
    if (count > 0)
        a.notes.push_back(std::to_string(count) + " '" + std::string(1, match) +
                          "' read as the base of the first sequence at the same place");
}

Alignment readPhylip(const std::vector<Line>& lines, const std::string& path, const std::string& layout) {
    std::size_t k = 0;
    while (k < lines.size() && trim(lines[k].text).empty()) ++k;
    PhylipHeader h;
    if (k == lines.size() || !parseHeader(lines[k].text, h))
        fail(path,
             "a PHYLIP file starts with the number of sequences and the number of characters, both positive");
    // Empty when the header is the last line; the layout readers then report that the file ends.
    const std::vector<Line> body(lines.begin() + static_cast<long>(k) + 1, lines.end());
    // A layout forced by the caller beats the flag of the header; 0 means neither said, and both
    // are tried.
    char want = layout == "sequential" ? 'S' : layout == "interleaved" ? 'I' : h.layout;

    Alignment a;
    std::string problem;
    // Sequential goes first, so a file with one line per sequence, which fits both layouts, is
    // labelled sequential.
    if (want != 'I') {
        if (readSequential(body, h, a, problem)) {
            a.format = "PHYLIP (sequential)";
            resolveMatches(a, '.');
            return a;
        }
        if (want == 'S') fail(path, "not readable as sequential PHYLIP: " + problem);
    }
    // A fresh object, as the failed attempt may have left sequences in the first one.
    Alignment b;
    std::string problemB;
    if (readInterleaved(body, h, b, problemB)) {
        b.format = "PHYLIP (interleaved)";
        resolveMatches(b, '.');
        return b;
    }
    if (want == 'I') fail(path, "not readable as interleaved PHYLIP: " + problemB);
    fail(path,
         "not readable as sequential PHYLIP (" + problem + ") nor as interleaved PHYLIP (" + problemB + ")");
}

// ---------------------------------------------------------------------------------------------
// NEXUS: the DATA or CHARACTERS block (with TAXA for the count when CHARACTERS does not give it),
// comments in brackets, quoted names, the FORMAT subcommands MISSING, GAP, MATCHCHAR, INTERLEAVE
// and DATATYPE.

struct Token {
    std::string text;
    // The MATRIX of an interleaved file depends on this: with line ends gone from the tokens, it
    // shows where a new line starts.
    int line;
    bool quoted = false;
};

std::vector<Token> tokenizeNexus(const std::vector<Line>& lines, const std::string& path) {
    std::vector<Token> tokens;
    int depth = 0;  // of bracketed comments, which may span lines and nest
    for (const Line& l : lines) {
        const std::string& s = l.text;
        std::size_t i = 0;
        while (i < s.size()) {
            char c = s[i];
            if (depth > 0) {
                if (c == '[') ++depth;
                if (c == ']') --depth;
                ++i;
            } else if (c == '[') {
                ++depth;
                ++i;
            } else if (isBlank(c)) {
                ++i;
            } else if (c == ';' || c == '=') {
                // Tokens of their own even without blanks around them: "NTAX=4;" gives NTAX, =, 4
                // and ;.
                tokens.push_back({std::string(1, c), l.number});
                ++i;
            } else if (c == '\'') {
                std::string word;
                ++i;
                for (;;) {
                    if (i >= s.size()) failAt(path, l.number, "a quoted name is not closed on its line");
                    if (s[i] == '\'') {
                        // Two quotes in a row stand for one inside the name: 'it''s' is read as
                        // it's.
                        if (i + 1 < s.size() && s[i + 1] == '\'') {
                            word.push_back('\'');
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    word.push_back(s[i++]);
                }
                tokens.push_back({word, l.number, true});
            } else {
                std::string word;
                // Stopping at '[' means that "ACG[3]TTT" gives two tokens, which the MATRIX joins
                // into one row.
                while (i < s.size() && !isBlank(s[i]) && s[i] != ';' && s[i] != '=' && s[i] != '[' &&
                       s[i] != '\'')
                    word.push_back(s[i++]);
                tokens.push_back({word, l.number});
            }
        }
    }
    if (depth > 0) fail(path, "a comment opened with '[' is never closed");
    return tokens;
}

Alignment readNexus(const std::vector<Line>& lines, const std::string& path) {
    const std::vector<Token> t = tokenizeNexus(lines, path);
    if (t.empty() || upper(t[0].text) != "#NEXUS") fail(path, "a NEXUS file starts with #NEXUS");
    std::size_t k = 1;
    // Upper-cased for keyword tests, and empty past the end, so looking ahead needs no bounds
    // check. Names and symbols are taken from t itself to keep their case.
    auto at = [&](std::size_t i) -> std::string { return i < t.size() ? upper(t[i].text) : std::string(); };
    auto skipCommand = [&] {
        while (k < t.size() && t[k].text != ";") ++k;
        // Steps over the ';'. Without one, k ends up beyond t.size(), which is why the loops test
        // k < t.size().
        ++k;
    };
    // "KEY = value" inside a command; the value token is returned and k moves past it.
    auto value = [&](const std::string& key) {
        if (at(k + 1) != "=" || k + 2 >= t.size()) failAt(path, t[k].line, key + " needs '= value'");
        // k stands on the key and moves over three tokens: key, '=' and value.
        k += 3;
        return t[k - 1].text;
    };
    auto number = [&](const std::string& key) {
        int line = t[k].line;
        std::string v = value(key);
        long long n = 0;
        std::size_t used = 0;
        try {
            // stoll() throws on text without a number and on overflow. For "12x" it stops after 2
            // of 3 characters, and the comparison of used with the length turns that down too.
            n = std::stoll(v, &used);
        } catch (const std::exception&) {
            used = 0;
        }
        if (used != v.size() || n < 1 || n > 100000000)
            failAt(path, line, key + " must be a positive number, not " + v);
        return static_cast<int>(n);
    };

    // A count from TAXA is a fallback that has to be read before the data block; NTAX in the data
    // block overrides it.
    int ntaxTaxa = 0;
    bool found = false;
    Alignment a;
    while (k < t.size()) {
        if (at(k) != "BEGIN") {
            ++k;
            continue;
        }
        std::string block = at(k + 1);
        k += 2;
        if (at(k) == ";") ++k;
        if (block == "TAXA") {
            while (k < t.size() && at(k) != "END" && at(k) != "ENDBLOCK") {
                if (at(k) == "DIMENSIONS") {
                    ++k;
                    while (k < t.size() && at(k) != ";") {
                        if (at(k) == "NTAX")
                            ntaxTaxa = number("NTAX");
                        else
                            ++k;
                    }
                }
                // After DIMENSIONS k stands on its ';', so this just steps over it; other
                // commands, such as the labels, are skipped whole.
                skipCommand();
            }
            skipCommand();
        } else if ((block == "DATA" || block == "CHARACTERS") && !found) {
            // Set so that a second data block falls to the last branch and is skipped.
            found = true;
            int ntax = ntaxTaxa;
            int nchar = 0;
            // Defaults for a block without FORMAT; match = 0 means that no character stands for
            // the first sequence's.
            char missing = '?';
            char gap = '-';
            char match = 0;
            bool interleave = false;
            while (k < t.size() && at(k) != "END" && at(k) != "ENDBLOCK") {
                std::string command = at(k);
                int commandLine = t[k].line;
                ++k;
                if (command == "DIMENSIONS") {
                    while (k < t.size() && at(k) != ";") {
                        if (at(k) == "NTAX")
                            ntax = number("NTAX");
                        else if (at(k) == "NCHAR")
                            nchar = number("NCHAR");
                        else
                            ++k;
                    }
                    ++k;
                } else if (command == "FORMAT") {
                    while (k < t.size() && at(k) != ";") {
                        std::string key = at(k);
                        if (key == "MISSING" || key == "GAP" || key == "MATCHCHAR") {
                            int line = t[k].line;
                            std::string v = value(key);
                            if (v.size() != 1) failAt(path, line, key + " must be one character, not " + v);
                            (key == "MISSING" ? missing : key == "GAP" ? gap : match) = v[0];
                        } else if (key == "DATATYPE") {
                            int line = t[k].line;
                            std::string v = upper(value(key));
                            if (v != "DNA" && v != "RNA" && v != "NUCLEOTIDE")
                                failAt(path, line,
                                       "DATATYPE is " + v + ": alnprep reads DNA (coding sequences) only");
                        } else if (key == "INTERLEAVE" || key == "INTERLEAVED") {
                            // The bare word switches it on; "INTERLEAVE=no" switches it off again.
                            interleave = true;
                            if (at(k + 1) == "=")
                                interleave = upper(value(key)) != "NO";
                            else
                                ++k;
                        } else {
                            ++k;
                        }
                    }
                    ++k;
                } else if (command == "MATRIX") {
                    // Row ends are found by counting, so NCHAR and NTAX must be known before the
                    // first row.
                    if (nchar < 1) failAt(path, commandLine, "MATRIX comes before DIMENSIONS NCHAR");
                    if (ntax < 1)
                        failAt(path, commandLine, "MATRIX comes before the number of sequences (NTAX)");
                    std::map<std::string, std::size_t> index;
                    a.names.clear();
                    a.rows.clear();
                    std::size_t current = 0;
                    // No token has line -1, so the first one always starts a new line.
                    int lastLine = -1;
                    bool expectName = true;
                    while (k < t.size() && t[k].text != ";") {
                        const Token& tok = t[k++];
                        bool newLine = tok.line != lastLine;
                        lastLine = tok.line;
                        // In an interleaved matrix the first token of each line is a name.
                        // Otherwise a name is expected after a full row: with NCHAR=6, the tokens
                        // a, ACG, TTT, b make b a name, on whichever line it stands.
                        if (interleave ? newLine : expectName) {
                            auto it = index.find(tok.text);
                            if (it == index.end()) {
                                if (static_cast<int>(a.names.size()) == ntax)
                                    failAt(path, tok.line,
                                           "more sequences than NTAX = " + std::to_string(ntax) + " (" +
                                               quoted(tok.text) + ")");
                                index[tok.text] = a.names.size();
                                a.names.push_back(tok.text);
                                a.rows.emplace_back();
                                current = a.names.size() - 1;
                            } else {
                                // A known name is normal in the later blocks of an interleaved
                                // matrix and an error elsewhere.
                                if (!interleave)
                                    failAt(path, tok.line, "sequence " + quoted(tok.text) + " appears twice");
                                current = it->second;
                            }
                            expectName = false;
                            continue;
                        }
                        std::string& row = a.rows[current];
                        row += tok.text;
                        if (!interleave && static_cast<int>(row.size()) >= nchar) {
                            if (static_cast<int>(row.size()) > nchar)
                                failAt(path, tok.line,
                                       "sequence " + quoted(a.names[current]) +
                                           " has more than NCHAR = " + std::to_string(nchar) + " characters");
                            expectName = true;
                        }
                    }
                    ++k;
                    if (static_cast<int>(a.names.size()) != ntax)
                        fail(path, "the MATRIX holds " + std::to_string(a.names.size()) +
                                       " sequences, not NTAX = " + std::to_string(ntax));
                    for (std::size_t s = 0; s < a.rows.size(); ++s) {
                        // Needed above all for interleaved rows, whose length has not been tested
                        // while reading.
                        if (static_cast<int>(a.rows[s].size()) != nchar)
                            fail(path, "sequence " + quoted(a.names[s]) + " has " +
                                           std::to_string(a.rows[s].size()) +
                                           " characters, not NCHAR = " + std::to_string(nchar));
                        // One choice per character, so a file that uses the two marks the other
                        // way round (MISSING=- GAP=?) is translated in one pass: '-' becomes '?'
                        // and '?' becomes '-'.
                        for (char& c : a.rows[s]) {
                            if (c == missing)
                                c = '?';
                            else if (c == gap)
                                c = '-';
                        }
                    }
                    // Runs after the loop, so that the characters copied from the first row are
                    // already '?' and '-' and the rows have equal length.
                    if (match != 0) resolveMatches(a, match);
                    a.format = interleave ? "NEXUS (interleaved)" : "NEXUS";
                } else {
                    skipCommand();
                }
            }
            skipCommand();
        } else {
            while (k < t.size() && at(k) != "END" && at(k) != "ENDBLOCK") ++k;
            skipCommand();
        }
    }
    if (!found) fail(path, "no DATA or CHARACTERS block");
    if (a.names.empty()) fail(path, "the DATA or CHARACTERS block has no MATRIX");
    return a;
}

// ---------------------------------------------------------------------------------------------
// Clustal: a first line "CLUSTAL ...", then blocks of "name sequence [count]" lines; the lines of
// conservation marks start with a blank.

Alignment readClustal(const std::vector<Line>& lines, const std::string& path) {
    Alignment a;
    a.format = "Clustal";
    std::map<std::string, std::size_t> index;
    // The first line that is not blank is taken as the title without a look at its text, as the
    // format may have been forced.
    bool header = false;
    for (const Line& l : lines) {
        if (!header) {
            if (trim(l.text).empty()) continue;
            header = true;
            continue;  // the CLUSTAL (or MUSCLE, ...) line
        }
        if (l.text.empty() || isBlank(l.text[0])) continue;
        std::istringstream in(l.text);
        std::string name;
        std::string chunk;
        in >> name >> chunk;
        if (chunk.empty()) failAt(path, l.number, "a line of a Clustal block holds a name and a sequence");
        // Read to make room for the test of a fourth word; its value is not compared with
        // anything.
        std::string count;
        in >> count;
        std::string extra;
        if (in >> extra)
            failAt(path, l.number, "a line of a Clustal block holds a name, a sequence and a count");
        auto it = index.find(name);
        if (it == index.end()) {
            index[name] = a.names.size();
            a.names.push_back(name);
            a.rows.push_back(chunk);
        } else {
            // Rows are not compared in length here; check() reports differences.
            a.rows[it->second] += chunk;
        }
    }
    if (a.names.empty()) fail(path, "no sequence found in the Clustal file");
    return a;
}

std::string detect(const std::vector<Line>& lines, const std::string& path) {
    for (const Line& l : lines) {
        std::string t = trim(l.text);
        // Just the first line with content decides.
        if (t.empty()) continue;
        if (t[0] == '>') return "fasta";
        // Before the test for '#', which would claim it for the HyPhy form of FASTA.
        if (startsWithNoCase(t, "#NEXUS")) return "nexus";
        if (t[0] == '#') return "fasta#";
        if (startsWithNoCase(t, "CLUSTAL") || startsWithNoCase(t, "MUSCLE") ||
            startsWithNoCase(t, "PROBCONS"))
            return "clustal";
        PhylipHeader h;
        if (parseHeader(t, h)) return "phylip";
        std::string shown = t.substr(0, 40);
        for (char& c : shown)
            if (!std::isprint(static_cast<unsigned char>(c))) c = '?';
        failAt(path, l.number,
               "cannot tell the format from \"" + shown +
                   "\" (FASTA starts with '>', NEXUS with #NEXUS, Clustal with CLUSTAL, PHYLIP with two "
                   "numbers); "
                   "give --format");
    }
    fail(path, "the file is empty");
}

}  // namespace

const std::vector<std::string>& formatNames() {
    // parseAlignment() knows one more kind, "fasta#", which detect() returns and which is not
    // among these names.
    static const std::vector<std::string> names = {"auto",        "fasta", "phylip", "sequential",
                                                   "interleaved", "nexus", "clustal"};
    return names;
}

namespace {

Alignment parseLines(const std::vector<Line>& lines, bool carriageReturns, const std::string& path,
                     const std::string& format) {
    std::string kind = format == "auto" ? detect(lines, path) : format;
    Alignment a;
    if (kind == "fasta" || kind == "fasta#") {
        // A forced FASTA takes the marker of its first name line.
        char marker = kind == "fasta#" ? '#' : '>';
        if (format == "fasta")
            for (const Line& l : lines)
                if (!trim(l.text).empty()) {
                    if (l.text[0] == '#' && !startsWithNoCase(l.text, "#NEXUS")) marker = '#';
                    break;
                }
        a = readFasta(lines, path, marker);
    } else if (kind == "phylip" || kind == "sequential" || kind == "interleaved") {
        a = readPhylip(lines, path, kind);
    } else if (kind == "nexus") {
        a = readNexus(lines, path);
    } else if (kind == "clustal") {
        a = readClustal(lines, path);
    } else {
        fail(path, "unknown format " + format);
    }
    if (carriageReturns) a.notes.insert(a.notes.begin(), "the file has carriage-return line ends");
    return a;
}

}  // namespace

Alignment parseAlignment(const std::string& text, const std::string& path, const std::string& format) {
    LineSplitter splitter(path);
    splitter.feed(text.data(), text.size());
    const std::vector<Line> lines = splitter.finish();
    return parseLines(lines, splitter.hadCarriageReturns(), path, format);
}

Alignment readAlignment(const std::string& path, const std::string& format) {
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) fail(path, "cannot be opened");
    // Read piece by piece (a FIFO or a device has no size to check first).
    LineSplitter splitter(path);
    std::vector<char> buffer(1 << 16);
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
        splitter.feed(buffer.data(), static_cast<std::size_t>(in.gcount()));
    }
    if (in.bad()) fail(path, "cannot be read");
    std::vector<Line> lines = splitter.finish();
    return parseLines(lines, splitter.hadCarriageReturns(), path, format);
}

}  // namespace alnprep
