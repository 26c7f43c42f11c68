// Bad input for every program of the suite, as a table: empty files, binary garbage, a folder or an
// unreadable file in place of a file, huge and non-finite numbers, negative sizes, very long lines and
// labels, Windows line ends, a missing last line end, alignments of 0 codons or one sequence, and
// rows with the wrong number of columns. Every case must end with status 0 or 13 (never a signal),
// with the message a user needs to see.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "small_run.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

using smallrun::kControl;
using smallrun::kFasta;

// The sampler's output layout on 3 sites with variable omega and rho, three rows.
const std::string kSamples =
    "iter\tmu\tkappa\tphi\tmoveType\taccepted\tomega0\tomega1\tomega2\trBlockStart0\trBlockStart1\trho0\trho1"
    "\n"
    "0\t0.1\t2\t0\t1\t1\t0.5\t1.5\t1\t1\t0\t0.01\t0.02\n"
    "1\t0.2\t3\t0\t2\t1\t0.6\t1.2\t1\t1\t0\t0.03\t0.01\n"
    "2\t0.15\t2.5\t0\t6\t0\t0.7\t2\t1\t1\t0\t0.02\t0.02\n";

// Copies the text character by character and puts a carriage return in front of every line feed,
// so "a\nb" (3 characters) becomes "a\r\nb" (4). A text that lacks its last line end still lacks
// it afterwards, and an empty text stays empty. The input must have plain line feeds: a line end
// that already had its carriage return would get a second one.
std::string withCrlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Takes its argument by value, so the caller's text, often a shared constant, is left as it was.
// At most one line feed goes: "a\n\n" becomes "a\n". The empty check has to come first, because
// back() on an empty string is undefined.
std::string withoutLastNewline(std::string text) {
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Bytes 0..255 several times over, with no '>' and no line structure worth the name.
std::string garbage() {
    std::string bytes;
    // The start value is fixed, so every call gives the same 4096 bytes and a failing case can be
    // run again with identical input.
    unsigned state = 12345;
    for (int i = 0; i < 4096; ++i) {
        // A linear congruential step that relies on unsigned arithmetic wrapping round; with a
        // signed type the overflow would be undefined.
        state = state * 1103515245u + 12345u;
        // Bits 16 to 23 are used because the low bits of such a generator repeat quickly: the
        // lowest eight have a period of at most 256. With a 32-bit unsigned, the first step gives
        // state 3554416254, whose upper half is 54236, and 54236 & 0xFF is 220, the first byte.
        // Appending one char at a time keeps a zero byte as ordinary data, where a C string would
        // end at it.
        bytes += static_cast<char>((state >> 16) & 0xFF);
    }
    return bytes;
}

// The length of the result is times the length of the unit, so repeat("ATG", 100000) holds 300000
// characters. A count of zero or less never enters the loop and gives an empty string.
std::string repeat(const std::string& unit, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += unit;
    return out;
}

// One row of a table. The tables fill it by position, without field names, so the order of the
// fields is part of every row: a field added or moved here means changing the rows of all the
// tests below.
struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> args;  // run in the case's folder; "@dir" is a folder there
    // Empty for rows that need no input file, such as those on a missing file or on no arguments;
    // the folder then holds only "adir".
    Files files;                    // written into the folder before the run
    // 13 does more than set the expected status: it also makes runCase look for a failure report
    // in the output.
    int status;                     // 0 or 13
    // Searched for as plain text, not as a pattern, and anywhere in the output, so a row may give
    // just the stable part of a longer message.
    std::string message;            // a text the output must hold ("" for none)
};

