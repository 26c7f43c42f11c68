// End-to-end runs of hpdsummary on small output files written by the tests. Each case pins the
// whole standard output byte for byte and the exit status.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_program.h"
#include "support/strict_table.h"
#include "support/temp_dir.h"

namespace {

// One row of the sampler's chain, as the output file shows it.
struct ChainRow {
    std::string iter;
    double mu, kappa, phi;
    std::vector<double> omega;  // per site
    std::vector<double> rho;    // per interval
};

std::string num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", v);
    return text;
}

// A sampler output file as a grid of fields, so that tests can drop columns or damage fields
// before writing it.
struct OutputFile {
    std::vector<std::vector<std::string>> lines;  // lines[0] is the heading line

    // The sampler's default columns for L sites: variable omega and rho models write every
    // per-site column, constant ones only "omega0" and "rho0".
    OutputFile(int L, bool variable, const std::vector<ChainRow>& rows) {
        std::vector<std::string> head = {"iter",     "thetaS",   "mu",         "kappa", "phi",
                                         "moveType", "accepted", "likelihood", "alpha", "nblocks",
                                         "nrblocks", "param0",   "param1"};
        if (variable) {
            for (int j = 0; j < L; ++j) head.push_back("oBlockStart" + std::to_string(j));
            for (int j = 0; j < L; ++j) head.push_back("omega" + std::to_string(j));
            for (int j = 0; j + 1 < L; ++j) head.push_back("rBlockStart" + std::to_string(j));
            for (int j = 0; j + 1 < L; ++j) head.push_back("rho" + std::to_string(j));
        } else {
            head.push_back("omega0");
            head.push_back("rho0");
        }
        lines.push_back(head);
        for (const ChainRow& r : rows) {
            std::vector<std::string> f = {r.iter,   "0.01", num(r.mu), num(r.kappa), num(r.phi), "2", "1",
                                          "-123.5", "-0.5", "1",       "1",          "0",        "0"};
            if (variable) {
                for (int j = 0; j < L; ++j) f.push_back(j == 0 || r.omega[j] != r.omega[j - 1] ? "1" : "0");
                for (int j = 0; j < L; ++j) f.push_back(num(r.omega[j]));
                for (int j = 0; j + 1 < L; ++j) f.push_back(j == 0 || r.rho[j] != r.rho[j - 1] ? "1" : "0");
                for (int j = 0; j + 1 < L; ++j) f.push_back(num(r.rho[j]));
            } else {
                f.push_back(num(r.omega[0]));
                f.push_back(num(r.rho[0]));
            }
            lines.push_back(f);
        }
    }

    std::size_t column(const std::string& heading) const {
        for (std::size_t c = 0; c < lines[0].size(); ++c) {
            if (lines[0][c] == heading) return c;
        }
        ADD_FAILURE() << "no column " << heading;
        return 0;
    }
    OutputFile& drop(const std::string& heading) {
        std::size_t c = column(heading);
        for (auto& line : lines) line.erase(line.begin() + static_cast<long>(c));
        return *this;
    }
    // Field of data row `row` (0-based, after the heading line).
    OutputFile& set(std::size_t row, const std::string& heading, const std::string& value) {
        lines[row + 1][column(heading)] = value;
        return *this;
    }
    std::string text(const std::string& eol = "\n") const {
        std::string out;
        for (const auto& line : lines) {
            for (std::size_t c = 0; c < line.size(); ++c) out += (c ? "\t" : "") + line[c];
            out += eol;
        }
        return out;
    }
};

// Three sites; theta = mu / 155 * (5 kappa + 6) is 1, 1, 2, 4 in the four rows.
const std::vector<ChainRow> kChainA = {
    {"0", 9.6875, 2, 0.5, {0.5, 0.5, 0.5}, {2, 2}},
    {"10", 5, 5, 2, {2, 2, 4}, {8, 8}},
    {"20", 19.375, 2, 1, {1, 0.25, 4}, {4, 1}},
    {"30", 20, 5, 4, {4, 1, 1}, {0.5, 2}},
};
// A second run of the same length, pooled with the first.
const std::vector<ChainRow> kChainB = {
    {"0", 1, 1, 1, {9, 9, 9}, {9, 9}},
    {"10", 9.6875, 2, 8, {8, 1, 2}, {0.25, 16}},
    {"20", 5, 5, 0.125, {0.125, 1, 0.5}, {1, 1}},
};

const std::string kHead =
    "\t\tomega\t\tPosterior\t\trho\t\t\t\tSynonymous theta\t\t\tkappa\t\t\tphi\t\n"
    "Site\tLower\tPoint\tHigher\tprob of "
    "+ve\tLower\tPoint\tHigher\t\tLower\tPoint\tHigher\tLower\tPoint\tHigher\t"
    "Lower\tPoint\tHigher\n"
    "\t95% HPD\testimate\t95% HPD\tselection\t95% HPD\testimate\t95% HPD\t\t95% HPD\testimate\t95% HPD\t95% "
    "HPD\testimate\t95% HPD\t95% HPD\testimate\t95% HPD\n";

