// A mitochondrial gene through the sampler under its own genetic code: frog cytochrome b (Debian's
// phipack example rana.fasta, 8 sequences, its 71 TGA codons tryptophan under the vertebrate
// mitochondrial code), with the terminal stop codon of each sequence cut off as alnprep would. The run
// records its code in the dump, hpdsummary summarises it, a continued run is the same as one run, and
// the standard code's stop TGA and the mitochondrial code's stops AGA and AGG are refused.

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "small_run.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "untimed_dump.h"

namespace {

using testsupport::TempDir;

const char kRana[] = "/usr/share/doc/phipack/examples/rana.fasta";

// The alignment as rows, without the last codon of each (a stop codon in every sequence).
std::vector<std::pair<std::string, std::string>> ranaWithoutTerminalStops() {
    std::vector<std::pair<std::string, std::string>> rows;
    std::ifstream in(kRana);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty()) continue;
        if (line[0] == '>')
            rows.emplace_back(line.substr(1), "");
        else if (!rows.empty())
            rows.back().second += line;
    }
    for (auto& row : rows) row.second.erase(row.second.size() - 3);
    return rows;
}

std::string fasta(const std::vector<std::pair<std::string, std::string>>& rows) {
    std::string text;
    for (const auto& row : rows) text += ">" + row.first + "\n" + row.second + "\n";
    return text;
}

std::string control(int niter) {
    return "FASTA = rana.fasta\noutfile = out.txt\ndatafile = out.dump\ncheckpoint = run.ckpt\nthinning = "
           "10\n"
           "niter = " +
           std::to_string(niter) +
           "\nseed = -28\nnorders = 2\ngeneticCode = 2\nOMEGA_MODEL = variable\noblock = 50\n"
           "RHO_MODEL = variable\nrblock = 50\nmuPrior = exponential\nmuParam = 1\nkappaPrior = exponential\n"
           "kappaParam = 1\nomegaPrior = exponential\nomegaParam = 1\nrhoPrior = exponential\nrhoParam = 1\n"
           "coutput = false\n";
}

using e2e::untimed;

class MitochondrialGene : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!std::ifstream(kRana).good()) GTEST_SKIP() << kRana << " (Debian: phipack) is not installed";
        rows = ranaWithoutTerminalStops();
        ASSERT_EQ(rows.size(), 8u);
        ASSERT_EQ(rows[0].second.size(), 1140u);
    }
    std::vector<std::pair<std::string, std::string>> rows;
};

