// The conventions every program of the suite keeps: --help/-h and --version print on standard output
// and end with status 0 (whatever else the program expects on its command line), and every "ERROR: "
// and "WARNING: " line is copied to standard error when standard output is not a terminal and
// standard error is another file.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// The programs whose command lines this branch of the suite owns; each gets the table below.
const std::vector<std::string> kPrograms = {"vellaKor", "hpdsummary", "ldpermtest", "makeorders"};

TEST(StandardOptions, HelpAndVersionOfEveryProgram) {
    for (const std::string& program : kPrograms) {
        for (const char* option : {"--help", "-h"}) {
            SCOPED_TRACE(program + " " + std::string(option));
            testsupport::ProgramResult r = testsupport::runProgram(program, {option});
            EXPECT_EQ(r.status, 0);
            EXPECT_EQ(r.out.rfind("Usage: " + program + " ", 0), 0u) << r.out;
            EXPECT_NE(r.out.find("--version"), std::string::npos) << "the options are listed";
            EXPECT_EQ(r.out.find("SYNTAX"), std::string::npos) << "not the usage error";
            EXPECT_EQ(r.out.back(), '\n');
            EXPECT_EQ(r.err, "");
        }
        SCOPED_TRACE(program + " --version");
        testsupport::ProgramResult v = testsupport::runProgram(program, {"--version"});
        EXPECT_EQ(v.status, 0);
        // One line, "<program> (vellaKor suite) <major>.<minor>.<patch>".
        const std::string prefix = program + " (vellaKor suite) ";
        ASSERT_EQ(v.out.rfind(prefix, 0), 0u) << v.out;
        const std::string number = v.out.substr(prefix.size());
        EXPECT_EQ(number.find_first_not_of("0123456789.\n"), std::string::npos) << number;
        EXPECT_EQ(number.find('\n'), number.size() - 1) << "one line";
        EXPECT_EQ(v.err, "");
    }
}

// Every program of the suite, also those with command lines of their own, names the one suite version.
TEST(StandardOptions, EveryProgramPrintsTheSuiteVersion) {
    const std::string reference = testsupport::runProgram("vellaKor", {"--version"}).out;
    const std::string number = reference.substr(reference.find(") ") + 2);
    for (const char* program :
         {"hpdsummary", "ldpermtest", "makeorders", "chaindiag", "simgene", "alnprep"}) {
        SCOPED_TRACE(program);
        testsupport::ProgramResult v = testsupport::runProgram(program, {"--version"});
        EXPECT_EQ(v.status, 0);
        EXPECT_EQ(v.out, std::string(program) + " (vellaKor suite) " + number);
    }
}

