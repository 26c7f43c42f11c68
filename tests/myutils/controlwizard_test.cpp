/*
 * Pins down how the control-file reader treats its input, character by character, by writing small
 * files and comparing the variables set and the exact text printed. The fixture owns a temporary
 * folder and a Settings object; its read() writes the content, registers the variables with a new
 * ControlWizard and runs it under output capture. Most line shapes are covered by one large table.
 * The remaining tests configure a ControlWizard themselves, for external vectors, missing files,
 * terminators, required labels, case sensitivity and changed special characters.
 */
#include "myutils/ControlWizard.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "myutils/error.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

using myutils::ControlWizard;

// One variable of every value type, with values that show whether the reader touched them.
struct Settings {
    int niter = -1;
    double mu = -1;
    std::string outfile = "unset";
    std::string model = "unset";
    // Two elements to begin with, so that an empty list, a replaced list and an untouched one can
    // be told apart.
    std::vector<int> fields{9, 9};
    std::vector<double> weights{9.0};
    std::vector<std::string> names{"unset"};
    std::vector<double> external{9.0};

    // Registers the addresses of the members, so this object must outlive the read. "OMEGA_MODEL"
    // and "prMOVE" are in upper or mixed case to show that registered labels are lower-cased as
    // well as those in the file.
    void registerWith(ControlWizard& cw) {
        cw.add_item("niter", myutils::TP_INT, &niter);
        cw.add_item("mu", myutils::TP_DOUBLE, &mu);
        cw.add_item("outfile", myutils::TP_STRING, &outfile);
        cw.add_item("OMEGA_MODEL", myutils::TP_STRING, &model);
        cw.add_item("fields", myutils::TP_VEC_INT, &fields);
        cw.add_item("prMOVE", myutils::TP_VEC_DOUBLE, &weights);
        cw.add_item("names", myutils::TP_VEC_STRING, &names);
        cw.add_item("ext", myutils::TP_EXT_VEC_DOUBLE, &external);
    }
};

using testsupport::Outcome;

// Printed at the end of a read with the echo on, even for an empty file or one cut short by a
// terminator; a fatal error ends the read before it.
const std::string kFinished = "Finished reading in control file.\n\n";

// GoogleTest builds a new fixture object for each test, so the folder and the variables start
// afresh there. Within one test `s` carries over from one read() to the next, and the same
// "run.ini" is written again.
class ControlWizardTest : public ::testing::Test {
  protected:
    // Writes `content` as a control file and reads it into `s`; returns what was printed.
    Outcome read(const std::string& content, bool verbose = true) {
        const std::string path = dir.write("run.ini", content);
        ControlWizard cw;
        cw.verbose = verbose;
        s.registerWith(cw);
        return testsupport::captureRun([&] { cw.read_input(path.c_str()); });
    }

    testsupport::TempDir dir;
    Settings s;
};

// Builds the expected echo of infinities and NaNs with the same "%g" conversion, because their
// spelling, including a possible sign on a NaN, depends on the C library.
std::string formatG(double x) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%g", x);
    return buffer;
}

