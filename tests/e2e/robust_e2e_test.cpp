// Nothing lost, nothing silently wrong: a table of cases per kind of fault, each run as a program
// with its exact message and exit status. Every case here once ran to exit 0 with a wrong result, a
// destroyed input or a crash.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

// Three sequences of four codons, no gaps, no stop codons.
const std::string kFasta = ">s1\nATGAAACCCGGG\n>s2\nATGAAGCCCGGA\n>s3\nATGAAACCTGGG\n";

// A short valid run: constant models, proper priors, a fixed seed.
const std::string kControl =
    "FASTA = seqs.fasta\noutfile = out.txt\nthinning = 1\nniter = 2\nnorders = 1\n"
    "orders = 0,1,2\nseed = -3\nOMEGA_MODEL = constant\nRHO_MODEL = constant\n"
    "muPrior = exponential\nmuParam = 1\nkappaPrior = exponential\nkappaParam = 1\n"
    "omegaPrior = exponential\nomegaParam = 1\nrhoPrior = exponential\nrhoParam = 1\ncoutput = false\n";

struct Case {
    const char* name;
    const char* program;
    std::vector<std::string> args;  // run in the case's folder
    Files files;                    // written into the folder before the run
    int status;
    std::string line;  // a whole line the output must hold (without its line end); one ending in
                       // "..." need only begin a line
};

Files sampler(const std::string& extraControl, const std::string& fasta = kFasta) {
    return {{"run.ini", kControl + extraControl}, {"seqs.fasta", fasta}};
}

void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        ASSERT_EQ(mkdir(dir.file("adir").c_str(), 0755), 0);
        for (const auto& f : c.files) dir.write(f.first, f.second);
        const testsupport::ProgramResult r = testsupport::runProgram(c.program, c.args, dir.path());
        ASSERT_FALSE(r.signaled) << c.program << " ended by signal " << r.signal << "\n" << r.out;
        EXPECT_EQ(r.status, c.status) << r.out;
        std::string out = "\n" + r.out;
        for (char& ch : out)
            if (ch == '\r') ch = '\n';  // progress lines begin with a carriage return
        const bool prefix = c.line.size() >= 3 && c.line.compare(c.line.size() - 3, 3, "...") == 0;
        const std::string want = "\n" + (prefix ? c.line.substr(0, c.line.size() - 3) : c.line + "\n");
        EXPECT_NE(out.find(want), std::string::npos) << r.out;
        // A failure's report is the last error printed.
        if (c.status == 13) {
            EXPECT_EQ(r.out.rfind("ERROR: "), r.out.rfind(c.line)) << r.out;
        }
    }
}

const std::string kInit = "ERROR: vellaKor::initialize(): ";

// Numbers are read strictly, in the control file, on the command line and in the tools' arguments.
TEST(Robust, StrictNumbers) {
    const std::string file = "ERROR: control file run.ini: setting ";
    const std::string intRange = "is outside the range of a whole number (-2147483648 to 2147483647)";
    runCases({
        {"niter in exponent form",
         "vellaKor",
         {"run.ini"},
         sampler("niter = 1e6\n"),
         13,
         file + "niter \"1e6\" is not a whole number"},
        {"niter with a thousands comma",
         "vellaKor",
         {"run.ini"},
         sampler("niter = 2,000\n"),
         13,
         file + "niter \"2,000\" is not a whole number"},
        {"niter in hexadecimal",
         "vellaKor",
         {"run.ini"},
         sampler("niter = 0x10\n"),
         13,
         file + "niter \"0x10\" is not a whole number"},
        {"niter nan",
         "vellaKor",
         {"run.ini"},
         sampler("niter = nan\n"),
         13,
         file + "niter \"nan\" is not a whole number"},
        {"niter inf",
         "vellaKor",
         {"run.ini"},
         sampler("niter = inf\n"),
         13,
         file + "niter \"inf\" is not a whole number"},
        {"thinning in hexadecimal",
         "vellaKor",
         {"run.ini"},
         sampler("thinning = 0x10\n"),
         13,
         file + "thinning \"0x10\" is not a whole number"},
        {"seed beyond int",
         "vellaKor",
         {"run.ini"},
         sampler("seed = -99999999999\n"),
         13,
         file + "seed \"-99999999999\" " + intRange},
        {"an order that is no number",
         "vellaKor",
         {"run.ini"},
         sampler("orders = 0,one,2\n"),
         13,
         file + "orders \"one\" is not a whole number"},
        {"a weight beyond double",
         "vellaKor",
         {"run.ini"},
         sampler("CHANGE_MU = 1e999\n"),
         13,
         file + "change_mu \"1e999\" is outside the range of a number (about 1.8e308)"},
        {"a comment after a number is allowed",
         "vellaKor",
         {"run.ini"},
         sampler("niter = 3 # three\n"),
         0,
         "Completed 3 of 3 in ..."},
        {"niter on the command line",
         "vellaKor",
         {"run.ini", "-niter", "1e6"},
         sampler(""),
         13,
         "ERROR: command line: -niter \"1e6\" is not a whole number"},
        // Before, the stream extraction made 1e400 the largest finite double and the run went on.
        {"a start value beyond double on the command line",
         "vellaKor",
         {"run.ini", "-muStart", "1e400"},
         sampler(""),
         13,
         "ERROR: command line: -mustart \"1e400\" is outside the range of a number (about 1.8e308)"},
        {"nan on the command line meets the finiteness check",
         "vellaKor",
         {"run.ini", "-kappaStart", "nan"},
         sampler(""),
         13,
         kInit + "setting kappastart holds nan, not a finite number"},
        {"hpdsummary burn-in",
         "hpdsummary",
         {"abc", "f.txt"},
         {{"f.txt", "iter\n"}},
         13,
         "ERROR: burn-in \"abc\" is not a whole number"},
        {"hpdsummary with a file name for the burn-in",
         "hpdsummary",
         {"a.txt", "b.txt"},
         {},
         13,
         "ERROR: burn-in \"a.txt\" is not a whole number"},
        {"ldpermtest permutations",
         "ldpermtest",
         {"a.fasta", "abc"},
         {{"a.fasta", kFasta}},
         13,
         "ERROR: no.permutations \"abc\" is not a whole number"},
        {"ldpermtest permutations beyond int",
         "ldpermtest",
         {"a.fasta", "99999999999999999999999"},
         {{"a.fasta", kFasta}},
         13,
         "ERROR: no.permutations \"99999999999999999999999\" " + intRange},
        {"makeorders sample size",
         "makeorders",
         {"abc", "2"},
         {},
         13,
         "ERROR: sample-size \"abc\" is not a whole number"},
        {"makeorders count",
         "makeorders",
         {"3", "2x"},
         {},
         13,
         "ERROR: number-of-orderings \"2x\" is not a whole number"},
    });
}

