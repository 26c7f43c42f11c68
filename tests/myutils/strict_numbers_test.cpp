// Numbers are read strictly, in the control file and on the command line alike: the text must be the
// whole number (blanks around it, and in the file a following comment, allowed) within its type's
// range. Before, `niter = 1e6` ran one iteration, `2,000` ran two, `0x10` and `nan` none, and a
// number beyond int became INT_MAX without a word.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "myutils/ArgumentWizard.h"
#include "myutils/ControlWizard.h"
#include "myutils/conversions.h"
#include "myutils/nearestLabel.h"
#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

struct Targets {
    int niter = -1;
    double mu = -1.0;
    std::vector<int> orders{9};
    std::vector<double> weights{9.0};
    template <class Wizard>
    void registerWith(Wizard& w) {
        w.add_item("niter", myutils::TP_INT, &niter);
        w.add_item("mu", myutils::TP_DOUBLE, &mu);
        w.add_item("orders", myutils::TP_VEC_INT, &orders);
        w.add_item("weights", myutils::TP_VEC_DOUBLE, &weights);
    }
};

struct Case {
    const char* label;
    const char* text;
    std::string problem;  // "" when the text is a good number; else the end of the message
};

const std::string kWhole = "is not a whole number";
const std::string kNumber = "is not a number";
const std::string kIntRange = "is outside the range of a whole number (-2147483648 to 2147483647)";
const std::string kDoubleRange = "is outside the range of a number (about 1.8e308)";

const std::vector<Case> kCases = {
    {"niter", "100", ""},
    {"niter", "-7", ""},
    {"niter", "+7", ""},
    {"niter", "2147483647", ""},
    {"niter", "-2147483648", ""},
    {"niter", "1e6", kWhole},
    {"niter", "2,000", kWhole},
    {"niter", "0x10", kWhole},
    {"niter", "nan", kWhole},
    {"niter", "inf", kWhole},
    {"niter", "1.5", kWhole},
    {"niter", "12abc", kWhole},
    {"niter", "abc", kWhole},
    {"niter", "", kWhole},
    {"niter", "-", kWhole},
    {"niter", "2147483648", kIntRange},
    {"niter", "99999999999999999999999", kIntRange},
    {"niter", "-2147483649", kIntRange},
    {"mu", "0.25", ""},
    {"mu", "2.5e-3", ""},
    {"mu", "-3", ""},
    {"mu", "1e-400", ""},  // rounds to zero; later range checks judge it
    {"mu", "nan", ""},     // the finiteness check of the owner judges it
    {"mu", "1e400", kDoubleRange},
    {"mu", "-1e400", kDoubleRange},
    {"mu", "0x1p3", kNumber},
    {"mu", "1.5.2", kNumber},
    {"mu", "2,5", kNumber},
    {"mu", "abc", kNumber},
    {"mu", "", kNumber},
    {"orders", "0,1,2", ""},
    {"orders", "0,x,2", kWhole},
    {"orders", "0,,2", kWhole},
    {"orders", "0,99999999999", kIntRange},
    {"weights", "0.5,1e-1", ""},
    {"weights", "0.5,1e999", kDoubleRange},
    {"weights", "0.5,five", kNumber},
};

// The text of a list element or a single value that the message quotes.
std::string quoted(const Case& c) {
    std::string text = c.text;
    const std::size_t comma = text.rfind(',');
    if (std::string(c.label) == "orders" || std::string(c.label) == "weights") {
        // The bad element is the last one in every list case but "0,x,2" and "0,,2".
        if (text == "0,x,2") return "x";
        if (text == "0,,2") return "";
        return comma == std::string::npos ? text : text.substr(comma + 1);
    }
    return text;
}

TEST(StrictNumbers, ControlFile) {
    testsupport::TempDir dir;
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.label) + " = " + c.text);
        const std::string path = dir.write("run.ini", std::string(c.label) + " = " + c.text + "\n");
        myutils::ControlWizard wizard;
        wizard.verbose = false;
        Targets t;
        t.registerWith(wizard);
        const testsupport::Outcome o = testsupport::captureRun([&] { wizard.read_input(path.c_str()); });
        if (c.problem.empty()) {
            EXPECT_FALSE(o.fatal) << o.out;
            EXPECT_EQ(o.out, "");
        } else {
            EXPECT_TRUE(o.fatal);
            EXPECT_EQ(o.out, "ERROR: control file " + path + ": setting " + c.label + " \"" + quoted(c) +
                                 "\" " + c.problem + "\n");
        }
    }
}

TEST(StrictNumbers, CommandLine) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string("-") + c.label + " " + c.text);
        // On the command line a list is separate words.
        std::vector<std::string> words = {"run.ini", std::string("-") + c.label};
        std::string text = c.text;
        if (std::string(c.label) == "orders" || std::string(c.label) == "weights") {
            if (text == "0,,2") continue;  // an empty word is not how a command line gives a list
            std::size_t from = 0;
            for (std::size_t at; (at = text.find(',', from)) != std::string::npos; from = at + 1)
                words.push_back(text.substr(from, at - from));
            words.push_back(text.substr(from));
        } else {
            if (text.empty() || text == "-") continue;  // the value word would be read as a label
            words.push_back(text);
        }
        std::vector<const char*> argv;
        for (const std::string& w : words) argv.push_back(w.c_str());
        myutils::ArgumentWizard wizard;
        wizard.verbose = false;
        Targets t;
        t.registerWith(wizard);
        const testsupport::Outcome o =
            testsupport::captureRun([&] { wizard.read_input(static_cast<int>(argv.size()), argv.data()); });
        if (c.problem.empty()) {
            EXPECT_FALSE(o.fatal) << o.out;
        } else {
            EXPECT_TRUE(o.fatal);
            EXPECT_EQ(o.out, std::string("ERROR: command line: -") + c.label + " \"" + quoted(c) + "\" " +
                                 c.problem + "\n");
        }
    }
}

