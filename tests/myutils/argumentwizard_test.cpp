/*
 * Checks how ArgumentWizard turns a list of command-line words into typed values, by what it
 * stores, what it prints and whether it ends in a fatal error. A Settings object supplies the
 * target variables and registers them under their labels; read() builds the word array, runs a
 * fresh wizard on it and captures the outcome. The table tests run their cases with the echo on
 * and again with it off, because both modes must store the same values and report the same errors.
 * The last tests cover refusal of unknown options, the reader's state after a read, and its use
 * after ControlWizard.
 */
#include "myutils/ArgumentWizard.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "myutils/ControlWizard.h"
#include "myutils/error.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

using myutils::ArgumentWizard;

// Targets for the wizard, each starting at a value that shows whether it was written. The lists
// start non-empty, so a reader that appended to them, or left them alone when given an empty list,
// would be caught.
struct Settings {
    int niter = -1;
    int seed = 0;
    double mu = -1;
    std::string outfile = "unset";
    std::vector<int> fields{9, 9};
    std::vector<double> weights{9.0};
    std::vector<std::string> names{"unset"};
    std::vector<double> external{9.0};

    // Hands the wizard pointers to the members, so this object must stay in place until the read
    // is over. The mixed-case labels "outFile" and "prMOVE" exercise lower-casing at registration:
    // the echo shows "outfile" and "prmove".
    void registerWith(ArgumentWizard& aw) {
        aw.add_item("niter", myutils::TP_INT, &niter);
        aw.add_item("seed", myutils::TP_INT, &seed);
        aw.add_item("mu", myutils::TP_DOUBLE, &mu);
        aw.add_item("outFile", myutils::TP_STRING, &outfile);
        aw.add_item("fields", myutils::TP_VEC_INT, &fields);
        aw.add_item("prMOVE", myutils::TP_VEC_DOUBLE, &weights);
        aw.add_item("names", myutils::TP_VEC_STRING, &names);
        aw.add_item("ext", myutils::TP_EXT_VEC_DOUBLE, &external);
    }
};

using testsupport::Outcome;

// Reads the words (word 0 is the control-file name) into `s` and returns what was printed.
Outcome read(Settings& s, const std::vector<std::string>& words, bool verbose = true) {
    // The array borrows the characters of `words`, which must therefore outlive the read.
    std::vector<const char*> argv;
    for (const std::string& w : words) argv.push_back(w.c_str());
    ArgumentWizard aw;
    aw.verbose = verbose;
    s.registerWith(aw);
    return testsupport::captureRun([&] { aw.read_input(static_cast<int>(argv.size()), argv.data()); });
}

// Expected only after a successful verbose read; the fatal cases below end without it.
const std::string kFinished = "Finished reading in control file.\n\n";

