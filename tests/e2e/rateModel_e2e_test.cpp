// The variable rate model (MU_MODEL = variable) end to end: its multipliers appear in the text
// output, the trace file, the dump and the checkpoint, and nowhere without the model; a run extended
// from its checkpoint writes the bytes of one run; its keys refuse bad values naming the key.

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/temp_dir.h"
#include "untimed_dump.h"

namespace {

using testsupport::TempDir;

const int kSites = 24;  // codons of the golden chain's alignment

std::string alignment() {
    return TempDir::read(testsupport::sourcePath("tests/sampler/chain_golden/speed_chain.fasta"));
}

// Every move type with indels, the rate model's keys appended.
std::string control(const std::string& extra, bool fast = false, int threads = 1) {
    return "FASTA = seqs.fasta\noutfile = out.txt\nthinning = 3\nniter = 400\nseed = -5151\nnorders = 3\n"
           "OMEGA_MODEL = variable\nRHO_MODEL = variable\noblock = 4\nrblock = 6\n"
           "muPrior = exponential\nmuParam = 1\nkappaPrior = exponential\nkappaParam = 1\n"
           "omegaPrior = inverse\nomegaParam = 0.01,100\nrhoPrior = exponential\nrhoParam = 0.5\n"
           "indelPrior = exponential\nindelParam = 1\n"
           "CHANGE_OBLOCK = 1\nEXTEND_OBLOCK = 1\nSPLITMERGE_OBLOCK = 1\nCHANGE_MU = 1\nCHANGE_KAPPA = 1\n"
           "CHANGE_RBLOCK = 1\nEXTEND_RBLOCK = 1\nSPLITMERGE_RBLOCK = 1\nCHANGE_ORDER = 1\nCHANGE_INDEL = 1\n"
           "coutput = false\ndatafile = out.dump\ntracefile = out.trace\n" +
           std::string("fast = ") + (fast ? "true" : "false") + "\nthreads = " + std::to_string(threads) +
           "\n" + extra;
}

std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; std::getline(in, w, '\t');) words.push_back(w);
    return words;
}

std::string firstLine(const std::string& text) {
    return text.substr(0, text.find('\n'));
}

struct RateRun {
    TempDir dir;
    testsupport::ProgramResult result;
    explicit RateRun(const std::string& ini, const std::vector<std::string>& args = {"run.ini"}) {
        dir.write("seqs.fasta", alignment());
        dir.write("run.ini", ini);
        result = testsupport::runProgram("vellaKor", args, dir.path());
    }
    std::string read(const char* name) const { return TempDir::read(dir.file(name)); }
};

}  // namespace

// Under the model: the text output's and the trace's headings end in rate0 .. rate23 after the rho
// columns, their rows hold positive multipliers with the row's omega partition (one value per block),
// the moves of code 14 are proposed and accepted, and the dump names the model.
TEST(RateModelOutputs, MultipliersJoinEveryOutputUnderTheModel) {
    RateRun run(control("MU_MODEL = variable\nRATE_SHAPE = 3\nCHANGE_RATE = 1\n"));
    ASSERT_EQ(run.result.status, 0) << run.result.out;
    for (const char* file : {"out.txt", "out.trace"}) {
        SCOPED_TRACE(file);
        const std::string text = run.read(file);
        const std::vector<std::string> head = split(firstLine(text));
        ASSERT_GE(head.size(), static_cast<size_t>(kSites));
        EXPECT_EQ(head[head.size() - kSites - 1], "rho" + std::to_string(kSites - 2));
        for (int j = 0; j < kSites; j++)
            EXPECT_EQ(head[head.size() - kSites + j], "rate" + std::to_string(j));
        // Each row: the multipliers are positive and constant within each omega block.
        std::istringstream rows(text);
        std::string line;
        std::getline(rows, line);
        int rowsSeen = 0, moved = 0;
        while (std::getline(rows, line)) {
            const std::vector<std::string> v = split(line);
            ASSERT_EQ(v.size(), head.size());
            std::vector<double> rate, omega;
            for (int j = 0; j < kSites; j++) {
                rate.push_back(std::stod(v[v.size() - kSites + j]));
                for (size_t c = 0; c < head.size(); c++)
                    if (head[c] == "omega" + std::to_string(j)) omega.push_back(std::stod(v[c]));
            }
            for (int j = 0; j < kSites; j++) EXPECT_GT(rate[j], 0.0);
            for (int j = 1; j < kSites; j++) {
                if (omega[j] == omega[j - 1]) {
                    EXPECT_EQ(rate[j], rate[j - 1]) << line;
                }
            }
            moved += rate[0] != 1.0;
            rowsSeen++;
        }
        EXPECT_GT(rowsSeen, 100);
        EXPECT_GT(moved, 0) << "the multipliers never left their start of 1";
    }
    const std::string out = run.read("out.txt");
    EXPECT_NE(out.find("\t16\t1\t"), std::string::npos) << "no accepted CHANGE_RATE row";
    const std::string dump = run.read("out.dump");
    EXPECT_NE(dump.find("\nmuModel = variable\nrateShape = 3\nprChangeRate = "), std::string::npos);
}