// A misspelt key is named, with the key it was probably meant to be; the run goes on.
TEST(Robust, UnknownKeysWarn) {
    const std::string warn = "WARNING: control file run.ini: unknown setting ";
    runCases({
        {"tinning",
         "vellaKor",
         {"run.ini"},
         sampler("tinning = 5\n"),
         0,
         warn + "\"tinning\" is ignored (did you mean thinning?)"},
        {"theads",
         "vellaKor",
         {"run.ini"},
         sampler("theads = 2\n"),
         0,
         warn + "\"theads\" is ignored (did you mean threads?)"},
        {"CHANGE_MUU",
         "vellaKor",
         {"run.ini"},
         sampler("CHANGE_MUU = 0.1\n"),
         0,
         warn + "\"change_muu\" is ignored (did you mean change_mu?)"},
        {"nothing close",
         "vellaKor",
         {"run.ini"},
         sampler("colour = blue\n"),
         0,
         warn + "\"colour\" is ignored"},
        {"on the command line",
         "vellaKor",
         {"run.ini", "-tinning", "-niter", "2"},
         sampler(""),
         0,
         "WARNING: command line: unknown setting \"tinning\" is ignored (did you mean thinning?)"},
    });
}

// The control file: its name and the system's reason when it cannot be read, and a byte-order mark
// that no longer hides the first key.
TEST(Robust, ControlFileItself) {
    runCases({
        {"missing",
         "vellaKor",
         {"none.ini"},
         {},
         13,
         "ERROR: control file none.ini cannot be opened: No such file or directory"},
        {"a folder", "vellaKor", {"adir"}, {}, 13, "ERROR: control file adir cannot be read: Is a directory"},
        {"byte-order mark",
         "vellaKor",
         {"run.ini"},
         {{"run.ini", "\xEF\xBB\xBF" + kControl}, {"seqs.fasta", kFasta}},
         0,
         "Completed 2 of 2 in ..."},
    });
}

// A thread count far beyond the machine stops at start-up (before, threads = 100000 died of an
// uncaught std::system_error, SIGABRT, with an empty outfile).
TEST(Robust, ThreadBound) {
    const int hardware = static_cast<int>(std::thread::hardware_concurrency());
    const int bound = hardware == 0 ? 1024 : std::min(1024, 4 * hardware);
    const auto refusal = [&](int threads) {
        return kInit + "threads = " + std::to_string(threads) + " is more than " + std::to_string(bound) +
               " (4 per hardware thread, of which there are " + std::to_string(hardware) +
               ", and at most 1024)";
    };
    runCases({
        {"100000 threads", "vellaKor", {"run.ini"}, sampler("threads = 100000\n"), 13, refusal(100000)},
        {"one beyond the bound",
         "vellaKor",
         {"run.ini", "-threads", std::to_string(bound + 1)},
         sampler(""),
         13,
         refusal(bound + 1)},
        {"the bound itself",
         "vellaKor",
         {"run.ini", "-threads", std::to_string(bound)},
         sampler(""),
         0,
         "Completed 2 of 2 in ..."},
    });
}

