// The text and binary stream forms of the iteration record and the starting record.

#include "sampler/output/records.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "myutils/error.h"
#include "support/capture.h"
#include "support/tolerance.h"

namespace {

// Runs `body`, expecting a fatal report, and returns what it printed.
std::string fatalOutput(const std::function<void()>& body) {
    const testsupport::Outcome o = testsupport::captureRun(body);
    EXPECT_TRUE(o.fatal) << "no fatal error; printed: " << o.out;
    return o.out;
}

// The values of a tab-terminated record section; fails the test when the text does not end in a tab.
std::vector<std::string> tabValues(const std::string& text) {
    std::vector<std::string> values;
    EXPECT_TRUE(!text.empty() && text.back() == '\t') << "not tab-terminated: [" << text << "]";
    std::string value;
    for (char c : text) {
        if (c == '\t') {
            values.push_back(value);
            value.clear();
        } else {
            value += c;
        }
    }
    return values;
}

template <class T>
T bytesAt(const std::string& bytes, std::size_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof(T));
    return value;
}

template <class T>
void setList(myutils::Vector<T>& v, const std::vector<T>& values) {
    v.resize(static_cast<int>(values.size()));
    for (int i = 0; i < v.size(); i++) v[i] = values[static_cast<std::size_t>(i)];
}

// Three omega blocks and two rho blocks, with values that need all 16 digits.
oEventStart threeByTwoStart() {
    oEventStart s;
    s.moveType = MOVE_START;
    s.accepted = true;
    s.param0 = 99.0;  // not part of either form
    s.param1 = 98.0;
    s.likelihood = -2345.678901234567;
    s.alpha = 0.0;
    s.nblocks = 3;
    s.nrblocks = 2;
    s.mu = 0.1234567890123456;
    s.kappa = 2.718281828459045;
    s.phi = 1e-7;
    setList(s.oBlockStart, {0, 4, 9});
    setList(s.omega, {0.3333333333333333, 1.5, 12.25});
    setList(s.rBlockStart, {0, 6});
    setList(s.rho, {0.01, 7.777777777777777});
    return s;
}

void expectSameStart(const oEventStart& got, const oEventStart& want) {
    EXPECT_EQ(got.nblocks, want.nblocks);
    EXPECT_EQ(got.nrblocks, want.nrblocks);
    EXPECT_NEAR_REL(got.likelihood, want.likelihood, 1e-15);
    EXPECT_NEAR_REL(got.alpha, want.alpha, 1e-15);
    EXPECT_NEAR_REL(got.mu, want.mu, 1e-15);
    EXPECT_NEAR_REL(got.kappa, want.kappa, 1e-15);
    EXPECT_NEAR_REL(got.phi, want.phi, 1e-15);
    ASSERT_EQ(got.oBlockStart.size(), want.nblocks);
    ASSERT_EQ(got.omega.size(), want.nblocks);
    ASSERT_EQ(got.rBlockStart.size(), want.nrblocks);
    ASSERT_EQ(got.rho.size(), want.nrblocks);
    for (int i = 0; i < want.nblocks; i++) {
        EXPECT_EQ(got.oBlockStart[i], want.oBlockStart[i]);
        EXPECT_NEAR_REL(got.omega[i], want.omega[i], 1e-15);
    }
    for (int i = 0; i < want.nrblocks; i++) {
        EXPECT_EQ(got.rBlockStart[i], want.rBlockStart[i]);
        EXPECT_NEAR_REL(got.rho[i], want.rho[i], 1e-15);
    }
}

const double kInf = std::numeric_limits<double>::infinity();
const double kNaN = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// ---- Text form of the iteration record ----

TEST(IterationRecordText, WritesSixTabTerminatedValuesInFieldOrder) {
    oEvent ev{CHANGE_RBLOCK, true, 3.0, 0.25, -1234.567890123456789, -DBL_MAX};
    std::ostringstream out;
    out.precision(16);
    out << ev;
    EXPECT_EQ(out.str(), "8\t1\t3\t0.25\t-1234.567890123457\t-1.797693134862316e+308\t");
}

