// End-to-end runs of chaindiag: whole standard output and exit status for small files written by the
// test, and a run on two short chains of the sampler on the bundled example.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "myutils/Random.h"
#include "support/run_program.h"
#include "support/temp_dir.h"

namespace {

// Small checks of the report's fields.
std::vector<std::string> tabFields(const std::string& line) {
    std::vector<std::string> fields;
    std::string field;
    std::istringstream in(line);
    while (std::getline(in, field, '\t')) fields.push_back(field);
    return fields;
}

bool digits(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

bool letters(const std::string& s) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
    return true;
}

// Digits, a point and exactly three decimals.
bool fixedThree(const std::string& s) {
    const size_t dot = s.find('.');
    return dot != std::string::npos && digits(s.substr(0, dot)) && s.size() == dot + 4 &&
           digits(s.substr(dot + 1));
}

// "R-hat <number> (<name>), ESS <count> (<name>): ..."
bool verdictLine(const std::string& s) {
    char rhatName[64], essName[64];
    double rhat = 0.0;
    int ess = 0, used = 0;
    if (std::sscanf(s.c_str(), "R-hat %lf (%63[a-z0-9]), ESS %d (%63[a-z0-9]): %n", &rhat, rhatName, &ess,
                    essName, &used) != 4)
        return false;
    return used > 0 && s.compare(0, 6, "R-hat ") == 0;
}

const char* const kHeading = "iter\tlikelihood\tmu\tphi\tmoveType\taccepted\tomega0\trho0\n";

// Two short chains; row 0 is the starting state. The second chain runs one row longer. phi is 0
// throughout (no indels), so it is constant.
const std::string kChain1 = std::string(kHeading) +
                            "0\t-50\t1\t0\t1\t1\t1\t0.5\n"
                            "10\t-42\t0.8\t0\t6\t1\t1\t0.5\n"
                            "20\t-41\t0.9\t0\t2\t1\t2\t0.5\n"
                            "30\t-43\t0.7\t0\t6\t0\t2\t0.7\n"
                            "40\t-40\t1.1\t0\t8\t1\t3\t0.7\n"
                            "50\t-44\t0.6\t0\t6\t1\t1\t0.4\n"
                            "60\t-39\t1.2\t0\t2\t0\t1\t0.6\n";
const std::string kChain2 = std::string(kHeading) +
                            "0\t-60\t2\t0\t1\t1\t4\t0.5\n"
                            "10\t-45\t1.0\t0\t6\t1\t1\t0.9\n"
                            "20\t-41\t0.9\t0\t6\t0\t1\t0.9\n"
                            "30\t-42\t1.3\t0\t6\t1\t2\t0.8\n"
                            "40\t-38\t0.95\t0\t8\t0\t2\t0.8\n"
                            "50\t-41\t0.85\t0\t2\t1\t2\t0.6\n"
                            "60\t-40\t1.05\t0\t8\t1\t3\t0.6\n"
                            "70\t-40\t1.05\t0\t8\t0\t3\t0.6\n";

// The report of both chains after a burn-in of 10: the first 6 rows of each are assessed. The R-hat
// and ESS values were computed independently by a direct route (average ranks, normal quantiles of
// a general library, autocovariances summed lag by lag without the Fourier transform).
const std::string kReport =
    "WARNING: chaindiag: the chains keep 6 to 7 rows after the burn-in; the first 6 rows of each are "
    "assessed\n"
    "NOT CONVERGED: 3 of 3 varying columns with R-hat >= 1.01, 3 with ESS <= 400\n"
    "\n"
    "Chains after burn-in 10 (rows whose iter is below it are dropped; kept: the rows the diagnostics use, "
    "every s-th row of the file)\n"
    "chain\tfile\trows\tkept\tburnin\tfirstIter\tlastIter\n"
    "1\tc1.txt\t6\t6\t10\t10\t60\n"
    "2\tc2.txt\t7\t7\t10\t10\t70\n"
    "\n"
    "Diagnostics over 2 chains of 6 rows (R-hat: rank-normalised split R-hat, the larger of location and "
    "scale; ESS: bulk effective sample size of all chains together)\n"
    "column\tR-hat\tESS\tstatus\n"
    "likelihood\t1.106\t13\thigh R-hat, low ESS (not in verdict)\n"
    "mu\t1.027\t13\thigh R-hat, low ESS\n"
    "phi\t-\t-\tconstant\n"
    "omega0\t1.036\t13\thigh R-hat, low ESS\n"
    "rho0\t1.432\t7\thigh R-hat, low ESS\n"
    "\n"
    "Acceptance by move type (rows after burn-in; the starting state is left out)\n"
    "move\tname\trows\taccepted\trate\tchain1\tchain2\n"
    "2\tchange_oBlock\t3\t2\t0.667\t0.500\t1.000\n"
    "6\tchange_mu\t6\t4\t0.667\t0.667\t0.667\n"
    "8\tchange_rBlock\t3\t2\t0.667\t1.000\t0.500\n"
    "all\tall\t12\t8\t0.667\t0.667\t0.667\n"
    "\n"
    "R-hat 1.432 (rho0), ESS 7 (rho0): MCMC not converged: 3 of 3 varying columns with R-hat >= 1.01, 3 with "
    "ESS <= 400\n";

const std::string kSyntax =
    "ERROR: SYNTAX: chaindiag [--rule mcse|per-column] [--burnin N|F] [--ess N] [--rhat X] [--alpha X] "
    "[--keep "
    "N|all] [--state DIR] [--judge-likelihood] [--p-high X] [--p-low X] [--diff-mcse X] [--diff-p X] "
    "[--diff-ln X] [--tsv FILE] [--json FILE] {file ... | --group NAME file ... --group NAME file ...}\n";

TEST(ChaindiagEndToEnd, ReportsAndFailures) {
    const struct {
        const char* name;
        std::vector<std::string> args;
        int status;
        std::string out;
    } cases[] = {
        {"two chains", {"--rule", "per-column", "--burnin", "10", "c1.txt", "c2.txt"}, 0, kReport},
        {"no file", {}, 13, kSyntax},
        {"options only", {"--burnin", "10"}, 13, kSyntax},
        {"file missing", {"c1.txt", "nowhere.txt"}, 13, "ERROR: chaindiag: cannot open nowhere.txt\n"},
        {"burn-in leaves too few rows",
         {"--burnin", "40", "c1.txt", "c2.txt"},
         13,
         "ERROR: chaindiag: c1.txt has 3 rows at or after burn-in 40; at least 4 are needed\n"},
        {"bad threshold",
         {"--rhat", "0.99", "c1.txt"},
         13,
         "ERROR: chaindiag: --rhat needs a number above 1, not \"0.99\"\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        dir.write("c1.txt", kChain1);
        dir.write("c2.txt", kChain2);
        const testsupport::ProgramResult r = testsupport::runProgram("chaindiag", c.args, dir.path());
        EXPECT_FALSE(r.signaled);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, c.out);
    }
}

// Looser thresholds pass what the defaults fail: only the status words and the verdict change.
TEST(ChaindiagEndToEnd, ThresholdsFromTheCommandLine) {
    testsupport::TempDir dir;
    dir.write("c1.txt", kChain1);
    dir.write("c2.txt", kChain2);
    const testsupport::ProgramResult r = testsupport::runProgram(
        "chaindiag", {"--rule=per-column", "--burnin=10", "--rhat", "1.5", "--ess", "5", "c1.txt", "c2.txt"},
        dir.path());
    EXPECT_EQ(r.status, 0);
    std::string expected = kReport;
    for (std::size_t p; (p = expected.find("high R-hat, low ESS")) != std::string::npos;)
        expected.replace(p, 19, "ok");
    expected.replace(expected.rfind(": MCMC not converged"), std::string::npos, ": MCMC converged\n");
    const std::size_t first = expected.find("NOT CONVERGED");
    expected.replace(first, expected.find('\n', first) - first,
                     "CONVERGED: every varying column has R-hat below 1.5 and ESS above 5");
    EXPECT_EQ(r.out, expected);
}

// One chain is allowed (its halves are compared), with a warning.
TEST(ChaindiagEndToEnd, OneChainWarns) {
    testsupport::TempDir dir;
    dir.write("c2.txt", kChain2);
    const testsupport::ProgramResult r =
        testsupport::runProgram("chaindiag", {"--rule", "per-column", "c2.txt"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.rfind("WARNING: chaindiag: one chain only: R-hat compares its two halves\n", 0), 0u)
        << r.out;
    EXPECT_NE(r.out.find("Diagnostics over 1 chains of 8 rows"), std::string::npos) << r.out;
}

// Two short chains of the sampler on the bundled example: every per-site and per-interval column
// is diagnosed, phi (no indels) is constant, and the acceptance table covers every move type the
// run proposed.
TEST(ChaindiagEndToEnd, SamplerChainsOfTheExample) {
    testsupport::TempDir dir;
    const std::string fasta = testsupport::sourcePath("examples/demo/demo.fasta");
    dir.write("run.ini",
              "FASTA = " + fasta +
                  "\nniter = 300\nthinning = 5\nnorders = 1\nOMEGA_MODEL = variable\noblock = 30\n"
                  "RHO_MODEL = variable\nrblock = 30\nmuPrior = inverse\nmuParam = 0.001,10\n"
                  "kappaPrior = inverse\nkappaParam = 0.1,100\nomegaPrior = inverse\nomegaParam = 0.01,100\n"
                  "rhoPrior = inverse\nrhoParam = 0.001,10\ncoutput = false\n");
    for (const char* k : {"1", "2"}) {
        const testsupport::ProgramResult s = testsupport::runProgram(
            "vellaKor",
            {"run.ini", "-seed", std::string("-") + k, "-outfile", std::string("chain") + k + ".txt"},
            dir.path());
        ASSERT_EQ(s.status, 0) << s.out;
    }
    const testsupport::ProgramResult r = testsupport::runProgram(
        "chaindiag", {"--rule", "per-column", "--burnin", "100", "chain1.txt", "chain2.txt"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Diagnostics over 2 chains of 41 rows"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nphi\t-\t-\tconstant\n"), std::string::npos);

    // 150 codon sites: omega0 .. omega149 and rho0 .. rho148, each with an R-hat and an ESS.
    std::istringstream lines(r.out);
    std::string line, last;
    int omegas = 0, rhos = 0, moves = 0;
    while (std::getline(lines, line)) {
        const std::vector<std::string> f = tabFields(line);
        // name, R-hat (three decimals or inf), ESS, ...
        if (f.size() >= 4 && (f[0].rfind("omega", 0) == 0 || f[0].rfind("rho", 0) == 0) &&
            (fixedThree(f[1]) || f[1] == "inf") && digits(f[2])) {
            const bool omega = f[0].rfind("omega", 0) == 0;
            if (digits(f[0].substr(omega ? 5 : 3))) (omega ? omegas : rhos) += 1;
        }
        // code, move name, proposed, accepted, acceptance rate, ...
        if (f.size() >= 5 && digits(f[0]) && letters(f[1]) && digits(f[2]) && digits(f[3]) &&
            fixedThree(f[4]) && (f[4][0] == '0' || f[4][0] == '1'))
            ++moves;
        if (!line.empty()) last = line;
    }
    EXPECT_EQ(omegas, 150);
    EXPECT_EQ(rhos, 149);
    EXPECT_GE(moves,
              6);  // all ten move types of the variable models, unless a rare one missed the thinned rows
    EXPECT_TRUE(verdictLine(last)) << last;
}

// ---- Groups of chains that share their orderings ----

// A chain file of n independent draws: mu, omega0..omega3 and rho0..rho2, each log-normal with the
// given log-scale centre (unit spread for omega, 0.3 for the rest). Site 2's omega is the one the
// cases below move around.
std::string drawnChain(int seed, std::size_t n, const std::vector<double>& centre) {
    myutils::Random ran(seed);
    std::string text = "iter\tmu\tomega0\tomega1\tomega2\tomega3\trho0\trho1\trho2\n";
    char field[64];
    for (std::size_t i = 0; i < n; ++i) {
        text += std::to_string(10 * i);
        for (std::size_t c = 0; c < centre.size(); ++c) {
            const double spread = c >= 1 && c <= 4 ? 1.0 : 0.3;
            std::snprintf(field, sizeof field, "\t%.6g", std::exp(centre[c] + spread * ran.Z()));
            text += field;
        }
        text += "\n";
    }
    return text;
}

// Whether `text` matches `pattern`, in which "*" stands for any run of characters other than a line end.
bool matches(const std::string& pattern, const std::string& text, std::size_t p = 0, std::size_t t = 0) {
    if (p == pattern.size()) return t == text.size();
    if (pattern[p] == '*') {
        for (std::size_t u = t;; ++u) {
            if (matches(pattern, text, p + 1, u)) return true;
            if (u == text.size() || text[u] == '\n') return false;
        }
    }
    return t < text.size() && pattern[p] == text[t] && matches(pattern, text, p + 1, t + 1);
}

// The verdict lines: everything after the last empty line.
std::string verdicts(const std::string& out) {
    const std::size_t p = out.rfind("\n\n");
    return p == std::string::npos ? out : out.substr(p + 2);
}

// Three situations with known answers, each from two groups of two chains of 1500 independent draws
// (ESS near 6000): groups that agree; groups whose site 2 says P(omega > 1) near 0.98 in one and 0.16
// in the other; and a group whose two chains sit at different levels of omega1 (not converged).
TEST(ChaindiagEndToEnd, GroupsAgreeDifferOrHaveNotConverged) {
    const std::vector<double> base = {-0.5, -2.0, -1.0, -1.0, 0.0, -3.0, -2.0, -1.0};
    std::vector<double> selected = base, shifted = base;
    selected[3] = 2.0;  // omega2 > 1 in 98% of the draws
    shifted[2] = 0.5;   // omega1 of one chain of the unconverged group
    const struct {
        const char* name;
        std::vector<std::vector<double>> centres;  // chains a1, a2, b1, b2
        std::string verdicts;
        const char* site2call;
    } cases[] = {
        {"agree",
         {base, base, base, base},
         "group A: R-hat 1.00*, ESS *: MCMC converged\n"
         "group B: R-hat 1.00*, ESS *: MCMC converged\n"
         "MCMC converged within every group\n"
         "orderings agree: no site has P(omega > 1) > 0.95 in one group and < 0.5 in another; *\n",
         "agree"},
        {"differ at site 2",
         {base, base, selected, selected},
         "group A: *: MCMC converged\ngroup B: *: MCMC converged\nMCMC converged within every group\n"
         "ordering-sensitive at site 2: P(omega > 1) > 0.95 in one group and < 0.5 in another; largest "
         "differences: P(omega > 1) 0.8* (site 2), ln omega * (site 2), ln rho 0.0*\n",
         "ordering-sensitive"},
        {"group B not converged",
         {base, base, base, shifted},
         "group A: *: MCMC converged\n"
         "group B: R-hat 1.* (omega1), ESS * (omega1): MCMC not converged: 1 of 8 varying columns with "
         "R-hat >= 1.01, 1 with ESS <= 400\n"
         "MCMC not converged within group B (the comparison of the orderings is provisional)\n"
         "orderings agree: *\n",
         "agree"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const char* const names[] = {"a1.txt", "a2.txt", "b1.txt", "b2.txt"};
        for (int m = 0; m < 4; ++m) dir.write(names[m], drawnChain(-31 - m, 1500, c.centres[m]));
        const testsupport::ProgramResult r =
            testsupport::runProgram("chaindiag",
                                    {"--rule", "per-column", "--group", "A", "a1.txt", "a2.txt", "--group",
                                     "B", "b1.txt", "b2.txt", "--tsv", "t.tsv"},
                                    dir.path());
        ASSERT_EQ(r.status, 0) << r.out;
        const std::string got = verdicts(r.out);
        EXPECT_TRUE(matches(c.verdicts, got)) << got;
        // The site table and the machine-readable form say the same about site 2.
        EXPECT_NE(r.out.find("\n2\t"), std::string::npos);
        const std::string table = testsupport::TempDir::read(dir.file("t.tsv"));
        EXPECT_NE(table.find("\nbetween\tomega2\tNA\tNA\t" + std::string(c.site2call) + "\t"),
                  std::string::npos)
            << table;
    }
}

// --help, -h and --version print on standard output and succeed; the table of --tsv never replaces
// a chain it is computed from.
TEST(ChaindiagEndToEnd, HelpVersionAndTheTableTarget) {
    testsupport::TempDir dir;
    dir.write("c1.txt", kChain1);
    for (const char* flag : {"--help", "-h"}) {
        const testsupport::ProgramResult r = testsupport::runProgram("chaindiag", {flag}, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out.rfind("Usage: chaindiag [options] file1 file2 ...\n", 0), 0u) << r.out;
        EXPECT_NE(r.out.find("  --group NAME "), std::string::npos);
        EXPECT_NE(r.out.find("  --tsv FILE "), std::string::npos);
    }
    const testsupport::ProgramResult v =
        testsupport::runProgram("chaindiag", {"--version", "c1.txt"}, dir.path());
    EXPECT_EQ(v.status, 0);
    EXPECT_EQ(v.out.rfind("chaindiag ", 0), 0u);
    EXPECT_EQ(v.out.find('\n'), v.out.size() - 1);

    for (const char* target : {"c1.txt", "./c1.txt"}) {
        const testsupport::ProgramResult r =
            testsupport::runProgram("chaindiag", {"--tsv", target, "c1.txt"}, dir.path());
        EXPECT_EQ(r.status, 13);
        EXPECT_EQ(r.out, "ERROR: chaindiag: --tsv " + std::string(target) +
                             " is one of the chain files; name another file\n");
        EXPECT_EQ(testsupport::TempDir::read(dir.file("c1.txt")), kChain1);
    }
}

// Four short chains of the sampler on the bundled example, two groups that each share one ordering:
// every group is diagnosed, the site table has a row for each of the 150 codon sites, and the table
// of --tsv has a row per column and group and one per omega and rho column between the groups.
TEST(ChaindiagEndToEnd, SamplerChainsInTwoGroups) {
    testsupport::TempDir dir;
    const std::string fasta = testsupport::sourcePath("examples/demo/demo.fasta");
    dir.write("run.ini",
              "FASTA = " + fasta +
                  "\nniter = 300\nthinning = 5\nnorders = 1\nOMEGA_MODEL = variable\noblock = 30\n"
                  "RHO_MODEL = variable\nrblock = 30\nmuPrior = inverse\nmuParam = 0.001,10\n"
                  "kappaPrior = inverse\nkappaParam = 0.1,100\nomegaPrior = inverse\nomegaParam = "
                  "0.01,100\nrhoPrior = inverse\nrhoParam = 0.001,10\nfast = true\ncoutput = false\n");
    const std::vector<std::string> orders[] = {
        {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11"},
        {"11", "10", "9", "8", "7", "6", "5", "4", "3", "2", "1", "0"}};
    for (int k = 1; k <= 4; ++k) {
        std::vector<std::string> args = {
            "run.ini", "-seed", "-" + std::to_string(k), "-outfile", "chain" + std::to_string(k) + ".txt",
            "-orders"};
        args.insert(args.end(), orders[(k - 1) / 2].begin(), orders[(k - 1) / 2].end());
        const testsupport::ProgramResult s = testsupport::runProgram("vellaKor", args, dir.path());
        ASSERT_EQ(s.status, 0) << s.out;
    }
    const testsupport::ProgramResult r = testsupport::runProgram(
        "chaindiag",
        {"--rule", "per-column", "--burnin", "100", "--group", "forward", "chain1.txt", "chain2.txt",
         "--group", "reverse", "chain3.txt", "chain4.txt", "--tsv", "diag.tsv"},
        dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("\n3\treverse\tchain3.txt\t41\t41\t100\t100\t300\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\nDiagnostics within group forward over 2 chains of 41 rows"), std::string::npos);
    EXPECT_NE(r.out.find("\nDiagnostics within group reverse over 2 chains of 41 rows"), std::string::npos);
    EXPECT_NE(r.out.find("\nsite\tP:forward\tP:reverse\tdP\tlnomega:forward\tlnomega:reverse\tdlnomega\t"
                         "lnrho:forward\tlnrho:reverse\tdlnrho\tcall\n"),
              std::string::npos);
    int siteRows = 0;
    std::istringstream lines(r.out);
    std::string line;
    std::vector<std::string> last;
    while (std::getline(lines, line)) {
        const std::vector<std::string> f = tabFields(line);
        if (f.size() == 11 && digits(f[0]) && fixedThree(f[1]) &&
            (f[10] == "agree" || f[10] == "ordering-sensitive"))
            ++siteRows;
        if (!line.empty()) last.push_back(line);
    }
    EXPECT_EQ(siteRows, 150);
    ASSERT_GE(last.size(), 4u);
    EXPECT_EQ(last[last.size() - 4].rfind("group forward: R-hat ", 0), 0u);
    EXPECT_EQ(last[last.size() - 3].rfind("group reverse: R-hat ", 0), 0u);
    EXPECT_EQ(last[last.size() - 2].rfind("MCMC ", 0), 0u);
    EXPECT_TRUE(last.back().rfind("orderings agree: ", 0) == 0 ||
                last.back().rfind("ordering-sensitive at ", 0) == 0)
        << last.back();

    // Columns: likelihood, mu, kappa, phi, nblocks, nrblocks, 150 omega and 149 rho.
    std::istringstream table(testsupport::TempDir::read(dir.file("diag.tsv")));
    int rows = 0, between = 0, fieldsOk = 0;
    std::getline(table, line);
    EXPECT_EQ(
        line,
        "group\tcolumn\trhat\tess\tstatus\tpass\tmedian\tp_omega_above_1\td_ln_median\td_p_omega_above_1");
    while (std::getline(table, line)) {
        const std::vector<std::string> f = tabFields(line);
        ++rows;
        between += f[0] == "between";
        fieldsOk += f.size() == 10;
    }
    EXPECT_EQ(rows, 2 * 305 + 299);
    EXPECT_EQ(between, 299);
    EXPECT_EQ(fieldsOk, rows);

    // The default rule on the same chains: the verdict first, one row per quantity over all four
    // chains (the six scalars, the two gene means, 150 omega and 149 rho), the groups compared site
    // by site, and in the table a row per quantity, the root mean square and 299 comparison rows.
    const testsupport::ProgramResult m =
        testsupport::runProgram("chaindiag",
                                {"--burnin", "0.3", "--group", "forward", "chain1.txt", "chain2.txt",
                                 "--group", "reverse", "chain3.txt", "chain4.txt", "--tsv", "mcse.tsv"},
                                dir.path());
    ASSERT_EQ(m.status, 0) << m.out;
    EXPECT_TRUE(m.out.rfind("NOT CONVERGED: ", 0) == 0 || m.out.rfind("CONVERGED: ", 0) == 0) << m.out;
    EXPECT_NE(m.out.find("\nQuantities over all 4 chains of 43 kept rows"), std::string::npos) << m.out;
    EXPECT_NE(m.out.find("\nmean_ln_omega\t"), std::string::npos);
    EXPECT_NE(m.out.find("\nmean_ln_rho\t"), std::string::npos);
    EXPECT_NE(m.out.find("\nsite\tP:forward\tP:reverse\tdP\tzP\tlnomega:forward"), std::string::npos);
    const std::string headline = m.out.substr(0, m.out.find('\n'));
    EXPECT_NE(m.out.find("\n\n" + headline + "\n"), std::string::npos)
        << "the closing lines repeat the verdict";
    std::istringstream mcse(testsupport::TempDir::read(dir.file("mcse.tsv")));
    int all = 0, compared = 0, quantityRows = 0;
    std::getline(mcse, line);
    EXPECT_EQ(
        line.rfind("group\tcolumn\trhat\tess\tagree_p\tmedian\tmcse_median\tp_omega_above_1\tmcse_p\t", 0),
        0u);
    while (std::getline(mcse, line)) {
        const std::vector<std::string> f = tabFields(line);
        all += f[0] == "all";
        compared += f[0] == "between";
        quantityRows += f.size() == 16;
    }
    EXPECT_EQ(all, 6 + 2 + 299 + 1);
    EXPECT_EQ(compared, 299);
    EXPECT_EQ(quantityRows, all + compared);
}

// --state keeps one record per file name.
TEST(ChaindiagEndToEnd, StateRefusesTwoFilesOfOneName) {
    testsupport::TempDir dir;
    dir.write("c1.txt", kChain1);
    const testsupport::ProgramResult r =
        testsupport::runProgram("chaindiag", {"--state", "st", "c1.txt", "./c1.txt"}, dir.path());
    EXPECT_EQ(r.status, 13);
    EXPECT_EQ(r.out,
              "ERROR: chaindiag: --state keeps one record per file name, and c1.txt and ./c1.txt share "
              "theirs; give "
              "the chain files different names\n");
}

}  // namespace

namespace {

// ---- Reading only what a round added ----

// A chain file of `rows` rows of AR(1) draws: the heading line, then rows from `from` on (a later
// round's part of the same file when from > 0).
std::string growingChain(int seed, std::size_t from, std::size_t rows) {
    myutils::Random ran(seed);
    std::string text =
        from == 0 ? "iter\tmoveType\taccepted\tlikelihood\tmu\tomega0\tomega1\tomega2\trho0\trho1\n" : "";
    std::vector<double> x(7, 0.0);
    char field[64];
    for (std::size_t i = 0; i < rows; ++i) {
        for (double& v : x) v = 0.8 * v + 0.6 * ran.Z();
        if (i < from) continue;
        text +=
            std::to_string(100 * i) + "\t" + std::to_string(2 + i % 11) + "\t" + std::to_string(i % 3 == 0);
        for (std::size_t c = 0; c < x.size(); ++c) {
            std::snprintf(field, sizeof field, "\t%.6g", c == 0 ? -500.0 + x[c] : std::exp(x[c] - 0.5));
            text += field;
        }
        text += "\n";
    }
    return text;
}

// Whether this chaindiag writes JSON (a build without nlohmann-json refuses --json).
bool jsonBuilt() {
    return testsupport::runProgram("chaindiag", {"--json", "j.json"}).out.find("without nlohmann-json") ==
           std::string::npos;
}

void append(const testsupport::TempDir& dir, const std::string& name, const std::string& text) {
    dir.write(name, testsupport::TempDir::read(dir.file(name)) + text);
}

// Chains grown over three rounds and judged after each with --state give, at every round, the report,
// the table and the JSON file of one call on the whole files without it; the rows read in an earlier
// round are not read again (a change there goes unseen), and a file cut back below what the record
// read is read again from its start, with a warning.
TEST(ChaindiagEndToEnd, StateReadsOnlyWhatTheChainsAdded) {
    testsupport::TempDir dir;
    const char* const names[] = {"a1.txt", "a2.txt", "b1.txt", "b2.txt"};
    const std::vector<std::string> groups = {"--group", "A", "a1.txt", "a2.txt",
                                             "--group", "B", "b1.txt", "b2.txt"};
    const bool json = jsonBuilt();
    auto call = [&](bool state, const std::string& tag) {
        std::vector<std::string> args = {"--burnin", "0.2", "--keep", "64", "--tsv", tag + ".tsv"};
        if (json) args.insert(args.end(), {"--json", tag + ".json"});
        if (state) args.insert(args.end(), {"--state", "st"});
        args.insert(args.end(), groups.begin(), groups.end());
        return testsupport::runProgram("chaindiag", args, dir.path());
    };
    auto same = [&](const std::string& a, const std::string& b) {
        EXPECT_EQ(testsupport::TempDir::read(dir.file(a + ".tsv")),
                  testsupport::TempDir::read(dir.file(b + ".tsv")));
        if (json) {
            EXPECT_EQ(testsupport::TempDir::read(dir.file(a + ".json")),
                      testsupport::TempDir::read(dir.file(b + ".json")));
        }
    };
    const std::size_t ends[] = {150, 333, 700};
    for (std::size_t r = 0; r < 3; ++r) {
        SCOPED_TRACE("round " + std::to_string(r + 1));
        for (int m = 0; m < 4; ++m) {
            const std::string text = growingChain(-40 - m, r == 0 ? 0 : ends[r - 1], ends[r]);
            if (r == 0)
                dir.write(names[m], text);
            else
                append(dir, names[m], text);
        }
        const testsupport::ProgramResult withState = call(true, "s"), whole = call(false, "w");
        ASSERT_EQ(withState.status, 0) << withState.out;
        EXPECT_EQ(withState.out, whole.out);
        EXPECT_EQ(withState.err, "");
        same("s", "w");
    }
    // The kept rows of 700: every 16th (44 of them, 36 after the burn-in of 0.2 x 69900).
    const testsupport::ProgramResult last = call(false, "w");
    EXPECT_NE(last.out.find("\n1\tA\ta1.txt\t560\t35\t13980\t14000\t69900\n"), std::string::npos) << last.out;

    // A change in a row that was read before goes unseen: the row is not read again.
    std::string early = testsupport::TempDir::read(dir.file("a1.txt"));
    const std::string original = early;
    early.replace(early.find("\n500\t") + 1, 3, "501");
    dir.write("a1.txt", early);
    EXPECT_EQ(call(true, "s").out, last.out);

    // Cut back below what the record read: read from the start, with a warning.
    dir.write("a1.txt", original.substr(0, original.find("\n60000\t") + 1));
    const testsupport::ProgramResult cut = call(true, "s"), fresh = call(false, "w");
    const std::string warning =
        "WARNING: chaindiag: the state st/a1.txt.state does not match a1.txt (the file was "
        "replaced or cut back, or the options changed); reading the file from its start\n";
    EXPECT_EQ(cut.out, warning + fresh.out);
    EXPECT_NE(cut.err.find("WARNING: chaindiag: the state st/a1.txt.state does not match a1.txt"),
              std::string::npos)
        << cut.err;
    same("s", "w");
}

// The burn-in as a fraction drops each chain's rows below that share of its own last iteration.
TEST(ChaindiagEndToEnd, BurnInAsAFractionOfEachChain) {
    testsupport::TempDir dir;
    dir.write("a.txt", growingChain(-3, 0, 100));
    dir.write("b.txt", growingChain(-4, 0, 51));
    const testsupport::ProgramResult r =
        testsupport::runProgram("chaindiag", {"--burnin", "0.25", "a.txt", "b.txt"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Chains after burn-in 0.25 of each chain"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n1\ta.txt\t75\t75\t2475\t2500\t9900\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n2\tb.txt\t38\t38\t1250\t1300\t5000\n"), std::string::npos) << r.out;
    // Few kept rows after a long burn-in: the message says which option to change.
    const testsupport::ProgramResult few = testsupport::runProgram(
        "chaindiag", {"--keep", "8", "--burnin", "0.9", "a.txt", "b.txt"}, dir.path());
    EXPECT_EQ(few.status, 13);
    EXPECT_EQ(few.out,
              "ERROR: chaindiag: a.txt keeps 1 of its 10 rows at or after burn-in 8910 (0.9 of each chain) "
              "(every 16th row of the file); at least 4 are needed: raise --keep\n");
    // After the warning about the chains' lengths, the verdict comes first.
    const std::size_t first = r.out.find('\n') + 1;
    EXPECT_TRUE(r.out.compare(first, 15, "NOT CONVERGED: ") == 0 ||
                r.out.compare(first, 11, "CONVERGED: ") == 0)
        << r.out;
}

}  // namespace
