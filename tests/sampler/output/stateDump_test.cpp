// The state dump: the writer's layout, the round trip through a file, and every message of the reader.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "myutils/Random.h"
#include "myutils/error.h"
#include "sampler/vellaKor.h"
#include "support/capture.h"
#include "support/temp_dir.h"
#include "support/tolerance.h"

namespace {

const double kRel = 1e-15;  // what 16 significant digits guarantee

template <class T>
void setList(myutils::Vector<T>& v, const std::vector<T>& values) {
    v.resize(static_cast<int>(values.size()));
    for (int i = 0; i < v.size(); i++) v[i] = values[static_cast<std::size_t>(i)];
}

// A state as a finished run leaves it, set by hand: every key of the dump holds a value that differs
// from a fresh sampler's, and the doubles need all 16 digits.
void fillState(vellaKorBase& vk, int niter) {
    vk.initialized = true;
    vk.coutput = false;
    vk.hapfile = "data/my genes.fasta";
    vk.engine.efficientLikelihood = false;
    vk.engine.stickyDebugEval = 3;
    vk.model.oBlockPrior = 0.05;
    vk.model.oBlockPriorRatio = std::log(0.05 / 0.95);
    vk.model.rBlockPrior = 1.0 / 7.0;
    vk.model.rBlockPriorRatio = std::log(1.0 / 6.0);
    vk.writeBinary = false;
    vk.prMOVE.resize(14);
    for (int i = 0; i < 14; i++) vk.prMOVE[i] = i < 2 ? 0.0 : 1.0 / (i + 1.5);
    vk.model.omegaModel = "variable";
    vk.model.rhoModel = "constant";
    vk.model.muPrior = Model::exponential;  // one parameter: the second is shown as stored
    vk.model.kaPrior = Model::gamma_prior;
    vk.model.omPrior = Model::inverse;
    vk.model.rhPrior = Model::log_normal;
    vk.model.inPrior = Model::fixed;
    vk.model.muPriorParam[0] = 1.0 / 3.0;
    vk.model.muPriorParam[1] = 0.0;
    vk.model.kaPriorParam[0] = 2.5;
    vk.model.kaPriorParam[1] = 1e-7;
    vk.model.omPriorParam[0] = 0.01;
    vk.model.omPriorParam[1] = 100.0;
    vk.model.rhPriorParam[0] = -1.5;
    vk.model.rhPriorParam[1] = std::sqrt(2.0);
    vk.model.inPriorParam[0] = 0.125;
    vk.model.inPriorParam[1] = -28091980.0;
    vk.engine.n = 5;
    vk.engine.L = 12;
    vk.engine.norders = 3;
    vk.engine.pi.resize(61);
    for (int c = 0; c < 61; c++) vk.engine.pi[c] = (1.0 + 0.001 * c) / 62.83;
    vk.niter = niter;
    vk.engine.maxCodon = 61;
    vk.memTime = 0.123456789012345;
    vk.compTime = 1.5e-05;

    vk.start.moveType = MOVE_START;
    vk.start.accepted = true;
    vk.start.likelihood = -1234.567890123456;
    vk.start.alpha = 0.0;
    vk.start.nblocks = 2;
    vk.start.nrblocks = 3;
    vk.start.mu = 0.0123456789;
    vk.start.kappa = 2.0 / 3.0;
    vk.start.phi = 0.5;
    setList(vk.start.oBlockStart, {0, 7});
    setList(vk.start.omega, {0.2, 10.0 / 3.0});
    setList(vk.start.rBlockStart, {0, 4, 9});
    setList(vk.start.rho, {0.05, 1e-5, 99.99});

    vk.events.resize(niter);
    for (int i = 0; i < niter; i++) {
        oEvent& ev = vk.events[i];
        ev.moveType = 2 + i % 12;
        ev.accepted = i % 3 == 0;
        ev.param0 = i;
        ev.param1 = 1.0 / (i + 3.0);
        ev.likelihood = -1234.5 - std::sqrt(i + 1.0);
        ev.alpha = i % 4 == 1 ? -DBL_MAX : std::log(i + 0.5);
    }
}

std::string writeDump(vellaKorBase& vk, const std::string& path) {
    std::ofstream out(path);
    out << vk;
    out.close();
    return testsupport::TempDir::read(path);
}

// Reads a dump file into `vk`; returns what was printed and whether the read ended fatally.
using ReadResult = testsupport::Outcome;
ReadResult readDump(vellaKorBase& vk, const std::string& path) {
    std::ifstream in(path);
    return testsupport::captureRun([&] { in >> vk; });
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> result;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) result.push_back(line);
    return result;
}

