// End-to-end runs of simgene: its help, its files, the same bytes from the same seed, and the
// failures (each "ERROR: " and exit status 13, nothing written).

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using testsupport::runProgram;
using testsupport::TempDir;

// Each of the two runs must end with exit status 0, and the checks read only the captured text, so
// no temporary folder is needed. An option added to the program is covered here only once it is
// added to the list below.
TEST(SimgeneProgram, HelpDocumentsEveryOption) {
    testsupport::ProgramResult r = runProgram("simgene", {"--help"});
    EXPECT_EQ(r.status, 0);
    // Plain substring search, with the two dashes as part of the needle. They matter: "--rate"
    // does not occur inside "--indel-rate", so the longer option cannot stand in for the shorter
    // one.
    for (const char* option : {"--sequences", "--codons", "--mu", "--theta", "--kappa", "--omega", "--rho",
                               "--rate", "--codon-freqs", "--f3x4", "--indel-freq", "--indel-rate", "--seed",
                               "--reps", "--out", "--trees", "--overwrite", "--version", "--help"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
    r = runProgram("simgene", {"--version"});
    EXPECT_EQ(r.status, 0);
    // rfind with start position 0 can match only at index 0, which makes this a test that the
    // output begins with the text.
    EXPECT_EQ(r.out.rfind("simgene (vellaKor suite) ", 0), 0u) << r.out;  // the number: StandardOptions
}

TEST(SimgeneProgram, WritesTheSameBytesFromTheSameSeed) {
    TempDir dir;
    // Six sequences of 30 codons, two replicates. Sites count from 0 and ranges include both ends,
    // so omega is 4 at sites 10 to 19 and 0.2 at the other twenty.
    std::vector<std::string> args = {
        "-n",    "6",      "-L",      "30",     "--theta", "0.2",          "--omega", "0.2,10-19:4",
        "--rho", "0.1",    "--trees", "--reps", "2",       "--indel-freq", "0.05",    "--indel-rate",
        "1",     "--seed", "5"};
    for (const char* run : {"a", "b"}) {
        std::vector<std::string> a = args;
        // The output prefix is the one argument that differs between the runs. It also keeps them
        // from meeting each other's files, since both write into the same folder without
        // --overwrite.
        a.insert(a.end(), {"-o", dir.file(run)});
        testsupport::ProgramResult r = runProgram("simgene", a);
        ASSERT_EQ(r.status, 0) << r.out;
    }
    // With --reps 2 the alignments, trees and JSON files carry .rep1 or .rep2 in their names,
    // while the truth table is written once for the whole run.
    for (const char* suffix : {".rep1.fasta", ".rep2.fasta", ".rep1.trees.nwk", ".rep2.json", ".truth.tsv"}) {
        std::string a = TempDir::read(dir.file(std::string("a") + suffix));
        // A file that does not exist reads as an empty string, so without this check two absent
        // files would compare equal and the test would pass on nothing.
        ASSERT_FALSE(a.empty()) << suffix;
        // The JSON files name their own outputs, so only they differ between the two runs.
        if (std::string(suffix).find("json") == std::string::npos) {
            EXPECT_EQ(a, TempDir::read(dir.file(std::string("b") + suffix))) << suffix;
        }
    }
    // The replicates of one run must differ: a generator set back to the seed for each replicate
    // would pass the comparison above and fail here.
    EXPECT_NE(TempDir::read(dir.file("a.rep1.fasta")), TempDir::read(dir.file("a.rep2.fasta")));
    std::string fasta = TempDir::read(dir.file("a.rep1.fasta"));
    EXPECT_EQ(std::count(fasta.begin(), fasta.end(), '>'), 6);
    std::string truth = TempDir::read(dir.file("a.truth.tsv"));
    // The heading takes 15 characters, the row of site 0 takes 10 and the start of row 1 takes 2,
    // together 27. Change the length whenever the expected text changes.
    EXPECT_EQ(truth.substr(0, 27), "site\tomega\trho\n0\t0.2\t0.1\n1\t");
    // Site 10 is the first of the range 10-19. The newline in front ties the match to the start of
    // a row.
    EXPECT_NE(truth.find("\n10\t4\t0.1\n"), std::string::npos);
    // A row's rho belongs to the interval after its site. Thirty sites have 29 intervals, so site
    // 29, the last, has NA there.
    EXPECT_NE(truth.find("\n29\t0.2\tNA\n"), std::string::npos);
    std::string json = TempDir::read(dir.file("a.rep2.json"));
    for (const char* key : {"\"replicate\": 2", "\"thetaS\"", "\"segregatingSites\"", "\"distinctTrees\"",
                            "\"recombinationEvents\"", "\"omegaBlocks\"", "\"nonSynonymousEvents\""})
        EXPECT_NE(json.find(key), std::string::npos) << key;
}

// Rate multipliers (--rate) are opt-in: without them, or with 1 everywhere, a run draws the same
// numbers as before they existed (the alignment below was written by simgene before --rate), and
// only a run that gives them records them.
TEST(SimgeneProgram, RateMultipliersLeaveTheDefaultAsItWas) {
    TempDir dir;
    const std::vector<std::string> args = {"-n",      "4",         "-L",    "12",  "--theta", "0.5",
                                           "--omega", "0.2,4-7:3", "--rho", "0.2", "--seed",  "3"};
    // Four sequences of 12 codons, 36 bases each, tied to the arguments above. A change to the
    // arguments, the seed or the order in which random numbers are drawn makes this text invalid.
    const std::string golden =
        ">seq1\nCGTCCACATAAAAACTGTATTGATGTAGCCCGAGAT\n>seq2\nCGTCCACATAAATACTGTATTGATGTAGCCCGAGAT\n"
        ">seq3\nCGCCCGCATAAAATCCGTAATCCTGTAGCCCGAGAT\n>seq4\nCGTCCACATAAAAACTGTGATCCTGTAGCCCGAGAC\n";
    struct Case {
        std::string name;
        std::vector<std::string> rate;
        bool same;  // the golden alignment
    };
    // "ones" gives a single multiplier and "ranges" a default plus a range over all 12 sites; both
    // come to 1 everywhere and must reproduce the alignment. "fast" triples sites 4 to 7 and must
    // not, which shows that the option has an effect at all.
    for (const Case& c : std::vector<Case>{{"plain", {}, true},
                                           {"ones", {"--rate", "1"}, true},
                                           {"ranges", {"--rate", "1,0-11:1"}, true},
                                           {"fast", {"--rate", "1,4-7:3"}, false}}) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> a = args;
        a.insert(a.end(), c.rate.begin(), c.rate.end());
        a.insert(a.end(), {"-o", dir.file(c.name)});
        testsupport::ProgramResult r = runProgram("simgene", a);
        ASSERT_EQ(r.status, 0) << r.out;
        std::string fasta = TempDir::read(dir.file(c.name + ".fasta"));
        EXPECT_EQ(fasta == golden, c.same) << fasta;
        std::string truth = TempDir::read(dir.file(c.name + ".truth.tsv"));
        std::string json = TempDir::read(dir.file(c.name + ".json"));
        // Whether the rate column and the JSON key appear depends on the option being given, not
        // on its values: "ones" has them although its alignment equals the plain one.
        if (c.rate.empty()) {
            EXPECT_EQ(truth.rfind("site\tomega\trho\n0\t0.2\t0.2\n1\t", 0), 0u) << truth;
            EXPECT_EQ(json.find("\"rate\""), std::string::npos);
        } else {
            EXPECT_EQ(truth.rfind("site\tomega\trho\trate\n0\t0.2\t0.2\t1\n1\t", 0), 0u) << truth;
            // Site 11 is the last of 12, so its rho is NA, and its rate is 1 even in "fast", whose
            // range ends at 7. Sites 0 and 1 lie before that range, hence the list starting with
            // 1, 1.
            EXPECT_NE(truth.find("\n11\t0.2\tNA\t1\n"), std::string::npos) << truth;
            EXPECT_NE(json.find("\"rate\": [1, 1"), std::string::npos);
        }
        if (c.name == "fast") {
            // Site 5 lies in both 4-7 ranges, so omega and rate are both 3. The two maps change at
            // the same sites, which leaves one JSON block from 4 to 7 holding both values.
            EXPECT_NE(truth.find("\n5\t3\t0.2\t3\n"), std::string::npos) << truth;
            EXPECT_NE(json.find("{\"first\": 4, \"last\": 7, \"omega\": 3, \"rate\": 3, "), std::string::npos)
                << json;
        }
    }
    // simgene's truth table with rates reads back as a rate map.
    testsupport::ProgramResult r =
        runProgram("simgene", {"-n", "4", "-L", "12", "--theta", "0.5", "--rate", dir.file("fast.truth.tsv"),
                               "-o", dir.file("again")});
    ASSERT_EQ(r.status, 0) << r.out;
    // Site 7 takes its rate of 3 from the table that "fast" wrote in the loop. Omega 1 and rho 0
    // are what the program uses when those options are left out; the omega of 3 in the table is
    // not taken over.
    EXPECT_NE(TempDir::read(dir.file("again.truth.tsv")).find("\n7\t1\t0\t3\n"), std::string::npos);
}

TEST(SimgeneProgram, FailuresNameTheirCause) {
    TempDir dir;
    // Takes the name that the prefix "old" would give the alignment, so a run with that prefix has
    // to refuse, and its bytes are compared after the loop.
    std::string existing = dir.write("old.fasta", ">x\nAAA\n");
    std::string map = dir.write("map.txt", "1 1 1\n");
    const std::string base = dir.file("out");
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // The map of three values serves two rows with 5 codons: rho needs one value per interval, 4,
    // and rate one per site, 5. "0-5:2" on 10 codons leaves 6 as the first uncovered position, and
    // 100000 x 100000 is 1e10 codons against a limit of 5e+07.
    const std::vector<Case> cases = {
        {{"-L", "10", "--theta", "1", "-o", base}, "ERROR: simgene: --sequences is required"},
        {{"-n", "1", "-L", "10", "--theta", "1", "-o", base},
         "ERROR: simgene: --sequences must be 2 or more, not 1"},
        {{"-n", "4", "-L", "10", "-o", base}, "ERROR: simgene: give the mutation rate as --mu or --theta"},
        {{"-n", "4", "-L", "10", "--mu", "1", "--theta", "1", "-o", base}, "excludes --theta"},
        {{"-n", "4", "-L", "10", "--theta", "x", "-o", base},
         "ERROR: simgene: Could not convert: --theta = x"},
        {{"-n", "4", "-L", "10", "--theta", "1", "--kappa", "0", "-o", base},
         "ERROR: simgene: --kappa must be positive and finite, not 0"},
        {{"-n", "4", "-L", "10", "--theta", "1", "--omega", "0-5:2", "-o", base},
         "ERROR: simgene: --omega: position 6 is in no range"},
        {{"-n", "4", "-L", "5", "--theta", "1", "--rho", map, "-o", base},
         "ERROR: simgene: --rho: " + map + " has 3 values, 4 needed"},
        {{"-n", "4", "-L", "10", "--theta", "1", "--rate", "1,0-3:-2", "-o", base},
         "ERROR: simgene: --rate: the map: value 0 is negative"},
        {{"-n", "4", "-L", "5", "--theta", "1", "--rate", map, "-o", base},
         "ERROR: simgene: --rate: " + map + " has 3 values, 5 needed"},
        {{"-n", "4", "-L", "10", "--theta", "1", "--rate", "1,3:1e12", "-o", base},
         "substitution and indel events expected"},
        {{"-n", "4", "-L", "10", "--theta", "1", "--codon-freqs", "1,2", "-o", base},
         "ERROR: simgene: --codon-freqs: 2 values, 61 needed"},
        {{"-n", "4", "-L", "10", "--theta", "1", "--indel-freq", "0.1", "-o", base},
         "ERROR: simgene: --indel-freq > 0 needs --indel-rate"},
        {{"-n", "4", "-L", "10", "--theta", "1", "--indel-freq", "1", "--indel-rate", "1", "-o", base},
         "ERROR: simgene: --indel-freq must be 0 or more and below 1, not 1"},
        {{"-n", "4", "-L", "10", "--theta", "1", "--seed", "-5", "-o", base},
         "ERROR: simgene: --seed must be 0 or more, not -5"},
        // Designs beyond what can be held or finished stop before anything is written.
        {{"-n", "100000", "-L", "100000", "--theta", "1", "-o", base},
         "ERROR: simgene: a sample of 100000 x 100000 codons is more than 5e+07"},
        {{"-n", "4", "-L", "10", "--theta", "1e12", "-o", base}, "substitution and indel events expected"},
        {{"-n", "4", "-L", "10", "--theta", "1", "--rho", "1e7", "-o", base},
         "recombination events expected"},
        {{"-n", "4", "-L", "10", "--theta", "1", "--bogus", "-o", base},
         "ERROR: simgene: The following argument was not expected: --bogus"},
        {{"-n", "4", "-L", "10", "--theta", "1", "-o", dir.file("old")},
         "old.fasta exists (give --overwrite"},
        {{"-n", "4", "-L", "4", "--theta", "1", "--rho", "0", "--omega", dir.file("old.fasta"), "-o",
          dir.file("old")},
         "ERROR: simgene: --omega: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        testsupport::ProgramResult r = runProgram("simgene", c.args);
        EXPECT_FALSE(r.signaled);
        EXPECT_EQ(r.status, 13);
        EXPECT_NE(r.out.find(c.message), std::string::npos) << r.out;
        // An absent file reads as empty, so this says that no truth table was written under the
        // common prefix.
        EXPECT_TRUE(TempDir::read(base + ".truth.tsv").empty());
    }
    EXPECT_EQ(TempDir::read(existing), ">x\nAAA\n");
    // An input can never be an output, not even with --overwrite.
    testsupport::ProgramResult r = runProgram("simgene", {"-n", "4", "-L", "3", "--theta", "1", "--omega",
                                                          map, "--overwrite", "-o", dir.file("map.txt")});
    EXPECT_EQ(r.status, 0) << r.out;  // map.txt is no output: the outputs are map.txt.fasta and so on
    // The prefix "t" makes t.truth.tsv an output of the next run, which also reads it for --rho.
    // The run must refuse despite --overwrite, and the table must keep its bytes.
    std::string truth = dir.write("t.truth.tsv", "site\tomega\trho\n0\t1\t0.1\n1\t1\t0.1\n2\t1\tNA\n");
    r = runProgram("simgene", {"-n", "4", "-L", "3", "--theta", "1", "--rho", truth, "--overwrite", "-o",
                               dir.file("t")});
    EXPECT_EQ(r.status, 13);
    EXPECT_NE(r.out.find("is an input"), std::string::npos) << r.out;
    EXPECT_EQ(TempDir::read(truth), "site\tomega\trho\n0\t1\t0.1\n1\t1\t0.1\n2\t1\tNA\n");
}

// A run that fails at its last output leaves its output set as it was: no new file, no old file
// replaced, no temporary file.
TEST(SimgeneProgram, AFailedOutputLeavesNothingBehind) {
    TempDir dir;
    const std::vector<std::string> args = {"-n",          "4",      "-L",         "5",      "--theta",
                                           "1",           "--reps", "2",          "--seed", "3",
                                           "--overwrite", "-o",     dir.file("g")};
    // An earlier run's files, and a folder where the last output is to go.
    const std::vector<std::string> old = {"g.truth.tsv", "g.rep1.fasta", "g.rep1.json", "g.rep2.fasta"};
    for (const std::string& name : old) dir.write(name, "earlier run\n");
    ASSERT_TRUE(std::filesystem::create_directory(dir.file("g.rep2.json")));
    testsupport::ProgramResult r = runProgram("simgene", args);
    EXPECT_EQ(r.status, 13);
    EXPECT_NE(r.out.find("ERROR: simgene: cannot write " + dir.file("g.rep2.json") + "\n"), std::string::npos)
        << r.out;
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        names.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no fixed order, so the names are sorted before the
    // comparison. The list holds everything in the folder, and a leftover temporary file would
    // show up as an extra name.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"g.rep1.fasta", "g.rep1.json", "g.rep2.fasta", "g.rep2.json",
                                               "g.truth.tsv"}));
    for (const std::string& name : old) EXPECT_EQ(TempDir::read(dir.file(name)), "earlier run\n") << name;
    // Once the folder is gone the same run writes the whole set.
    std::filesystem::remove(dir.file("g.rep2.json"));
    r = runProgram("simgene", args);
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(TempDir::read(dir.file("g.rep2.json")).rfind("{", 0), 0u);
    EXPECT_NE(TempDir::read(dir.file("g.rep1.fasta")), "earlier run\n");
}

}  // namespace