// The same text gives the same value from the file and from the command line (before, `-mu 1e400`
// became the largest finite double, which passed the finiteness check the file's value failed).
TEST(StrictNumbers, BothReadersAgree) {
    testsupport::TempDir dir;
    for (const char* text : {"0.1", "1e-300", "-0", "1.#INF", "-1.#IND", "inf", "12"}) {
        SCOPED_TRACE(text);
        Targets file, line;
        myutils::ControlWizard cw;
        cw.verbose = false;
        file.registerWith(cw);
        const std::string path = dir.write("run.ini", std::string("mu = ") + text + "\n");
        testsupport::captureRun([&] { cw.read_input(path.c_str()); });
        myutils::ArgumentWizard aw;
        aw.verbose = false;
        line.registerWith(aw);
        const char* argv[] = {"run.ini", "-mu", text};
        testsupport::captureRun([&] { aw.read_input(3, argv); });
        if (std::isnan(file.mu))
            EXPECT_TRUE(std::isnan(line.mu));
        else
            EXPECT_EQ(file.mu, line.mu);
    }
}

TEST(StrictNumbers, CommentsAndBlanksAroundANumber) {
    testsupport::TempDir dir;
    const std::string path = dir.write("run.ini",
                                       "niter=100 # a hundred\n"
                                       "mu =   0.5   #half\n"
                                       "orders = 2, 1 ,0 # three\n"
                                       "weights = # none yet\n");
    myutils::ControlWizard wizard;
    wizard.verbose = false;
    Targets t;
    t.registerWith(wizard);
    const testsupport::Outcome o = testsupport::captureRun([&] { wizard.read_input(path.c_str()); });
    EXPECT_FALSE(o.fatal) << o.out;
    EXPECT_EQ(t.niter, 100);
    EXPECT_EQ(t.mu, 0.5);
    EXPECT_EQ(t.orders, (std::vector<int>{2, 1, 0}));
    EXPECT_TRUE(t.weights.empty());
}

TEST(StrictNumbers, ToolArguments) {
    const struct {
        const char* text;
        std::string out;
    } cases[] = {
        {"12", ""},
        {" 12 ", ""},
        {"abc", "ERROR: burn-in \"abc\" is not a whole number\n"},
        {"a.txt", "ERROR: burn-in \"a.txt\" is not a whole number\n"},
        {"99999999999999999999999",
         "ERROR: burn-in \"99999999999999999999999\" is outside the range of a whole number (-2147483648 to "
         "2147483647)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        int value = -1;
        const testsupport::Outcome o =
            testsupport::captureRun([&] { value = myutils::wholeNumberArgument("burn-in", c.text); });
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.fatal, !c.out.empty());
        if (c.out.empty()) {
            EXPECT_EQ(value, 12);
        }
    }
}

// Unknown labels get a warning (with the nearest known label when one is close) from both readers
// when the owner asks for it; the value of the unknown label is skipped in the file.
TEST(UnknownLabels, WarnWithTheNearestKnownLabel) {
    testsupport::TempDir dir;
    const struct {
        const char* label;
        std::string hint;
    } cases[] = {
        {"nitre", " (did you mean niter?)"},  // two letters swapped
        {"nite", " (did you mean niter?)"},   // one missing
        {"weigths", " (did you mean weights?)"},
        {"m", ""},  // too short to guess
        {"bogus", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string path = dir.write("run.ini", std::string(c.label) + " = 4\nniter = 3\n");
        myutils::ControlWizard cw;
        cw.verbose = false;
        cw.warn_unknown = true;
        Targets t;
        t.registerWith(cw);
        testsupport::Outcome o = testsupport::captureRun([&] { cw.read_input(path.c_str()); });
        EXPECT_FALSE(o.fatal);
        EXPECT_EQ(o.out, "WARNING: control file " + path + ": unknown setting \"" + c.label +
                             "\" is ignored" + c.hint + "\n");
        EXPECT_EQ(t.niter, 3);

        myutils::ArgumentWizard aw;
        aw.verbose = false;
        aw.warn_unknown = true;
        Targets u;
        u.registerWith(aw);
        const std::string option = std::string("-") + c.label;
        const char* argv[] = {"run.ini", option.c_str(), "-niter", "3"};
        o = testsupport::captureRun([&] { aw.read_input(4, argv); });
        EXPECT_FALSE(o.fatal);
        EXPECT_EQ(o.out, std::string("WARNING: command line: unknown setting \"") + c.label +
                             "\" is ignored" + c.hint + "\n");
        EXPECT_EQ(u.niter, 3);
    }
    // Without the request the readers stay as they were: silent.
    const std::string path = dir.write("run.ini", "nitre = 4\n");
    myutils::ControlWizard quiet;
    quiet.verbose = false;
    Targets t;
    t.registerWith(quiet);
    EXPECT_EQ(testsupport::captureRun([&] { quiet.read_input(path.c_str()); }).out, "");
}

// A UTF-8 byte-order mark before the first label is skipped; before, it made the first key unknown.
TEST(ControlFileBytes, ByteOrderMarkIsSkipped) {
    testsupport::TempDir dir;
    const std::string path = dir.write("run.ini", "\xEF\xBB\xBFniter = 5\n");
    myutils::ControlWizard wizard;
    wizard.verbose = false;
    wizard.warn_unknown = true;
    Targets t;
    t.registerWith(wizard);
    const testsupport::Outcome o = testsupport::captureRun([&] { wizard.read_input(path.c_str()); });
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(t.niter, 5);
}

}  // namespace