// Replaces the value of one key-block line.
std::string withKey(const std::string& dump, const std::string& key, const std::string& value) {
    const std::string text = "\n" + dump;
    const std::size_t at = text.find("\n" + key + " = ");
    EXPECT_NE(at, std::string::npos) << key;
    const std::size_t end = text.find('\n', at + 1);
    return (text.substr(0, at + 1) + key + " = " + value + text.substr(end)).substr(1);
}

std::vector<std::string> tabValues(const std::string& text) {
    std::vector<std::string> values;
    std::string value;
    for (char c : text) {
        if (c == '\t') {
            values.push_back(value);
            value.clear();
        } else {
            value += c;
        }
    }
    EXPECT_EQ(value, "") << "the record section must end with a tab";
    return values;
}

class StateDumpTest : public ::testing::Test {
  protected:
    testsupport::TempDir dir;
    std::string path = dir.file("run.dump");
};

}  // namespace

TEST_F(StateDumpTest, KeyBlockHasEveryKeyInOrderThenTheMark) {
    vellaKor vk;
    fillState(vk, 0);
    myutils::Random ran(-424242);
    vk.ran = &ran;
    const std::string dump = writeDump(vk, path);

    const std::vector<std::string> keys = {"omegaVersion",
                                           "initialized",
                                           "coutput",
                                           "hapfile",
                                           "efficientLikelihood",
                                           "stickyDebugEval",
                                           "oBlockPrior",
                                           "oBlockPriorRatio",
                                           "rBlockPrior",
                                           "rBlockPriorRatio",
                                           "writeBinary",
                                           "prMOVE",
                                           "omegaModel",
                                           "rhoModel",
                                           "muPrior",
                                           "kaPrior",
                                           "omPrior",
                                           "rhPrior",
                                           "inPrior",
                                           "muPriorParam",
                                           "kaPriorParam",
                                           "omPriorParam",
                                           "rhPriorParam",
                                           "inPriorParam",
                                           "n",
                                           "L",
                                           "norders",
                                           "pi",
                                           "niter",
                                           "seed",
                                           "maxCodon",
                                           "memTime",
                                           "compTime"};
    const std::vector<std::string> got = lines(dump);
    ASSERT_GE(got.size(), keys.size() + 1);
    for (std::size_t k = 0; k < keys.size(); k++)
        EXPECT_EQ(got[k].substr(0, keys[k].size() + 3), keys[k] + " = ") << "line " << k;
    EXPECT_EQ(got[keys.size()], "*");

    // A few lines in full: the version, a string with a blank, 16-digit doubles, a two-value list of
    // a one-parameter prior, the generator's seed.
    EXPECT_EQ(got[0], "omegaVersion = vellaKor0.5");
    EXPECT_EQ(got[3], "hapfile = data/my genes.fasta");
    EXPECT_EQ(got[7], "oBlockPriorRatio = -2.94443897916644");
    EXPECT_EQ(got[19], "muPriorParam = 0.3333333333333333, 0");
    EXPECT_EQ(got[23], "inPriorParam = 0.125, -28091980");
    EXPECT_EQ(got[29], "seed = -424242");
    EXPECT_EQ(got[32], "compTime = 1.5e-05");
    EXPECT_EQ(got[11].substr(0, 27), "prMOVE = 0, 0, 0.2857142857");
}

TEST_F(StateDumpTest, FreshSamplerWritesEmptyListsAndNoSeed) {
    vellaKor vk;  // no generator, nothing set up
    const std::string dump = writeDump(vk, path);
    const std::vector<std::string> got = lines(dump);
    EXPECT_EQ(got[11], "prMOVE = ");
    EXPECT_EQ(got[27], "pi = ");
    EXPECT_EQ(got[29], "seed = 0");
}