TEST_F(MitochondrialGene, RunsUnderTheVertebrateMitochondrialCodeAndContinuesByteForByte) {
    TempDir whole, parts;
    for (TempDir* dir : {&whole, &parts}) dir->write("rana.fasta", fasta(rows));
    whole.write("run.ini", control(60));
    parts.write("run.ini", control(30));

    testsupport::ProgramResult r = testsupport::runProgram("vellaKor", {"run.ini"}, whole.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_NE(r.out.find("Codons are read under genetic code 2 (vertebrate mitochondrial): 60 sense codons"),
              std::string::npos);
    const std::string dump = TempDir::read(whole.file("out.dump"));
    EXPECT_NE(dump.find("\nmaxCodon = 60\ngeneticCode = 2\n"), std::string::npos);
    const std::size_t piAt = dump.find("\npi = ");
    ASSERT_NE(piAt, std::string::npos);
    const std::string pi = dump.substr(piAt + 6, dump.find('\n', piAt + 1) - piAt - 6);
    int values = 1;
    for (char c : pi) values += c == ',';
    EXPECT_EQ(values, 60);

    // Run for 30 iterations, then continued to 60: the same files as one run of 60.
    r = testsupport::runProgram("vellaKor", {"run.ini"}, parts.path());
    ASSERT_EQ(r.status, 0) << r.out;
    r = testsupport::runProgram("vellaKor", {"-resume", "run.ckpt", "-niter", "60"}, parts.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(TempDir::read(parts.file("out.txt")), TempDir::read(whole.file("out.txt")));
    EXPECT_EQ(untimed(TempDir::read(parts.file("out.dump"))), untimed(dump));
    // The code is a setting of the run: a continued run may not change it.
    r = testsupport::runProgram("vellaKor", {"-resume", "run.ckpt", "-niter", "90", "-geneticCode", "1"},
                                parts.path());
    EXPECT_EQ(r.status, 13);
    EXPECT_NE(r.out.find("setting geneticcode is \"1\" but the checkpoint run.ckpt was written with \"2\""),
              std::string::npos)
        << r.out;

    // hpdsummary reads the run, with the synonymous theta of the code.
    r = testsupport::runProgram("hpdsummary", {"--code", "2", "--tidy", "0", "out.txt"}, whole.path());
    EXPECT_EQ(r.status, 0) << r.out;
    int lines = 0;
    for (char c : r.out) lines += c == '\n';
    EXPECT_EQ(lines, 1 + 380);
}

TEST_F(MitochondrialGene, StopCodonsOfTheCodeAreRefused) {
    struct Case {
        const char* name;
        std::string codeKey;  // the -geneticCode override, empty for the control file's 2
        std::string codon;    // put at codon 5 of sequence 2, empty for none
        std::string message;
    };
    const Case cases[] = {
        {"TGA under the standard code", "1", "",
         "ERROR: vellaKor::removeStopCodons(): found stop codon TGA/UGA"},
        {"AGA", "", "AGA",
         "ERROR: vellaKor::removeStopCodons(): found stop codon AGA of genetic code 2 (vertebrate "
         "mitochondrial) in sequence 2 position 5"},
        {"AGG", "", "agg",
         "ERROR: vellaKor::removeStopCodons(): found stop codon AGG of genetic code 2 (vertebrate "
         "mitochondrial) in sequence 2 position 5"},
        {"TAG", "", "TAG",
         "ERROR: vellaKor::removeStopCodons(): found stop codon TAG of genetic code 2 (vertebrate "
         "mitochondrial) in sequence 2 position 5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto changed = rows;
        if (!c.codon.empty()) changed[1].second.replace(12, 3, c.codon);
        TempDir dir;
        dir.write("rana.fasta", fasta(changed));
        dir.write("run.ini", control(5));
        std::vector<std::string> args = {"run.ini"};
        if (!c.codeKey.empty()) args.insert(args.end(), {"-geneticCode", c.codeKey});
        const testsupport::ProgramResult r = testsupport::runProgram("vellaKor", args, dir.path());
        EXPECT_EQ(r.status, 13);
        EXPECT_NE(r.out.find(c.message + "\n"), std::string::npos) << r.out;
    }
}

TEST(GeneticCodeCheckpoint, TheStandardCodeIsNotWrittenAndCannotBeChangedOnResume) {
    // A run of the standard code writes no geneticcode line (its checkpoints are as before codes
    // existed), and a checkpoint without one holds code 1.
    TempDir dir;
    dir.write("seqs.fasta", smallrun::kFasta);
    dir.write("run.ini", smallrun::kControl + "checkpoint = run.ckpt\n");
    testsupport::ProgramResult r = testsupport::runProgram("vellaKor", {"run.ini"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(TempDir::read(dir.file("run.ckpt")).find("geneticcode"), std::string::npos);
    r = testsupport::runProgram("vellaKor", {"-resume", "run.ckpt", "-niter", "4", "-geneticCode", "2"},
                                dir.path());
    EXPECT_EQ(r.status, 13);
    EXPECT_NE(r.out.find("setting geneticcode is \"2\" but the checkpoint run.ckpt was written with \"1\""),
              std::string::npos)
        << r.out;
    r = testsupport::runProgram("vellaKor", {"-resume", "run.ckpt", "-niter", "4", "-geneticCode", "1"},
                                dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
}

}  // namespace