// Chain A with every row kept: with 4 samples each interval is the whole range.
const std::string kChainAAll =
    "0\t0.5\t1.41421\t4\t0.75\t0.5\t2.37841\t8\t\t1\t1.68179\t4\t2\t3.16228\t5\t0.5\t1.41421\t4\n"
    "1\t0.25\t0.707107\t2\t0.5\t1\t2.37841\t8\n"
    "2\t0.5\t1.68179\t4\t0.75\n";

// Chain A as a run with a constant rho model writes it: no "rBlockStart" columns and one "rho0" (which
// keeps chain A's values of interval 0).
OutputFile constantRho(OutputFile file) {
    for (const char* h : {"rBlockStart0", "rBlockStart1", "rho1"}) file.drop(h);
    return file;
}
const std::string kChainAConstantRho =
    "0\t0.5\t1.41421\t4\t0.75\t0.5\t2.37841\t8\t\t1\t1.68179\t4\t2\t3.16228\t5\t0.5\t1.41421\t4\n"
    "1\t0.25\t0.707107\t2\t0.5\n"
    "2\t0.5\t1.68179\t4\t0.75\n";

// Chain A as a run with a constant omega model and a variable rho model writes it: one "omega0"
// (which keeps chain A's values of site 0) and every interval's rho.
OutputFile constantOmega(OutputFile file) {
    for (const char* h : {"oBlockStart0", "oBlockStart1", "oBlockStart2", "omega1", "omega2"}) file.drop(h);
    return file;
}
// Every site has the gene's one omega; the intervals keep their own rho.
const std::string kChainAConstantOmega =
    "0\t0.5\t1.41421\t4\t0.75\t0.5\t2.37841\t8\t\t1\t1.68179\t4\t2\t3.16228\t5\t0.5\t1.41421\t4\n"
    "1\t0.5\t1.41421\t4\t0.75\t1\t2.37841\t8\n"
    "2\t0.5\t1.41421\t4\t0.75\n";

std::string notABurnIn(const std::string& what, const std::string& text) {
    return "ERROR: " + what + " \"" + text +
           "\" is neither a whole number of iterations nor a fraction from 0 to below 1 (0.2: the first 20% "
           "of "
           "each file's iterations)\n";
}

struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> files;  // name, content
    std::vector<std::string> args;
    int status;
    std::string out;
};

