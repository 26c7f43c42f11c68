// Nothing lost, nothing silently wrong: a table of cases per kind of fault, each run as a program
// with its exact message and exit status. Every case here once ran to exit 0 with a wrong result, a
// destroyed input or a crash.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "small_run.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

using Files = std::vector<std::pair<std::string, std::string>>;

using smallrun::kControl;
using smallrun::kFasta;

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
            EXPECT_EQ(r.out.rfind("ERROR: "),
                      r.out.rfind(prefix ? c.line.substr(0, c.line.size() - 3) : c.line))
                << r.out;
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
         "ERROR: burn-in \"abc\" is neither a whole number of iterations nor a fraction from 0 to below 1 "
         "(0.2: the "
         "first 20% of each file's iterations)"},
        {"hpdsummary with a file name for the burn-in",
         "hpdsummary",
         {"a.txt", "b.txt"},
         {},
         13,
         "ERROR: burn-in \"a.txt\" is neither a whole number of iterations nor a fraction from 0 to below 1 "
         "(0.2: the "
         "first 20% of each file's iterations)"},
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
         13,
         "ERROR: unknown option -tinning (did you mean -thinning?)"},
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

// A start value outside the support of its prior stops start-up. Before, muStart 50 under a prior on
// [0.001, 10] was taken, and mu never moved (0 of 178 proposals accepted), exit 0.
TEST(Robust, StartValuesInSupport) {
    const std::string indep = "OMEGA_MODEL = independent\nRHO_MODEL = independent\n";
    runCases({
        {"mu above a uniform prior",
         "vellaKor",
         {"run.ini"},
         sampler("muPrior = uniform\nmuParam = 0.001, 10\nmuStart = 50\n"),
         13,
         kInit + "muStart = 50 lies outside the support [0.001, 10] of its uniform prior"},
        {"kappa below an inverse prior",
         "vellaKor",
         {"run.ini", "-kappaStart", "0.5"},
         sampler("kappaPrior = inverse\nkappaParam = 1, 100\n"),
         13,
         kInit + "kappaStart = 0.5 lies outside the support [1, 100] of its inverse prior"},
        {"one omega of a list",
         "vellaKor",
         {"run.ini"},
         sampler(indep + "omegaPrior = uniform\nomegaParam = 0, 2\nomegaStart = 1, 1, 3, 1\n"),
         13,
         kInit + "omegaStart[2] = 3 lies outside the support [0, 2] of its uniform prior"},
        {"a zero rho under a gamma prior",
         "vellaKor",
         {"run.ini"},
         sampler(indep + "rhoPrior = gamma\nrhoParam = 2, 1\nrhoStart = 0\n"),
         13,
         kInit + "rhoStart[0] = 0 lies outside the support (0, infinity) of its gamma prior"},
        {"indel rate above its prior",
         "vellaKor",
         {"run.ini"},
         sampler("indelPrior = uniform\nindelParam = 0.1, 1\nindelStart = 2\n"),
         13,
         kInit + "indelStart = 2 lies outside the support [0.1, 1] of its uniform prior"},
        {"on the bound is inside",
         "vellaKor",
         {"run.ini"},
         sampler("muPrior = uniform\nmuParam = 0.001, 10\nmuStart = 10\n"),
         0,
         "Completed 2 of 2 in ..."},
        {"a zero omega under an exponential prior is inside",
         "vellaKor",
         {"run.ini"},
         sampler(indep + "omegaStart = 0\n"),
         0,
         "Completed 2 of 2 in ..."},
    });
}

