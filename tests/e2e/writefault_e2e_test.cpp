// Faults while writing, and the memory of long runs. A full disk (/dev/full, or a file-size limit that
// strikes in the middle of a run) and paths that cannot be written must end with a clear error and
// status 13, never with status 0 and a silently shortened result; rows already written are whole.
// Without a dump the sampler keeps no per-iteration records, so its peak memory does not grow with
// the run length.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

struct Ended {
    int status = -1;
    bool signaled = false;
    std::string err;    // standard error
    long maxRssKb = 0;  // peak resident memory of the program
};

// Runs a program of the suite in `cwd` with its standard output sent to the file `stdoutPath` and,
// when fileLimit > 0, with files limited to that many bytes (SIGXFSZ ignored, so that a write beyond
// the limit fails like one on a full disk).
Ended runTo(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
            const std::string& stdoutPath, long fileLimit = 0) {
    const std::string path = testsupport::programPath(program);
    int errPipe[2];
    if (pipe(errPipe) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        const int out = open(stdoutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0) _exit(127);
        dup2(out, STDOUT_FILENO);
        dup2(errPipe[1], STDERR_FILENO);
        close(errPipe[0]);
        close(errPipe[1]);
        const int in = open("/dev/null", O_RDONLY);
        if (in >= 0) dup2(in, STDIN_FILENO);
        if (fileLimit > 0) {
            signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit = {static_cast<rlim_t>(fileLimit), static_cast<rlim_t>(fileLimit)};
            setrlimit(RLIMIT_FSIZE, &limit);
        }
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(errPipe[1]);
    Ended e;
    char buffer[4096];
    ssize_t got;
    while ((got = read(errPipe[0], buffer, sizeof buffer)) > 0)
        e.err.append(buffer, static_cast<std::size_t>(got));
    close(errPipe[0]);
    int wstatus = 0;
    struct rusage usage {};
    wait4(pid, &wstatus, 0, &usage);
    if (WIFEXITED(wstatus)) e.status = WEXITSTATUS(wstatus);
    e.signaled = WIFSIGNALED(wstatus);
    e.maxRssKb = usage.ru_maxrss;
    return e;
}

const std::string kFasta = ">s1\nATGAAACCCGGG\n>s2\nATGAAGCCCGGA\n>s3\nATGAAACCTGGG\n";

// Variable models, so that rows carry every per-site column and the chain moves blocks.
std::string control(const std::string& extra) {
    return "FASTA = seqs.fasta\nthinning = 1\nnorders = 1\norders = 0,1,2\nseed = -3\n"
           "OMEGA_MODEL = variable\noblock = 2\nRHO_MODEL = variable\nrblock = 2\n"
           "muPrior = exponential\nmuParam = 1\nkappaPrior = exponential\nkappaParam = 1\n"
           "omegaPrior = exponential\nomegaParam = 1\nrhoPrior = exponential\nrhoParam = 1\n"
           "coutput = false\noverwrite = true\n" +
           extra;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) out.push_back(line);
    return out;
}

std::size_t fieldCount(const std::string& line) {
    std::size_t n = 1;
    for (char c : line) n += c == '\t';
    return n;
}

class WriteFault : public ::testing::Test {
  protected:
    void SetUp() override { dir_.write("seqs.fasta", kFasta); }
    std::string stdoutText() const { return testsupport::TempDir::read(dir_.file("stdout.txt")); }
    Ended sampler(const std::string& extra, long fileLimit = 0) {
        dir_.write("run.ini", control(extra));
        return runTo("vellaKor", {"run.ini"}, dir_.path(), dir_.file("stdout.txt"), fileLimit);
    }
    testsupport::TempDir dir_;
};

// Standard output carries the results of the tools and the set-up report of the sampler: a full
// disk there ends every program with status 13 and a message on standard error.
TEST_F(WriteFault, FullStandardOutputEndsEveryProgramWithStatus13) {
    dir_.write("run.ini", control("outfile = out.txt\nniter = 5\n"));
    const std::string samples =
        "iter\tmu\tkappa\tphi\tomega0\tomega1\trBlockStart0\trho0\n0\t1\t2\t0\t1\t2\t1\t3\n1\t2\t3\t0\t2\t3\t"
        "1\t4\n"
        "2\t1\t2\t0\t1\t2\t1\t3\n3\t2\t3\t0\t2\t3\t1\t4\n4\t1\t2\t0\t1\t2\t1\t3\n";
    dir_.write("a.txt", samples);
    dir_.write("b.txt", samples);
    const std::vector<std::pair<std::string, std::vector<std::string>>> runs = {
        {"vellaKor", {"run.ini"}},
        {"hpdsummary", {"0", "a.txt"}},
        {"ldpermtest", {"seqs.fasta", "10"}},
        {"makeorders", {"3", "4"}},
        {"chaindiag", {"a.txt", "b.txt"}},
        // A failure report that cannot be printed is still a failure.
        {"hpdsummary", {"0", "missing.txt"}},
    };
    for (const auto& run : runs) {
        SCOPED_TRACE(run.first);
        const Ended e = runTo(run.first, run.second, dir_.path(), "/dev/full");
        EXPECT_FALSE(e.signaled);
        EXPECT_EQ(e.status, 13) << e.err;
        EXPECT_NE(e.err.find("ERROR: write failure on standard output"), std::string::npos) << e.err;
    }
}