TEST(ArgumentWizard, OverridesOfEveryShape) {
    // `echo` leaves out the closing sentence, which the loop adds, and `check` looks at the stored
    // values.
    struct Case {
        const char* what;
        std::vector<std::string> words;
        std::string echo;
        std::function<void(const Settings&)> check;
    };
    const std::vector<Case> cases = {
        {"no overrides: nothing read, closing sentence printed",
         {"run.ini"},
         "",
         [](const Settings& v) { EXPECT_EQ(v.niter, -1); }},
        {"the control-file name is skipped even if it looks like an option",
         {"-niter", "-mu", "2"},
         "mu = 2\n",
         [](const Settings& v) {
             // Had word 0 been parsed, "-niter" would have taken a value or failed; the read
             // starts at "-mu" instead.
             EXPECT_EQ(v.niter, -1);
             EXPECT_EQ(v.mu, 2);
         }},
        {"labels lower-cased on both sides",
         {"run.ini", "-NITER", "200", "-OUTFILE", "a b.txt"},
         "niter = 200\noutfile = a b.txt\n",
         [](const Settings& v) {
             EXPECT_EQ(v.niter, 200);
             EXPECT_EQ(v.outfile, "a b.txt");
         }},
        {"a single value may begin with '-'",
         {"run.ini", "-seed", "-12345", "-mu", "-2.5e-3"},
         "seed = -12345\nmu = -0.0025\n",
         [](const Settings& v) {
             EXPECT_EQ(v.seed, -12345);
             // A single value is echoed after conversion, so "-2.5e-3" prints as -0.0025, whereas
             // a list of doubles repeats its words as typed, "0.50" included.
             EXPECT_EQ(v.mu, -0.0025);
         }},
        {"a list runs to the next option word",
         {"run.ini", "-fields", "1", "3", "5", "-niter", "10"},
         "fields = 1 3 5 \nniter = 10\n",
         [](const Settings& v) {
             EXPECT_EQ(v.fields, (std::vector<int>{1, 3, 5}));
             EXPECT_EQ(v.niter, 10);
         }},
        {"a list may be empty",
         {"run.ini", "-fields", "-niter", "10"},
         "fields = \nniter = 10\n",
         [](const Settings& v) {
             // The starting {9, 9} has to be gone: an option with no values before the next option
             // clears the list.
             EXPECT_TRUE(v.fields.empty());
             EXPECT_EQ(v.niter, 10);
         }},
        {"a list of doubles echoes the words as typed, up to the last word",
         {"run.ini", "-prmove", "0.50", "1e-1"},
         "prmove = 0.50 1e-1 \n",
         [](const Settings& v) {
             EXPECT_EQ(v.weights, (std::vector<double>{0.5, 0.1}));
         }},
        {"a lone '-' is the empty label: nothing printed, nothing consumed",
         {"run.ini", "-", "-niter", "3"},
         "niter = 3\n",
         [](const Settings& v) { EXPECT_EQ(v.niter, 3); }},
        {"a later override wins",
         {"run.ini", "-niter", "1", "-niter", "2"},
         "niter = 1\nniter = 2\n",
         [](const Settings& v) { EXPECT_EQ(v.niter, 2); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Fresh targets for each case, so that no value carries over from the one before.
        Settings s;
        const Outcome o = read(s, c.words);
        EXPECT_FALSE(o.fatal);
        EXPECT_EQ(o.out, c.echo + kFinished);
        c.check(s);
        // The silent reader sets the same values and prints nothing.
        Settings quiet;
        EXPECT_EQ(read(quiet, c.words, false).out, "");
        c.check(quiet);
    }
}

// Each message names the word and the option as typed, and what is wrong with them; none names the
// reader itself.
TEST(ArgumentWizard, SyntaxErrorsAreFatal) {
    // Every message in this table starts this way, including those about a missing value.
    const std::string notOption = "ERROR: command line: ";
    struct Case {
        std::vector<std::string> words;
        std::string verboseOut;  // with the echo on; the silent reader prints only the ERROR line
    };
    // A list label directly followed by another option is an empty list, but as the very last word
    // it is an error, as the "-fields" case shows. The hint in the first two cases keeps the typed
    // case, and an empty word gets no hint.
    const std::vector<Case> cases = {
        {{"run.ini", "niter", "3"},
         notOption + "\"niter\" is not an option (options begin with '-': did you mean -niter?)\n"},
        {{"run.ini", "NITER", "3"},
         notOption + "\"NITER\" is not an option (options begin with '-': did you mean -NITER?)\n"},
        {{"run.ini", ""}, notOption + "\"\" is not an option (options begin with '-')\n"},
        {{"run.ini", "-niter", "3", "4"},
         "niter = 3\n" + notOption +
             "\"4\" is not an option (options begin with '-'; it follows the value of -niter)\n"},
        {{"run.ini", "-unknownlabel", "3"},
         "Label \"unknownlabel\" not recognised.\n" + notOption +
             "\"3\" is not an option (options begin with '-'; it follows -unknownlabel, which is not a known "
             "option)\n"},
        // A list of strings cannot be given on the command line: its label is not recognised.
        {{"run.ini", "-names", "a"},
         "Label \"names\" not recognised.\n" + notOption +
             "\"a\" is not an option (options begin with '-'; it follows -names, which is not a known "
             "option)\n"},
        {{"run.ini", "-NITER"}, notOption + "-NITER needs a value\n"},
        {{"run.ini", "-fields"}, notOption + "-fields needs a list of values\n"},
        {{"run.ini", "-ext", "values.txt"}, notOption + "-ext cannot be given on the command line\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.words.back());
        Settings s;
        Outcome o = read(s, c.words);
        EXPECT_TRUE(o.fatal);
        EXPECT_EQ(o.out, c.verboseOut);
        // Reusing `s` is harmless here, since only the printed text and the fatal flag are
        // compared.
        o = read(s, c.words, false);
        EXPECT_TRUE(o.fatal);
        // Drops the echo and the "not recognised" line that come before the error. For "-niter 3
        // 4" the text "niter = 3" and its newline take 10 characters, so the expected silent
        // output starts at position 10.
        EXPECT_EQ(o.out, c.verboseOut.substr(c.verboseOut.find("ERROR: ")));
    }
}

// A reader that refuses unknown options stops at the first, with the nearest known one when it is
// close, before its value can be taken for the next option.
TEST(ArgumentWizard, UnknownOptionsCanBeRefused) {
    // The message keeps the option as typed ("-Feilds") but suggests the registered lower-case
    // label. "-colour" is close to no label, so it gets no suggestion.
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{"run.ini", "-nitr", "3"}, "ERROR: unknown option -nitr (did you mean -niter?)\n"},
        {{"run.ini", "-niter", "3", "-Feilds", "1", "2"},
         "ERROR: unknown option -Feilds (did you mean -fields?)\n"},
        {{"run.ini", "-colour", "blue"}, "ERROR: unknown option -colour\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.second);
        std::vector<const char*> argv;
        for (const std::string& w : c.first) argv.push_back(w.c_str());
        Settings s;
        ArgumentWizard aw;
        aw.verbose = false;
        // Without this the wizard only reports the unknown label and goes on to the next word, as
        // the cases of the previous test show.
        aw.refuse_unknown = true;
        s.registerWith(aw);
        const Outcome o =
            testsupport::captureRun([&] { aw.read_input(static_cast<int>(argv.size()), argv.data()); });
        EXPECT_TRUE(o.fatal);
        EXPECT_EQ(o.out, c.second);
    }
}

TEST(ArgumentWizard, NothingIsRequiredOnTheCommandLine) {
    Settings s;
    std::vector<const char*> argv{"run.ini", "-niter", "4"};
    ArgumentWizard aw;
    aw.verbose = false;
    s.registerWith(aw);
    aw.read_input(3, argv.data());
    // Seven of the eight registered labels are absent here, and the flag is still true.
    EXPECT_TRUE(aw.all_required_found);
    EXPECT_EQ(aw.nargs, 3);
    // The index ends one past the last word: 0 is the file name, 1 the option and 2 its value.
    EXPECT_EQ(aw.next_arg, 3);
}

// The way the sampler uses the two readers: one variable registered with both, the file read first,
// the command line second.
TEST(ArgumentWizard, OverridesTheControlFile) {
    testsupport::TempDir dir;
    const std::string path = dir.write("run.ini", "niter = 5000\nfields = 1,2\nmu = 0.5\n");
    int niter = 0;
    double mu = 0;
    std::vector<int> fields;
    myutils::ControlWizard cw;
    ArgumentWizard aw;
    cw.verbose = aw.verbose = false;
    cw.add_item("niter", myutils::TP_INT, &niter);
    cw.add_item("mu", myutils::TP_DOUBLE, &mu);
    cw.add_item("fields", myutils::TP_VEC_INT, &fields);
    aw.add_item("niter", myutils::TP_INT, &niter);
    aw.add_item("mu", myutils::TP_DOUBLE, &mu);
    aw.add_item("fields", myutils::TP_VEC_INT, &fields);
    // The order decides which value wins, since both readers write to the same variables: read
    // second, the file would put niter back to 5000.
    cw.read_input(path.c_str());
    std::vector<const char*> argv{path.c_str(), "-niter", "20", "-fields", "7"};
    aw.read_input(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(niter, 20);
    // The override replaces the file's list 1,2 as a whole rather than adding to it, while mu,
    // absent from the command line, keeps the file's 0.5.
    EXPECT_EQ(fields, (std::vector<int>{7}));
    EXPECT_EQ(mu, 0.5);
}

}  // namespace