// The folder holds the files of the case and a subfolder "adir". Names under /proc/self are read by
// the program itself: /proc/self/mem opens but every read of it fails, even for root (the tests run
// as root, so a file with mode 000 would still be readable).
void runCase(const Case& c) {
    // Adds the row's name to each failure reported below. Without it a failure would show only a
    // line of this shared function, not which row of the table caused it.
    SCOPED_TRACE(c.name);
    // Under AddressSanitizer a request for more memory than there is would end the program in the
    // sanitizer; let it fail as it does in a plain build, so that the program's own report shows.
    const char* asan = std::getenv("ASAN_OPTIONS");
    // The value is copied before setenv runs, since the pointer from getenv may no longer be valid
    // after the environment changes. An unset variable counts as empty, because a std::string must
    // not be built from a null pointer.
    const std::string options = std::string(asan != nullptr ? asan : "");
    // The setting is added to what is there, with a colon between: "detect_leaks=0" becomes
    // "detect_leaks=0:allocator_may_return_null=1". setenv changes the test process itself, so
    // later cases find the option present and do not add it again. A value that the caller chose
    // for this option is kept, whatever it is.
    if (options.find("allocator_may_return_null") == std::string::npos)
        setenv("ASAN_OPTIONS",
               (options + (options.empty() ? "" : ":") + "allocator_may_return_null=1").c_str(), 1);
    testsupport::TempDir dir;
    for (const auto& f : c.files) dir.write(f.first, f.second);
    // mkdir fails if the name exists, so this step needs a folder of its own for each case, and no
    // row may list a file called "adir". The assertions of this function return from runCase only;
    // the loop in the test then goes on to the next row.
    ASSERT_EQ(mkdir(dir.file("adir").c_str(), 0755), 0);
    // Rows give file names relative to the folder, which is why the expected messages can say
    // "adir" or "none.txt" without knowing the temporary path. The result also has an err text,
    // but the checks below read only out.
    const testsupport::ProgramResult r = testsupport::runProgram(c.program, c.args, dir.path());
    // Checked first and as an assertion, since the expectations on status and text say nothing
    // useful about a program that was killed. The checks after it are expectations, so one run
    // reports a wrong status and a wrong message together.
    ASSERT_FALSE(r.signaled) << c.program << " ended by signal " << r.signal << "\n" << r.out;
    EXPECT_EQ(r.status, c.status) << r.out;
    if (!c.message.empty()) {
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
    }
    if (c.status == 13) {
        // The report of a failure is the last thing printed.
        const std::size_t at = r.out.rfind("ERROR: ");
        // Programs may report a failure in either of two forms, and one of them is enough. Both
        // positions are compared only with npos, so the check is that one of the texts occurs in
        // the output, whichever line it is on.
        const std::size_t old = r.out.rfind("Exiting to system...");
        EXPECT_TRUE(at != std::string::npos || old != std::string::npos) << r.out;
    }
}

// Builds the two input files of a sampler run. The extra text is joined straight onto the end of
// kControl, so each added option needs its own line end. The default alignment applies only when
// the second argument is left out: sampler("", "") writes an empty alignment file.
Files sampler(const std::string& extraControl, const std::string& fasta = kFasta) {
    return {{"run.ini", kControl + extraControl}, {"seqs.fasta", fasta}};
}