// With no iterations the file ends with the starting record: the mark, a newline and
// 9 + 2 nblocks + 2 nrblocks tab-terminated values, no newline at the end.
TEST_F(StateDumpTest, NoIterationsEndsWithTheStartingRecord) {
    vellaKor vk;
    fillState(vk, 0);
    const std::string dump = writeDump(vk, path);
    const std::size_t mark = dump.find("\n*\n");
    ASSERT_NE(mark, std::string::npos);
    const std::string section = dump.substr(mark + 3);
    const std::vector<std::string> values = tabValues(section);
    ASSERT_EQ(values.size(), 9u + 2 * 2 + 2 * 3);
    EXPECT_EQ(values[0], "1");
    EXPECT_EQ(values[4], "2");
    EXPECT_EQ(values[5], "3");
    EXPECT_EQ(values[2], "-1234.567890123456");
    EXPECT_EQ(section.find('\n'), std::string::npos);
}

TEST_F(StateDumpTest, RoundTripRestoresEveryKeyAndRecord) {
    const int niter = 25;
    vellaKor written;
    fillState(written, niter);
    myutils::Random writeRan(-424242);
    written.ran = &writeRan;
    writeDump(written, path);

    vellaKor got;
    myutils::Random ran(-1);
    for (int i = 0; i < 10; i++) ran.ran2();
    got.ran = &ran;
    const ReadResult r = readDump(got, path);
    ASSERT_FALSE(r.fatal) << r.out;
    EXPECT_EQ(r.out, "");

    EXPECT_EQ(got.omegaVersion, "vellaKor0.5");
    EXPECT_TRUE(got.initialized);
    EXPECT_FALSE(got.coutput);
    EXPECT_EQ(got.hapfile, written.hapfile);
    EXPECT_FALSE(got.engine.efficientLikelihood);
    EXPECT_EQ(got.engine.stickyDebugEval, 3);
    EXPECT_NEAR_REL(got.model.oBlockPrior, written.model.oBlockPrior, kRel);
    EXPECT_NEAR_REL(got.model.oBlockPriorRatio, written.model.oBlockPriorRatio, kRel);
    EXPECT_NEAR_REL(got.model.rBlockPrior, written.model.rBlockPrior, kRel);
    EXPECT_NEAR_REL(got.model.rBlockPriorRatio, written.model.rBlockPriorRatio, kRel);
    EXPECT_FALSE(got.writeBinary);
    ASSERT_EQ(got.prMOVE.size(), 14);
    for (int i = 0; i < 14; i++) EXPECT_NEAR_REL(got.prMOVE[i], written.prMOVE[i], kRel);
    EXPECT_EQ(got.model.omegaModel, "variable");
    EXPECT_EQ(got.model.rhoModel, "constant");
    EXPECT_EQ(got.model.muPrior, written.model.muPrior);
    EXPECT_EQ(got.model.kaPrior, written.model.kaPrior);
    EXPECT_EQ(got.model.omPrior, written.model.omPrior);
    EXPECT_EQ(got.model.rhPrior, written.model.rhPrior);
    EXPECT_EQ(got.model.inPrior, written.model.inPrior);
    for (int j = 0; j < 2; j++) {
        EXPECT_NEAR_REL(got.model.muPriorParam[j], written.model.muPriorParam[j], kRel);
        EXPECT_NEAR_REL(got.model.kaPriorParam[j], written.model.kaPriorParam[j], kRel);
        EXPECT_NEAR_REL(got.model.omPriorParam[j], written.model.omPriorParam[j], kRel);
        EXPECT_NEAR_REL(got.model.rhPriorParam[j], written.model.rhPriorParam[j], kRel);
        EXPECT_NEAR_REL(got.model.inPriorParam[j], written.model.inPriorParam[j], kRel);
    }
    EXPECT_EQ(got.engine.n, 5);
    EXPECT_EQ(got.engine.L, 12);
    EXPECT_EQ(got.engine.norders, 3);
    ASSERT_EQ(got.engine.pi.size(), 61);
    for (int c = 0; c < 61; c++) EXPECT_NEAR_REL(got.engine.pi[c], written.engine.pi[c], kRel);
    EXPECT_EQ(got.niter, niter);
    EXPECT_EQ(got.engine.maxCodon, 61);
    EXPECT_NEAR_REL(got.memTime, written.memTime, kRel);
    EXPECT_NEAR_REL(got.compTime, written.compTime, kRel);
    // The generator is restarted from the stored seed: it now draws what the writer's would.
    EXPECT_EQ(ran.seed(), -424242);
    EXPECT_EQ(ran.drawCount(), 0);
    myutils::Random same(-424242);
    EXPECT_EQ(ran.ran2(), same.ran2());

    const oEventStart& s = got.start;
    EXPECT_NEAR_REL(s.likelihood, written.start.likelihood, kRel);
    EXPECT_EQ(s.alpha, 0.0);
    EXPECT_NEAR_REL(s.mu, written.start.mu, kRel);
    EXPECT_NEAR_REL(s.kappa, written.start.kappa, kRel);
    EXPECT_NEAR_REL(s.phi, written.start.phi, kRel);
    ASSERT_EQ(s.nblocks, 2);
    ASSERT_EQ(s.nrblocks, 3);
    for (int b = 0; b < 2; b++) {
        EXPECT_EQ(s.oBlockStart[b], written.start.oBlockStart[b]);
        EXPECT_NEAR_REL(s.omega[b], written.start.omega[b], kRel);
    }
    for (int b = 0; b < 3; b++) {
        EXPECT_EQ(s.rBlockStart[b], written.start.rBlockStart[b]);
        EXPECT_NEAR_REL(s.rho[b], written.start.rho[b], kRel);
    }

    ASSERT_EQ(got.events.size(), niter);
    for (int i = 0; i < niter; i++) {
        SCOPED_TRACE(i);
        const oEvent& a = got.events[i];
        const oEvent& b = written.events[i];
        EXPECT_EQ(a.moveType, b.moveType);
        EXPECT_EQ(a.accepted, b.accepted);
        EXPECT_NEAR_REL(a.param0, b.param0, kRel);
        EXPECT_NEAR_REL(a.param1, b.param1, kRel);
        EXPECT_NEAR_REL(a.likelihood, b.likelihood, kRel);
        EXPECT_NEAR_REL(a.alpha, b.alpha, kRel);
    }
}

