// The text output: heading words, the values of a row, the number format and the write failure.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/sampler/program_fixture.h"

namespace {

using programfixture::Settings;
using programfixture::Started;

// Three sites.
const char* const kFasta = ">a\nATGAAACCC\n>b\nATGAAGCCC\n>c\nATAAAACCT\n";

// Passes the same first argument for every test in the file, so the samplers started here differ
// only in the settings in `extra` and in their sequences.
Settings settings(const Settings& extra) {
    return programfixture::startOnly("-31", extra);
}

// The fields of one line (its line end dropped).
std::vector<std::string> splitTabs(std::string line) {
    if (!line.empty() && line.back() == '\n') line.pop_back();
    std::vector<std::string> f;
    size_t p = 0;
    // Yields one field more than there are tabs: "a\tb" gives "a" and "b", a tab at the very end
    // gives a last empty field, and an empty line gives one empty field. The size checks below
    // therefore also catch a stray trailing tab.
    for (;;) {
        size_t q = line.find('\t', p);
        f.push_back(line.substr(p, q == std::string::npos ? std::string::npos : q - p));
        if (q == std::string::npos) break;
        p = q + 1;
    }
    return f;
}

// Writes the heading line, or one row for `ev`, and returns the text.
std::string heading(Started& s) {
    const std::string path = s.dir.file("h.txt");
    {
        // The inner scope closes the stream, which pushes its buffer to the file before the file
        // is read back.
        std::ofstream out(path);
        s.vk.headings(out);
    }
    return testsupport::TempDir::read(path);
}
// The first column comes from `vk.iter`, not from `ev`, so a caller that checks it must set `iter`
// first. The row shows `iter` + 1: -1 gives "0" and 41 gives "42".
std::string row(Started& s, oEvent& ev) {
    const std::string path = s.dir.file("r.txt");
    {
        std::ofstream out(path);
        s.vk.record(out, ev);
    }
    return testsupport::TempDir::read(path);
}

TEST(TextOutput, DefaultHeadings) {
    Started constant(kFasta, settings({{"OMEGA_MODEL", "constant"}, {"RHO_MODEL", "constant"}}));
    ASSERT_FALSE(constant.fatal) << constant.out;
    EXPECT_EQ(heading(constant),
              "iter\tthetaS\tmu\tkappa\tphi\tmoveType\taccepted\tlikelihood\talpha\tnblocks\tnrblocks\tparam0"
              "\tparam1\t"
              "omega0\trho0\n");

    // With three sites a non-constant omega model has three start and three omega columns, and a
    // non-constant rho model has two of each, one per interval between sites.
    Started variable(kFasta,
                     settings({{"OMEGA_MODEL", "variable"}, {"oblock", "2"}, {"RHO_MODEL", "independent"}}));
    ASSERT_FALSE(variable.fatal) << variable.out;
    EXPECT_EQ(
        heading(variable),
        "iter\tthetaS\tmu\tkappa\tphi\tmoveType\taccepted\tlikelihood\talpha\tnblocks\tnrblocks\tparam0\tpara"
        "m1\t"
        "oBlockStart0\toBlockStart1\toBlockStart2\tomega0\tomega1\tomega2\trBlockStart0\trBlockStart1\trho0\t"
        "rho1\n");

    // One site has no interval, so the constant rho model has no column.
    Started single(">a\nATG\n>b\nATA\n",
                   settings({{"orders", "0,1"}, {"OMEGA_MODEL", "constant"}, {"RHO_MODEL", "constant"}}));
    ASSERT_FALSE(single.fatal) << single.out;
    EXPECT_EQ(heading(single),
              "iter\tthetaS\tmu\tkappa\tphi\tmoveType\taccepted\tlikelihood\talpha\tnblocks\tnrblocks\tparam0"
              "\tparam1\t"
              "omega0\n");
}

TEST(TextOutput, GivenFieldsAreWrittenInTheirOrderRepeatsIncluded) {
    // The numbers count the per-site columns even when a constant model leaves them out of the
    // default heading: with three sites, 14 is omega0 and 20 is rho1. The iter column comes first
    // without being asked for.
    Started s(kFasta,
              settings({{"OMEGA_MODEL", "constant"}, {"RHO_MODEL", "constant"}, {"fields", "5,5,20,14,0"}}));
    ASSERT_FALSE(s.fatal) << s.out;
    EXPECT_EQ(heading(s), "iter\tlikelihood\tlikelihood\trho1\tomega0\tmu\n");
    s.vk.iter = -1;
    const std::vector<std::string> f = splitTabs(row(s, s.vk.start));
    ASSERT_EQ(f.size(), 6u);
    EXPECT_EQ(f[0], "0");
    EXPECT_EQ(f[1], f[2]);
}

// The per-site columns are read from the block tables; they must agree with the starting record's
// list of blocks (a site inside a block shows 0 and the omega of the site before it).
TEST(TextOutput, StartingRowShowsTheStartingBlocks) {
    Started s(
        kFasta,
        settings(
            {{"OMEGA_MODEL", "variable"}, {"oblock", "1.5"}, {"RHO_MODEL", "variable"}, {"rblock", "1.5"}}));
    ASSERT_FALSE(s.fatal) << s.out;
    vellaKor& vk = s.vk;
    vk.iter = -1;
    const std::vector<std::string> f = splitTabs(row(s, vk.start));
    // The iteration, 12 fixed columns, then 3 block starts, 3 omegas, 2 interval starts and 2
    // rhos: 23 in all. The per-site groups thus begin at 13, 16, 19 and 21, the offsets used at
    // the end.
    ASSERT_EQ(f.size(), 1u + 12 + 3 + 3 + 2 + 2);
    EXPECT_EQ(f[0], "0");
    EXPECT_EQ(f[5], "1");  // moveType: start
    EXPECT_EQ(f[6], "1");  // accepted
    EXPECT_EQ(f[8], "0");  // alpha
    EXPECT_EQ(f[9], std::to_string(vk.start.nblocks));
    EXPECT_EQ(f[10], std::to_string(vk.start.nrblocks));
    EXPECT_EQ(f[11] + f[12], "00");
    std::vector<std::string> starts(3, "0"), omegas(3), rstarts(2, "0"), rhos(2);
    for (int k = 0; k < vk.start.nblocks; k++) starts[vk.start.oBlockStart[k]] = "1";
    // Spreads the block list over the sites. `k` moves on at each start, so blocks starting at
    // sites 0 and 2 give `k` = 0, 0, 1. The first block must start at site 0, or `k` would still
    // be -1 when omega is read.
    for (int j = 0, k = -1; j < 3; j++) {
        if (starts[j] == "1") k++;
        // A default stream gives six significant digits, so the comparison is on the text the row
        // should hold, not on the stored double.
        std::ostringstream text;
        text << vk.start.omega[k];
        omegas[j] = text.str();
    }
    for (int k = 0; k < vk.start.nrblocks; k++) rstarts[vk.start.rBlockStart[k]] = "1";
    for (int j = 0, k = -1; j < 2; j++) {
        if (rstarts[j] == "1") k++;
        std::ostringstream text;
        text << vk.start.rho[k];
        rhos[j] = text.str();
    }
    for (int j = 0; j < 3; j++) {
        EXPECT_EQ(f[13 + j], starts[j]) << "site " << j;
        EXPECT_EQ(f[16 + j], omegas[j]) << "site " << j;
    }
    for (int j = 0; j < 2; j++) {
        EXPECT_EQ(f[19 + j], rstarts[j]) << "interval " << j;
        EXPECT_EQ(f[21 + j], rhos[j]) << "interval " << j;
    }
}

TEST(TextOutput, RecordFieldsAndNumberFormat) {
    Started s(kFasta,
              settings({{"OMEGA_MODEL", "constant"}, {"RHO_MODEL", "constant"}, {"fields", "3,4,5,6,9,10"}}));
    ASSERT_FALSE(s.fatal) << s.out;
    oEvent ev;
    ev.moveType = 7;
    ev.accepted = false;
    // Each value tests one side of the default format: seven digits before the point and an
    // exponent of -5 switch to scientific notation, while 100000 with its six digits stays plain.
    ev.likelihood = -1234567.8;
    ev.alpha = 1.5e-05;
    ev.param0 = 0.25;
    ev.param1 = 100000;
    s.vk.iter = 41;
    EXPECT_EQ(row(s, ev), "42\t7\t0\t-1.23457e+06\t1.5e-05\t0.25\t100000\n");
}

TEST(TextOutput, AFailedStreamIsAWriteFail) {
    Started s(kFasta, settings({{"OMEGA_MODEL", "constant"}, {"RHO_MODEL", "constant"}}));
    ASSERT_FALSE(s.fatal) << s.out;
    // The folder does not exist, so the open fails and sets the stream's fail state without
    // throwing. The exception expected below has to come from `record()`.
    std::ofstream out(s.dir.file("no/such/folder/out.txt"));
    testing::internal::CaptureStdout();
    EXPECT_THROW(s.vk.record(out, s.vk.start), myutils::FatalError);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: vellaKorBase::record(): write fail\n");
}

}  // namespace