// The first row is the plain run that must succeed; later rows vary the control file, the
// alignment or the command line. Expected messages give option names in lower case, so muStart in
// a row is looked for as "mustart". In the "zero codons" row each sequence has 2 bases, and 2 / 3
// is 0 whole codons, hence "L must be positive". The spellings 1.#INF and -1.#IND are how older
// Windows C libraries print non-finite numbers, and must be recognised as inf and nan.
TEST(BadInput, Sampler) {
    // The whole table, long strings included, is built before the first program starts.
    const std::vector<Case> cases = {
        {"valid run", "vellaKor", {"run.ini"}, sampler(""), 0, "Completed 2 of 2"},
        {"empty control file",
         "vellaKor",
         {"run.ini"},
         {{"run.ini", ""}},
         13,
         "OMEGA_MODEL is a required option"},
        {"garbage control file", "vellaKor", {"run.ini"}, {{"run.ini", garbage()}}, 13, "ERROR: "},
        {"control file is a folder",
         "vellaKor",
         {"adir"},
         {},
         13,
         "ERROR: control file adir cannot be read: Is a directory"},
        {"control file unreadable",
         "vellaKor",
         {"/proc/self/mem"},
         {},
         13,
         "ERROR: control file /proc/self/mem cannot be read: Input/output error"},
        {"control file missing",
         "vellaKor",
         {"none.ini"},
         {},
         13,
         "ERROR: control file none.ini cannot be opened: No such file or directory"},
        {"control file CRLF",
         "vellaKor",
         {"run.ini"},
         {{"run.ini", withCrlf(kControl)}, {"seqs.fasta", kFasta}},
         0,
         "Completed 2 of 2"},
        {"control file without last newline",
         "vellaKor",
         {"run.ini"},
         {{"run.ini", withoutLastNewline(kControl)}, {"seqs.fasta", kFasta}},
         0,
         "Completed 2 of 2"},
        {"very long label line",
         "vellaKor",
         {"run.ini"},
         sampler(repeat("x", 200000) + " = 1\n"),
         0,
         "Completed"},
        {"very long value",
         "vellaKor",
         {"run.ini"},
         sampler("outfile = " + repeat("o", 100000) + "\n"),
         13,
         "cannot open for writing"},
        {"nan start value",
         "vellaKor",
         {"run.ini"},
         sampler("muStart = nan\n"),
         13,
         "mustart holds nan, not a finite"},
        {"inf start value",
         "vellaKor",
         {"run.ini"},
         sampler("kappaStart = 1.#INF\n"),
         13,
         "kappastart holds inf"},
        {"nan move weight",
         "vellaKor",
         {"run.ini"},
         sampler("CHANGE_MU = -1.#IND\n"),
         13,
         "change_mu holds nan"},
        {"inf prior parameter", "vellaKor", {"run.ini"}, sampler("muParam = inf\n"), 13, "muparam holds inf"},
        {"nan block length",
         "vellaKor",
         {"run.ini"},
         sampler("OMEGA_MODEL = variable\noblock = nan\n"),
         13,
         "oblock holds nan"},
        {"nan in pi", "vellaKor", {"run.ini"}, sampler("pi = 0.5, nan\n"), 13, "pi holds nan"},
        {"negative niter",
         "vellaKor",
         {"run.ini"},
         sampler("niter = -5\n"),
         13,
         "niter must be zero or more"},
        {"huge niter",
         "vellaKor",
         {"run.ini"},
         sampler("niter = 99999999999\ndatafile = dump.txt\n"),
         13,
         "ERROR: "},
        {"negative norders",
         "vellaKor",
         {"run.ini"},
         sampler("norders = -2\n"),
         13,
         "norders must be positive"},
        {"huge override", "vellaKor", {"run.ini", "-norders", "2147483647"}, sampler(""), 13, "ERROR: "},
        {"negative thinning",
         "vellaKor",
         {"run.ini"},
         sampler("thinning = -1\n"),
         13,
         "thinning interval must be positive"},
        {"order index out of range",
         "vellaKor",
         {"run.ini"},
         sampler("orders = 0,1,7\n"),
         13,
         "is not a sequence index"},
        {"column code out of range",
         "vellaKor",
         {"run.ini"},
         sampler("fields = 99999\n"),
         13,
         "is not a column code"},
        {"empty FASTA", "vellaKor", {"run.ini"}, sampler("", ""), 13, "n must be positive"},
        {"garbage FASTA", "vellaKor", {"run.ini"}, sampler("", ">g\n" + garbage()), 13, "ERROR: "},
        {"FASTA is a folder",
         "vellaKor",
         {"run.ini", "-FASTA", "adir"},
         sampler(""),
         13,
         "DNA::readFASTA(): File adir cannot be read"},
        {"FASTA unreadable",
         "vellaKor",
         {"run.ini", "-FASTA", "/proc/self/mem"},
         sampler(""),
         13,
         "File /proc/self/mem cannot be read"},
        {"FASTA missing",
         "vellaKor",
         {"run.ini", "-FASTA", "none.fasta"},
         sampler(""),
         13,
         "DNA::readFASTA(): File none.fasta not found"},
        {"FASTA CRLF", "vellaKor", {"run.ini"}, sampler("", withCrlf(kFasta)), 0, "Completed 2 of 2"},
        {"FASTA without last newline",
         "vellaKor",
         {"run.ini"},
         sampler("", withoutLastNewline(kFasta)),
         0,
         "Completed 2 of 2"},
        {"zero codons",
         "vellaKor",
         {"run.ini"},
         sampler("", ">a\nAT\n>b\nAT\n>c\nAT\n"),
         13,
         "L must be positive"},
        {"headers only", "vellaKor", {"run.ini"}, sampler("", ">a\n>b\n>c\n"), 13, "L must be positive"},
        {"one sequence",
         "vellaKor",
         {"run.ini"},
         sampler("orders = 0\n", ">only\nATGAAACCC\n"),
         0,
         "Completed 2 of 2"},
        {"very long header",
         "vellaKor",
         {"run.ini"},
         sampler("", ">" + repeat("L", 100000) + "\nATGAAA\n>b\nATGAAG\n>c\nATGAAA\n"),
         0,
         "Completed"},
        {"stop codon",
         "vellaKor",
         {"run.ini"},
         sampler("", ">a\nTAA\n>b\nATG\n>c\nATG\n"),
         13,
         "found stop codon TAA"},
        {"ragged alignment",
         "vellaKor",
         {"run.ini"},
         sampler("", ">a\nATGAAA\n>b\nATG\n>c\nATGAAA\n"),
         13,
         "sequence \"b\" has 3 characters, but the first sequence \"a\" has 6"},
    };
    // The rows run in order and independently: a row that fails does not keep the later ones from
    // running.
    for (const Case& c : cases) runCase(c);
}