// With a hyperprior on a boundary probability its three keys follow the boundary odds, and read back;
// the partition without one writes none.
TEST_F(StateDumpTest, BlockHyperpriorKeysOnlyWhenOnAndReadBack) {
    vellaKor written;
    fillState(written, 3);
    written.model.oBlockHyper.on = true;
    written.model.oBlockHyper.a = 1.5;
    written.model.oBlockHyper.b = 9.0;
    written.model.oBlockHyper.start = 0.125;
    written.model.oBlockHyper.weight = 0.04;
    const std::string dump = writeDump(written, path);
    EXPECT_NE(
        dump.find("rBlockPriorRatio = -1.791759469228055\noBlockHyperParam = 1.5, 9\noBlockPriorStart = "
                  "0.125\noBlockPriorMove = 0.04\nwriteBinary = 0\n"),
        std::string::npos)
        << dump;
    EXPECT_EQ(dump.find("rBlockHyper"), std::string::npos);

    vellaKor got;
    const ReadResult r = readDump(got, path);
    ASSERT_FALSE(r.fatal) << r.out;
    EXPECT_TRUE(got.model.oBlockHyper.on);
    EXPECT_EQ(got.model.oBlockHyper.a, 1.5);
    EXPECT_EQ(got.model.oBlockHyper.b, 9.0);
    EXPECT_EQ(got.model.oBlockHyper.start, 0.125);
    EXPECT_EQ(got.model.oBlockHyper.weight, 0.04);
    EXPECT_FALSE(got.model.rBlockHyper.on);
}

