// The sampler's output files through the real program: a state dump of a short run, and the fatal
// report when an output file cannot take what is written to it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// Three sequences of four sense codons, no gaps: one omega block and one rho block under the
// constant models.
const char* const kFasta =
    ">a\nATGAAACCCGGG\n"
    ">b\nATGAAGCCCGGA\n"
    ">c\nATGAAACCTGGG\n";

std::string controlFile(const std::string& outputLines, int niter) {
    return "FASTA = seqs.fasta\n"
           "norders = 1\n"
           "niter = " +
           std::to_string(niter) +
           "\n"
           "seed = -12345\n"
           "OMEGA_MODEL = constant\n"
           "RHO_MODEL = constant\n"
           "muPrior = exponential\nmuParam = 0.1\n"
           "kappaPrior = exponential\nkappaParam = 3\n"
           "omegaPrior = exponential\nomegaParam = 1\n"
           "rhoPrior = exponential\nrhoParam = 0.1\n"
           "coutput = false\n" +
           outputLines;
}

bool endsWith(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

std::size_t countOf(const std::string& text, char c) {
    std::size_t k = 0;
    for (char x : text) k += x == c;
    return k;
}

}  // namespace

// A run with a datafile writes the key block, the mark and exactly the starting record (13 values for
// one block of each kind) plus six values for each of the niter iterations.
TEST(DumpEndToEnd, ShortRunWritesEveryRecord) {
    testsupport::TempDir dir;
    dir.write("seqs.fasta", kFasta);
    dir.write("run.ini", controlFile("datafile = run.dump\n", 30));
    const testsupport::ProgramResult r = testsupport::runProgram("vellaKor", {"run.ini"}, dir.path());
    ASSERT_FALSE(r.signaled);
    ASSERT_EQ(r.status, 0) << r.out;

    const std::string dump = testsupport::TempDir::read(dir.file("run.dump"));
    ASSERT_EQ(dump.compare(0, 27, "omegaVersion = vellaKor0.5\n"), 0) << dump.substr(0, 200);
    EXPECT_NE(dump.find("\nniter = 30\n"), std::string::npos);
    EXPECT_NE(dump.find("\nseed = -12345\n"), std::string::npos);
    EXPECT_NE(dump.find("\nwriteBinary = 0\n"), std::string::npos);
    const std::size_t mark = dump.find("\ncompTime = ");
    ASSERT_NE(mark, std::string::npos);
    const std::size_t star = dump.find("\n*\n", mark);
    ASSERT_NE(star, std::string::npos);
    const std::string section = dump.substr(star + 3);
    EXPECT_EQ(countOf(section, '\n'), 0u);
    EXPECT_TRUE(endsWith(section, "\t"));
    EXPECT_EQ(countOf(section, '\t'), 13u + 6 * 30);
    EXPECT_EQ(section.compare(0, 4, "1\t1\t"), 0) << section.substr(0, 40);
}

// A full device takes nothing: the text output fails at its first row, the dump when it is written.
// Both end the run with the write-failure message and status 13. The device exists, so the run must
// be allowed to overwrite.
TEST(DumpEndToEnd, FullDeviceIsAFatalWriteFailure) {
    struct Case {
        const char* what;
        std::string outputLines;
        std::string lastLine;
    } cases[] = {
        {"text output", "outfile = /dev/full\nthinning = 1\noverwrite = true\n",
         "ERROR: vellaKorBase::record(): write fail\n"},
        {"state dump", "datafile = /dev/full\noverwrite = true\n",
         "ERROR: ostream& operator<<(ostream&, vellaKorBase&): write failure\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir dir;
        dir.write("seqs.fasta", kFasta);
        dir.write("run.ini", controlFile(c.outputLines, 20));
        const testsupport::ProgramResult r = testsupport::runProgram("vellaKor", {"run.ini"}, dir.path());
        EXPECT_FALSE(r.signaled);
        EXPECT_EQ(r.status, 13);
        EXPECT_TRUE(endsWith(r.out, c.lastLine)) << r.out;
    }
}