// Ragged alignments are refused by the reader that the sampler and ldpermtest share; ldpermtest
// leaves out the columns that hold anything but a base and says how many.
TEST(Robust, Alignments) {
    const std::string ragged = ">a\nATGAAA\n>b\nATG\n>c\nATGAAA\n";
    const std::string fasta = "ERROR: DNA::readFASTA(): File ";
    // Sites 0..5 segregate; site 6 holds an N and site 7 a gap, which once counted as alleles.
    const std::string withN = ">a\nACGTACNA\n>b\nACGTACAA\n>c\nTGCATGA-\n>d\nTGCATGAA\n";
    runCases({
        {"shorter sequence, sampler",
         "vellaKor",
         {"run.ini"},
         sampler("", ragged),
         13,
         fasta + "seqs.fasta: sequence \"b\" has 3 characters, but the first sequence \"a\" has 6"},
        {"longer sequence, sampler",
         "vellaKor",
         {"run.ini"},
         sampler("", ">s1\nATGAAACCCGGG\n>s2\nATGAAGCCCGGAAAA\n>s3\nATGAAACCTGGG\n"),
         13,
         fasta + "seqs.fasta: sequence \"s2\" has 15 characters, but the first sequence \"s1\" has 12"},
        {"shorter sequence, ldpermtest",
         "ldpermtest",
         {"a.fasta", "10"},
         {{"a.fasta", ragged}},
         13,
         fasta + "a.fasta: sequence \"b\" has 3 characters, but the first sequence \"a\" has 6"},
        {"a stray '>' in a header",
         "ldpermtest",
         {"a.fasta", "10"},
         {{"a.fasta", ">a >x\nACGT\n>b\nACGA\n"}},
         13,
         fasta +
             "a.fasta: a header line holds a second '>', so the file counts 3 sequences but starts only 2"},
        {"N and gap columns left out",
         "ldpermtest",
         {"a.fasta", "10"},
         {{"a.fasta", withN}},
         0,
         "Read 4 seqs 8 bp long with 6 segregating sites"},
        {"and said so",
         "ldpermtest",
         {"a.fasta", "10"},
         {{"a.fasta", withN}},
         0,
         "Left out 2 sites where a sequence has a character other than A, C, G, T or U"},
        {"lower case and U are bases",
         "ldpermtest",
         {"a.fasta", "10"},
         {{"a.fasta", ">a\nacgu\n>b\nACGT\n>c\nUGCA\n"}},
         0,
         "Read 3 seqs 4 bp long with 4 segregating sites"},
        {"byte-order mark",
         "vellaKor",
         {"run.ini"},
         sampler("", "\xEF\xBB\xBF" + kFasta),
         0,
         "Completed 2 of 2 in ..."},
    });
}

// Before, the reader opened its input three times: from a FIFO both programs waited forever, from a
// pipe they reported "Cannot find sequences!".
TEST(Robust, AlignmentFromAFifoOrAPipe) {
    testsupport::TempDir dir;
    dir.write("run.ini", kControl);
    const std::string fifo = dir.file("seqs.fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const char* program : {"vellaKor", "ldpermtest"}) {
        SCOPED_TRACE(program);
        const pid_t writer = fork();
        ASSERT_GE(writer, 0);
        if (writer == 0) {
            const int fd = open(fifo.c_str(), O_WRONLY);
            if (fd >= 0 && write(fd, kFasta.data(), kFasta.size()) == static_cast<ssize_t>(kFasta.size()))
                close(fd);
            _exit(0);
        }
        const std::vector<std::string> args =
            std::string(program) == "vellaKor"
                ? std::vector<std::string>{"run.ini", "-FASTA", fifo, "-overwrite", "true"}
                : std::vector<std::string>{fifo, "10"};
        const testsupport::ProgramResult r = testsupport::runProgram(program, args, dir.path());
        waitpid(writer, nullptr, 0);
        EXPECT_EQ(r.status, 0) << r.out;

        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        ASSERT_EQ(write(fds[1], kFasta.data(), kFasta.size()), static_cast<ssize_t>(kFasta.size()));
        close(fds[1]);
        const std::string piped = "/dev/fd/" + std::to_string(fds[0]);
        const std::vector<std::string> pipeArgs =
            std::string(program) == "vellaKor"
                ? std::vector<std::string>{"run.ini", "-FASTA", piped, "-overwrite", "true"}
                : std::vector<std::string>{piped, "10"};
        const testsupport::ProgramResult p = testsupport::runProgram(program, pipeArgs, dir.path());
        close(fds[0]);
        EXPECT_EQ(p.status, 0) << p.out;
        EXPECT_EQ(p.out.find("Cannot find sequences"), std::string::npos) << p.out;
    }
}

}  // namespace
