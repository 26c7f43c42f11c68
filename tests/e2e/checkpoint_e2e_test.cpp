// Checkpoints and continued runs, end to end: a run stopped by a signal and continued, and a run
// extended from N to M iterations, write a text output and a dump byte-identical to those of one
// uninterrupted run of M iterations with the same seed (the dump's two timing lines aside), in exact
// and fast mode, on 1 and 4 threads, with and without indels and a dump. Then the checkpoints and
// continued runs that are refused, each with its own message.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "myutils/digest.h"
#include "support/run_program.h"
#include "support/temp_dir.h"
#include "untimed_dump.h"

namespace {

using testsupport::TempDir;

// The golden chain's alignment (indels, seven sequences), and the same with every gap codon filled.
std::string alignment(bool indels) {
    std::string text = TempDir::read(testsupport::sourcePath("tests/sampler/chain_golden/speed_chain.fasta"));
    if (!indels)
        for (std::size_t at = text.find("---"); at != std::string::npos; at = text.find("---", at))
            text.replace(at, 3, "CCC");
    return text;
}

// Every move type, three orderings drawn from the seed, a row every third iteration.
// With `hyper`, both boundary probabilities are sampled under their hyperpriors, whose values the
// checkpoint must carry.
std::string control(bool indels, bool dump, bool fast, int threads, bool hyper = false) {
    std::string text =
        "FASTA = seqs.fasta\noutfile = out.txt\nthinning = 3\nniter = 600\nseed = -4242\nnorders = 3\n"
        "OMEGA_MODEL = variable\nRHO_MODEL = variable\noblock = 6\nrblock = 6\n"
        "muPrior = exponential\nmuParam = 1\nkappaPrior = exponential\nkappaParam = 1\n"
        "omegaPrior = inverse\nomegaParam = 0.01,100\nrhoPrior = exponential\nrhoParam = 0.5\n"
        "CHANGE_OBLOCK = 1\nEXTEND_OBLOCK = 1\nSPLITMERGE_OBLOCK = 1\nCHANGE_MU = 1\nCHANGE_KAPPA = 1\n"
        "CHANGE_RBLOCK = 1\nEXTEND_RBLOCK = 1\nSPLITMERGE_RBLOCK = 1\nCHANGE_ORDER = 1\ncoutput = false\n";
    text += indels ? "indelPrior = exponential\nindelParam = 1\nCHANGE_INDEL = 1\n" : "CHANGE_INDEL = 0\n";
    if (dump) text += "datafile = out.dump\ntracefile = out.trace\n";
    text += std::string("fast = ") + (fast ? "true" : "false") + "\n";
    text += "threads = " + std::to_string(threads) + "\n";
    if (hyper)
        text +=
            "oblockPrior = beta\noblockParam = 2,8\nrblockPrior = beta\nrblockParam = 1,3\n"
            "CHANGE_OBLOCKPRIOR = 0.3\n";
    return text;
}

using e2e::untimed;

struct Case {
    const char* name;
    bool fast;
    int threads;
    bool indels;
    bool dump;
    bool hyper = false;
};

const Case kCases[] = {
    {"ExactOneThreadIndelsDump", false, 1, true, true},
    {"ExactFourThreadsIndelsDump", false, 4, true, true},
    {"FastOneThreadIndelsDump", true, 1, true, true},
    {"FastFourThreadsIndelsDump", true, 4, true, true},
    {"ExactOneThreadPlain", false, 1, false, false},
    {"ExactFourThreadsPlain", false, 4, false, false},
    {"FastOneThreadPlain", true, 1, false, false},
    {"FastFourThreadsPlain", true, 4, false, false},
    {"ExactOneThreadIndelsDumpBlockHyperpriors", false, 1, true, true, true},
    {"FastFourThreadsPlainBlockHyperpriors", true, 4, false, false, true},
};

// One folder with the alignment and the control file of a case, and the outputs of an uninterrupted
// run of M iterations made in a folder of its own.
struct CaseRun {
    TempDir dir;
    TempDir reference;
    Case c;
    explicit CaseRun(const Case& k, int M) : c(k) {
        for (const TempDir* d : {&dir, &reference}) {
            d->write("seqs.fasta", alignment(k.indels));
            d->write("run.ini", control(k.indels, k.dump, k.fast, k.threads, k.hyper));
        }
        const auto r =
            testsupport::runProgram("vellaKor", {"run.ini", "-niter", std::to_string(M)}, reference.path());
        EXPECT_EQ(r.status, 0) << r.out;
    }
    void expectSameOutputs() const {
        const std::string text = TempDir::read(dir.file("out.txt"));
        EXPECT_FALSE(text.empty());
        EXPECT_TRUE(text == TempDir::read(reference.file("out.txt"))) << "text output differs";
        if (c.hyper) {
            EXPECT_NE(text.find("\toBlockPrior\trBlockPrior\n"), std::string::npos);
        }
        if (c.dump) {
            const std::string trace = TempDir::read(dir.file("out.trace"));
            EXPECT_FALSE(trace.empty());
            EXPECT_TRUE(trace == TempDir::read(reference.file("out.trace"))) << "trace file differs";
            const std::string dump = TempDir::read(dir.file("out.dump"));
            EXPECT_FALSE(dump.empty());
            EXPECT_TRUE(untimed(dump) == untimed(TempDir::read(reference.file("out.dump"))))
                << "dump differs";
        }
    }
};

class CheckpointIdentity : public testing::TestWithParam<Case> {};

// (b) N = 250 iterations with checkpoints every 70, then extended to M = 600 on the other number of
// threads; continuing the finished run once more, to its own length, changes nothing.
TEST_P(CheckpointIdentity, ExtendedRunEqualsOneRun) {
    CaseRun run(GetParam(), 600);
    const std::string other = GetParam().threads == 1 ? "4" : "1";
    auto r = testsupport::runProgram(
        "vellaKor", {"run.ini", "-niter", "250", "-checkpoint", "run.ckpt", "-checkpointEvery", "70"},
        run.dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    r = testsupport::runProgram("vellaKor", {"-resume", "run.ckpt", "-niter", "600", "-threads", other},
                                run.dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    run.expectSameOutputs();
    // Given with its control file (niter = 600 there), whose keys agree with the checkpoint's.
    r = testsupport::runProgram("vellaKor", {"run.ini", "-resume", "run.ckpt"}, run.dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    run.expectSameOutputs();
}

// A program started in the background with its standard output in a file.
pid_t startProgram(const std::vector<std::string>& args, const std::string& cwd, const std::string& log) {
    const std::string path = testsupport::programPath("vellaKor");
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(127);
        if (!freopen(log.c_str(), "w", stdout)) _exit(127);
        std::vector<char*> argv{const_cast<char*>(path.c_str())};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    return pid;
}

bool exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// The iterations done by the checkpoint at `path` (replaced whole by a rename, so never seen in
// part), or -1 while there is none.
long checkpointIteration(const std::string& path) {
    const std::string text = TempDir::read(path);
    const std::size_t at = text.find("\niteration ");
    return at == std::string::npos ? -1 : std::stol(text.substr(at + 11));
}

// (a) by the signal path: SIGTERM once the first checkpoint exists; the run ends with status 13 and
// the resume hint, and the continued run completes the M iterations.
TEST_P(CheckpointIdentity, RunStoppedBySignalAndResumedEqualsOneRun) {
    const int M = 1500;
    CaseRun run(GetParam(), M);
    const std::string log = run.dir.file("log");
    const pid_t pid = startProgram(
        {"run.ini", "-niter", std::to_string(M), "-checkpoint", "run.ckpt", "-checkpointEvery", "50"},
        run.dir.path(), log);
    // The run writes a checkpoint of its start; the signal comes once a later one is there.
    while (checkpointIteration(run.dir.file("run.ckpt")) < 50)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 13);
    const std::string out = TempDir::read(log);
    const std::string prefix = "ERROR: interrupted by signal 15 at iteration ";
    const std::string suffix = "; resume with: vellaKor -resume run.ckpt\n";
    const std::size_t at = out.find(prefix);
    ASSERT_NE(at, std::string::npos) << out;
    const std::string tail = out.substr(at + prefix.size());
    const int stopped = std::stoi(tail);
    EXPECT_EQ(tail, std::to_string(stopped) + suffix);
    EXPECT_GE(stopped, 50);
    EXPECT_LT(stopped, M) << "the run ended before the signal came";
    const auto r = testsupport::runProgram("vellaKor", {"-resume", "run.ckpt"}, run.dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    run.expectSameOutputs();
}

// The other two signals, and a run without a checkpoint, which stops the same way without the hint;
// and coupled chains (K = 3, no trace file), which stop the same way with each signal.
TEST(CheckpointSignals, EachStopSignalEndsTheRunAfterItsIteration) {
    struct SignalCase {
        int signal;
        bool checkpoint;
        bool coupled;
    };
    for (const SignalCase& k :
         {SignalCase{SIGINT, true, false}, SignalCase{SIGHUP, true, false}, SignalCase{SIGTERM, false, false},
          SignalCase{SIGINT, true, true}, SignalCase{SIGHUP, true, true}, SignalCase{SIGTERM, true, true}}) {
        SCOPED_TRACE("signal " + std::to_string(k.signal) + (k.coupled ? ", coupled" : ""));
        TempDir dir;
        dir.write("seqs.fasta", alignment(true));
        dir.write("run.ini", k.coupled ? control(true, false, true, 1) + "heatedChains = 3\nswapEvery = 5\n"
                                       : control(true, true, true, 1));
        std::vector<std::string> args = {"run.ini", "-niter", "100000"};
        if (k.checkpoint) args.insert(args.end(), {"-checkpoint", "run.ckpt", "-checkpointEvery", "50"});
        const pid_t pid = startProgram(args, dir.path(), dir.file("log"));
        // The first rows show that the loop runs (the handlers are in place before it starts).
        while (TempDir::read(dir.file("out.txt")).size() < 2000)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        kill(pid, k.signal);
        int status = 0;
        waitpid(pid, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 13);
        const std::string out = TempDir::read(dir.file("log"));
        const std::string prefix =
            "ERROR: interrupted by signal " + std::to_string(k.signal) + " at iteration ";
        const std::size_t at = out.find(prefix);
        ASSERT_NE(at, std::string::npos) << out;
        const std::string tail = out.substr(at + prefix.size());
        const std::string hint = k.checkpoint ? "; resume with: vellaKor -resume run.ckpt" : "";
        EXPECT_EQ(tail, std::to_string(std::stoi(tail)) + hint + "\n");
        // The text output ends with the row of the last iteration it was due for, whole.
        const std::string text = TempDir::read(dir.file("out.txt"));
        ASSERT_FALSE(text.empty());
        EXPECT_EQ(text.back(), '\n');
        const std::size_t lastRow = text.rfind('\n', text.size() - 2) + 1;
        EXPECT_EQ(std::stoi(text.substr(lastRow)), std::stoi(tail) / 3 * 3);
        EXPECT_EQ(exists(dir.file("run.ckpt")), k.checkpoint);
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, CheckpointIdentity, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& p) { return std::string(p.param.name); });

// ---- Refusals ----

// A checkpoint text with its checksum line made again, for a change that must be caught by the
// checks behind the checksum.
std::string resealed(std::string text) {
    const std::size_t at = text.rfind("checksum ");
    text.erase(at);
    myutils::Digest d;
    d.add(text);
    char line[40];
    std::snprintf(line, sizeof line, "checksum %016" PRIx64 "\n", d.value());
    return text + line;
}

std::string replaced(std::string text, const std::string& from, const std::string& to) {
    const std::size_t at = text.find(from);
    if (at != std::string::npos) text.replace(at, from.size(), to);
    return text;
}

struct Refusal {
    const char* name;
    std::function<void(const TempDir&)> damage;  // changes the files of a stopped run
    std::vector<std::string> args;
    std::string expect;  // the last line of the output
};

std::vector<Refusal> refusals() {
    auto edit = [](const char* file, std::function<std::string(std::string)> change) {
        return [=](const TempDir& d) { d.write(file, change(TempDir::read(d.file(file)))); };
    };
    const std::function<void(const TempDir&)> none = [](const TempDir&) {};
    const std::string mayChange =
        "; a continued run may change only niter, threads, coutput and checkpointEvery";
    return {
        {"Missing",
         none,
         {"-resume", "gone.ckpt"},
         "ERROR: cannot read checkpoint gone.ckpt: No such file or directory"},
        {"NoFileName",
         none,
         {"-niter", "900", "-resume"},
         "ERROR: -resume needs the name of a checkpoint file"},
        {"Foreign",
         none,
         {"-resume", "seqs.fasta"},
         "ERROR: seqs.fasta is not a vellaKor checkpoint (its first line is not \"vellaKor checkpoint, "
         "format 3\")"},
        {"Empty",
         edit("run.ckpt", [](std::string) { return std::string(); }),
         {"-resume", "run.ckpt"},
         "ERROR: checkpoint run.ckpt is empty: a run stopped while creating it, so there is nothing to "
         "continue (start the run again)"},
        // Format 2 had no digests of the text output and the trace.
        {"OtherVersion",
         edit("run.ckpt", [](std::string t) { return replaced(t, "format 3", "format 2"); }),
         {"-resume", "run.ckpt"},
         "ERROR: checkpoint run.ckpt is of format 2; this vellaKor reads format 3 only (continue the run "
         "with the vellaKor that wrote it, or start it again)"},
        {"Truncated",
         edit("run.ckpt", [](std::string t) { return t.substr(0, t.size() / 2); }),
         {"-resume", "run.ckpt"},
         "ERROR: checkpoint run.ckpt is truncated: it does not end with its checksum line"},
        {"LastByteMissing",
         edit("run.ckpt", [](std::string t) { return t.substr(0, t.size() - 1); }),
         {"-resume", "run.ckpt"},
         "ERROR: checkpoint run.ckpt is truncated: it does not end with its checksum line"},
        {"Corrupted",
         edit("run.ckpt",
              [](std::string t) {
                  t[t.size() / 2] ^= 0x10;
                  return t;
              }),
         {"-resume", "run.ckpt"},
         "ERROR: checkpoint run.ckpt is corrupted: its checksum does not match its contents"},
        // The line number counts the settings block, one line per control key (tracefile included).
        {"DamagedBehindChecksum",
         edit("run.ckpt",
              [](std::string t) { return resealed(replaced(t, "\ndimensions ", "\ndimension ")); }),
         {"-resume", "run.ckpt"},
         "ERROR: checkpoint run.ckpt is damaged: \"dimensions\" expected, \"dimension\" found (line 65)"},
        {"OtherDimensions",
         edit(
             "run.ckpt",
             [](std::string t) { return resealed(replaced(t, "\ndimensions 7 24 ", "\ndimensions 7 25 ")); }),
         {"-resume", "run.ckpt"},
         "ERROR: checkpoint run.ckpt does not fit the run: it holds 7 sequences, 25 sites and 3 orderings"},
        {"AlignmentChanged",
         edit("seqs.fasta", [](std::string t) { return replaced(t, "CCGGGG", "CCGGGA"); }),
         {"-resume", "run.ckpt"},
         "ERROR: alignment seqs.fasta is not the file checkpoint run.ckpt was written for: its bytes have "
         "changed "
         "since"},
        {"AlignmentGone",
         [](const TempDir& d) { std::remove(d.file("seqs.fasta").c_str()); },
         {"-resume", "run.ckpt"},
         "ERROR: cannot read the alignment seqs.fasta of checkpoint run.ckpt: No such file or directory"},
        {"OtherSeed",
         none,
         {"-resume", "run.ckpt", "-seed", "-1"},
         "ERROR: setting seed is \"-1\" but the checkpoint run.ckpt was written with \"-4242\"" + mayChange},
        {"OtherModeInControlFile",
         edit("run.ini", [](std::string t) { return replaced(t, "fast = false", "fast = true"); }),
         {"run.ini", "-resume", "run.ckpt"},
         "ERROR: setting fast is \"true\" but the checkpoint run.ckpt was written with \"false\"" +
             mayChange},
        {"OtherCheckpointName",
         none,
         {"-resume", "run.ckpt", "-checkpoint", "other.ckpt"},
         "ERROR: setting checkpoint is \"other.ckpt\" but the checkpoint run.ckpt was written with "
         "\"run.ckpt\"" +
             mayChange},
        {"FewerIterations",
         none,
         {"-resume", "run.ckpt", "-niter", "249"},
         "ERROR: niter = 249 is less than the 250 iterations checkpoint run.ckpt has already done"},
        {"TextOutputCut",
         edit("out.txt", [](std::string t) { return t.substr(0, 1000); }),
         {"-resume", "run.ckpt"},
         "ERROR: text output out.txt holds 1000 bytes, fewer than the 48173 the checkpoint recorded; it was "
         "changed "
         "after the checkpoint was written"},
        {"TraceFileCut",
         edit("out.trace", [](std::string t) { return t.substr(0, 10); }),
         {"-resume", "run.ckpt"},
         "ERROR: trace file out.trace holds 10 bytes, fewer than the 57428 the checkpoint recorded; it was "
         "changed "
         "after the checkpoint was written"},
        // As long as before, but another run's bytes.
        {"TextOutputRewritten",
         edit("out.txt",
              [](std::string t) {
                  t[t.size() / 2] = t[t.size() / 2] == '1' ? '2' : '1';
                  return t;
              }),
         {"-resume", "run.ckpt"},
         "ERROR: text output out.txt is not the one the checkpoint was written with: its first 48173 bytes "
         "differ from those the checkpoint recorded (it was rewritten after the checkpoint)"},
        {"TraceFileRewritten",
         edit("out.trace",
              [](std::string t) {
                  t[t.size() / 3] = t[t.size() / 3] == '1' ? '2' : '1';
                  return t;
              }),
         {"-resume", "run.ckpt"},
         "ERROR: trace file out.trace is not the one the checkpoint was written with: its first 57428 bytes "
         "differ from those the checkpoint recorded (it was rewritten after the checkpoint)"},
        {"TextOutputGone",
         [](const TempDir& d) { std::remove(d.file("out.txt").c_str()); },
         {"-resume", "run.ckpt"},
         "ERROR: cannot continue the text output out.txt: No such file or directory"},
    };
}

std::string lastLine(const std::string& out) {
    std::string t = out;
    while (!t.empty() && t.back() == '\n') t.pop_back();
    const std::size_t at = t.rfind('\n');
    return at == std::string::npos ? t : t.substr(at + 1);
}

// Each refusal has its own message and exit status 13, and leaves the outputs as they were (the
// text output is only cut back once every check has passed).
TEST(CheckpointRefusals, EachBadCheckpointOrChangeIsRefusedWithItsMessage) {
    TempDir stopped;
    stopped.write("seqs.fasta", alignment(true));
    stopped.write("run.ini", control(true, true, false, 1));
    const auto first = testsupport::runProgram(
        "vellaKor", {"run.ini", "-niter", "250", "-checkpoint", "run.ckpt", "-checkpointEvery", "100"},
        stopped.path());
    ASSERT_EQ(first.status, 0) << first.out;
    for (const Refusal& k : refusals()) {
        SCOPED_TRACE(k.name);
        TempDir d;
        for (const char* f : {"seqs.fasta", "run.ini", "run.ckpt", "out.txt", "out.dump", "out.trace"})
            d.write(f, TempDir::read(stopped.file(f)));
        k.damage(d);
        const std::string text = TempDir::read(d.file("out.txt"));
        const std::string dump = TempDir::read(d.file("out.dump"));
        const auto r = testsupport::runProgram("vellaKor", k.args, d.path());
        EXPECT_EQ(r.status, 13) << r.out;
        EXPECT_EQ(lastLine(r.out), k.expect);
        EXPECT_TRUE(TempDir::read(d.file("out.txt")) == text);
        EXPECT_TRUE(TempDir::read(d.file("out.dump")) == dump);
    }
}

// The new keys at the start of a run.
TEST(CheckpointRefusals, CheckpointKeysAreChecked) {
    struct KeyCase {
        std::vector<std::string> args;
        bool existing;
        std::string expect;
    };
    const std::string E = "ERROR: vellaKor::initialize(): ";
    const KeyCase cases[] = {
        {{"-checkpoint", "run.ckpt", "-checkpointEvery", "0"},
         false,
         E + "checkpointEvery must be at least 1 (checkpointEvery = 0)"},
        {{"-checkpoint", "out.txt"},
         false,
         E + "outfile and checkpoint are the same file (out.txt): one output would destroy the other"},
        {{"-checkpoint", "seqs.fasta"},
         false,
         E + "checkpoint and FASTA are the same file (seqs.fasta): the output would destroy the input"},
        {{"-checkpoint", "run.ckpt"}, true, E + "run.ckpt already exists"},
        // The checkpoint is written as NAME.tmp and renamed: that name is an output too.
        {{"-checkpoint", "run.ckpt", "-FASTA", "run.ckpt.tmp"},
         false,
         E + "temporary checkpoint and FASTA are the same file (run.ckpt.tmp): the output would destroy the "
             "input"},
        {{"-checkpoint", "run.ckpt", "-tracefile", "run.ckpt.tmp"},
         false,
         E + "tracefile and temporary checkpoint are the same file (run.ckpt.tmp): one output would destroy "
             "the other"},
        {{"-checkpoint", "seqs", "-FASTA", "seqs.tmp"},
         false,
         E + "temporary checkpoint and FASTA are the same file (seqs.tmp): the output would destroy the "
             "input"},
        // Found at start-up, not at the first checkpoint checkpointEvery iterations later.
        {{"-checkpoint", "no/such/run.ckpt"},
         false,
         E + "checkpoint no/such/run.ckpt cannot be written: its folder no/such does not exist"},
        {{"-checkpoint", "adir", "-overwrite", "true"},
         false,
         E + "checkpoint adir cannot be written: it is a folder"},
        {{"-checkpoint", "run.ckpt", "-overwrite", "true"},
         true,
         E + "checkpoint run.ckpt cannot be written: run.ckpt.tmp is a folder"},
    };
    for (const KeyCase& k : cases) {
        SCOPED_TRACE(k.expect);
        TempDir d;
        d.write("seqs.fasta", alignment(true));
        d.write("run.ckpt.tmp", alignment(true));
        d.write("seqs.tmp", alignment(true));
        d.write("run.ini", control(true, true, false, 1));
        std::filesystem::create_directory(d.file("adir"));
        if (k.existing) d.write("run.ckpt", "an earlier run's\n");
        if (k.expect.find("is a folder") != std::string::npos && k.existing) {
            std::filesystem::remove(d.file("run.ckpt.tmp"));
            std::filesystem::create_directory(d.file("run.ckpt.tmp"));
        }
        std::vector<std::string> args = {"run.ini", "-niter", "10"};
        args.insert(args.end(), k.args.begin(), k.args.end());
        const auto r = testsupport::runProgram("vellaKor", args, d.path());
        EXPECT_EQ(r.status, 13) << r.out;
        EXPECT_EQ(lastLine(r.out), k.expect);
        EXPECT_FALSE(exists(d.file("out.txt"))) << "a refused run created its text output";
        EXPECT_EQ(TempDir::read(d.file("seqs.tmp")), alignment(true));
    }
    // checkpointEvery alone is only a warning: nothing is written.
    TempDir d;
    d.write("seqs.fasta", alignment(true));
    d.write("run.ini", control(true, true, false, 1));
    const auto r =
        testsupport::runProgram("vellaKor", {"run.ini", "-niter", "10", "-checkpointEvery", "5"}, d.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(
        r.out.find(
            "WARNING: vellaKor::initialize(): checkpointEvery is set but checkpoint is not. No checkpoint "
            "is written"),
        std::string::npos)
        << r.out;
}

// Two runs on one checkpoint: the second is refused while the first holds it, also after the first
// has replaced it by renames, and with overwrite = false before that already because it exists.
TEST(CheckpointLock, ASecondRunOnTheSameCheckpointIsRefused) {
    TempDir d;
    d.write("seqs.fasta", alignment(false));
    d.write("run.ini", control(false, false, true, 1));
    const pid_t first = startProgram({"run.ini", "-niter", "1000000", "-checkpoint", "k.ckpt",
                                      "-checkpointEvery", "20", "-outfile", "first.txt"},
                                     d.path(), d.file("first.log"));
    while (checkpointIteration(d.file("k.ckpt")) < 100)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string E = "ERROR: vellaKor::initialize(): ";
    for (const char* overwrite : {"false", "true"}) {
        SCOPED_TRACE(overwrite);
        const auto r = testsupport::runProgram("vellaKor",
                                               {"run.ini", "-niter", "10", "-checkpoint", "k.ckpt",
                                                "-outfile", "second.txt", "-overwrite", overwrite},
                                               d.path());
        EXPECT_EQ(r.status, 13) << r.out;
        EXPECT_EQ(lastLine(r.out), std::string(overwrite) == "true"
                                       ? E + "checkpoint k.ckpt is in use by another run"
                                       : E + "k.ckpt already exists");
        EXPECT_FALSE(exists(d.file("second.txt")));
    }
    // A continued run on it is refused the same way.
    const auto r = testsupport::runProgram("vellaKor", {"-resume", "k.ckpt"}, d.path());
    EXPECT_EQ(r.status, 13) << r.out;
    EXPECT_EQ(lastLine(r.out), E + "outfile first.txt is in use by another run");
    kill(first, SIGTERM);
    int status = 0;
    waitpid(first, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 13);
}

// A file or a link left at NAME.tmp is removed, never written through; a continued run may name the
// alignment (or an output) by another path to the same file.
TEST(CheckpointFiles, StrayTemporaryFileAndOtherSpellings) {
    TempDir d;
    d.write("seqs.fasta", alignment(false));
    d.write("run.ini", control(false, false, false, 1));
    d.write("precious.txt", "keep me\n");
    std::filesystem::create_symlink("precious.txt", d.file("run.ckpt.tmp"));
    auto r = testsupport::runProgram(
        "vellaKor", {"run.ini", "-niter", "100", "-checkpoint", "run.ckpt", "-checkpointEvery", "40"},
        d.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(TempDir::read(d.file("precious.txt")), "keep me\n");
    EXPECT_FALSE(exists(d.file("run.ckpt.tmp")));
    const std::string text = TempDir::read(d.file("out.txt"));
    r = testsupport::runProgram(
        "vellaKor",
        {"-resume", "run.ckpt", "-niter", "200", "-FASTA", "./seqs.fasta", "-outfile", d.file("out.txt")},
        d.path());
    ASSERT_EQ(r.status, 0) << r.out;
    // The extended run is the run of 200 iterations.
    TempDir reference;
    reference.write("seqs.fasta", alignment(false));
    reference.write("run.ini", control(false, false, false, 1));
    ASSERT_EQ(testsupport::runProgram("vellaKor", {"run.ini", "-niter", "200"}, reference.path()).status, 0);
    EXPECT_TRUE(TempDir::read(d.file("out.txt")) == TempDir::read(reference.file("out.txt")));
    EXPECT_EQ(TempDir::read(d.file("out.txt")).compare(0, text.size(), text), 0);
    // Another file is still another setting.
    d.write("copy.fasta", alignment(false));
    r = testsupport::runProgram("vellaKor", {"-resume", "run.ckpt", "-FASTA", "copy.fasta"}, d.path());
    EXPECT_EQ(r.status, 13);
    EXPECT_EQ(lastLine(r.out),
              "ERROR: setting fasta is \"copy.fasta\" but the checkpoint run.ckpt was written with "
              "\"seqs.fasta\"; a continued run may change only niter, threads, coutput and checkpointEvery");
}

// A stop signal while the state dump is written: the dump is finished (it is the last thing the run
// writes, and a half-written one is worth nothing) and the run then ends with status 13. The dump
// goes into a pipe that the test drains only after the signal, so the signal is sure to come while
// the dump is being written.
TEST(CheckpointSignals, ASignalDuringTheDumpLetsItFinishAndEndsWithStatus13) {
    TempDir d;
    d.write("seqs.fasta", alignment(true));
    d.write("run.ini", control(true, false, true, 1));
    ASSERT_EQ(mkfifo(d.file("dump.fifo").c_str(), 0644), 0);
    const int reader = open(d.file("dump.fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const std::vector<std::string> args = {"run.ini",  "-niter",     "5000", "-checkpoint",
                                           "run.ckpt", "-overwrite", "true", "-datafile"};
    std::vector<std::string> withFifo = args;
    withFifo.push_back("dump.fifo");
    const pid_t pid = startProgram(withFifo, d.path(), d.file("log"));
    while (TempDir::read(d.file("log")).find("Completed 5000 of 5000 in ") == std::string::npos)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    kill(pid, SIGTERM);
    std::string dump;
    for (;;) {
        char buffer[65536];
        const ssize_t got = read(reader, buffer, sizeof buffer);
        if (got > 0) {
            dump.append(buffer, static_cast<std::size_t>(got));
        } else if (got == 0) {
            break;  // the run closed its end
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    close(reader);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 13);
    EXPECT_EQ(
        lastLine(TempDir::read(d.file("log"))),
        "ERROR: interrupted by signal 15 after the last iteration (5000); the outputs were finished first "
        "and are complete");
    // The dump is whole: that of the same run left alone.
    TempDir reference;
    reference.write("seqs.fasta", alignment(true));
    reference.write("run.ini", control(true, false, true, 1));
    std::vector<std::string> plain = args;
    plain.push_back("dump.txt");
    ASSERT_EQ(testsupport::runProgram("vellaKor", plain, reference.path()).status, 0);
    EXPECT_GT(dump.size(), 65536u);
    EXPECT_TRUE(untimed(dump) == untimed(TempDir::read(reference.file("dump.txt")))) << "the dump differs";
}

}  // namespace