// -DBL_MAX (a proposal outside a prior's support) prints at 16 digits just beyond the range of double,
// and infinities and NaNs can come out of a failed likelihood; all must survive the round trip, and a
// value read badly must not shift the fields after it.
TEST(IterationRecordText, RoundTripsEveryKindOfValue) {
    const std::vector<double> values = {1.0 / 3.0, -DBL_MAX, DBL_MAX, -kInf,  kInf,
                                        kNaN,      5e-324,   -0.0,    1e-300, 123456789.123456789};
    for (double v : values) {
        SCOPED_TRACE(v);
        oEvent written{MERGE_OBLOCK, false, v, -v, v, v};
        std::stringstream io;
        io.precision(16);
        io << written << written;
        for (int copy = 0; copy < 2; copy++) {
            oEvent got;
            io >> got;
            EXPECT_EQ(got.moveType, MERGE_OBLOCK);
            EXPECT_FALSE(got.accepted);
            EXPECT_TRUE(testsupport::nearRel(got.param0, written.param0, 1e-15));
            EXPECT_TRUE(testsupport::nearRel(got.param1, written.param1, 1e-15));
            EXPECT_TRUE(testsupport::nearRel(got.likelihood, written.likelihood, 1e-15));
            EXPECT_TRUE(testsupport::nearRel(got.alpha, written.alpha, 1e-15));
        }
    }
}

TEST(IterationRecordText, UnknownMoveCodeReadsAsClearedWithAWarning) {
    const std::string warning =
        "WARNING: istream& operator>>(istream&, oEvent&): Event type not recognised. Set to default\n";
    struct Case {
        std::string code;
        int moveType;
        bool warns;
    } cases[] = {{"17", 0, true},   {"-1", 0, true},   {"0", 0, false},   {"13", 13, false},
                 {"15", 15, false}, {"16", 16, false}, {"1", 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.code);
        std::istringstream in(c.code + "\t1\t2\t3\t4\t5\t");
        oEvent ev;
        ev.moveType = 7;
        testing::internal::CaptureStdout();
        in >> ev;
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.warns ? warning : "");
        EXPECT_EQ(ev.moveType, c.moveType);
        // The rest of the record is read either way.
        EXPECT_TRUE(ev.accepted);
        EXPECT_EQ(ev.param0, 2.0);
        EXPECT_EQ(ev.alpha, 5.0);
    }
}

TEST(IterationRecordText, MissingMoveCodeIsAReadFailure) {
    for (const std::string text : {"", "\t\t", "move\t1\t"}) {
        SCOPED_TRACE(text);
        std::istringstream in(text);
        oEvent ev;
        EXPECT_EQ(fatalOutput([&] { in >> ev; }),
                  "ERROR: istream& operator>>(istream&, oEvent&): read failure\n");
    }
}

// A record cut short after its code is taken as far as it goes and the stream is cleared; the next
// record, which is not there, is the one that fails.
TEST(IterationRecordText, RecordCutShortIsKeptAndTheNextOneFails) {
    std::istringstream in("6\t1\t0.25\t");
    oEvent ev;
    ev.param1 = 42.0;
    testing::internal::CaptureStdout();
    in >> ev;
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_TRUE(in.good());
    EXPECT_EQ(ev.moveType, CHANGE_MU);
    EXPECT_TRUE(ev.accepted);
    EXPECT_EQ(ev.param0, 0.25);
    EXPECT_EQ(ev.param1, 0.0);  // the failed read stores 0
    oEvent next;
    EXPECT_EQ(fatalOutput([&] { in >> next; }),
              "ERROR: istream& operator>>(istream&, oEvent&): read failure\n");
}

// ---- Text form of the starting record ----

