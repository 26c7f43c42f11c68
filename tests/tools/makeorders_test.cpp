// The ordering generator: the format of its line, the permutations it draws and how many uniforms
// each one consumes, and its argument checks.

#include "tools/makeorders/makeorders.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "myutils/Random.h"
#include "myutils/error.h"
#include "support/capture.h"

namespace {

// The line as written for a terminal (the original form) or, with terminal false, for anything else.
std::string orders(int n, int norders, myutils::Random& ran, bool terminal = true) {
    std::FILE* f = std::tmpfile();
    makeorders::writeOrders(n, norders, ran, f, terminal);
    std::string text(static_cast<std::size_t>(std::ftell(f)), '\0');
    std::rewind(f);
    std::size_t got = std::fread(text.data(), 1, text.size(), f);
    std::fclose(f);
    text.resize(got);
    return text;
}

// The indices of a line "i, j, ..., \b\b \n"; fails the test when the line is not of that form.
std::vector<int> indices(const std::string& line) {
    const std::string end = "\b\b \n";
    EXPECT_GE(line.size(), end.size());
    EXPECT_EQ(line.substr(line.size() - end.size()), end);
    std::vector<int> out;
    std::string body = line.substr(0, line.size() - end.size());
    for (std::size_t at = 0; at < body.size();) {
        std::size_t comma = body.find(", ", at);
        EXPECT_NE(comma, std::string::npos) << "index without its \", \"";
        if (comma == std::string::npos) break;
        out.push_back(std::stoi(body.substr(at, comma - at)));
        at = comma + 2;
    }
    return out;
}

TEST(MakeOrders, LinesOfSmallCases) {
    myutils::Random ran(-5);
    EXPECT_EQ(orders(5, 0, ran), "\b\b \n");
    EXPECT_EQ(orders(1, 4, ran), "0, 0, 0, 0, \b\b \n");
    EXPECT_EQ(orders(0, 3, ran), "\b\b \n");

    std::vector<int> six = indices(orders(3, 2, ran));
    ASSERT_EQ(six.size(), 6u);
    for (int r = 0; r < 2; ++r) {
        std::vector<int> one(six.begin() + 3 * r, six.begin() + 3 * r + 3);
        std::sort(one.begin(), one.end());
        EXPECT_EQ(one, (std::vector<int>{0, 1, 2}));
    }
}

// Not on a terminal the line is the plain list, so that `orders = $(makeorders 13 2)` reads back as
// exactly norders * n indices; the same seed gives the same indices in both forms.
TEST(MakeOrders, PlainListWhenNotOnATerminal) {
    myutils::Random ran(-5);
    EXPECT_EQ(orders(5, 0, ran, false), "\n");
    EXPECT_EQ(orders(1, 4, ran, false), "0, 0, 0, 0\n");
    EXPECT_EQ(orders(0, 3, ran, false), "\n");
    myutils::Random a(-9), b(-9);
    std::string plain = orders(4, 3, a, false);
    ASSERT_EQ(plain.back(), '\n');
    EXPECT_EQ(plain.find('\b'), std::string::npos);
    EXPECT_EQ(indices(plain.substr(0, plain.size() - 1) + ", \b\b \n"), indices(orders(4, 3, b)));
}

TEST(MakeOrders, EachOrderingDrawsExactlyNUniformsAndTheStateCarriesOver) {
    // The second of two orderings is the first ordering of a generator that has already spent the
    // n draws of one ordering.
    myutils::Random both(-42);
    std::vector<int> two = indices(orders(7, 2, both));
    EXPECT_EQ(both.drawCount(), 14);

    myutils::Random skipped(-42);
    for (int i = 0; i < 7; ++i) skipped.U();
    std::vector<int> second = indices(orders(7, 1, skipped));
    EXPECT_EQ(std::vector<int>(two.begin() + 7, two.end()), second);

    myutils::Random again(-42);
    EXPECT_EQ(indices(orders(7, 2, again)), two);
}

TEST(MakeOrders, PermutationsAreUniform) {
    // 6000 orderings of three: each of the 6 permutations about 1000 times. The 1% point of
    // chi-square with 5 degrees of freedom is 15.09.
    myutils::Random ran(-2024);
    std::vector<int> all = indices(orders(3, 6000, ran));
    ASSERT_EQ(all.size(), 18000u);
    std::map<std::vector<int>, int> seen;
    for (std::size_t r = 0; r < 6000; ++r)
        seen[std::vector<int>(all.begin() + 3 * r, all.begin() + 3 * r + 3)]++;
    ASSERT_EQ(seen.size(), 6u);
    double chi2 = 0;
    for (const auto& [perm, count] : seen) chi2 += (count - 1000.0) * (count - 1000.0) / 1000.0;
    EXPECT_LT(chi2, 15.09);
}

TEST(MakeOrders, ArgumentChecks) {
    struct Case {
        std::vector<std::string> args;
        std::string out;  // empty: accepted
        int n, norders;
    };
    const std::vector<Case> cases = {
        {{}, "ERROR: SYNTAX: sample-size number-of-orderings\n", 0, 0},
        {{"3"}, "ERROR: SYNTAX: sample-size number-of-orderings\n", 0, 0},
        {{"3", "2", "1"}, "ERROR: SYNTAX: sample-size number-of-orderings\n", 0, 0},
        {{"-3", "2"}, "ERROR: sample-size must be 0 or more, not -3\n", 0, 0},
        {{"3", "-1"}, "ERROR: number-of-orderings must be 0 or more, not -1\n", 0, 0},
        {{"3", "2"}, "", 3, 2},
        {{" 12 ", "0"}, "", 12, 0},
        {{"abc", "4"}, "ERROR: sample-size \"abc\" is not a whole number\n", 0, 0},
        {{"4", "4x"}, "ERROR: number-of-orderings \"4x\" is not a whole number\n", 0, 0},
        {{"12", "99999999999"},
         "ERROR: number-of-orderings \"99999999999\" is outside the range of a whole number (-2147483648 to "
         "2147483647)\n",
         0,
         0},
    };
    for (const Case& c : cases) {
        std::vector<std::string> words = {"makeorders"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        SCOPED_TRACE(testing::PrintToString(c.args));
        makeorders::Arguments got;
        const testsupport::Outcome o = testsupport::captureRun(
            [&] { got = makeorders::parseArguments(static_cast<int>(argv.size()), argv.data()); });
        EXPECT_EQ(o.out, c.out);
        EXPECT_EQ(o.fatal, !c.out.empty());
        if (!o.fatal) {
            EXPECT_EQ(got.n, c.n);
            EXPECT_EQ(got.norders, c.norders);
        }
    }
}

}  // namespace