// The memory estimate counts the records kept for a dump, and a run whose estimate exceeds the
// machine's memory stops before it allocates or prints anything of that size. Before, niter 2^31-1
// with a datafile was estimated at 4.7 MB, and a huge norders without orders printed every ordering
// (1.8 GB) before failing.
TEST(Robust, MemoryEstimate) {
    const std::string tooMuch = kInit + "the run needs about ";
    runCases({
        {"the records of a dump are counted",
         "vellaKor",
         {"run.ini", "-niter", "1000", "-datafile", "d.txt"},
         sampler(""),
         0,
         "Required memory size is approximately 0.634032 Megabytes"},
        {"without a dump they are not",
         "vellaKor",
         {"run.ini", "-niter", "1000"},
         sampler(""),
         0,
         "Required memory size is approximately 0.594032 Megabytes"},
        {"a dump of 2^31-1 records",
         "vellaKor",
         {"run.ini", "-niter", "2147483647", "-datafile", "d.txt"},
         sampler(""),
         13,
         tooMuch + "85899.9 Megabytes, more than the ..."},
        {"2e9 orderings",
         "vellaKor",
         {"run.ini", "-orders", "-norders", "2000000000"},
         sampler(""),
         13,
         tooMuch + "864001 Megabytes, more than the ..."},
        // Every coupled chain has tables of its own: eight times those of one chain (21600.6 MB).
        {"eight heated chains",
         "vellaKor",
         {"run.ini", "-orders", "-norders", "50000000", "-heatedChains", "8"},
         sampler(""),
         13,
         tooMuch + "172805 Megabytes, more than the ..."},
    });
    testsupport::TempDir dir;
    for (const auto& f : sampler("")) dir.write(f.first, f.second);
    const testsupport::ProgramResult r =
        testsupport::runProgram("vellaKor", {"run.ini", "-orders", "-norders", "2000000000"}, dir.path());
    EXPECT_EQ(r.out.find("Orderings not set"), std::string::npos);
    EXPECT_NE(r.out.find(" Megabytes available ("), std::string::npos) << r.out;
    EXPECT_LT(r.out.size(), 10000u);  // the start-up messages, no orderings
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

// An output that is the same file as an input or as another output is refused before anything is
// opened for writing, and every file is left as it was. Before, with overwrite = true, -outfile
// naming the alignment emptied it before it was read, naming the control file replaced it (exit 0),
// and outfile equal to datafile replaced the text output with the dump.
TEST(Robust, OutputsNeverClobberInputsOrEachOther) {
    const std::string destroysInput = "): the output would destroy the input";
    const std::vector<Case> cases = {
        {"outfile is the alignment",
         "vellaKor",
         {"run.ini", "-outfile", "seqs.fasta"},
         sampler("overwrite = true\n"),
         13,
         kInit + "outfile and FASTA are the same file (seqs.fasta" + destroysInput},
        {"outfile is the control file",
         "vellaKor",
         {"run.ini", "-outfile", "run.ini"},
         sampler("overwrite = true\n"),
         13,
         kInit + "outfile and control file are the same file (run.ini" + destroysInput},
        {"datafile is the alignment by another path",
         "vellaKor",
         {"run.ini", "-datafile", "adir/../seqs.fasta"},
         sampler("overwrite = true\n"),
         13,
         kInit + "datafile and FASTA are the same file (adir/../seqs.fasta" + destroysInput},
        {"datafile is the outfile",
         "vellaKor",
         {"run.ini", "-datafile", "out.txt"},
         sampler("overwrite = true\n"),
         13,
         kInit + "outfile and datafile are the same file (out.txt): one output would destroy the other"},
        {"tracefile is the alignment",
         "vellaKor",
         {"run.ini", "-tracefile", "seqs.fasta"},
         sampler("overwrite = true\n"),
         13,
         kInit + "tracefile and FASTA are the same file (seqs.fasta" + destroysInput},
        {"tracefile is the outfile",
         "vellaKor",
         {"run.ini", "-tracefile", "out.txt"},
         sampler("overwrite = true\n"),
         13,
         kInit + "outfile and tracefile are the same file (out.txt): one output would destroy the other"},
        {"new outputs by two spellings",
         "vellaKor",
         {"run.ini", "-outfile", "new.txt", "-datafile", "./new.txt"},
         sampler(""),
         13,
         kInit + "outfile and datafile are the same file (./new.txt): one output would destroy the other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        ASSERT_EQ(mkdir(dir.file("adir").c_str(), 0755), 0);
        for (const auto& f : c.files) dir.write(f.first, f.second);
        dir.write("out.txt", "earlier results\n");
        const testsupport::ProgramResult r = testsupport::runProgram(c.program, c.args, dir.path());
        EXPECT_EQ(r.status, c.status) << r.out;
        EXPECT_NE(r.out.find(c.line + "\n"), std::string::npos) << r.out;
        for (const auto& f : c.files)
            EXPECT_EQ(testsupport::TempDir::read(dir.file(f.first)), f.second) << f.first;
        EXPECT_EQ(testsupport::TempDir::read(dir.file("out.txt")), "earlier results\n");
        EXPECT_NE(access(dir.file("new.txt").c_str(), F_OK), 0);
    }

    // A hard link and a symbolic link are the same file under another name.
    testsupport::TempDir dir;
    for (const auto& f : sampler("overwrite = true\n")) dir.write(f.first, f.second);
    ASSERT_EQ(link(dir.file("seqs.fasta").c_str(), dir.file("hard.fasta").c_str()), 0);
    ASSERT_EQ(symlink("run.ini", dir.file("soft.ini").c_str()), 0);
    for (const auto& [name, key] :
         {std::pair<std::string, std::string>{"hard.fasta", "FASTA"}, {"soft.ini", "control file"}}) {
        const testsupport::ProgramResult r =
            testsupport::runProgram("vellaKor", {"run.ini", "-outfile", name}, dir.path());
        EXPECT_EQ(r.status, 13);
        EXPECT_NE(r.out.find(kInit + "outfile and " + key + " are the same file (" + name + destroysInput),
                  std::string::npos)
            << r.out;
    }
    EXPECT_EQ(testsupport::TempDir::read(dir.file("seqs.fasta")), kFasta);
}

// Holds an exclusive lock on a file, as a running sampler does.
class HeldLock {
  public:
    explicit HeldLock(const std::string& path) : fd_(open(path.c_str(), O_RDWR | O_CREAT, 0644)) {
        EXPECT_EQ(flock(fd_, LOCK_EX | LOCK_NB), 0);
    }
    ~HeldLock() { close(fd_); }

  private:
    int fd_;
};

// A run holds its outputs locked for its whole life; a second run on one of them is refused, and
// leaves it as it was.
TEST(Robust, AnOutputInUseIsRefused) {
    const struct {
        const char* name;
        const char* locked;
        std::vector<std::string> args;
        std::string line;
    } cases[] = {
        {"text output",
         "out.txt",
         {"run.ini", "-overwrite", "true"},
         kInit + "outfile out.txt is in use by another run"},
        {"dump",
         "dump.txt",
         {"run.ini", "-overwrite", "true", "-datafile", "dump.txt"},
         kInit + "datafile dump.txt is in use by another run"},
        {"without overwrite the file exists", "out.txt", {"run.ini"}, kInit + "out.txt already exists"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        for (const auto& f : sampler("")) dir.write(f.first, f.second);
        dir.write(c.locked, "rows of the run in progress\n");
        HeldLock lock(dir.file(c.locked));
        const testsupport::ProgramResult r = testsupport::runProgram("vellaKor", c.args, dir.path());
        EXPECT_EQ(r.status, 13) << r.out;
        EXPECT_NE(r.out.find(c.line + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(r.out.rfind("ERROR: "), r.out.rfind(c.line)) << r.out;
        EXPECT_EQ(testsupport::TempDir::read(dir.file(c.locked)), "rows of the run in progress\n");
    }
    // A device is no file of one run: any number of runs may write /dev/null.
    testsupport::TempDir dir;
    for (const auto& f : sampler("")) dir.write(f.first, f.second);
    HeldLock lock("/dev/null");
    const testsupport::ProgramResult r = testsupport::runProgram(
        "vellaKor", {"run.ini", "-overwrite", "true", "-outfile", "/dev/null"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
}

// Two chains started at once on one outfile, 20 times in each mode: never both writing. Without
// overwrite exactly one runs and the other finds the file made; with overwrite a run that starts
// while the other holds the file is refused, one that starts after it has finished rewrites it.
// The file always holds exactly one run's rows (both runs have one seed, so one reference serves).
// Before, the existence check and the creation were two steps, and runs on one file mixed their
// rows with exit 0.
TEST(Robust, TwoRunsOnOneOutfile) {
    testsupport::TempDir refDir;
    for (const auto& f : sampler("niter = 3000\n")) refDir.write(f.first, f.second);
    ASSERT_EQ(testsupport::runProgram("vellaKor", {"run.ini"}, refDir.path()).status, 0);
    const std::string reference = testsupport::TempDir::read(refDir.file("out.txt"));
    ASSERT_FALSE(reference.empty());

    for (const bool overwrite : {false, true}) {
        int contended = 0;
        for (int trial = 0; trial < 20; ++trial) {
            SCOPED_TRACE(std::string(overwrite ? "overwrite" : "no overwrite") + ", trial " +
                         std::to_string(trial));
            testsupport::TempDir dir;
            for (const auto& f :
                 sampler(std::string("niter = 3000\noverwrite = ") + (overwrite ? "true" : "false") + "\n"))
                dir.write(f.first, f.second);
            auto first = std::async(std::launch::async, [&] {
                return testsupport::runProgram("vellaKor", {"run.ini"}, dir.path());
            });
            auto second = std::async(std::launch::async, [&] {
                return testsupport::runProgram("vellaKor", {"run.ini"}, dir.path());
            });
            const testsupport::ProgramResult a = first.get(), b = second.get();
            ASSERT_FALSE(a.signaled || b.signaled);
            const std::string refused =
                overwrite ? "outfile out.txt is in use by another run" : "out.txt already exists";
            for (const testsupport::ProgramResult* r : {&a, &b}) {
                EXPECT_TRUE(r->status == 0 || r->status == 13) << r->out;
                if (r->status == 13) {
                    EXPECT_NE(r->out.find(kInit + refused + "\n"), std::string::npos) << r->out;
                    ++contended;
                }
            }
            const int succeeded = (a.status == 0) + (b.status == 0);
            if (overwrite) {
                EXPECT_GE(succeeded, 1) << a.out << b.out;
            } else {
                EXPECT_EQ(succeeded, 1) << a.out << b.out;
            }
            EXPECT_EQ(testsupport::TempDir::read(dir.file("out.txt")), reference);
        }
        RecordProperty(overwrite ? "refusals_with_overwrite" : "refusals_without_overwrite", contended);
    }
}

}  // namespace