void runCases(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        for (const auto& [name, content] : c.files) dir.write(name, content);
        testsupport::ProgramResult r = testsupport::runProgram("hpdsummary", c.args, dir.path());
        EXPECT_FALSE(r.signaled);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(HpdsummaryEndToEnd, TablesOfGoodFiles) {
    const std::string a = OutputFile(3, true, kChainA).text();
    // Chain A's first row again, numbered 40, under headings in other cases.
    OutputFile recased(3, true, {kChainA[0]});
    recased.set(0, "iter", "40");
    recased.lines[0][2] = "MU";
    recased.lines[0][19] = "rblockstart0";
    runCases({
        {"one file, burn-in 0 keeps the starting row", {{"a.txt", a}}, {"0", "a.txt"}, 0, kHead + kChainAAll},
        {"burn-in by iter value: the row numbered 20 is kept",
         {{"a.txt", a}},
         {"20", "a.txt"},
         0,
         kHead + "0\t1\t2\t4\t1\t0.5\t1.41421\t4\t\t2\t2.82843\t4\t2\t3.16228\t5\t1\t2\t4\n"
                 "1\t0.25\t0.5\t1\t0.5\t1\t1.41421\t2\n"
                 "2\t1\t2\t4\t1\n"},
        {"a burn-in that is no number is refused",
         {{"a.txt", a}},
         {"none", "a.txt"},
         13,
         notABurnIn("burn-in", "none")},
        // Before, the first file name was read as a burn-in of 0 and the file left out unseen.
        {"a file name in the burn-in's place is refused",
         {{"a.txt", a}, {"b.txt", a}},
         {"a.txt", "b.txt"},
         13,
         notABurnIn("burn-in", "a.txt")},
        {"two files pool the rows numbered 10 and above of each",
         {{"a.txt", a}, {"b.txt", OutputFile(3, true, kChainB).text()}},
         {"10", "a.txt", "b.txt"},
         0,
         kHead + "0\t0.125\t1.51572\t8\t0.8\t0.25\t1.31951\t8\t\t1\t1.51572\t4\t2\t3.46572\t5\t0.125\t1."
                 "51572\t8\n"
                 "1\t0.25\t0.870551\t2\t0.8\t1\t3.03143\t16\n"
                 "2\t0.5\t1.7411\t4\t0.8\n"},
        {"constant models: only site 0",
         {{"c.txt", OutputFile(3, false, kChainA).text()}},
         {"0", "c.txt"},
         0,
         kHead +
             "0\t0.5\t1.41421\t4\t0.75\t0.5\t2.37841\t8\t\t1\t1.68179\t4\t2\t3.16228\t5\t0.5\t1.41421\t4\n"},
        {"constant rho, variable omega: every site's omega, rho in row 0 only",
         {{"c.txt", constantRho(OutputFile(3, true, kChainA)).text()}},
         {"0", "c.txt"},
         0,
         kHead + kChainAConstantRho},
        {"constant omega, variable rho: every interval's rho, the one omega on every site",
         {{"c.txt", constantOmega(OutputFile(3, true, kChainA)).text()}},
         {"0", "c.txt"},
         0,
         kHead + kChainAConstantOmega},
        {"CRLF line ends and a trailing empty line read as LF",
         {{"a.txt", OutputFile(3, true, kChainA).text("\r\n") + "\r\n"}},
         {"0", "a.txt"},
         0,
         kHead + kChainAAll},
        {"headings differing only in case match",
         {{"a.txt", a}, {"b.txt", recased.text()}},
         {"0", "a.txt", "b.txt"},
         0,
         // The second file's one row repeats chain A's first row, numbered 40.
         kHead + "0\t0.5\t1.1487\t4\t0.6\t0.5\t2.2974\t8\t\t1\t1.51572\t4\t2\t2.8854\t5\t0.5\t1.1487\t4\n"
                 "1\t0.25\t0.659754\t2\t0.4\t1\t2.2974\t8\n"
                 "2\t0.5\t1.31951\t4\t0.6\n"},
        {"the Windows NaN texts: in iter the row is dropped, elsewhere the value is NaN",
         {{"a.txt", OutputFile(3, true, kChainA).set(1, "iter", "1.#INF").set(2, "phi", "-1.#IND").text()}},
         {"0", "a.txt"},
         0,
         // Rows 0, 20 and 30 are kept; phi of row 20 is NaN and sorts last.
         kHead + "0\t0.5\t1.25992\t4\t0.666667\t0.5\t1.5874\t4\t\t1\t2\t4\t2\t2.71442\t5\t0.5\tnan\tnan\n"
                 "1\t0.25\t0.5\t1\t0.333333\t1\t1.5874\t2\n"
                 "2\t0.5\t1.25992\t4\t0.666667\n"},
        {"a last line without a line end is not kept",
         {{"a.txt", a + "40\t1\t2\t3"}},
         {"0", "a.txt"},
         0,
         kHead + kChainAAll},
    });
}

TEST(HpdsummaryEndToEnd, AbsentQuantitiesPrintNaN) {
    // Only "iter" and "omega0" are indispensable; any other quantity that is missing shows as nan
    // and is never read from column 0 in its place.
    runCases({
        {"no mu: theta is nan",
         {{"a.txt", OutputFile(3, true, kChainA).drop("mu").text()}},
         {"0", "a.txt"},
         0,
         kHead +
             "0\t0.5\t1.41421\t4\t0.75\t0.5\t2.37841\t8\t\tnan\tnan\tnan\t2\t3.16228\t5\t0.5\t1.41421\t4\n"
             "1\t0.25\t0.707107\t2\t0.5\t1\t2.37841\t8\n"
             "2\t0.5\t1.68179\t4\t0.75\n"},
        {"no kappa, no phi",
         {{"c.txt", OutputFile(3, false, kChainA).drop("kappa").drop("phi").text()}},
         {"0", "c.txt"},
         0,
         kHead +
             "0\t0.5\t1.41421\t4\t0.75\t0.5\t2.37841\t8\t\tnan\tnan\tnan\tnan\tnan\tnan\tnan\tnan\tnan\n"},
        {"no rho0: every rho is nan",
         {{"a.txt", OutputFile(3, true, kChainA).drop("rho0").drop("rho1").text()}},
         {"0", "a.txt"},
         0,
         kHead + "0\t0.5\t1.41421\t4\t0.75\tnan\tnan\tnan\t\t1\t1.68179\t4\t2\t3.16228\t5\t0.5\t1.41421\t4\n"
                 "1\t0.25\t0.707107\t2\t0.5\tnan\tnan\tnan\n"
                 "2\t0.5\t1.68179\t4\t0.75\n"},
    });
}

TEST(HpdsummaryEndToEnd, ShortLineGetsNaNNotTheDroppedRowsValues) {
    // Row 0 is dropped by the burn-in; row 1 lacks its two rho fields. They must not take row 0's.
    OutputFile f(3, true, kChainA);
    f.lines[2].resize(21);
    runCases(
        {{"short line",
          {{"a.txt", f.text()}},
          {"10", "a.txt"},
          0,
          "WARNING: In file a.txt row 1 has 21 fields, fewer than the 23 headings; its missing fields are "
          "taken as NaN\n" +
              kHead +
              "0\t1\t2\t4\t1\t0.5\tnan\tnan\t\t1\t2\t4\t2\t3.68403\t5\t1\t2\t4\n"
              "1\t0.25\t0.793701\t2\t0.666667\t1\tnan\tnan\n"
              "2\t1\t2.51984\t4\t1\n"}});
}

TEST(HpdsummaryEndToEnd, FailuresStopWithStatus13BeforeTheTable) {
    const std::string a = OutputFile(3, true, kChainA).text();
    OutputFile swapped(3, true, kChainA);
    std::swap(swapped.lines[0][2], swapped.lines[0][3]);  // "kappa" where "mu" should be
    OutputFile extra(3, true, kChainA);
    for (auto& line : extra.lines) line.push_back("0");
    extra.lines[0].back() = "extra";
    OutputFile tooMany(3, true, kChainA);
    tooMany.lines[3].push_back("7");  // data row 2 has 24 fields
    OutputFile duplicate(3, true, kChainA);
    duplicate.lines[0][1] = "MU";  // lower-cased it repeats "mu"

    runCases({
        {"no arguments", {}, {}, 13, "ERROR: SYNTAX: burn-in file1 [file2 [file3 [... \n"},
        {"burn-in only", {}, {"0"}, 13, "ERROR: SYNTAX: burn-in file1 [file2 [file3 [... \n"},
        {"a file that cannot be opened, even after a good one",
         {{"a.txt", a}},
         {"0", "a.txt", "missing.txt"},
         13,
         "ERROR: Cannot find missing.txt\n\n"},
        {"duplicate headings",
         {{"a.txt", duplicate.text()}},
         {"0", "a.txt"},
         13,
         "ERROR: Duplicate headings found\n"},
        {"columns in another order",
         {{"a.txt", a}, {"b.txt", swapped.text()}},
         {"0", "a.txt", "b.txt"},
         13,
         "ERROR: Inconsistency between a.txt and b.txt.\n"
         "Field number 2 corresponds, in the two files, to\n"
         "mu and kappa respectively.\n"
         "Whereas field name kappa corresponds, in the two files, to\n"
         "3 and 2 respectively.\n\n"},
        {"a later file with more columns",
         {{"a.txt", a}, {"b.txt", extra.text()}},
         {"0", "a.txt", "b.txt"},
         13,
         "ERROR: Inconsistency between a.txt and b.txt.\n"
         "Field number 23 corresponds, in the two files, to\n"
         " and extra respectively.\n"
         "Whereas field name extra corresponds, in the two files, to\n"
         "-1 and 23 respectively.\n\n"},
        {"a later file with fewer columns",
         {{"a.txt", a}, {"b.txt", OutputFile(3, true, kChainA).drop("rho1").text()}},
         {"0", "a.txt", "b.txt"},
         13,
         "ERROR: Inconsistency between a.txt and b.txt.\n"
         "Field number 22 corresponds, in the two files, to\n"
         "rho1 and  respectively.\n"
         "Whereas field name  corresponds, in the two files, to\n"
         "-1 and 22 respectively.\n\n"},
        {"a line with one field too many names its row",
         {{"a.txt", tooMany.text()}},
         {"0", "a.txt"},
         13,
         "ERROR: In file a.txt row 2\nNumber of rows exceeded expected number of 23\n\n"},
        {"the same in a CRLF file, in the second file",
         {{"a.txt", a}, {"b.txt", tooMany.text("\r\n")}},
         {"0", "a.txt", "b.txt"},
         13,
         "ERROR: In file b.txt row 2\nNumber of rows exceeded expected number of 23\n\n"},
        {"no row left after the burn-in",
         {{"a.txt", a}},
         {"31", "a.txt"},
         13,
         "ERROR: No rows kept after the burn-in of 31: no row has an \"iter\" value of 31 or more\n"},
        {"a file with no rows",
         {{"h.txt", OutputFile(3, true, {}).text()}},
         {"0", "h.txt"},
         13,
         "ERROR: No rows kept after the burn-in of 0: no row has an \"iter\" value of 0 or more\n"},
        {"no iter column",
         {{"a.txt", OutputFile(3, true, kChainA).drop("iter").text()}},
         {"0", "a.txt"},
         13,
         "ERROR: The files have no \"iter\" column\n"},
        {"no omega0 column",
         {{"a.txt", OutputFile(3, true, kChainA).drop("omega0").text()}},
         {"0", "a.txt"},
         13,
         "ERROR: The files have no \"omega0\" column\n"},
        {"an empty file", {{"e.txt", ""}}, {"0", "e.txt"}, 13, "ERROR: The files have no \"iter\" column\n"},
    });
}

// The tidy forms: one heading row, one row per site (the codon column counts from 1) and NA where a
// site has no interval to its right; the parameters file holds the whole-gene quantities.
TEST(HpdsummaryEndToEnd, TidyTableAndParameters) {
    const std::string head =
        "site\tcodon\tomega\tomega_lower\tomega_upper\tp_omega_above_1\tomega_at_bound\trho\trho_lower\trho_"
        "upper\trho_at_bound\n";
    const std::string params =
        "parameter\testimate\tlower\tupper\n"
        "mu\t11.7048\t5\t20\n"
        "kappa\t3.16228\t2\t5\n"
        "indel_rate\t1.41421\t0.5\t4\n"
        "thetaS\t1.68179\t1\t4\n";
    struct TidyCase {
        const char* name;
        std::string file;
        std::string out;
    };
    const std::vector<TidyCase> cases = {
        {"variable models", OutputFile(3, true, kChainA).text(),
         head + "0\t1\t1.41421\t0.5\t4\t0.75\tNA\t2.37841\t0.5\t8\tNA\n"
                "1\t2\t0.707107\t0.25\t2\t0.5\tNA\t2.37841\t1\t8\tNA\n"
                "2\t3\t1.68179\t0.5\t4\t0.75\tNA\tNA\tNA\tNA\tNA\n"},
        // Under a constant rho model every interval has the one rho.
        {"constant rho", constantRho(OutputFile(3, true, kChainA)).text(),
         head + "0\t1\t1.41421\t0.5\t4\t0.75\tNA\t2.37841\t0.5\t8\tNA\n"
                "1\t2\t0.707107\t0.25\t2\t0.5\tNA\t2.37841\t0.5\t8\tNA\n"
                "2\t3\t1.68179\t0.5\t4\t0.75\tNA\tNA\tNA\tNA\tNA\n"},
        // Under a constant omega model every site has the one omega.
        {"constant omega", constantOmega(OutputFile(3, true, kChainA)).text(),
         head + "0\t1\t1.41421\t0.5\t4\t0.75\tNA\t2.37841\t0.5\t8\tNA\n"
                "1\t2\t1.41421\t0.5\t4\t0.75\tNA\t2.37841\t1\t8\tNA\n"
                "2\t3\t1.41421\t0.5\t4\t0.75\tNA\tNA\tNA\tNA\tNA\n"},
        {"no rho column", OutputFile(3, true, kChainA).drop("rho0").drop("rho1").text(),
         head + "0\t1\t1.41421\t0.5\t4\t0.75\tNA\tNA\tNA\tNA\tNA\n"
                "1\t2\t0.707107\t0.25\t2\t0.5\tNA\tNA\tNA\tNA\tNA\n"
                "2\t3\t1.68179\t0.5\t4\t0.75\tNA\tNA\tNA\tNA\tNA\n"},
    };
    for (const TidyCase& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        dir.write("a.txt", c.file);
        testsupport::ProgramResult r =
            testsupport::runProgram("hpdsummary", {"--tidy", "--params", "p.tsv", "0", "a.txt"}, dir.path());
        EXPECT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(testsupport::TempDir::read(dir.file("p.tsv")), params);
        testsupport::StrictTable t = testsupport::readStrictTable(r.out);
        EXPECT_EQ(t.rows.size(), 3u);
        EXPECT_EQ(testsupport::readStrictTable(params, true).names,
                  (std::vector<std::string>{"mu", "kappa", "indel_rate", "thetaS"}));
    }

    // --params alone keeps the usual table on standard output.
    testsupport::TempDir dir;
    dir.write("a.txt", OutputFile(3, true, kChainA).text());
    testsupport::ProgramResult r =
        testsupport::runProgram("hpdsummary", {"--params", "p.tsv", "0", "a.txt"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kHead + kChainAAll);
    EXPECT_EQ(testsupport::TempDir::read(dir.file("p.tsv")), params);

    // The parameter file never replaces an input, and needs its name.
    const std::string before = testsupport::TempDir::read(dir.file("a.txt"));
    r = testsupport::runProgram("hpdsummary", {"--params", "./a.txt", "0", "a.txt"}, dir.path());
    EXPECT_EQ(r.status, 13);
    EXPECT_EQ(r.out, "ERROR: --params ./a.txt is also an input file; it would be overwritten\n");
    EXPECT_EQ(testsupport::TempDir::read(dir.file("a.txt")), before);
    r = testsupport::runProgram("hpdsummary", {"--params"}, dir.path());
    EXPECT_EQ(r.status, 13);
    EXPECT_EQ(r.out, "ERROR: --params needs a file name\n");
}

TEST(HpdsummaryEndToEnd, SynonymousThetaOfTheRunsGeneticCode) {
    // Under --code 2 (60 sense codons, 32 synonymous transitions and 32 transversions one step apart)
    // theta is 4 mu (32 kappa + 32) / 60^2 in every row; with four rows the interval is their range.
    testsupport::TempDir dir;
    dir.write("a.txt", OutputFile(3, true, kChainA).text());
    std::vector<double> theta;
    for (const ChainRow& row : kChainA) theta.push_back(4.0 * row.mu * (32.0 * row.kappa + 32.0) / 3600.0);
    double logSum = 0.0;
    for (double t : theta) logSum += std::log(t);
    const std::string expected = "thetaS\t" + num(std::exp(logSum / 4)) + "\t" +
                                 num(*std::min_element(theta.begin(), theta.end())) + "\t" +
                                 num(*std::max_element(theta.begin(), theta.end())) + "\n";
    testsupport::ProgramResult r =
        testsupport::runProgram("hpdsummary", {"--code", "2", "--params", "p.tsv", "0", "a.txt"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    const std::string params = testsupport::TempDir::read(dir.file("p.tsv"));
    EXPECT_NE(params.find(expected), std::string::npos) << params;
    // The table's theta columns are the same numbers; the rest is as under the standard code.
    EXPECT_NE(r.out.find("\t" + num(*std::min_element(theta.begin(), theta.end())) + "\t" +
                         num(std::exp(logSum / 4)) + "\t"),
              std::string::npos);
    // --code 1 is the default; an unknown code stops before the table.
    r = testsupport::runProgram("hpdsummary", {"--code", "1", "0", "a.txt"}, dir.path());
    EXPECT_EQ(r.out, kHead + kChainAAll);
    r = testsupport::runProgram("hpdsummary", {"--code", "7", "0", "a.txt"}, dir.path());
    EXPECT_EQ(r.status, 13);
    EXPECT_EQ(
        r.out.rfind("ERROR: --code 7 is not a genetic code of this suite; the NCBI tables it knows are 1 "
                    "(standard), 2 (vertebrate mitochondrial)",
                    0),
        0u)
        << r.out;
    r = testsupport::runProgram("hpdsummary", {"--code"}, dir.path());
    EXPECT_EQ(r.status, 13);
    EXPECT_EQ(r.out, "ERROR: --code needs an NCBI table number\n");
}

// The burn-in as iterations or as a fraction of each file's own iterations, positional or --burnin.
TEST(HpdsummaryEndToEnd, BurnInAsIterationsOrFraction) {
    const std::string a = OutputFile(3, true, kChainA).text();  // iter 0, 10, 20, 30
    // A longer file: iter 0, 20, 40 (chain B renumbered).
    OutputFile longer(3, true, kChainB);
    longer.set(1, "iter", "20").set(2, "iter", "40");
    // What a fraction of 0.5 keeps: rows from 15 of a.txt, from 20 of b.txt.
    OutputFile aKept(3, true, {kChainA[2], kChainA[3]}), bKept(3, true, {kChainB[1], kChainB[2]});
    testsupport::TempDir dir;
    dir.write("a.txt", a);
    dir.write("b.txt", longer.text());
    dir.write("a2.txt", aKept.text());
    dir.write("b2.txt", bKept.text());
    auto out = [&dir](const std::vector<std::string>& args) {
        testsupport::ProgramResult r = testsupport::runProgram("hpdsummary", args, dir.path());
        EXPECT_EQ(r.status, 0) << testing::PrintToString(args) << r.out;
        return r.out;
    };
    const std::string twenty = out({"20", "a.txt"});
    ASSERT_NE(twenty.find("\n0\t1\t2\t4\t1\t"), std::string::npos) << twenty;  // rows 20 and 30
    for (const auto& args :
         std::vector<std::vector<std::string>>{{"--burnin", "20", "a.txt"},
                                               {"a.txt", "--burnin=20"},
                                               {"--burnin", "0.6", "a.txt"},  // 18
                                               {"0.6", "a.txt"},
                                               {"--tidy", "--burnin", "20", "--", "a.txt"}}) {
        SCOPED_TRACE(testing::PrintToString(args));
        if (args[0] == "--tidy")
            EXPECT_EQ(out(args), out({"--tidy", "20", "a.txt"}));
        else
            EXPECT_EQ(out(args), twenty);
    }
    // Each file's own threshold: 0.5 of 30 and of 40.
    EXPECT_EQ(out({"--burnin", "0.5", "a.txt", "b.txt"}), out({"0", "a2.txt", "b2.txt"}));
    EXPECT_EQ(out({"--burnin", "0.0", "a.txt", "b.txt"}), out({"0", "a.txt", "b.txt"}));

    runCases({
        {"a fraction of 1 or more",
         {{"a.txt", a}},
         {"--burnin", "1.5", "a.txt"},
         13,
         notABurnIn("--burnin", "1.5")},
        {"a negative fraction",
         {{"a.txt", a}},
         {"--burnin", "-0.1", "a.txt"},
         13,
         notABurnIn("--burnin", "-0.1")},
        {"no number", {{"a.txt", a}}, {"--burnin", "abc", "a.txt"}, 13, notABurnIn("--burnin", "abc")},
        {"the positional form likewise", {{"a.txt", a}}, {"1.0", "a.txt"}, 13, notABurnIn("burn-in", "1.0")},
        {"no value", {}, {"--burnin"}, 13, "ERROR: --burnin needs a number of iterations or a fraction\n"},
        {"no file", {}, {"--burnin", "0.2"}, 13, "ERROR: SYNTAX: --burnin B file1 [file2 [file3 [... \n"},
        {"a value for a flag", {}, {"--tidy=yes", "0", "a.txt"}, 13, "ERROR: --tidy takes no value\n"},
        {"a misspelt option",
         {},
         {"--burn", "5", "a.txt"},
         13,
         "ERROR: unknown option --burn (did you mean --burnin?)\n"},
        {"a file with no rows",
         {{"h.txt", OutputFile(3, true, {}).text()}},
         {"--burnin", "0.2", "h.txt"},
         13,
         "ERROR: No rows kept after the burn-in of 0.2 of each file's iterations: the files have no row with "
         "an "
         "\"iter\" value\n"},
    });
}

// A field of a column the table uses that is not a number stops the run, naming where it is.
TEST(HpdsummaryEndToEnd, AFieldThatIsNoNumberIsRefused) {
    const OutputFile good(3, true, kChainA);
    runCases({
        {"text",
         {{"a.txt", OutputFile(good).set(1, "mu", "abc").text()}},
         {"0", "a.txt"},
         13,
         "ERROR: In file a.txt row 1, field 2 (mu): \"abc\" is not a number\n"},
        {"a number with text after it, in the second file",
         {{"a.txt", good.text()}, {"b.txt", OutputFile(good).set(3, "omega2", "1.5x").text()}},
         {"0", "a.txt", "b.txt"},
         13,
         "ERROR: In file b.txt row 3, field 18 (omega2): \"1.5x\" is not a number\n"},
        {"an empty field",
         {{"a.txt", OutputFile(good).set(0, "rho1", "").text()}},
         {"0", "a.txt"},
         13,
         "ERROR: In file a.txt row 0, field 22 (rho1): \"\" is not a number\n"},
        // Also in a row the burn-in drops: the file is damaged either way.
        {"in the burn-in",
         {{"a.txt", OutputFile(good).set(0, "iter", "zero").text()}},
         {"10", "a.txt"},
         13,
         "ERROR: In file a.txt row 0, field 0 (iter): \"zero\" is not a number\n"},
        // A column the table does not use is not read.
        {"in an unused column",
         {{"a.txt", OutputFile(good).set(0, "moveType", "abc").text()}},
         {"0", "a.txt"},
         0,
         kHead + kChainAAll},
    });
}

// The indel rate of a run without gaps (phi 0 in every row) is NA in the tidy forms, not 0 in [0, 0];
// the table keeps its 0 0 0. The bound marks follow the prior bounds given.
TEST(HpdsummaryEndToEnd, IndelRateWithoutGapsAndPriorBounds) {
    std::vector<ChainRow> rows = kChainA;
    for (ChainRow& r : rows) r.phi = 0;
    testsupport::TempDir dir;
    dir.write("a.txt", OutputFile(3, true, rows).text());
    testsupport::ProgramResult r = testsupport::runProgram(
        "hpdsummary",
        {"--tidy", "--params", "p.tsv", "--omega-bounds", "0.25,4", "--rho-bounds", "0.5,8", "0", "a.txt"},
        dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(testsupport::TempDir::read(dir.file("p.tsv")),
              "parameter\testimate\tlower\tupper\n"
              "mu\t11.7048\t5\t20\n"
              "kappa\t3.16228\t2\t5\n"
              "indel_rate\tNA\tNA\tNA\n"
              "thetaS\t1.68179\t1\t4\n");
    // omega [0.5, 4], [0.25, 2], [0.5, 4] within (0.25, 4); rho [0.5, 8], [1, 8] within (0.5, 8).
    EXPECT_EQ(
        r.out,
        "site\tcodon\tomega\tomega_lower\tomega_upper\tp_omega_above_1\tomega_at_bound\trho\trho_lower\t"
        "rho_upper\trho_at_bound\n"
        "0\t1\t1.41421\t0.5\t4\t0.75\tupper\t2.37841\t0.5\t8\tboth\n"
        "1\t2\t0.707107\t0.25\t2\t0.5\tlower\t2.37841\t1\t8\tupper\n"
        "2\t3\t1.68179\t0.5\t4\t0.75\tupper\tNA\tNA\tNA\tNA\n");
    // Bounds from 0 are compared on the plain scale; wider bounds leave the ends free.
    r = testsupport::runProgram(
        "hpdsummary", {"--tidy", "--omega-bounds", "0,4.02", "--rho-bounds", "0.001,1000", "0", "a.txt"},
        dir.path());
    EXPECT_NE(r.out.find("\n0\t1\t1.41421\t0.5\t4\t0.75\tupper\t2.37841\t0.5\t8\tnone\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("\n1\t2\t0.707107\t0.25\t2\t0.5\tnone\t"), std::string::npos) << r.out;
    // The posterior table keeps phi's 0 0 0.
    r = testsupport::runProgram("hpdsummary", {"0", "a.txt"}, dir.path());
    EXPECT_NE(r.out.find("\t2\t3.16228\t5\t0\t0\t0\n"), std::string::npos) << r.out;
    for (const char* bad : {"4", "4,1", "0.1,x", "-1,2", "1,inf"}) {
        r = testsupport::runProgram("hpdsummary", {"--omega-bounds", bad, "0", "a.txt"}, dir.path());
        EXPECT_EQ(r.status, 13);
        EXPECT_EQ(
            r.out,
            std::string("ERROR: --omega-bounds \"") + bad +
                "\" is not two numbers LOW,HIGH with 0 <= LOW < HIGH (the parameters of the run's uniform "
                "or inverse prior, e.g. 0.01,100)\n");
    }
}

// --out, --tsv, --params and --json: files that never replace an input or each other, written whole
// or not at all.
TEST(HpdsummaryEndToEnd, OutputFiles) {
    testsupport::TempDir dir;
    dir.write("a.txt", OutputFile(3, true, kChainA).text());
    testsupport::ProgramResult tidy =
        testsupport::runProgram("hpdsummary", {"--tidy", "0", "a.txt"}, dir.path());
    testsupport::ProgramResult r = testsupport::runProgram(
        "hpdsummary", {"--out", "t.txt", "--tsv", "tidy.tsv", "0", "a.txt"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "") << "the table went to --out";
    EXPECT_EQ(testsupport::TempDir::read(dir.file("t.txt")), kHead + kChainAAll);
    EXPECT_EQ(testsupport::TempDir::read(dir.file("tidy.tsv")), tidy.out);
    r = testsupport::runProgram("hpdsummary", {"--tidy", "--out", "t2.txt", "0", "a.txt"}, dir.path());
    EXPECT_EQ(testsupport::TempDir::read(dir.file("t2.txt")), tidy.out);

    // A device or pipe is written into, never replaced (here standard output, a pipe); a symbolic link
    // keeps leading to its file, which gets the table.
    r = testsupport::runProgram("hpdsummary", {"--out", "/dev/stdout", "0", "a.txt"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kHead + kChainAAll);
    dir.write("real.tsv", "old\n");
    std::filesystem::create_symlink("real.tsv", dir.file("link.tsv"));
    r = testsupport::runProgram("hpdsummary", {"--tsv", "link.tsv", "0", "a.txt"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(dir.file("link.tsv")));
    EXPECT_EQ(testsupport::TempDir::read(dir.file("real.tsv")), tidy.out);

    const std::string before = testsupport::TempDir::read(dir.file("a.txt"));
    struct Refusal {
        std::vector<std::string> args;
        std::string out;
    };
    const std::vector<Refusal> refusals = {
        {{"--out", "a.txt", "0", "a.txt"},
         "ERROR: --out a.txt is also an input file; it would be overwritten\n"},
        {{"--tsv", "x.tsv", "--json", "x.tsv", "0", "a.txt"},
         "ERROR: --json x.tsv is also the file of --tsv\n"},
        // The parameter file would be written, the tidy table cannot: neither is left.
        {{"--params", "p.tsv", "--tsv", "no/such/folder/t.tsv", "0", "a.txt"},
         "ERROR: Cannot write the tidy table no/such/folder/t.tsv\n"},
        {{"--params", "p.tsv", "--tidy", "1000", "a.txt"},
         "ERROR: No rows kept after the burn-in of 1000: no row has an \"iter\" value of 1000 or more\n"},
    };
    for (const Refusal& c : refusals) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        r = testsupport::runProgram("hpdsummary", c.args, dir.path());
        EXPECT_EQ(r.status, 13);
        EXPECT_EQ(r.out, c.out);
    }
    EXPECT_EQ(testsupport::TempDir::read(dir.file("a.txt")), before);
    for (const char* left : {"p.tsv", "x.tsv"})
        EXPECT_EQ(testsupport::TempDir::read(dir.file(left)), "") << left;
    // No temporary file stays behind.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        EXPECT_EQ(entry.path().filename().string().find(".tmp."), std::string::npos) << entry.path();
}

}  // namespace