TEST_F(ControlWizardTest, LinesOfEveryShape) {
    struct Case {
        const char* what;
        std::string content;
        std::string echo;  // printed with the echo on, before the closing sentence
        std::function<void(const Settings&)> check;
    };
    // The content goes in, the echo must match to the byte, and the check looks at the variables.
    // Single values are echoed after conversion, so "2.5e-3" prints as 0.0025, whereas lists
    // report just their number of elements. Many cases add a second line such as "niter = 2": it
    // proves that the reader found the end of the odd line and went on normally with the next one.
    const std::vector<Case> cases = {
        {"label matched without regard to case, echoed lower-case", "OMEGA_MODEL = variable\n",
         "omega_model = variable\n", [](const Settings& v) { EXPECT_EQ(v.model, "variable"); }},
        {"spaces anywhere in a label are dropped", "  Ni ter   =  42\n", "niter = 42\n",
         [](const Settings& v) { EXPECT_EQ(v.niter, 42); }},
        {"the int conversion stops at the comment", "niter=100 # a hundred\n", "niter = 100\n",
         [](const Settings& v) { EXPECT_EQ(v.niter, 100); }},
        {"after the equals sign a # belongs to a string", "outfile=100 # a hundred\n",
         "outfile = 100 # a hundred\n", [](const Settings& v) { EXPECT_EQ(v.outfile, "100 # a hundred"); }},
        {"quoted string keeps its space, words after the quote ignored",
         "outfile = \"my run.txt\" trailing words\nniter = 1\n", "outfile = my run.txt\nniter = 1\n",
         [](const Settings& v) {
             // The closing quote ends the value; " trailing words" is skipped up to the line end
             // and is neither appended nor reported.
             EXPECT_EQ(v.outfile, "my run.txt");
             EXPECT_EQ(v.niter, 1);
         }},
        {"unquoted string keeps tabs and trailing spaces", "outfile = a\tb  \n", "outfile = a\tb  \n",
         [](const Settings& v) { EXPECT_EQ(v.outfile, "a\tb  "); }},
        {"a quote inside an unquoted string ends it", "outfile = ab\"cd\nniter = 2\n",
         "outfile = ab\nniter = 2\n",
         [](const Settings& v) {
             // The value stops at the quote, so cd is dropped along with it.
             EXPECT_EQ(v.outfile, "ab");
             EXPECT_EQ(v.niter, 2);
         }},
        {"unclosed quote ends at the line end", "outfile = \"open\nniter = 3\n",
         "outfile = open\nniter = 3\n",
         [](const Settings& v) {
             EXPECT_EQ(v.outfile, "open");
             EXPECT_EQ(v.niter, 3);
         }},
        {"empty string value", "outfile =\n", "outfile = \n",
         [](const Settings& v) { EXPECT_EQ(v.outfile, ""); }},
        {"spaces inside a number are dropped", "niter = 10 000\n", "niter = 10000\n",
         [](const Settings& v) { EXPECT_EQ(v.niter, 10000); }},
        {"double in exponent form", "mu = 2.5e-3\n", "mu = 0.0025\n",
         [](const Settings& v) { EXPECT_DOUBLE_EQ(v.mu, 0.0025); }},
        {"special word for infinity", "mu = 1.#INF\n", "mu = " + formatG(INFINITY) + "\n",
         [](const Settings& v) { EXPECT_TRUE(std::isinf(v.mu) && v.mu > 0); }},
        {"special word for a quiet NaN", "mu = -1.#IND\n", "mu = " + formatG(NAN) + "\n",
         [](const Settings& v) { EXPECT_TRUE(std::isnan(v.mu)); }},
        {"minus infinity's word gives a NaN", "mu = -1.#INF\n",
         "mu = " + formatG(std::numeric_limits<double>::signaling_NaN()) + "\n",
         [](const Settings& v) { EXPECT_TRUE(std::isnan(v.mu)); }},
        {"an empty list value is an empty list", "fields =\n", "fields read in 0 elements\n",
         [](const Settings& v) { EXPECT_TRUE(v.fields.empty()); }},
        {"a comment after a list ends it", "fields = 1, 2 # two, three\n", "fields read in 2 elements\n",
         [](const Settings& v) {
             // The comma inside the comment must not count as a separator; otherwise "three" would
             // add an element and the echo would say 3.
             EXPECT_EQ(v.fields, (std::vector<int>{1, 2}));
         }},
        {"list of doubles", "prMOVE = 0.5, 1e-1 ,2\n", "prmove read in 3 elements\n",
         [](const Settings& v) {
             EXPECT_EQ(v.weights, (std::vector<double>{0.5, 0.1, 2}));
         }},
        {"list of strings without their spaces", "names = a b, c,\n", "names read in 3 elements\n",
         [](const Settings& v) {
             // The space inside "a b" is removed, giving "ab". The trailing comma opens one more
             // element, which is empty but counted, hence 3; a value with no text at all, as in
             // "fields =" above, gives a list of 0 elements instead.
             EXPECT_EQ(v.names, (std::vector<std::string>{"ab", "c", ""}));
         }},
        {"a label given twice: the later value wins, a list is replaced whole",
         "fields = 1,2,3\nniter = 1\nfields = 7\nniter = 2\n",
         "fields read in 3 elements\nniter = 1\nfields read in 1 elements\nniter = 2\n",
         [](const Settings& v) {
             // The second line replaces the first list, leaving {7} and not {1, 2, 3, 7}. Both
             // lines are echoed, since each is applied when it is met.
             EXPECT_EQ(v.fields, (std::vector<int>{7}));
             EXPECT_EQ(v.niter, 2);
         }},
        {"a comment line changes nothing", "# niter = 5\n#\n", "",
         [](const Settings& v) { EXPECT_EQ(v.niter, -1); }},
        {"a comment discards the label text before it", "nit # er = 5\nniter = 6\n", "niter = 6\n",
         [](const Settings& v) { EXPECT_EQ(v.niter, 6); }},
        {"a tab belongs to the label, which is then unknown", "niter\t= 5\nmu = 1\n",
         "Label \"niter\t\" not recognised.\nmu = 1\n", [](const Settings& v) { EXPECT_EQ(v.niter, -1); }},
        {"unknown label, the rest of its line skipped", "bogus = 3, \"x\nniter = 4\n",
         "Label \"bogus\" not recognised.\nniter = 4\n", [](const Settings& v) { EXPECT_EQ(v.niter, 4); }},
        {"an empty label is skipped silently", "= 5\n  = 6\n", "", [](const Settings&) {}},
        {"a line without equals sign is reported", "garbage\n\n   \nniter = 8\n",
         "Incomplete line \"garbage\"\nniter = 8\n", [](const Settings& v) { EXPECT_EQ(v.niter, 8); }},
        {"CRLF line ends read as a line and an empty line", "niter = 3\r\nmu = 2.5\r\noutfile = x y\r\n",
         "niter = 3\nmu = 2.5\noutfile = x y\n",
         [](const Settings& v) {
             // The carriage return already ends the line, and the line feed after it makes an
             // empty line that is skipped silently. Were it not so, the string below would end in
             // a stray "\r", as unquoted strings keep their trailing blanks.
             EXPECT_EQ(v.niter, 3);
             EXPECT_EQ(v.mu, 2.5);
             EXPECT_EQ(v.outfile, "x y");
         }},
        {"last line without a line end is read", "mu = 1\nniter = 7", "mu = 1\nniter = 7\n",
         [](const Settings& v) { EXPECT_EQ(v.niter, 7); }},
        {"last list without a line end is read", "fields = 4,5", "fields read in 2 elements\n",
         [](const Settings& v) {
             // The end of the file closes the last element just as a line end would, so the 5 is
             // not lost.
             EXPECT_EQ(v.fields, (std::vector<int>{4, 5}));
         }},
        {"last line without line end nor equals sign is dropped silently", "niter = 1\ngarbage",
         "niter = 1\n", [](const Settings& v) { EXPECT_EQ(v.niter, 1); }},
        {"a byte 0xFF is dropped like a blank",
         "ni\xffter = 1\xff"
         "2\n",
         "niter = 12\n", [](const Settings& v) { EXPECT_EQ(v.niter, 12); }},
        {"an empty file", "", "", [](const Settings& v) { EXPECT_EQ(v.niter, -1); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the starting values back. Without this, the cases that expect niter to be still -1
        // would see what an earlier case had read.
        s = Settings();
        Outcome o = read(c.content);
        EXPECT_FALSE(o.fatal);
        EXPECT_EQ(o.out, c.echo + kFinished);
        c.check(s);
    }
}

// Switching the echo off hides the values, the unknown label and the closing sentence, but a line
// without an equals sign is still reported, and reading goes on after it.
TEST_F(ControlWizardTest, SilentReaderStillReportsIncompleteLines) {
    const Outcome o = read("garbage\nbogus = 1\nniter = 5\n", /*verbose=*/false);
    EXPECT_EQ(o.out, "Incomplete line \"garbage\"\n");
    EXPECT_EQ(s.niter, 5);
}

// The value of "ext" is a file name, and the numbers come from that file's first line; the 99 and
// 98 on its second line are ignored. The niter line shows that the reader then returns to the
// control file where it left off.
TEST_F(ControlWizardTest, ExternalVectorReadsTheFirstLineOfItsFile) {
    const std::string values = dir.write("values.txt", "1.5, 2.5,3\n99, 98\n");
    const Outcome o = read("ext = " + values + "\nniter = 2\n");
    EXPECT_FALSE(o.fatal);
    EXPECT_EQ(o.out,
              "Opening external file = " + values + "\n\text read in 3 elements\nniter = 2\n" + kFinished);
    EXPECT_EQ(s.external, (std::vector<double>{1.5, 2.5, 3}));
    EXPECT_EQ(s.niter, 2);
}

// Covers three ways to fail: a missing external file, a missing control file given by name, and a
// stream that is not open. The first prints its "Opening" line before the error. The second can
// name the file and the system's reason, while the third has just a stream and reports in general
// terms.
TEST_F(ControlWizardTest, MissingFilesAreFatal) {
    Outcome o = read("ext = " + dir.file("absent.txt") + "\n");
    EXPECT_TRUE(o.fatal);
    EXPECT_EQ(
        o.out,
        "Opening external file = " + dir.file("absent.txt") +
            "\nRun-time error in ControlWizard::function_get_external_vector_double():External file not "
            "found\nExiting to system...\n");

    const std::string notFound = "Run-time error in ControlWizard::File not found\nExiting to system...\n";
    ControlWizard cw;
    o = testsupport::captureRun([&] { cw.read_input(dir.file("absent.ini").c_str()); });
    EXPECT_TRUE(o.fatal);
    EXPECT_EQ(o.out, "ERROR: control file " + dir.file("absent.ini") +
                         " cannot be opened: No such file or directory\n");
    // Never opened, so the read must fail on the state of the stream itself.
    std::ifstream closed;
    o = testsupport::captureRun([&] { cw.read_input(closed); });
    EXPECT_TRUE(o.fatal);
    EXPECT_EQ(o.out, notFound);
}

// A section written with ENDCONTROLWIZARD is read by a reader that stops at '*', leaving the rest of
// the stream to its caller.
TEST_F(ControlWizardTest, TerminatorStopsTheReadAndLeavesTheRest) {
    const std::string path = dir.file("dump.txt");
    {
        // The inner block closes the stream, which flushes the text to disk before it is read
        // back.
        std::ofstream out(path.c_str());
        out << "niter = 4\n"
            << "outfile = a" << myutils::tab << "b\n"
            << myutils::ENDCONTROLWIZARD << "\nmu = 9\nrest";
    }
    // Confirms what the two constants write: `tab` is one tab character and ENDCONTROLWIZARD a
    // lone '*' with no line end of its own.
    EXPECT_EQ(testsupport::TempDir::read(path), "niter = 4\noutfile = a\tb\n*\nmu = 9\nrest");
    ControlWizard cw;
    cw.verbose = false;
    // The terminator has to be added by the caller before the read, as it is here.
    cw.terminator_chars.push_back('*');
    s.registerWith(cw);
    std::ifstream in(path.c_str());
    // read_input() returns the very stream it was given, so the caller can go on reading from it.
    Outcome o = testsupport::captureRun([&] { EXPECT_EQ(&cw.read_input(in), &in); });
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(cw.stopped);
    EXPECT_EQ(s.niter, 4);
    EXPECT_EQ(s.outfile, "a\tb");
    // The mu line lies beyond the '*', so the variable keeps its starting value.
    EXPECT_EQ(s.mu, -1);
    // The '*' has been consumed and nothing after it: the remainder begins with the line end that
    // followed it. A caller with another section in the same stream must expect that leading "\n".
    const std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(rest, "\nmu = 9\nrest");
}

// A terminator also works in the middle of a value. The 12 gathered so far is converted and
// echoed, "34" and the mu line stay unread, and the closing sentence is still printed, so the read
// counts as finished and not as an error.
TEST_F(ControlWizardTest, TerminatorInsideAValueEndsIt) {
    const std::string path = dir.write("cut.txt", "niter = 12*34\nmu = 1\n");
    ControlWizard cw;
    cw.terminator_chars.push_back('*');
    s.registerWith(cw);
    Outcome o = testsupport::captureRun([&] { cw.read_input(path.c_str()); });
    EXPECT_EQ(o.out, "niter = 12\n" + kFinished);
    EXPECT_EQ(s.mu, -1);
}

TEST_F(ControlWizardTest, RequiredLabelsAreTrackedWithoutMessages) {
    struct Case {
        std::string content;
        bool allFound;
    };
    // add_ITEM makes a label required and add_item leaves it optional: outfile appears in none of
    // these inputs, yet the first one passes. In the third, the tab becomes part of the label, so
    // "niter\t" does not satisfy "niter". A missing label is neither fatal nor printed, so the
    // caller has to look at all_required_found.
    for (const Case& c : std::vector<Case>{{"NITER = 1\nmu = 2\n", true},
                                           {"niter = 1\n", false},
                                           {"niter\t= 1\nmu = 2\n", false},
                                           {"", false}}) {
        SCOPED_TRACE(c.content);
        const std::string path = dir.write("req.ini", c.content);
        ControlWizard cw;
        cw.verbose = false;
        cw.add_ITEM("NIter", myutils::TP_INT, &s.niter);
        cw.add_ITEM("mu", myutils::TP_DOUBLE, &s.mu);
        cw.add_ITEM("mu", myutils::TP_DOUBLE, &s.mu);  // a repeated registration needs one line only
        cw.add_item("outfile", myutils::TP_STRING, &s.outfile);
        const Outcome o = testsupport::captureRun([&] { cw.read_input(path.c_str()); });
        EXPECT_FALSE(o.fatal);
        EXPECT_EQ(cw.all_required_found, c.allFound);
    }
}

// With lower-casing in force both lines would carry the same label. Two separate variables, ending
// at 1 and 2, show that each line reached its own registration.
TEST_F(ControlWizardTest, CaseSensitiveReaderKeepsLabelsAsWritten) {
    const std::string path = dir.write("case.ini", "Niter = 1\nniter = 2\n");
    ControlWizard cw;
    cw.case_sensitive = true;
    int upper = 0, lower = 0;
    cw.add_item("Niter", myutils::TP_INT, &upper);
    cw.add_item("niter", myutils::TP_INT, &lower);
    const Outcome o = testsupport::captureRun([&] { cw.read_input(path.c_str()); });
    EXPECT_EQ(o.out, "Niter = 1\nniter = 2\n" + kFinished);
    EXPECT_EQ(upper, 1);
    EXPECT_EQ(lower, 2);
}

TEST_F(ControlWizardTest, ChangedCharacterListsAreHonoured) {
    const std::string path = dir.write("alt.ini", "niter: 5; comment\nfields: 1 ; 2 ;3\n");
    ControlWizard cw;
    cw.verbose = false;
    // Assigning the lists replaces their contents, so ':' takes over from '=' here. The ';' is
    // deliberately given two roles, comment start and list separator.
    cw.equals_chars = {':'};
    cw.comment_chars = {';'};
    cw.separator_chars = {';'};
    s.registerWith(cw);
    testsupport::captureRun([&] { cw.read_input(path.c_str()); });
    EXPECT_EQ(s.niter, 5);  // the ';' starts a comment after a number, too
    // Inside a list the separator role of ';' comes first; if it began a comment here as it does
    // after a number, the list would stop at {1}.
    EXPECT_EQ(s.fields, (std::vector<int>{1, 2, 3}));
}

}  // namespace
