#include "tools/hpdsummary/hpdsummary.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "myutils/error.h"
#include "support/temp_dir.h"
#include "support/tolerance.h"
#include "tools/hpdsummary/reader.h"
#include "tools/hpdsummary/summary.h"

namespace {

using hpdsummary::summary;

struct Result {
    double point, lower, upper, prob;
};

Result summarise(std::vector<double> x) {
    Result r;
    std::vector<double> widths, order;
    summary(r.point, r.lower, r.upper, r.prob, 0.05, x, widths, order);
    return r;
}

std::vector<double> shuffled(std::vector<double> x) {
    std::mt19937 gen(7);
    std::shuffle(x.begin(), x.end(), gen);
    return x;
}

TEST(Summary, GeometricMeanIntervalAndProbabilityOnKnownSamples) {
    // ln: 2 ln2, 0, -2 ln2, ln2, -ln2 sum to 0, so the geometric mean is 1; 1, 2 and 4 are >= 1.
    std::vector<double> x = {4, 1, 0.25, 2, 0.5};
    std::vector<double> widths, order;
    double point, lower, upper, prob;
    summary(point, lower, upper, prob, 0.05, x, widths, order);
    EXPECT_NEAR_REL(point, 1.0, 1e-15);
    EXPECT_EQ(lower, 0.25);
    EXPECT_EQ(upper, 4.0);
    EXPECT_EQ(prob, 0.6);
    EXPECT_EQ(x, (std::vector<double>{0.25, 0.5, 1, 2, 4}));  // sorted in place
    EXPECT_EQ(widths.size(), 1u);
    EXPECT_EQ(order.size(), 1u);
}

TEST(Summary, WindowCountFollowsTheSampleSize) {
    // Samples 0.1, 1 .. N-2 and a far outlier 1e6: while n = 1 (N <= 20) the one window is the whole
    // range; from N = 21 there are two windows and the shorter leaves out the outlier.
    struct Case {
        int N;
        double lower, upper;
    };
    for (const Case& c : {Case{20, 0.1, 1e6}, Case{21, 0.1, 19}}) {
        SCOPED_TRACE(c.N);
        std::vector<double> x = {0.1, 1e6};
        for (int i = 1; i <= c.N - 2; ++i) x.push_back(i);
        Result r = summarise(shuffled(x));
        EXPECT_EQ(r.lower, c.lower);
        EXPECT_EQ(r.upper, c.upper);
    }
}

TEST(Summary, HundredSamplesGiveFiveWindowsOf96) {
    // Sorted: 1e-6, 1e-3, 1 .. 95, 1e4, 1e5, 1e6. Windows of 96 samples start at 0 .. 4; the one
    // from 1 to 1e4 (start 2) is the shortest on the log scale. A window one sample short would
    // end at 95 instead.
    std::vector<double> x = {1e-6, 1e-3, 1e4, 1e5, 1e6};
    for (int i = 1; i <= 95; ++i) x.push_back(i);
    ASSERT_EQ(x.size(), 100u);
    std::vector<double> sorted = x;
    std::sort(sorted.begin(), sorted.end());
    double sumLog = 0;
    for (double v : sorted) sumLog += std::log(v);

    std::vector<double> s = shuffled(x), widths, order;
    double point, lower, upper, prob;
    summary(point, lower, upper, prob, 0.05, s, widths, order);
    EXPECT_EQ(widths.size(), 5u);
    EXPECT_EQ(lower, 1.0);
    EXPECT_EQ(upper, 1e4);
    EXPECT_NEAR_REL(point, std::exp(sumLog / 100), 1e-14);
    EXPECT_EQ(prob, 0.98);
}

TEST(Summary, BoundarySampleValues) {
    // A sample of exactly 1 has log 0 and counts as positive selection.
    EXPECT_EQ(summarise({1, 0.5, 0.9, 2}).prob, 0.5);
    // A zero makes the geometric mean and the lower end 0.
    Result zero = summarise({0, 2, 3});
    EXPECT_EQ(zero.point, 0.0);
    EXPECT_EQ(zero.lower, 0.0);
    EXPECT_EQ(zero.upper, 3.0);
    // A negative sample has no logarithm: the mean is NaN.
    EXPECT_TRUE(std::isnan(summarise({-1, 2, 3}).point));
}

TEST(Summary, NoSamplesGiveNaN) {
    Result r = summarise({});
    EXPECT_TRUE(std::isnan(r.point) && std::isnan(r.lower) && std::isnan(r.upper) && std::isnan(r.prob));
}

TEST(Summary, NaNSamplesSortLastAndPoisonOnlyWhatTheyTouch) {
    // Many NaNs among numbers: the sort must stay well defined (a plain < comparison is not).
    std::vector<double> x;
    for (int i = 1; i <= 300; ++i) x.push_back(i % 7 == 0 ? std::nan("") : i);
    std::vector<double> s = shuffled(x), widths, order;
    double point, lower, upper, prob;
    summary(point, lower, upper, prob, 0.05, s, widths, order);
    EXPECT_TRUE(std::isnan(point));
    EXPECT_TRUE(std::is_sorted(s.begin(), s.begin() + 258));
    EXPECT_TRUE(std::all_of(s.begin() + 258, s.end(), [](double v) { return std::isnan(v); }));
    EXPECT_EQ(lower, 1.0);  // every window ends in a NaN: all widths tie as NaN and the first wins
    EXPECT_EQ(prob, 258.0 / 300.0);
}

TEST(Summary, EqualLogWidthsPickTheLowestWindow) {
    // Near 1e300 hundreds of neighbouring doubles share one logarithm, so windows whose ends are
    // such neighbours have exactly equal log widths while their ends differ. N = 400, n = 20: all
    // 20 windows tie and the first one (lowest start) must win.
    auto sameLog = [](double from, int count) {
        std::vector<double> v = {from};
        while (static_cast<int>(v.size()) < count) v.push_back(std::nextafter(v.back(), 1e308));
        return v;
    };
    std::vector<double> low = sameLog(1e300, 20), high = sameLog(1e302, 20);
    for (double v : low) ASSERT_EQ(std::log(v), std::log(low[0]));
    for (double v : high) ASSERT_EQ(std::log(v), std::log(high[0]));
    std::vector<double> x = low;
    for (int i = 1; i <= 360; ++i) x.push_back(1e301 * (1 + i * 1e-3));
    x.insert(x.end(), high.begin(), high.end());
    Result r = summarise(shuffled(x));
    EXPECT_EQ(r.lower, low[0]);
    EXPECT_EQ(r.upper, high[0]);
}

TEST(Summary, RadixSortOrdersLikeTheComparisonSort) {
    // The radix sort that large samples use must give the same order as std::sort, whatever the
    // signs, magnitudes and special values.
    std::mt19937_64 gen(11);
    std::lognormal_distribution<double> rate(0.0, 3.0);
    std::vector<double> mixed;
    for (int i = 0; i < 5000; ++i) mixed.push_back(i % 3 == 0 ? -rate(gen) : rate(gen));
    mixed.insert(mixed.end(), {0.0, -0.0, 5e-324, -5e-324, 1.7e308, -1.7e308, HUGE_VAL, -HUGE_VAL, 1.0, 1.0});
    std::vector<double> equal(5000, 0.25), pool;
    for (int i = 0; i < 4096; ++i) pool.push_back(std::ldexp(1.0 + (i % 17) / 16.0, i % 5 - 2));
    for (const auto& input : {mixed, equal, pool, std::vector<double>{2.0, 1.0}, std::vector<double>{}}) {
        std::vector<double> radix = input, reference = input;
        hpdsummary::radixSortAscending(radix.data(), radix.data() + radix.size());
        std::sort(reference.begin(), reference.end());
        EXPECT_EQ(radix, reference);
        EXPECT_TRUE(std::is_sorted(radix.begin(), radix.end()));
    }
}

TEST(Reader, FieldValuesAreNumbersOrTheNaNTextsAndNothingElse) {
    auto read = [](const std::string& t, double& v) { return hpdsummary::fieldValue(t.data(), t.size(), v); };
    for (const char* t : {"1.#INF", "-1.#INF", "1.#QNAN", "-1.#QNAN", "1.#IND", "-1.#IND"}) {
        double v = 0;
        ASSERT_TRUE(read(t, v)) << t;
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        EXPECT_EQ(bits, 0x7FFFFFFFFFFFFFFFull) << t;
    }
    // Numbers read as the C library reads them (what the sampler writes with %g among them).
    for (const char* t : {"0", "17", "-3.25", "1.5e-05", "1.23457e+06", " 2.5", "+3", "-1e-400", "inf",
                          "-inf", "nan", ".5", "-0"}) {
        double v = 0;
        ASSERT_TRUE(read(t, v)) << t;
        const double want = std::strtod(t, nullptr);
        EXPECT_TRUE(v == want || (std::isnan(v) && std::isnan(want))) << t << ": " << v << " vs " << want;
        EXPECT_EQ(std::signbit(v), std::signbit(want)) << t;
    }
    // Text that atof would read as 0 or as a part of it is no number.
    for (const char* t : {"", "abc", "1.5abc", "0x10", "1e999", "1.#INFx", "1e", "1,5", "2 3"}) {
        double v = 0;
        EXPECT_FALSE(read(t, v)) << t;
    }
}

TEST(Reader, HeadingLineIsLowerCasedAndEndsAtEitherLineEnd) {
    testsupport::TempDir dir;
    struct Case {
        const char* text;
        std::vector<std::string> names;
        std::string rest;  // what the data reading sees next
    };
    for (const Case& c :
         {Case{"Iter\tOmega0\r\n1\t2\n", {"iter", "omega0"}, "1"},
          Case{"iter\t\tMU\n\n5", {"iter", "", "mu"}, "5"}, Case{"iter\tmu", {"iter", "mu"}, ""}}) {
        SCOPED_TRACE(c.text);
        hpdsummary::InputFile in(dir.write("h.txt", c.text));
        ASSERT_TRUE(in.isOpen());
        EXPECT_EQ(hpdsummary::readHeadingLine(in), c.names);
        std::string next;
        if (in.peek() != EOF) next.push_back(static_cast<char>(in.get()));
        EXPECT_EQ(next, c.rest);
    }
}

TEST(Reader, RowsArePooledAcrossStorageBlocks) {
    // 25,000 rows cross two block boundaries; row i holds i and i/2; rows below 1000 are burn-in.
    testsupport::TempDir dir;
    std::string text = "iter\tskip\thalf\n";
    for (int i = 0; i < 25000; ++i) text += std::to_string(i) + "\t9\t" + std::to_string(i / 2.0) + "\n";
    hpdsummary::InputFile in(dir.write("rows.txt", text));
    ASSERT_EQ(hpdsummary::readHeadingLine(in).size(), 3u);
    hpdsummary::PooledColumns table({true, false, true});
    hpdsummary::readDataRows(in, 1000, 0, table);
    ASSERT_EQ(table.nkept(), 24000u);
    EXPECT_FALSE(table.stored(1));
    std::vector<double> half;
    table.copyColumn(2, half);
    ASSERT_EQ(half.size(), 24000u);
    for (std::size_t r = 0; r < half.size(); r += 997) {
        EXPECT_EQ(table.value(0, r), 1000.0 + static_cast<double>(r));
        EXPECT_EQ(half[r], (1000.0 + static_cast<double>(r)) / 2);
    }
    EXPECT_EQ(half.back(), 24999 / 2.0);
}

TEST(Reader, AFractionDropsTheStartOfEachFileAcrossStorageBlocks) {
    // Two files of 25,000 and 12,000 rows (iter 0, 1, ...; the second column is the file's number):
    // 0.4 of each file's last iteration drops 10,000 and 4,800 rows, so both files' kept rows move
    // down across block boundaries and the second file's follow the first's.
    testsupport::TempDir dir;
    std::vector<std::string> names;
    for (int file = 1; file <= 2; ++file) {
        std::string text = "iter\tfile\n";
        for (int i = 0; i < (file == 1 ? 25000 : 12000); ++i)
            text += std::to_string(i) + "\t" + std::to_string(file) + "\n";
        names.push_back(dir.write("f" + std::to_string(file) + ".txt", text));
    }
    hpdsummary::PooledColumns table({true, true});
    const hpdsummary::BurnIn burnIn = hpdsummary::BurnIn::parse("--burnin", "0.4");
    std::vector<hpdsummary::FileRows> rows;
    for (const std::string& name : names) {
        hpdsummary::InputFile in(name);
        hpdsummary::readHeadingLine(in);
        rows.push_back(hpdsummary::readDataRows(in, burnIn, 0, table));
    }
    ASSERT_EQ(rows[0].kept, 15000u);
    ASSERT_EQ(rows[1].kept, 7200u);
    EXPECT_EQ(rows[0].lastIter, 24999.0);
    EXPECT_DOUBLE_EQ(rows[0].threshold, 0.4 * 24999);
    ASSERT_EQ(table.nkept(), 22200u);
    for (std::size_t r = 0; r < table.nkept(); ++r) {
        const bool first = r < 15000;
        const double iter =
            first ? 10000.0 + static_cast<double>(r) : 4800.0 + static_cast<double>(r - 15000);
        ASSERT_EQ(table.value(0, r), iter) << r;
        ASSERT_EQ(table.value(1, r), first ? 1.0 : 2.0) << r;
    }
    // Iterations and a fraction of 0 keep the same rows as before.
    EXPECT_EQ(hpdsummary::BurnIn::parse("b", "0").isFraction, false);
    EXPECT_EQ(hpdsummary::BurnIn::parse("b", "0.0").isFraction, true);
    EXPECT_EQ(hpdsummary::BurnIn::parse("b", "2000").iterations, 2000);
}

TEST(Reader, DuplicateAndInconsistentHeadingsAreFatal) {
    testing::internal::CaptureStdout();
    EXPECT_THROW(hpdsummary::checkNoDuplicates(hpdsummary::Headings({"iter", "mu", "iter"})),
                 myutils::FatalError);
    hpdsummary::Headings first({"iter", "mu"});
    EXPECT_NO_THROW(hpdsummary::checkNoDuplicates(first));
    EXPECT_NO_THROW(hpdsummary::checkConsistent(first, "a", {"iter", "mu"}, "b"));
    EXPECT_THROW(hpdsummary::checkConsistent(first, "a", {"iter"}, "b"), myutils::FatalError);
    EXPECT_THROW(hpdsummary::checkConsistent(first, "a", {"iter", "mu", "kappa"}, "b"), myutils::FatalError);
    std::fflush(stdout);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out.rfind("ERROR: Duplicate headings found\n", 0), 0u) << out;
}