// The sampler's --help counts only as the first word (the words after the control file are
// overrides); the companion programs with "--" options read them anywhere among their words.
TEST(StandardOptions, WhereHelpIsRead) {
    testsupport::ProgramResult r = testsupport::runProgram("makeorders", {"3", "--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("Usage: makeorders ", 0), 0u) << r.out;
    testsupport::ProgramResult h = testsupport::runProgram("hpdsummary", {"--tidy", "--help"});
    EXPECT_EQ(h.status, 0);
    EXPECT_EQ(h.out.rfind("Usage: hpdsummary ", 0), 0u) << h.out;
    // After "--" every word is an argument: here a file name.
    testsupport::ProgramResult f = testsupport::runProgram("ldpermtest", {"--", "--help"});
    EXPECT_EQ(f.status, 13);
    EXPECT_EQ(f.out.find("Usage"), std::string::npos) << f.out;
}

// --seed repeats a run of the programs that draw; without it the clock's seed is printed on standard
// error (standard output keeps its format) and repeats the run when given back.
TEST(Seeds, TheSameSeedGivesTheSameOutput) {
    const std::string fasta = testsupport::sourcePath("examples/demo/demo.fasta");
    struct Case {
        std::string program;
        std::vector<std::string> args;
    };
    for (const Case& c : {Case{"makeorders", {"13", "3"}}, Case{"ldpermtest", {fasta, "99"}}}) {
        SCOPED_TRACE(c.program);
        auto withSeed = [&c](const std::string& seed) {
            std::vector<std::string> args = {"--seed", seed};
            args.insert(args.end(), c.args.begin(), c.args.end());
            return testsupport::runProgram(c.program, args);
        };
        testsupport::ProgramResult a = withSeed("5"), b = withSeed("5");
        ASSERT_EQ(a.status, 0) << a.out;
        EXPECT_EQ(a.out, b.out);
        EXPECT_EQ(a.err, "") << "a given seed is not printed";
        // The sign does not matter: the generator takes -|N|, so 5 is the sampler's seed = -5.
        EXPECT_EQ(withSeed("-5").out, a.out);
        // Another seed, other orderings (ldpermtest's p-values of 99 permutations may coincide).
        if (c.program == "makeorders") {
            EXPECT_NE(withSeed("6").out, a.out);
        }
        // The clock's seed, printed, repeats its run.
        testsupport::ProgramResult clock = testsupport::runProgram(c.program, c.args);
        ASSERT_EQ(clock.status, 0);
        const std::string prefix = c.program + ": seed ";
        ASSERT_EQ(clock.err.rfind(prefix, 0), 0u) << clock.err;
        const std::string seed =
            clock.err.substr(prefix.size(), clock.err.find(' ', prefix.size()) - prefix.size());
        EXPECT_EQ(clock.err, prefix + seed + " from the clock (--seed " + seed + " repeats this run)\n");
        EXPECT_EQ(withSeed(seed).out, clock.out);
        // After the other words, or as --seed=N, the option reads the same.
        std::vector<std::string> after = c.args;
        after.push_back("--seed=5");
        EXPECT_EQ(testsupport::runProgram(c.program, after).out, a.out);
    }
    // Refusals name the option.
    struct Refusal {
        std::vector<std::string> args;
        std::string out;
    };
    const std::vector<Refusal> refusals = {
        {{"--seed"}, "ERROR: --seed needs a whole number\n"},
        {{"--seed", "x", "3", "1"}, "ERROR: --seed \"x\" is not a whole number\n"},
        {{"--seed", "-2147483648", "3", "1"},
         "ERROR: --seed -2147483648 is outside the range of the generator's seeds\n"},
        {{"--sed", "5", "3", "1"}, "ERROR: unknown option --sed (did you mean --seed?)\n"},
        {{"--tidy", "3", "1"},
         "ERROR: unknown option --tidy (the options are --seed, --help and --version)\n"},
        {{"--seed=", "3", "1"}, "ERROR: --seed \"\" is not a whole number\n"},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(testing::PrintToString(r.args));
        testsupport::ProgramResult got = testsupport::runProgram("makeorders", r.args);
        EXPECT_EQ(got.status, 13);
        EXPECT_EQ(got.out, r.out);
    }
}

// Standard output keeps every message as before; off a terminal standard error gets the same
// lines, so `hpdsummary 5000 chain.txt > table.tsv` still shows why nothing was written.
TEST(ErrorCopies, ErrorsAndWarningsReachStandardErrorWhenOutputIsNotATerminal) {
    testsupport::TempDir dir;
    // A data line with one field too many: fatal. A short line: a warning, then the table.
    dir.write("bad.txt", "iter\tmu\tomega0\n0\t1\t2\t3\n");
    dir.write("short.txt", "iter\tmu\tomega0\n0\t1\t2\n10\t1\n");
    struct Case {
        const char* name;
        std::string program;
        std::vector<std::string> args;
        int status;
        std::string err;  // what standard error holds: exactly the ERROR and WARNING lines
    };
    const std::vector<Case> cases = {
        {"hpdsummary, missing file", "hpdsummary", {"0", "none.txt"}, 13, "ERROR: Cannot find none.txt\n\n"},
        {"hpdsummary, too many fields",
         "hpdsummary",
         {"0", "bad.txt"},
         13,
         "ERROR: In file bad.txt row 0\nNumber of rows exceeded expected number of 3\n\n"},
        {"makeorders, syntax", "makeorders", {"1"}, 13, "ERROR: SYNTAX: sample-size number-of-orderings\n"},
        {"ldpermtest, syntax", "ldpermtest", {}, 13, "ERROR: SYNTAX: file [no.permutations]\n"},
        {"vellaKor, syntax", "vellaKor", {}, 13, "ERROR: SYNTAX: ini-filename [options...]\n"},
        {"vellaKor, missing control file",
         "vellaKor",
         {"none.ini"},
         13,
         "ERROR: control file none.ini cannot be opened: No such file or directory\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::ProgramResult r = testsupport::runProgram(c.program, c.args, dir.path());
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.err, c.err);
        EXPECT_NE(r.out.find(c.err), std::string::npos) << "standard output keeps the message: " << r.out;
    }
    testsupport::ProgramResult w = testsupport::runProgram("hpdsummary", {"0", "short.txt"}, dir.path());
    EXPECT_EQ(w.status, 0);
    ASSERT_EQ(w.err.rfind("WARNING: ", 0), 0u) << w.err;
    EXPECT_NE(w.out.find(w.err), std::string::npos) << "the warning is on standard output too";
    EXPECT_EQ(w.err.find("Site"), std::string::npos) << "nothing but the warning: " << w.err;
}

// Both streams into one file (2>&1, a batch job's log): each line once. Into two files: the copy.
TEST(ErrorCopies, OneFileForBothStreamsHoldsEachLineOnce) {
    testsupport::TempDir dir;
    dir.write("short.txt", "iter\tmu\tomega0\n0\t1\t2\n10\t1\n");
    const std::string hpd = testsupport::programPath("hpdsummary");
    const std::string makeorders = testsupport::programPath("makeorders");
    const std::string warning =
        "WARNING: In file short.txt row 1 has 2 fields, fewer than the 3 headings; its missing fields are "
        "taken as NaN\n";
    const std::string error = "ERROR: SYNTAX: sample-size number-of-orderings\n";
    auto count = [](const std::string& text, const std::string& line) {
        int n = 0;
        for (std::size_t p = text.find(line); p != std::string::npos; p = text.find(line, p + 1)) ++n;
        return n;
    };
    auto shell = [&dir](const std::string& command) {
        return std::system(("cd '" + dir.path() + "' && " + command).c_str());
    };
    // One file: the warning once, before the table; the error once.
    shell("'" + hpd + "' 0 short.txt > log.txt 2>&1");
    std::string log = testsupport::TempDir::read(dir.file("log.txt"));
    EXPECT_EQ(count(log, warning), 1) << log;
    EXPECT_EQ(log.rfind(warning, 0), 0u) << "first, as on standard output alone";
    shell("'" + makeorders + "' 1 >> log.txt 2>&1");
    EXPECT_EQ(count(testsupport::TempDir::read(dir.file("log.txt")), error), 1);
    // The same file reached through two descriptors opened separately counts as one file too.
    shell("'" + makeorders + "' 1 > twice.txt 2>> twice.txt");
    EXPECT_EQ(count(testsupport::TempDir::read(dir.file("twice.txt")), error), 1);
    // Two files: the message in both.
    shell("'" + hpd + "' 0 short.txt > out.txt 2> err.txt");
    EXPECT_EQ(count(testsupport::TempDir::read(dir.file("out.txt")), warning), 1);
    EXPECT_EQ(testsupport::TempDir::read(dir.file("err.txt")), warning);
    shell("'" + makeorders + "' 1 > out.txt 2> err.txt");
    EXPECT_EQ(testsupport::TempDir::read(dir.file("out.txt")), error);
    EXPECT_EQ(testsupport::TempDir::read(dir.file("err.txt")), error);
}

// On a terminal the message is shown once: standard error stays empty.
TEST(ErrorCopies, NoCopyOnATerminal) {
    testsupport::ProgramResult r = testsupport::runProgramOnTerminal("makeorders", {"1"});
    EXPECT_EQ(r.status, 13);
    EXPECT_EQ(r.out, "ERROR: SYNTAX: sample-size number-of-orderings\n");
    EXPECT_EQ(r.err, "");
}

}  // namespace