// The arguments are a burn-in and then one or more files. kSamples has 13 columns, and rows of the
// wrong width are treated unequally: 14 fields end the program, while 3 fields are accepted with a
// warning and the other 10 taken as NaN. In "very long heading" only the heading line grows, to 14
// names, so "iter" is no longer the first column and each data row is one field short, yet the run
// must succeed.
TEST(BadInput, Hpdsummary) {
    // Adding to kSamples makes a new string for that row, so the shared constant stays the same
    // for the others. The "headings only" row cuts just after the first line feed; the + 1 keeps
    // that line end in the file.
    const std::vector<Case> cases = {
        {"valid file", "hpdsummary", {"0", "s.txt"}, {{"s.txt", kSamples}}, 0, "Site\t"},
        {"empty file", "hpdsummary", {"0", "s.txt"}, {{"s.txt", ""}}, 13, "no \"iter\" column"},
        {"garbage", "hpdsummary", {"0", "s.txt"}, {{"s.txt", garbage()}}, 13, "ERROR: "},
        {"folder", "hpdsummary", {"0", "adir"}, {}, 13, "Cannot read adir: Is a directory"},
        {"unreadable", "hpdsummary", {"0", "/proc/self/mem"}, {}, 13, "Cannot read /proc/self/mem"},
        {"missing", "hpdsummary", {"0", "none.txt"}, {}, 13, "Cannot find none.txt"},
        {"CRLF", "hpdsummary", {"0", "s.txt"}, {{"s.txt", withCrlf(kSamples)}}, 0, "Site\t"},
        {"no last newline",
         "hpdsummary",
         {"0", "s.txt"},
         {{"s.txt", withoutLastNewline(kSamples)}},
         0,
         "Site\t"},
        {"headings only",
         "hpdsummary",
         {"0", "s.txt"},
         {{"s.txt", kSamples.substr(0, kSamples.find('\n') + 1)}},
         13,
         "No rows kept"},
        {"huge burn-in",
         "hpdsummary",
         {"99999999999", "s.txt"},
         {{"s.txt", kSamples}},
         13,
         "burn-in \"99999999999\" is outside the range of a whole number"},
        {"negative burn-in", "hpdsummary", {"-5", "s.txt"}, {{"s.txt", kSamples}}, 0, "Site\t"},
        {"row with an extra column",
         "hpdsummary",
         {"0", "s.txt"},
         {{"s.txt", kSamples + "3\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t9\n"}},
         13,
         "Number of rows exceeded expected number of 13"},
        {"row with a missing column",
         "hpdsummary",
         {"0", "s.txt"},
         {{"s.txt", kSamples + "3\t0.1\t2\n"}},
         0,
         "missing fields are taken as NaN"},
        {"nan and inf fields",
         "hpdsummary",
         {"0", "s.txt"},
         {{"s.txt", kSamples + "3\tnan\tinf\t0\t1\t1\t1.#INF\t1\t1\t1\t0\t0.01\t0.02\n"}},
         0,
         "Site\t"},
        {"very long heading",
         "hpdsummary",
         {"0", "s.txt"},
         {{"s.txt", repeat("h", 100000) + "\t" + kSamples}},
         0,
         "Site\t"},
        {"files differ",
         "hpdsummary",
         {"0", "s.txt", "t.txt"},
         {{"s.txt", kSamples}, {"t.txt", "iter\tmu\n0\t1\n"}},
         13,
         "Inconsistency between s.txt and t.txt."},
        {"second file is a folder",
         "hpdsummary",
         {"0", "s.txt", "adir"},
         {{"s.txt", kSamples}},
         13,
         "Cannot read adir"},
        {"no arguments", "hpdsummary", {}, {}, 13, "SYNTAX: burn-in file1"},
    };
    for (const Case& c : cases) runCase(c);
}