TEST(Layout, ColumnsFollowTheLookedUpHeadings) {
    // Variable models on 3 sites: omega0 at 16, rBlockStart0 at 19, rho0 at 21.
    std::vector<std::string> names = {"iter",     "thetas",   "mu",         "kappa", "phi",
                                      "movetype", "accepted", "likelihood", "alpha", "nblocks",
                                      "nrblocks", "param0",   "param1"};
    for (const char* kind : {"oblockstart", "omega"}) {
        for (int j = 0; j < 3; ++j) names.push_back(kind + std::to_string(j));
    }
    for (const char* kind : {"rblockstart", "rho"}) {
        for (int j = 0; j < 2; ++j) names.push_back(kind + std::to_string(j));
    }
    hpdsummary::Layout layout = hpdsummary::Layout::fromHeadings(hpdsummary::Headings(names));
    EXPECT_EQ(layout.omegaColumn, 16);
    EXPECT_EQ(layout.lastOmega, 18);
    EXPECT_EQ(layout.rhoColumn, 21);
    EXPECT_EQ(layout.lastSite(), 2);
    std::vector<bool> needed = layout.neededColumns(names.size());
    std::vector<int> kept;
    for (std::size_t c = 0; c < needed.size(); ++c) {
        if (needed[c]) kept.push_back(static_cast<int>(c));
    }
    EXPECT_EQ(kept, (std::vector<int>{0, 2, 3, 4, 16, 17, 18, 21, 22}));
}

}  // namespace