// Without the model (and under MU_MODEL = constant given in words) no output has a rate column, the
// dump no rate key and the checkpoint no rates line; the outputs equal those of a run without the key.
TEST(RateModelOutputs, ConstantModelWritesWhatARunWithoutTheKeyWrites) {
    RateRun plain(control(""), {"run.ini", "-checkpoint", "run.ckpt"});
    RateRun constant(control("MU_MODEL = constant\n"), {"run.ini", "-checkpoint", "run.ckpt"});
    ASSERT_EQ(plain.result.status, 0) << plain.result.out;
    ASSERT_EQ(constant.result.status, 0) << constant.result.out;
    for (const char* file : {"out.txt", "out.trace"}) {
        EXPECT_EQ(plain.read(file).find("rate"), std::string::npos) << file;
        EXPECT_TRUE(plain.read(file) == constant.read(file)) << file;
    }
    EXPECT_EQ(plain.read("out.dump").find("muModel"), std::string::npos);
    EXPECT_TRUE(e2e::untimed(plain.read("out.dump")) == e2e::untimed(constant.read("out.dump")));
    EXPECT_EQ(plain.read("run.ckpt").find("\nrates "), std::string::npos);
}

// A run of 150 iterations with checkpoints, extended to 400 on the other number of threads, writes
// the text output, trace and dump of one run of 400, in exact and fast mode, alone and with the block
// hyperpriors (both opt-in models in one chain); its checkpoint holds a multiplier per omega block.
TEST(RateModelCheckpoint, ExtendedRunEqualsOneRun) {
    const std::string models[] = {"MU_MODEL = variable\n",
                                  "MU_MODEL = variable\noblockPrior = beta\noblockParam = 1,9\n"
                                  "rblockPrior = beta\nrblockParam = 1,9\n"};
    for (const std::string& model : models)
        for (bool fast : {false, true})
            for (int threads : {1, 4}) {
                SCOPED_TRACE(std::string(fast ? "fast" : "exact") + ", threads " + std::to_string(threads) +
                             ", " + model);
                const std::string ini = control(model, fast, threads);
                RateRun reference(ini);
                ASSERT_EQ(reference.result.status, 0) << reference.result.out;
                RateRun run(
                    ini, {"run.ini", "-niter", "150", "-checkpoint", "run.ckpt", "-checkpointEvery", "40"});
                ASSERT_EQ(run.result.status, 0) << run.result.out;
                const std::string checkpoint = run.read("run.ckpt");
                const std::size_t at = checkpoint.find("\nrates ");
                ASSERT_NE(at, std::string::npos);
                const std::size_t blocks = checkpoint.find("\nomegaBlocks ");
                ASSERT_NE(blocks, std::string::npos);
                EXPECT_EQ(std::stoi(checkpoint.substr(at + 7)), std::stoi(checkpoint.substr(blocks + 13)));
                const auto r = testsupport::runProgram(
                    "vellaKor",
                    {"-resume", "run.ckpt", "-niter", "400", "-threads", threads == 1 ? "4" : "1"},
                    run.dir.path());
                ASSERT_EQ(r.status, 0) << r.out;
                for (const char* file : {"out.txt", "out.trace"})
                    EXPECT_TRUE(run.read(file) == reference.read(file)) << file << " differs";
                EXPECT_TRUE(e2e::untimed(run.read("out.dump")) == e2e::untimed(reference.read("out.dump")))
                    << "dump differs";
            }
}