// Rows that run the permutations on good data pass a small count to stay quick. In "very long
// lines" the units ACGT, ACGA and TCGT differ at their first and last base, so 500 repeats give
// sequences of 2000 bases with 2 x 500 = 1000 varying columns.
TEST(BadInput, Ldpermtest) {
    // Shared by the empty file and the single sequence: with fewer than two sequences no column
    // can vary, so both must end with the same message.
    const std::string none = "No segregating sites found";
    const std::vector<Case> cases = {
        {"valid", "ldpermtest", {"a.fasta", "10"}, {{"a.fasta", kFasta}}, 0, "G4"},
        {"empty", "ldpermtest", {"a.fasta"}, {{"a.fasta", ""}}, 13, none},
        {"garbage", "ldpermtest", {"a.fasta"}, {{"a.fasta", garbage()}}, 13, "ERROR: "},
        {"folder", "ldpermtest", {"adir"}, {}, 13, "DNA::readFASTA(): File adir cannot be read"},
        {"unreadable", "ldpermtest", {"/proc/self/mem"}, {}, 13, "cannot be read"},
        {"missing", "ldpermtest", {"none.fasta"}, {}, 13, "DNA::readFASTA(): File none.fasta not found"},
        {"CRLF", "ldpermtest", {"a.fasta", "10"}, {{"a.fasta", withCrlf(kFasta)}}, 0, "G4"},
        {"no last newline",
         "ldpermtest",
         {"a.fasta", "10"},
         {{"a.fasta", withoutLastNewline(kFasta)}},
         0,
         "G4"},
        {"one sequence", "ldpermtest", {"a.fasta"}, {{"a.fasta", ">a\nATGAAA\n"}}, 13, none},
        // One column and so no pair of sites: no correlation, and no evidence either way.
        {"one segregating site",
         "ldpermtest",
         {"a.fasta"},
         {{"a.fasta", ">a\nA\n>b\nC\n"}},
         0,
         "p = 1 (nan)"},
        {"negative permutations",
         "ldpermtest",
         {"a.fasta", "-5"},
         {{"a.fasta", kFasta}},
         13,
         "no.permutations must be 0 or more"},
        {"very long lines",
         "ldpermtest",
         {"a.fasta", "5"},
         {{"a.fasta", ">" + repeat("x", 100000) + "\n" + repeat("ACGT", 500) + "\n>b\n" +
                          repeat("ACGA", 500) + "\n>c\n" + repeat("TCGT", 500) + "\n"}},
         0,
         "G4"},
        {"no arguments", "ldpermtest", {}, {}, 13, "SYNTAX: file [no.permutations]"},
    };
    for (const Case& c : cases) runCase(c);
}