TEST(StartRecordText, OneBlockEachGivesThirteenValues) {
    oEventStart s;
    s.moveType = MOVE_START;
    s.accepted = true;
    s.likelihood = -10.5;
    s.nblocks = 1;
    s.nrblocks = 1;
    s.mu = 0.2;
    s.kappa = 3.0;
    s.phi = 0.0;
    setList(s.oBlockStart, {0});
    setList(s.omega, {0.75});
    setList(s.rBlockStart, {0});
    setList(s.rho, {0.05});
    std::ostringstream out;
    out.precision(16);
    out << s;
    EXPECT_EQ(out.str(), "1\t1\t-10.5\t0\t1\t1\t0.2\t3\t0\t0\t0.75\t0\t0.05\t");
}

TEST(StartRecordText, RoundTripKeepsTheReadersOwnCodeAndFlag) {
    oEventStart written = threeByTwoStart();
    std::stringstream io;
    io.precision(16);
    io << written;
    EXPECT_EQ(tabValues(io.str()).size(), 9u + 2 * 3 + 2 * 2);
    EXPECT_EQ(io.str().find("99"), std::string::npos) << "param0 must not be written";

    oEventStart got;
    got.moveType = CHANGE_ORDER;
    got.accepted = false;
    setList(got.omega, {5.0});  // stale lists of another size are replaced
    io >> got;
    expectSameStart(got, written);
    EXPECT_EQ(got.moveType, CHANGE_ORDER);
    EXPECT_FALSE(got.accepted);
}

// A gene of one codon site has no interval and so no rho block; its starting record must read back.
TEST(StartRecordText, NoRhoBlockReadsBack) {
    oEventStart written = threeByTwoStart();
    written.nrblocks = 0;
    setList(written.rBlockStart, {});
    setList(written.rho, {});
    std::stringstream io;
    io.precision(16);
    io << written;
    EXPECT_EQ(tabValues(io.str()).size(), 9u + 2 * 3);
    oEventStart got;
    io >> got;
    expectSameStart(got, written);
}