// A continued run cannot switch the model on or off.
TEST(RateModelCheckpoint, ResumeRefusesAnotherRateModel) {
    RateRun run(control(""), {"run.ini", "-niter", "30", "-checkpoint", "run.ckpt"});
    ASSERT_EQ(run.result.status, 0) << run.result.out;
    const auto r =
        testsupport::runProgram("vellaKor", {"-resume", "run.ckpt", "-MU_MODEL", "variable"}, run.dir.path());
    EXPECT_EQ(r.status, 13);
    EXPECT_NE(
        r.out.find("ERROR: setting mu_model is \"variable\" but the checkpoint run.ckpt was written with "
                   "\"\"; a continued run may change only niter, threads, coutput and checkpointEvery"),
        std::string::npos)
        << r.out;
}

// Bad values stop the run with status 13 and name the key; the keys of the model are ignored with a
// warning without it.
TEST(RateModelSettings, BadValuesAreRefusedNamingTheKey) {
    struct Case {
        const char* extra;
        int status;
        const char* message;
    } cases[] = {
        {"MU_MODEL = sometimes\n", 13,
         "ERROR: vellaKor::initialize(): MU_MODEL must equal CONSTANT or VARIABLE, not \"sometimes\""},
        {"MU_MODEL = variable\nRATE_SHAPE = 0\n", 13,
         "ERROR: vellaKor::initialize(): RATE_SHAPE must be positive (RATE_SHAPE = 0)"},
        {"MU_MODEL = variable\nRATE_SHAPE = -2.5\n", 13,
         "ERROR: vellaKor::initialize(): RATE_SHAPE must be positive (RATE_SHAPE = -2.5)"},
        {"MU_MODEL = variable\nCHANGE_RATE = -1\n", 13,
         "ERROR: vellaKor::initialize(): CHANGE_RATE must not be negative (CHANGE_RATE = -1)"},
        {"MU_MODEL = variable\nCHANGE_RATE = 0\n", 13,
         "ERROR: vellaKor::initialize(): CHANGE_RATE proposal probability equals zero"},
        {"MU_MODEL = variable\nfields = 0,129\n", 13,
         "ERROR: vellaKor::initialize(): fields[1] = 129 is not a column code (-1..128)"},
        {"fields = 0,105\n", 13,
         "ERROR: vellaKor::initialize(): fields[1] = 105 is not a column code (-1..104)"},
        {"RATE_SHAPE = 2\nCHANGE_RATE = 1\n", 0,
         "WARNING: vellaKor::initialize(): RATE_SHAPE is ignored under MU_MODEL = constant\n"
         "WARNING: vellaKor::initialize(): CHANGE_RATE is ignored under MU_MODEL = constant"},
        {"MU_MODEL = VARIABLE\nOMEGA_MODEL = constant\n", 0,
         "WARNING: vellaKor::initialize(): MU_MODEL = variable under OMEGA_MODEL = constant gives the one "
         "omega block a rate multiplier that only the priors tell apart from mu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.extra);
        RateRun run(control(c.extra), {"run.ini", "-niter", "5"});
        EXPECT_EQ(run.result.status, c.status) << run.result.out;
        EXPECT_NE(run.result.out.find(c.message), std::string::npos) << run.result.out;
    }
}