// This program reads no files, so each row leaves the file list empty. The rows mark the edge of
// the allowed range: -3 and -1 are refused, while 0 for both numbers succeeds. With two bad
// arguments the message must be about the sample size, the first of them.
TEST(BadInput, Makeorders) {
    const std::vector<Case> cases = {
        {"valid", "makeorders", {"3", "2"}, {}, 0, ", "},
        {"negative size", "makeorders", {"-3", "2"}, {}, 13, "sample-size must be 0 or more"},
        {"negative count", "makeorders", {"3", "-1"}, {}, 13, "number-of-orderings must be 0 or more"},
        {"not numbers", "makeorders", {"nan", "inf"}, {}, 13, "sample-size \"nan\" is not a whole number"},
        {"zero and zero", "makeorders", {"0", "0"}, {}, 0, "\n"},
        {"one argument", "makeorders", {"3"}, {}, 13, "SYNTAX: sample-size number-of-orderings"},
    };
    for (const Case& c : cases) runCase(c);
}

// kSamples with six more rows, enough for the diagnostics.
std::string longerSamples() {
    std::string text = kSamples;
    // Continues the iteration numbers after the last row of kSamples, which is 2, and gives 3 + 6
    // = 9 rows in all. For i = 3 the varying fields are mu 0.3, omega1 1.3 and rho1 0.03. Keep i
    // to one digit: it is pasted in after the decimal point, so 10 would give 0.10 and break the
    // rising series. Each row must have the 13 fields of the heading.
    for (int i = 3; i < 9; ++i)
        text += std::to_string(i) + "\t0." + std::to_string(i) + "\t2\t0\t2\t1\t0.5\t1." + std::to_string(i) +
                "\t1\t1\t0\t0.01\t0.0" + std::to_string(i) + "\n";
    return text;
}

// Bad input is tried as the first file in some rows and as the second in others, always next to a
// good chain, so that one good file cannot hide the other's failure. The rows that succeed expect
// no particular text; for them only the status and the absence of a signal are checked.
TEST(BadInput, Chaindiag) {
    const std::string chain = longerSamples();
    // Both files hold the same text, so the chains always agree in columns and length and the row
    // tests nothing but reading valid input.
    const Files two = {{"a.txt", chain}, {"b.txt", chain}};
    const std::vector<Case> cases = {
        {"valid", "chaindiag", {"a.txt", "b.txt"}, two, 0, ""},
        {"empty file", "chaindiag", {"a.txt", "e.txt"}, {{"a.txt", chain}, {"e.txt", ""}}, 13, "ERROR: "},
        {"garbage", "chaindiag", {"g.txt", "a.txt"}, {{"a.txt", chain}, {"g.txt", garbage()}}, 13, "ERROR: "},
        {"folder", "chaindiag", {"a.txt", "adir"}, {{"a.txt", chain}}, 13, "Cannot read adir"},
        {"unreadable",
         "chaindiag",
         {"/proc/self/mem", "a.txt"},
         {{"a.txt", chain}},
         13,
         "Cannot read /proc/self/mem"},
        {"CRLF",
         "chaindiag",
         {"a.txt", "b.txt"},
         {{"a.txt", withCrlf(chain)}, {"b.txt", withCrlf(chain)}},
         0,
         ""},
        {"row with an extra column",
         "chaindiag",
         {"a.txt", "b.txt"},
         {{"a.txt", chain}, {"b.txt", chain + "3\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t1\t9\n"}},
         13,
         "Number of rows exceeded"},
        {"no files", "chaindiag", {}, {}, 13, "SYNTAX: chaindiag"},
    };
    for (const Case& c : cases) runCase(c);
}