// Each message of the reader, from a good dump changed in one place.
TEST_F(StateDumpTest, ReaderMessages) {
    vellaKor source;
    fillState(source, 3);
    source.events[1].moveType = END_OF_MOVE_CODES;  // written as it stands, refused on reading
    const std::string good = writeDump(source, path);
    std::ostringstream last;
    last.precision(16);
    last << source.events[2];
    const std::string lastRecord = last.str();
    const std::string reader = "istream& operator>>(istream&, vellaKorBase&): ";
    const std::string readFailure = "ERROR: istream& operator>>(istream&, oEvent&): read failure\n";
    const std::string badCode =
        "WARNING: istream& operator>>(istream&, oEvent&): Event type not recognised. Set to default\n";

    struct Case {
        const char* what;
        std::function<std::string(const std::string&)> change;
        bool fatal;
        std::string out;
    } cases[] = {
        {"unknown move code", [](const std::string& d) { return d; }, false, badCode},
        {"other version tag", [](const std::string& d) { return withKey(d, "omegaVersion", "vellaKor0.4"); },
         false,
         "WARNING: vellaKorData::inputFromText(): expecting vellaKor0.5 data but received vellaKor0.4\n" +
             badCode},
        {"prior code 10", [](const std::string& d) { return withKey(d, "omPrior", "10"); }, true,
         "ERROR: " + reader + "unrecognised prior\n"},
        {"prior code -1", [](const std::string& d) { return withKey(d, "inPrior", "-1"); }, true,
         "ERROR: " + reader + "unrecognised prior\n"},
        {"one prior parameter", [](const std::string& d) { return withKey(d, "rhPriorParam", "0.5"); }, true,
         "ERROR: " + reader + "PriorParam not found\n"},
        {"three prior parameters", [](const std::string& d) { return withKey(d, "muPriorParam", "1, 2, 3"); },
         true, "ERROR: " + reader + "PriorParam not found\n"},
        {"binary records", [](const std::string& d) { return withKey(d, "writeBinary", "1"); }, true,
         "ERROR: Binary representation currently not programmed\n"},
        {"last record missing",
         [&](const std::string& d) { return d.substr(0, d.size() - lastRecord.size()); }, true,
         badCode + "ERROR: " + reader + "record 3 of the 3 that niter announces is missing or cut short\n"},
        {"one record more claimed", [](const std::string& d) { return withKey(d, "niter", "4"); }, true,
         badCode + "ERROR: " + reader + "record 4 of the 4 that niter announces is missing or cut short\n"},
        {"one record fewer claimed", [](const std::string& d) { return withKey(d, "niter", "2"); }, true,
         badCode + "ERROR: " + reader + "the dump holds more than the 2 records that niter announces\n"},
        // A damaged count must fail on the missing records, not try to hold 2e9 of them first.
        {"huge niter", [](const std::string& d) { return withKey(d, "niter", "2000000000"); }, true,
         badCode + "ERROR: " + reader +
             "record 4 of the 2000000000 that niter announces is missing or cut short\n"},
        {"a value that is no number",
         [&](const std::string& d) {
             return d.substr(0, d.size() - lastRecord.size()) + "1\t1\tx\t0\t0\t0\t";
         },
         true, badCode + "ERROR: " + reader + "record 3 of the 3 that niter announces is malformed\n"},
        {"no end mark", [](const std::string& d) { return d.substr(0, d.find("\n*\n")); }, true,
         "ERROR: " + reader + "the key block has no end mark '*'\n"},
        {"negative niter", [](const std::string& d) { return withKey(d, "niter", "-4"); }, true,
         "ERROR: " + reader + "niter = -4 is negative\n"},
        {"no starting record", [](const std::string& d) { return d.substr(0, d.find("\n*\n") + 3); }, true,
         "ERROR: istream& operator>>(istream&, oEventStart&): read failure\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::TempDir caseDir;
        const std::string file = caseDir.write("case.dump", c.change(good));
        vellaKor vk;
        const ReadResult r = readDump(vk, file);
        EXPECT_EQ(r.fatal, c.fatal);
        EXPECT_EQ(r.out, c.out);
        if (!c.fatal) {
            ASSERT_EQ(vk.events.size(), 3);
            EXPECT_EQ(vk.events[1].moveType, 0);
            EXPECT_EQ(vk.events[2].moveType, source.events[2].moveType);
        }
    }
}

// A record section whose last value has no tab after it leaves the stream at its end: reading stops
// there without a message, and the records the key block claims beyond it stay cleared.
// Every cut of the record section is refused, wherever it falls: in a value, between a value and
// its tab, or between records. Before, a quarter of random cuts read back without a word, the missing
// records left as zeros.
TEST_F(StateDumpTest, EveryCutOfTheRecordSectionIsRefused) {
    vellaKor source;
    fillState(source, 3);
    const std::string dump = writeDump(source, path);
    const std::size_t section = dump.find("\n*\n") + 3;
    const std::string reader = "ERROR: istream& operator>>(istream&, vellaKorBase&): ";
    for (std::size_t cut = section; cut < dump.size(); ++cut) {
        SCOPED_TRACE(cut);
        testsupport::TempDir caseDir;
        const std::string file = caseDir.write("cut.dump", dump.substr(0, cut));
        vellaKor vk;
        const ReadResult r = readDump(vk, file);
        EXPECT_TRUE(r.fatal) << r.out;
        const bool known = r.out.find(reader) != std::string::npos ||
                           r.out == "ERROR: istream& operator>>(istream&, oEventStart&): read failure\n";
        EXPECT_TRUE(known) << r.out;
    }
    // The whole dump still reads.
    const std::string file = dir.write("whole.dump", dump);
    vellaKor vk;
    EXPECT_FALSE(readDump(vk, file).fatal);
}

TEST_F(StateDumpTest, PositiveSeedStopsTheReaderThroughTheGenerator) {
    vellaKor source;
    fillState(source, 1);
    const std::string file = dir.write("seed.dump", withKey(writeDump(source, path), "seed", "5"));
    vellaKor vk;
    myutils::Random ran(-3);
    vk.ran = &ran;
    const ReadResult r = readDump(vk, file);
    EXPECT_TRUE(r.fatal);
    EXPECT_EQ(r.out,
              "Random Package run-time error...\nRandom must be seeded with a negative integer\n"
              "...now exiting to system...\n");
}

// A key block without the flags and the seed: the flags come out false, the generator is left as it
// was (no seed was stored), and settings not named keep their values.
TEST_F(StateDumpTest, MissingKeysLeaveFlagsClearAndTheGeneratorAlone) {
    const std::string file = dir.write("partial.dump",
                                       "muPrior = 4\nmuPriorParam = 2, 0\nkaPrior = 0\nkaPriorParam = 0, 0\n"
                                       "omPrior = 0\nomPriorParam = 0, 0\nrhPrior = 0\nrhPriorParam = 0, 0\n"
                                       "inPrior = 0\ninPriorParam = 0, 0\nniter = 1\n*\n"
                                       "1\t1\t-7\t0\t1\t0\t0.1\t2\t0\t0\t0.5\t6\t1\t5\t0.5\t-1\t-2\t");
    vellaKor vk;
    fillState(vk, 0);
    myutils::Random ran(-77);
    for (int i = 0; i < 5; i++) ran.ran2();
    vk.ran = &ran;
    const ReadResult r = readDump(vk, file);
    ASSERT_FALSE(r.fatal) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(vk.initialized);
    EXPECT_FALSE(vk.coutput);
    EXPECT_FALSE(vk.engine.efficientLikelihood);
    EXPECT_FALSE(vk.writeBinary);
    EXPECT_EQ(ran.seed(), -77);
    EXPECT_EQ(ran.drawCount(), 5);
    EXPECT_EQ(vk.model.muPrior, Model::exponential);
    EXPECT_EQ(vk.model.muPriorParam[0], 2.0);
    EXPECT_EQ(vk.engine.L, 12);
    EXPECT_EQ(vk.prMOVE.size(), 14);
    EXPECT_EQ(vk.engine.pi.size(), 61);
    EXPECT_EQ(vk.hapfile, "data/my genes.fasta");
    EXPECT_EQ(vk.start.nrblocks, 0);  // one codon site: no rho block
    ASSERT_EQ(vk.events.size(), 1);
    EXPECT_EQ(vk.events[0].moveType, CHANGE_MU);
    EXPECT_EQ(vk.events[0].alpha, -2.0);
}

// An empty list is written as nothing after the " = " and must come back empty, not as one zero.
TEST_F(StateDumpTest, EmptyListsReadBackEmpty) {
    vellaKor source;  // prMOVE and pi empty before start-up
    source.start.nblocks = 1;
    source.start.nrblocks = 1;
    setList(source.start.oBlockStart, {0});
    setList(source.start.omega, {1.0});
    setList(source.start.rBlockStart, {0});
    setList(source.start.rho, {1.0});
    writeDump(source, path);
    vellaKor vk;
    fillState(vk, 0);
    const ReadResult r = readDump(vk, path);
    ASSERT_FALSE(r.fatal) << r.out;
    EXPECT_EQ(vk.prMOVE.size(), 0);
    EXPECT_EQ(vk.engine.pi.size(), 0);
}

TEST_F(StateDumpTest, WriteFailureIsFatal) {
    // /dev/full takes the bytes into the stream's buffer and fails when they are pushed out. A short
    // dump fails only at the final push, a long one in the record loop; both must be reported.
    for (int niter : {0, 2, 2000}) {
        SCOPED_TRACE(niter);
        vellaKor vk;
        fillState(vk, niter);
        std::ofstream out("/dev/full");
        ASSERT_TRUE(out.is_open());
        const testsupport::Outcome o =
            testsupport::captureRun([&] { out << static_cast<vellaKorBase&>(vk); });
        EXPECT_TRUE(o.fatal);
        EXPECT_EQ(o.out, "ERROR: ostream& operator<<(ostream&, vellaKorBase&): write failure\n");
    }
}

// The writer's binary branch: the binary starting record right after the mark, the records back to
// back, one newline at the end.
TEST_F(StateDumpTest, BinaryBranchPacksTheRecordsAfterTheMark) {
    vellaKor vk;
    fillState(vk, 4);
    vk.writeBinary = true;
    std::ostringstream out;
    out << static_cast<vellaKorBase&>(vk);
    const std::string dump = out.str();
    const std::size_t mark = dump.find("\n*");
    ASSERT_NE(mark, std::string::npos);
    EXPECT_NE(dump.find("writeBinary = 1\n"), std::string::npos);
    EXPECT_EQ(dump.size() - (mark + 2), (49u + 12 * 2 + 12 * 3) + 4 * 37u + 1);
    EXPECT_EQ(dump.back(), '\n');
}

// The key block is read by the control-file reader, which works on files only: any other stream is
// refused with a message rather than read wrongly.
TEST_F(StateDumpTest, ReaderNeedsAFileStream) {
    vellaKor vk;
    std::istringstream in("omegaVersion = vellaKor0.5\n*\n");
    testing::internal::CaptureStdout();
    EXPECT_THROW(in >> static_cast<vellaKorBase&>(vk), myutils::FatalError);
    std::fflush(stdout);
    EXPECT_EQ(
        testing::internal::GetCapturedStdout(),
        "ERROR: istream& operator>>(istream&, vellaKorBase&): a state dump can only be read from a file "
        "stream\n");
}

// The dump of a real run, read back into a fresh sampler and written again, gives the same bytes: the
// reader is the writer's inverse for everything a run produces (the fresh sampler's starting record
// is given the code and flag that the reader leaves to it).
TEST_F(StateDumpTest, RealRunDumpRewritesIdentically) {
    const std::string fasta =
        ">a\nATGAAACCCGGGTTT\n>b\nATGAAGCCCGGATTC\n>c\nATGAAACCTGGGTTT\n>d\nATAAAACCCGGGTTT\n";
    const std::string control =
        "FASTA = " + dir.write("seqs.fasta", fasta) +
        "\nnorders = 2\nniter = 200\nseed = -4711\n"
        "OMEGA_MODEL = variable\noblock = 2\nRHO_MODEL = variable\nrblock = 2\n"
        "muPrior = exponential\nmuParam = 0.1\nkappaPrior = exponential\nkappaParam = 3\n"
        "omegaPrior = exponential\nomegaParam = 1\nrhoPrior = exponential\nrhoParam = 0.1\n"
        "coutput = false\ndatafile = " +
        path + "\n";
    const std::string ini = dir.write("run.ini", control);
    {
        vellaKor run;
        myutils::Random ran(-1);
        testing::internal::CaptureStdout();
        try {
            run.go(ran, ini.c_str());
        } catch (const myutils::FatalError&) {
            ADD_FAILURE() << "the run stopped";
        }
        std::fflush(stdout);
        testing::internal::GetCapturedStdout();
    }
    const std::string first = testsupport::TempDir::read(path);
    ASSERT_NE(first.find("\nniter = 200\n"), std::string::npos) << first.substr(0, 300);

    vellaKor vk;
    myutils::Random ran(-1);
    vk.ran = &ran;
    vk.start.moveType = MOVE_START;
    vk.start.accepted = true;
    const ReadResult r = readDump(vk, path);
    ASSERT_FALSE(r.fatal) << r.out;
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(vk.events.size(), 200);
    EXPECT_EQ(writeDump(vk, dir.file("again.dump")), first);
}