TEST_F(WriteFault, OutputFilesThatCannotBeWrittenStopTheSampler) {
    ASSERT_EQ(mkdir(dir_.file("adir").c_str(), 0755), 0);
    struct Case {
        const char* settings;
        const char* message;
    } cases[] = {
        {"outfile = /dev/full\nniter = 5\n", "ERROR: vellaKorBase::record(): write fail\n"},
        {"datafile = /dev/full\nniter = 5\n",
         "ERROR: ostream& operator<<(ostream&, vellaKorBase&): write failure\n"},
        // A dump of no iterations is short too: its key block and starting record are lost.
        {"datafile = /dev/full\nniter = 0\n",
         "ERROR: ostream& operator<<(ostream&, vellaKorBase&): write failure\n"},
        {"outfile = adir\nniter = 5\n", "ERROR: vellaKor::initialize(): adir cannot open for writing\n"},
        {"outfile = nofolder/out.txt\nniter = 5\n",
         "ERROR: vellaKor::initialize(): nofolder/out.txt cannot open for writing\n"},
        {"outfile = out.txt\ndatafile = nofolder/dump.txt\nniter = 5\n",
         "ERROR: vellaKor::initialize(): nofolder/dump.txt cannot open for writing\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings);
        const Ended e = sampler(c.settings);
        EXPECT_FALSE(e.signaled);
        EXPECT_EQ(e.status, 13);
        const std::string out = stdoutText();
        ASSERT_GE(out.size(), std::string(c.message).size()) << out;
        EXPECT_EQ(out.substr(out.size() - std::string(c.message).size()), c.message) << out;
    }
}

// The disk fills in the middle of the run: the run stops with the write failure, and every row that
// made it to the file whole is a complete row; at most the row being written when the disk filled is
// cut, and the message says so.
TEST_F(WriteFault, DiskFullInTheMiddleOfTheTextOutput) {
    const long limit = 5000;
    const Ended e = sampler("outfile = out.txt\nniter = 100000\n", limit);
    EXPECT_FALSE(e.signaled);
    EXPECT_EQ(e.status, 13);
    const std::string out = stdoutText();
    EXPECT_NE(out.find("ERROR: vellaKorBase::record(): write fail\n"), std::string::npos) << out;

    const std::string text = testsupport::TempDir::read(dir_.file("out.txt"));
    EXPECT_EQ(static_cast<long>(text.size()), limit);
    std::vector<std::string> rows = lines(text);
    ASSERT_GE(rows.size(), 3u);
    if (text.back() != '\n') rows.pop_back();  // the row the failure report is about
    const std::size_t columns = fieldCount(rows[0]);
    for (std::size_t r = 1; r < rows.size(); ++r) {
        EXPECT_EQ(fieldCount(rows[r]), columns) << "row " << r << ": " << rows[r];
        EXPECT_EQ(rows[r].substr(0, rows[r].find('\t')), std::to_string(r - 1));
    }
}

TEST_F(WriteFault, DiskFullInTheMiddleOfTheDump) {
    const Ended e = sampler("datafile = dump.txt\nniter = 2000\n", 20000);
    EXPECT_FALSE(e.signaled);
    EXPECT_EQ(e.status, 13);
    const std::string out = stdoutText();
    EXPECT_NE(out.find("ERROR: ostream& operator<<(ostream&, vellaKorBase&): write failure\n"),
              std::string::npos)
        << out;
}

// A checkpoint that no longer fits on the disk stops the run with the system's reason and leaves no
// part-written temporary file; the checkpoint before it stays whole, and the run continues from it.
TEST_F(WriteFault, DiskFullInACheckpointLeavesTheLastWholeOne) {
    const Ended e = sampler(
        "outfile = out.txt\nthinning = 500\ndatafile = dump.txt\nniter = 20000\ncheckpoint = run.ckpt\n"
        "checkpointEvery = 1000\n",
        30000);
    EXPECT_FALSE(e.signaled);
    EXPECT_EQ(e.status, 13);
    const std::string out = stdoutText();
    EXPECT_NE(out.find("ERROR: checkpoint: cannot write run.ckpt.tmp: File too large\n"), std::string::npos)
        << out;
    EXPECT_NE(access(dir_.file("run.ckpt").c_str(), F_OK), -1);
    EXPECT_EQ(access(dir_.file("run.ckpt.tmp").c_str(), F_OK), -1) << "a partial temporary file is left";
    const Ended resumed =
        runTo("vellaKor", {"-resume", "run.ckpt", "-niter", "300"}, dir_.path(), dir_.file("stdout.txt"));
    EXPECT_EQ(resumed.status, 0) << stdoutText();
}

// Peak memory of a run without a dump, for two run lengths thirty times apart: the records of
// iterations are written and forgotten, so the peak stays where start-up put it.
TEST_F(WriteFault, MemoryStaysFlatAsTheRunGrows) {
    const Ended shortRun = sampler("outfile = out.txt\nthinning = 100\nniter = 1000\n");
    const Ended longRun = sampler("outfile = out.txt\nthinning = 100\nniter = 30000\n");
    ASSERT_EQ(shortRun.status, 0) << stdoutText();
    ASSERT_EQ(longRun.status, 0) << stdoutText();
    EXPECT_NE(stdoutText().find("Completed 30000 of 30000"), std::string::npos);
    // A few hundred KB of slack for the C library's buffers and page-granular accounting.
    EXPECT_LE(longRun.maxRssKb, shortRun.maxRssKb + 512)
        << "peak RSS " << shortRun.maxRssKb << " KB for 1000 iterations, " << longRun.maxRssKb
        << " KB for 30000";
    std::printf("peak RSS: %ld KB (1000 iterations), %ld KB (30000 iterations)\n", shortRun.maxRssKb,
                longRun.maxRssKb);
}

}  // namespace