TEST(StartRecordText, RefusesBadCountsAndShortRecords) {
    const std::string prefix = "ERROR: istream& operator>>(istream&, oEventStart&): ";
    struct Case {
        const char* what;
        std::string text;
        std::string message;
    } cases[] = {
        {"no omega block", "1\t1\t-5\t0\t0\t1\t0.1\t2\t0\t0\t0.3\t", "nblocks must be positive"},
        {"negative rho blocks", "1\t1\t-5\t0\t1\t-1\t0.1\t2\t0\t0\t0.3\t", "nrblocks must be positive"},
        {"fixed part cut short", "1\t1\t-5\t0\t1\t1\t0.1\t", "read failure"},
        {"number that is not one", "1\t1\t-5\tx\t1\t1\t0.1\t2\t0\t0\t0.3\t0\t0.2\t", "read failure"},
        {"lists cut short", "1\t1\t-5\t0\t2\t1\t0.1\t2\t0\t0\t5\t0.3\t", "read failure"},
        // A damaged count must end in a clean failure, not in an allocation of 2e9 entries.
        {"huge count", "1\t1\t-5\t0\t2000000000\t2000000000\t0.1\t2\t0\t0\t5\t", "read failure"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::istringstream in(c.text);
        oEventStart got = threeByTwoStart();
        EXPECT_EQ(fatalOutput([&] { in >> got; }), prefix + c.message + "\n");
        expectSameStart(got, threeByTwoStart());  // nothing half-read is left behind
    }
}

// ---- Binary forms ----

TEST(RecordBinary, IterationRecordIs37PackedBytes) {
    oEvent written{CHANGE_ORDER, true, 3.0, 4.0, -123.456, -DBL_MAX};
    std::stringstream io;
    io << oEventBinary(written);
    const std::string bytes = io.str();
    ASSERT_EQ(bytes.size(), 37u);
    EXPECT_EQ(bytesAt<int>(bytes, 0), CHANGE_ORDER);
    EXPECT_EQ(bytes[4], 1);
    EXPECT_EQ(bytesAt<double>(bytes, 5), 3.0);
    EXPECT_EQ(bytesAt<double>(bytes, 13), 4.0);
    EXPECT_EQ(bytesAt<double>(bytes, 21), -123.456);
    EXPECT_EQ(bytesAt<double>(bytes, 29), -DBL_MAX);

    oEvent got;
    io >> oEventBinary(got);
    EXPECT_EQ(got.moveType, written.moveType);
    EXPECT_EQ(got.accepted, written.accepted);
    EXPECT_EQ(got.param0, written.param0);
    EXPECT_EQ(got.param1, written.param1);
    EXPECT_EQ(got.likelihood, written.likelihood);
    EXPECT_EQ(got.alpha, written.alpha);

    // One byte short: the stream fails and the record is left as it was.
    std::istringstream shortIn(bytes.substr(0, 36));
    oEvent untouched;
    shortIn >> oEventBinary(untouched);
    EXPECT_TRUE(shortIn.fail());
    EXPECT_EQ(untouched.moveType, 0);
    EXPECT_EQ(untouched.param0, 0.0);
}

TEST(RecordBinary, StartRecordLayoutAndRoundTrip) {
    oEventStart written = threeByTwoStart();
    std::stringstream io;
    io << oEventStartBinary(written);
    const std::string bytes = io.str();
    ASSERT_EQ(bytes.size(), 49u + 12 * 3 + 12 * 2);
    EXPECT_EQ(bytes[0], 1);
    EXPECT_EQ(bytesAt<double>(bytes, 1), written.likelihood);
    EXPECT_EQ(bytesAt<double>(bytes, 9), written.alpha);
    EXPECT_EQ(bytesAt<int>(bytes, 17), 3);
    EXPECT_EQ(bytesAt<int>(bytes, 21), 2);
    EXPECT_EQ(bytesAt<double>(bytes, 25), written.mu);
    EXPECT_EQ(bytesAt<double>(bytes, 33), written.kappa);
    EXPECT_EQ(bytesAt<double>(bytes, 41), written.phi);
    EXPECT_EQ(bytesAt<int>(bytes, 49 + 4 * 2), 9);                       // last omega block start
    EXPECT_EQ(bytesAt<double>(bytes, 49 + 12), written.omega[0]);        // first omega
    EXPECT_EQ(bytesAt<int>(bytes, 49 + 36 + 4), 6);                      // second rho block start
    EXPECT_EQ(bytesAt<double>(bytes, 49 + 36 + 8 + 8), written.rho[1]);  // last rho

    // The reader sizes the lists from the counts it reads.
    oEventStart got;
    io >> oEventStartBinary(got);
    EXPECT_FALSE(io.fail());
    expectSameStart(got, written);
    EXPECT_TRUE(got.accepted);
}

TEST(RecordBinary, StartRecordRefusesNegativeCountsAndSurvivesHugeOnes) {
    oEventStart written = threeByTwoStart();
    std::ostringstream out;
    out << oEventStartBinary(written);
    const std::string bytes = out.str();

    auto withCounts = [&](int nblocks, int nrblocks) {
        std::string b = bytes;
        std::memcpy(&b[17], &nblocks, 4);
        std::memcpy(&b[21], &nrblocks, 4);
        return b;
    };
    {
        std::istringstream in(withCounts(-1, 2));
        oEventStart got;
        EXPECT_EQ(fatalOutput([&] { in >> oEventStartBinary(got); }),
                  "ERROR: istream& operator>>(istream&, oEventStartBinary&): nblocks = -1 is negative\n");
    }
    {
        std::istringstream in(withCounts(3, -7));
        oEventStart got;
        EXPECT_EQ(fatalOutput([&] { in >> oEventStartBinary(got); }),
                  "ERROR: istream& operator>>(istream&, oEventStartBinary&): nrblocks = -7 is negative\n");
    }
    {
        // Claims 2e9 blocks but holds three: the stream fails, nothing huge is allocated, the record
        // keeps its earlier content.
        std::istringstream in(withCounts(2000000000, 2));
        oEventStart got = threeByTwoStart();
        in >> oEventStartBinary(got);
        EXPECT_TRUE(in.fail());
        expectSameStart(got, threeByTwoStart());
    }
}
