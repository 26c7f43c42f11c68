// End-to-end runs of makeorders: exact standard output and exit status of each failure, and the form
// of the line it prints (the indices themselves depend on the clock seed) on a terminal and, as a
// plain list, anywhere else.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/run_program.h"

namespace {

TEST(MakeOrdersProgram, FailuresAndFixedOutputs) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
    };
    const std::string syntax = "ERROR: SYNTAX: sample-size number-of-orderings\n";
    const std::vector<Case> cases = {
        {{}, 13, syntax},
        {{"4"}, 13, syntax},
        {{"4", "2", "7"}, 13, syntax},
        {{"-4", "2"}, 13, "ERROR: sample-size must be 0 or more, not -4\n"},
        {{"4", "-2"}, 13, "ERROR: number-of-orderings must be 0 or more, not -2\n"},
        {{"5", "0"}, 0, "\n"},
        {{"1", "4"}, 0, "0, 0, 0, 0\n"},
        {{"none", "3"}, 13, "ERROR: sample-size \"none\" is not a whole number\n"},
        {{"abc", "2"}, 13, "ERROR: sample-size \"abc\" is not a whole number\n"},
        {{"4", "2.5"}, 13, "ERROR: number-of-orderings \"2.5\" is not a whole number\n"},
        {{"4", "99999999999"},
         13,
         "ERROR: number-of-orderings \"99999999999\" is outside the range of a whole number (-2147483648 to "
         "2147483647)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        testsupport::ProgramResult r = testsupport::runProgram("makeorders", c.args);
        EXPECT_FALSE(r.signaled);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
}

// On a terminal the original form: every index followed by ", ", then backspaces that erase the last.
TEST(MakeOrdersProgram, PrintsPermutationsOnOneLine) {
    EXPECT_EQ(testsupport::runProgramOnTerminal("makeorders", {"1", "4"}).out, "0, 0, 0, 0, \b\b \n");
    testsupport::ProgramResult r = testsupport::runProgramOnTerminal("makeorders", {"3", "2"});
    EXPECT_EQ(r.status, 0);
    // Six indices, each followed by ", ", then the erasing backspaces, a blank and the line end.
    const std::string end = "\b\b \n";
    ASSERT_GT(r.out.size(), end.size());
    EXPECT_EQ(r.out.substr(r.out.size() - end.size()), end);
    std::string body = r.out.substr(0, r.out.size() - end.size());
    ASSERT_EQ(body.size(), 18u) << body;
    for (int o = 0; o < 2; ++o) {
        std::string digits;
        for (int k = 0; k < 3; ++k) {
            std::string item = body.substr(static_cast<std::size_t>(9 * o + 3 * k), 3);
            EXPECT_EQ(item.substr(1), ", ");
            digits += item[0];
        }
        std::sort(digits.begin(), digits.end());
        EXPECT_EQ(digits, "012");
    }
}

// Captured by a shell (`orders = $(makeorders 13 2)`) the line is the bare list the sampler reads.
TEST(MakeOrdersProgram, CapturedLineIsAPlainList) {
    testsupport::ProgramResult r = testsupport::runProgram("makeorders", {"13", "2"});
    ASSERT_EQ(r.status, 0);
    ASSERT_EQ(r.out.back(), '\n');
    std::vector<int> seen;
    std::string body = r.out.substr(0, r.out.size() - 1);
    for (std::size_t at = 0;;) {
        std::size_t comma = body.find(", ", at);
        std::string item = body.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
        ASSERT_FALSE(item.empty());
        ASSERT_EQ(item.find_first_not_of("0123456789"), std::string::npos) << item;
        seen.push_back(std::stoi(item));
        if (comma == std::string::npos) break;
        at = comma + 2;
    }
    ASSERT_EQ(seen.size(), 26u);
    for (int o = 0; o < 2; ++o) {
        std::vector<int> one(seen.begin() + 13 * o, seen.begin() + 13 * o + 13);
        std::sort(one.begin(), one.end());
        for (int k = 0; k < 13; ++k) EXPECT_EQ(one[static_cast<std::size_t>(k)], k);
    }
}

}  // namespace