// The garbage bytes are given once without --format and then once for each of the four named
// formats, so that every reader has to refuse them. In "very long sequences" ATG and ATA differ in
// one base, so each of the 100000 repeated codons varies. "huge PHYLIP counts" announces about
// 10^14 characters but holds one name; the program must report where the file ends, not fail on
// memory for the announced size.
TEST(BadInput, Alnprep) {
    // The sentence contains the file name, so a row that expects it must call its input a.fasta.
    const std::string ready = "Ready: the sampler and ldpermtest can read a.fasta as it is.";
    // NTAX and NCHAR must agree with the matrix, here 2 names of 6 bases each, or the row that
    // uses this text would test a wrong header instead of its line ends.
    const std::string nexus =
        "#NEXUS\nBEGIN DATA;\nDIMENSIONS NTAX=2 NCHAR=6;\nMATRIX\na ATGAAA\nb ATGAAG\n;\nEND;\n";
    const std::vector<Case> cases = {
        {"valid", "alnprep", {"a.fasta"}, {{"a.fasta", kFasta}}, 0, ready},
        {"empty",
         "alnprep",
         {"a.fasta"},
         {{"a.fasta", ""}},
         13,
         "ERROR: alnprep: a.fasta: the file is empty"},
        {"garbage", "alnprep", {"a.fasta"}, {{"a.fasta", garbage()}}, 13, "ERROR: alnprep: a.fasta: "},
        {"garbage as FASTA",
         "alnprep",
         {"a.fasta", "--format", "fasta"},
         {{"a.fasta", garbage()}},
         13,
         "ERROR: "},
        {"garbage as PHYLIP",
         "alnprep",
         {"a.fasta", "--format", "phylip"},
         {{"a.fasta", garbage()}},
         13,
         "ERROR: "},
        {"garbage as NEXUS",
         "alnprep",
         {"a.fasta", "--format", "nexus"},
         {{"a.fasta", garbage()}},
         13,
         "ERROR: "},
        {"garbage as Clustal",
         "alnprep",
         {"a.fasta", "--format", "clustal"},
         {{"a.fasta", garbage()}},
         13,
         "ERROR: "},
        {"folder", "alnprep", {"adir"}, {}, 13, "ERROR: alnprep: adir is a folder, not a file"},
        {"unreadable",
         "alnprep",
         {"/proc/self/mem"},
         {},
         13,
         "ERROR: alnprep: /proc/self/mem: cannot be read"},
        {"missing", "alnprep", {"none.fasta"}, {}, 13, "ERROR: alnprep: none.fasta: cannot be opened"},
        {"CRLF", "alnprep", {"a.fasta"}, {{"a.fasta", withCrlf(kFasta)}}, 0, ready},
        {"no last line end", "alnprep", {"a.fasta"}, {{"a.fasta", withoutLastNewline(kFasta)}}, 0, ready},
        {"CRLF NEXUS",
         "alnprep",
         {"a.nex", "--out", "c.fasta"},
         {{"a.nex", withCrlf(nexus)}},
         0,
         "Wrote c.fasta"},
        {"very long sequences",
         "alnprep",
         {"a.fasta"},
         {{"a.fasta", ">a\n" + repeat("ATG", 100000) + "\n>b\n" + repeat("ATA", 100000) + "\n"}},
         0,
         "100000 codon sites vary"},
        {"very long name",
         "alnprep",
         {"a.fasta"},
         {{"a.fasta", ">" + std::string(100000, 'n') + "\nATG\n>b\nATA\n"}},
         0,
         "Ready"},
        {"huge PHYLIP counts",
         "alnprep",
         {"a.phy"},
         {{"a.phy", "999999 99999999\na ATG\n"}},
         13,
         "the file ends after 1 of the 999999 names"},
        {"output into a folder that does not exist",
         "alnprep",
         {"a.fasta", "--out", "no/such/c.fasta"},
         {{"a.fasta", kFasta}},
         13,
         "ERROR: alnprep: no/such/c.fasta cannot be written"},
        {"TSV over the input",
         "alnprep",
         {"a.fasta", "--tsv", "a.fasta"},
         {{"a.fasta", kFasta}},
         13,
         "is the same file as the input"},
        {"no arguments", "alnprep", {}, {}, 13, "ERROR: alnprep: alignment is required"},
    };
    // Files that the programs write, such as c.fasta, are not read back here; a row is judged by
    // its status and printed text alone.
    for (const Case& c : cases) runCase(c);
}

}  // namespace
