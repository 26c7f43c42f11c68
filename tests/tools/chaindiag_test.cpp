#include "tools/chaindiag/chaindiag.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "myutils/Random.h"
#include "myutils/error.h"
#include "support/temp_dir.h"
#include "support/tolerance.h"
#include "tools/chaindiag/autocovariance.h"
#include "tools/chaindiag/estimators.h"
#include "tools/chaindiag/mcse.h"
#include "tools/chaindiag/sensitivity.h"
#include "tools/chaindiag/state.h"

namespace {

using chaindiag::Chains;
using chaindiag::Diagnosis;

// M chains of n draws of a stationary AR(1) process x_i = phi x_{i-1} + e_i with unit marginal
// variance (each chain starts from the stationary law), shifted by offset[m] and scaled by
// scale[m]. phi = 0 gives iid standard normals.
Chains ar1Chains(int seed, std::size_t M, std::size_t n, double phi, std::vector<double> offset = {},
                 std::vector<double> scale = {}) {
    myutils::Random ran(seed);
    offset.resize(M, 0.0);
    scale.resize(M, 1.0);
    const double sd = std::sqrt(1.0 - phi * phi);
    Chains chains(M);
    for (std::size_t m = 0; m < M; ++m) {
        double x = ran.Z();
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0) x = phi * x + sd * ran.Z();
            chains[m].push_back(offset[m] + scale[m] * x);
        }
    }
    return chains;
}

double normalCdf(double x) {
    return 0.5 * std::erfc(-x / std::sqrt(2.0));
}

// ---- Estimators ----

TEST(NormalQuantile, MatchesTabulatedValuesAndInvertsTheCdf) {
    // Quantiles to 16 digits from the usual tables.
    const struct {
        double p, z;
    } known[] = {{0.5, 0.0},
                 {0.975, 1.959963984540054},
                 {0.025, -1.959963984540054},
                 {0.8413447460685429, 1.0},
                 {0.999, 3.090232306167813},
                 {1e-10, -6.361340902404056}};
    for (const auto& k : known)
        EXPECT_TRUE(testsupport::nearRel(chaindiag::normalQuantile(k.p), k.z, 1e-13, 1e-15));
    for (double p = 1e-12; p < 1.0; p = p < 0.01 ? p * 10 : p + 0.0137)
        EXPECT_TRUE(testsupport::nearRel(normalCdf(chaindiag::normalQuantile(p)), p, 1e-12)) << p;
    EXPECT_EQ(chaindiag::normalQuantile(0.0), -INFINITY);
    EXPECT_EQ(chaindiag::normalQuantile(1.0), INFINITY);
    EXPECT_TRUE(std::isnan(chaindiag::normalQuantile(1.5)));
}

// The transform against the direct sum over lags, for lengths around the padding's powers of two.
TEST(Autocovariance, AgreesWithTheDirectSum) {
    myutils::Random ran(-11);
    for (std::size_t n : {1u, 2u, 3u, 17u, 64u, 65u, 300u}) {
        std::vector<double> x;
        for (std::size_t i = 0; i < n; ++i) x.push_back(5.0 + ran.Z());
        double mean = 0.0;
        for (double v : x) mean += v / static_cast<double>(n);
        const std::vector<double> acov = chaindiag::autocovariance(x);
        ASSERT_EQ(acov.size(), n);
        for (std::size_t t = 0; t < n; ++t) {
            double direct = 0.0;
            for (std::size_t i = 0; i + t < n; ++i) direct += (x[i] - mean) * (x[i + t] - mean);
            EXPECT_TRUE(testsupport::nearRel(acov[t], direct / static_cast<double>(n), 1e-9, 1e-12))
                << "n " << n << " lag " << t;
        }
    }
}

// The mean over series by direct sums for the first lags, and by the transform once a lag beyond
// them is asked for: the same values either way.
TEST(Autocovariance, MeanOverSeriesAgreesOnBothRoutes) {
    const Chains series = {{1, 4, 2, 8, 5, 7}, {3, 3, 9, 1, 0, 2}};
    auto direct = [&](std::size_t t) {
        double sum = 0.0;
        for (const auto& x : series) {
            double mean = 0.0;
            for (double v : x) mean += v / 6.0;
            for (std::size_t i = 0; i + t < 6; ++i) sum += (x[i] - mean) * (x[i + t] - mean) / 6.0;
        }
        return sum / 2.0;
    };
    chaindiag::MeanAutocovariance lagByLag(series);
    for (std::size_t t = 0; t < 6; ++t) EXPECT_NEAR(lagByLag.at(t), direct(t), 1e-12) << t;

    const Chains longer = ar1Chains(-13, 3, 200, 0.8);
    chaindiag::MeanAutocovariance early(longer), late(longer);
    const std::size_t far = chaindiag::MeanAutocovariance::kDirectLags + 5;
    ASSERT_GT(late.at(far), -1e300);  // a lag beyond the direct ones: every lag by the transform
    for (std::size_t t : {std::size_t(0), std::size_t(1), std::size_t(7), far - 6})
        EXPECT_TRUE(testsupport::nearRel(early.at(t), late.at(t), 1e-9, 1e-12)) << t;
}

TEST(SplitAndRanks, OddChainsLoseTheirMiddleDrawAndTiesShareTheirRank) {
    const Chains halves = chaindiag::splitChains({{1, 2, 3, 4, 5}, {6, 7, 8, 9}});
    EXPECT_EQ(halves, (Chains{{1, 2}, {4, 5}, {6, 7}, {8, 9}}));

    // Pooled draws 1, 2, 2, 3: ranks 1, 2.5, 2.5, 4 of S = 4, normal scores
    // Phi^-1((r - 3/8) / (S + 1/4)); the tied middle pair sits exactly at the median.
    const Chains z = chaindiag::rankNormalise({{2, 1}, {3, 2}});
    EXPECT_NEAR(normalCdf(z[0][1]), 0.625 / 4.25, 1e-14);
    EXPECT_EQ(z[0][0], 0.0);
    EXPECT_EQ(z[1][1], 0.0);
    EXPECT_EQ(z[1][0], -z[0][1]);
}

// Independent draws: the effective sample size is the number of draws and R-hat is close to 1.
TEST(Diagnose, IndependentNormalChains) {
    for (int seed : {-1, -2, -3}) {
        const Diagnosis d = chaindiag::diagnose(ar1Chains(seed, 4, 1000, 0.0));
        EXPECT_EQ(d.status, Diagnosis::VARYING);
        EXPECT_LT(d.rhat, 1.005) << seed;
        EXPECT_GT(d.rhat, 0.995) << seed;
        EXPECT_NEAR(d.ess, 4000.0, 480.0) << seed;
    }
}

// Chains that sample different places: the location R-hat sees a shift of half a standard deviation
// in one of four chains; chains of equal centre but different spread are caught only by
// the scale part.
TEST(Diagnose, DisagreeingChainsGiveHighRhat) {
    const Diagnosis shifted = chaindiag::diagnose(ar1Chains(-5, 4, 1000, 0.0, {0, 0, 0, 1.0}));
    EXPECT_GT(shifted.rhat, 1.05);
    const Diagnosis slightly = chaindiag::diagnose(ar1Chains(-6, 4, 1000, 0.0, {0, 0, 0, 0.5}));
    EXPECT_GT(slightly.rhat, 1.01);

    const Chains spread = ar1Chains(-7, 4, 1000, 0.0, {}, {1, 1, 3, 3});
    const Chains halves = chaindiag::splitChains(spread);
    EXPECT_LT(chaindiag::potentialScaleReduction(chaindiag::rankNormalise(halves)), 1.01);
    EXPECT_GT(chaindiag::diagnose(spread).rhat, 1.05);

    // A chain that drifts halfway through disagrees with itself: split chains reveal it even with a
    // single chain.
    Chains drift = ar1Chains(-8, 1, 2000, 0.0);
    for (std::size_t i = 1000; i < 2000; ++i) drift[0][i] += 1.0;
    EXPECT_GT(chaindiag::diagnose(drift).rhat, 1.05);
}

// AR(1) chains: the autocorrelation time is (1 + phi) / (1 - phi), so ESS = S (1 - phi) / (1 + phi);
// antithetic chains (phi < 0) have an ESS above the number of draws. The tolerances are three
// standard deviations of the estimate over 40 seeds at these lengths (whose mean was within 1% of
// the theory); the slowest chain's R-hat spreads more too.
TEST(Diagnose, AutoregressiveChainsMatchTheTheoreticalEss) {
    const struct {
        double phi, essTolerance, maxRhat;
    } cases[] = {{0.5, 0.13, 1.01}, {0.9, 0.23, 1.02}, {-0.3, 0.11, 1.01}};
    for (const auto& c : cases) {
        const std::size_t M = 4, n = 5000;
        const double S = static_cast<double>(M * n);
        const double expected = S * (1.0 - c.phi) / (1.0 + c.phi);
        for (int seed : {-21, -22}) {
            const Diagnosis d = chaindiag::diagnose(ar1Chains(seed, M, n, c.phi));
            EXPECT_TRUE(testsupport::nearRel(d.ess, expected, c.essTolerance)) << "phi " << c.phi;
            EXPECT_LT(d.rhat, c.maxRhat) << "phi " << c.phi;
        }
    }
}

// Ranks see only the order of the draws: a monotone transformation changes nothing, while heavy
// tails (here exp of a wide normal) would ruin a variance-based diagnostic.
TEST(Diagnose, InvariantUnderMonotoneTransformation) {
    const Chains x = ar1Chains(-31, 3, 400, 0.7, {0, 0.2, 0});
    Chains y = x;
    for (auto& c : y)
        for (double& v : c) v = std::exp(6.0 * v);
    const Diagnosis a = chaindiag::diagnose(x), b = chaindiag::diagnose(y);
    EXPECT_EQ(a.rhat, b.rhat);
    EXPECT_EQ(a.ess, b.ess);
}

TEST(Diagnose, ConstantStuckAndNaNColumns) {
    EXPECT_EQ(chaindiag::diagnose({{0, 0, 0, 0}, {0, 0, 0, 0}}).status, Diagnosis::CONSTANT);
    // Only the left-out middle draw differs: what is assessed is constant.
    EXPECT_EQ(chaindiag::diagnose({{2, 2, 7, 2, 2}, {2, 2, 2, 2, 2}}).status, Diagnosis::CONSTANT);

    // Each chain stuck at its own value: no variance within, so R-hat is infinite and the ESS tiny.
    const Diagnosis stuck = chaindiag::diagnose({std::vector<double>(20, 1.0), std::vector<double>(20, 2.0)});
    EXPECT_EQ(stuck.status, Diagnosis::VARYING);
    EXPECT_EQ(stuck.rhat, INFINITY);
    EXPECT_LT(stuck.ess, 4.0);

    EXPECT_EQ(chaindiag::diagnose({{1, 2, NAN, 4}, {1, 2, 3, 4}}).status, Diagnosis::NOT_A_NUMBER);
    // Infinite draws are ranked like any other.
    const Diagnosis inf = chaindiag::diagnose({{1, 2, INFINITY, 4}, {-INFINITY, 2, 3, 1}});
    EXPECT_EQ(inf.status, Diagnosis::VARYING);
    EXPECT_TRUE(std::isfinite(inf.rhat));
}

// ---- Command line ----

std::vector<char*> argvOf(std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    return argv;
}

TEST(ParseOptions, ValuesInBothFormsAndFilesAnywhere) {
    std::vector<std::string> words = {"chaindiag",          "a.txt", "--burnin",  "300",
                                      "--rhat=1.05",        "b.txt", "--ess",     "1e3",
                                      "--judge-likelihood", "--",    "--odd-name"};
    std::vector<char*> argv = argvOf(words);
    const chaindiag::Options o = chaindiag::parseOptions(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(o.burnIn, 300);
    EXPECT_EQ(o.maxRhat, 1.05);
    EXPECT_EQ(o.minEss, 1000.0);
    EXPECT_TRUE(o.judgeLikelihood);
    EXPECT_EQ(o.files, (std::vector<std::string>{"a.txt", "b.txt", "--odd-name"}));

    std::vector<std::string> plain = {"chaindiag", "only.txt"};
    std::vector<char*> argv2 = argvOf(plain);
    const chaindiag::Options d = chaindiag::parseOptions(2, argv2.data());
    EXPECT_EQ(d.burnIn, 0);
    EXPECT_EQ(d.maxRhat, 1.01);
    EXPECT_EQ(d.minEss, 400.0);
    EXPECT_FALSE(d.judgeLikelihood);
    EXPECT_EQ(d.rule, chaindiag::Options::MCSE);
    EXPECT_EQ(d.keep, 1000u);
    EXPECT_LT(d.burnFraction, 0.0);

    // The burn-in as a fraction (with a decimal point), the rule, what is kept and where.
    std::vector<std::string> more = {"chaindiag", "--burnin=0.2", "--rule",  "per-column", "--keep", "all",
                                     "--state",   "st",           "--alpha", "0.05",       "x.txt"};
    std::vector<char*> argv3 = argvOf(more);
    const chaindiag::Options m = chaindiag::parseOptions(static_cast<int>(argv3.size()), argv3.data());
    EXPECT_EQ(m.burnFraction, 0.2);
    EXPECT_EQ(m.burnIn, 0);
    EXPECT_EQ(m.rule, chaindiag::Options::PER_COLUMN);
    EXPECT_EQ(m.keep, 0u);
    EXPECT_EQ(m.stateDir, "st");
    EXPECT_EQ(m.alpha, 0.05);
}

TEST(ParseOptions, RefusesMissingAndMalformedValues) {
    const std::string syntax =
        "SYNTAX: chaindiag [--rule mcse|per-column] [--burnin N|F] [--ess N] [--rhat X] [--alpha X] [--keep "
        "N|all] "
        "[--state DIR] [--judge-likelihood] [--p-high X] [--p-low X] [--diff-mcse X] [--diff-p X] [--diff-ln "
        "X] "
        "[--tsv FILE] [--json FILE] {file ... | --group NAME file ... --group NAME file ...}";
    const std::string burnin =
        "chaindiag: --burnin needs a whole number of iterations or a fraction from 0 to below 1 (0.2), not ";
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, syntax},
        {{"--burnin", "10"}, syntax},
        {{"a.txt", "--burnin"}, "chaindiag: --burnin needs a value"},
        {{"--burnin", "1.5", "a.txt"}, burnin + "\"1.5\""},
        {{"--burnin", "1.0", "a.txt"}, burnin + "\"1.0\""},
        {{"--burnin", "-0.1", "a.txt"}, burnin + "\"-0.1\""},
        {{"--burnin", "99999999999", "a.txt"}, burnin + "\"99999999999\""},
        {{"--burnin=", "a.txt"}, burnin + "\"\""},
        {{"--rule", "rhat", "a.txt"}, "chaindiag: --rule needs mcse or per-column, not \"rhat\""},
        {{"--alpha", "1", "a.txt"}, "chaindiag: --alpha needs a probability above 0 and below 1, not \"1\""},
        {{"--keep", "4", "a.txt"},
         "chaindiag: --keep needs a whole number of at least 8 or \"all\", not \"4\""},
        {{"--diff-p", "-1", "a.txt"}, "chaindiag: --diff-p needs a number of 0 or more, not \"-1\""},
        {{"--rhat", "1", "a.txt"}, "chaindiag: --rhat needs a number above 1, not \"1\""},
        {{"--rhat", "nan", "a.txt"}, "chaindiag: --rhat needs a number above 1, not \"nan\""},
        {{"--ess", "-4", "a.txt"}, "chaindiag: --ess needs a positive number, not \"-4\""},
        {{"--ess", "12x", "a.txt"}, "chaindiag: --ess needs a positive number, not \"12x\""},
        {{"--thin", "3", "a.txt"}, "chaindiag: unknown option --thin\n" + syntax},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = {"chaindiag"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv = argvOf(words);
        testing::internal::CaptureStdout();
        EXPECT_THROW(chaindiag::parseOptions(static_cast<int>(argv.size()), argv.data()),
                     myutils::FatalError);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: " + c.message + "\n");
    }
}

// ---- Reading the chains ----

// A sampler output file: the heading line and the rows, joined by tabs and `eol`.
std::string outputFile(const std::vector<std::string>& lines, const std::string& eol = "\n") {
    std::string text;
    for (const std::string& l : lines) text += l + eol;
    return text;
}

// Headings of a variable-model run on 2 sites, written as the sampler writes them.
const char* const kHeading =
    "iter\tthetaS\tmu\tkappa\tphi\tmoveType\taccepted\tlikelihood\talpha\tnblocks\tnrblocks\t"
    "param0\tparam1\toBlockStart0\toBlockStart1\tomega0\tomega1\trBlockStart0\trho0";

// Row of iteration `iter` with move `move`, accepted or not, and values derived from `x`.
std::string row(int iter, int move, int accepted, double x) {
    char text[256];
    std::snprintf(text, sizeof text, "%d\t0.01\t%g\t2\t0\t%d\t%d\t%g\t-0.5\t1\t1\t0\t0\t1\t0\t%g\t%g\t1\t%g",
                  iter, 0.1 + x, move, accepted, -100.0 - x, 0.5 * x, 0.5 * x, 2.0 * x);
    return text;
}

TEST(ReadRun, KeepsRowsFromTheBurnInAndPicksTheDiagnosedColumns) {
    testsupport::TempDir dir;
    // First file with CRLF line ends; row 4 has an "iter" that reads as NaN and is dropped whatever
    // the burn-in.
    std::vector<std::string> a = {kHeading, row(0, 1, 1, 0)};
    for (int i = 1; i <= 8; ++i) a.push_back(row(10 * i, 6, i % 2, i));
    a[4].replace(0, 2, "1.#INF");
    std::vector<std::string> b = {kHeading};
    b[0].replace(b[0].find("rBlockStart0"), 12, "RBLOCKSTART0");  // headings match in any case
    for (int i = 0; i <= 8; ++i) b.push_back(row(10 * i, 7, 1, 20 + i));
    chaindiag::Options o;
    o.burnIn = 20;
    o.files = {dir.write("a.txt", outputFile(a, "\r\n")), dir.write("b.txt", outputFile(b))};
    const chaindiag::Run run = chaindiag::readRun(o);

    EXPECT_EQ(run.columns, (std::vector<std::string>{"likelihood", "mu", "kappa", "phi", "nblocks",
                                                     "nrblocks", "omega0", "omega1", "rho0"}));
    ASSERT_EQ(run.chains.size(), 2u);
    EXPECT_EQ(run.chains[0].iter, (std::vector<double>{20, 40, 50, 60, 70, 80}));
    EXPECT_EQ(run.chains[1].iter, (std::vector<double>{20, 30, 40, 50, 60, 70, 80}));
    EXPECT_EQ(run.chains[0].values[6], (std::vector<double>{1, 2, 2.5, 3, 3.5, 4}));  // omega0 = x / 2
    EXPECT_EQ(run.chains[1].values[8].front(), 44.0);                                 // rho0 = 2 x
    EXPECT_EQ(run.chains[0].moveType, std::vector<double>(6, 6.0));
    EXPECT_EQ(run.chains[0].accepted, (std::vector<double>{0, 0, 1, 0, 1, 0}));
}

TEST(ReadRun, StopsOnUnusableFiles) {
    testsupport::TempDir dir;
    std::vector<std::string> good = {kHeading};
    for (int i = 0; i <= 5; ++i) good.push_back(row(i, 2, 1, i));
    const std::string ok = dir.write("ok.txt", outputFile(good));
    std::vector<std::string> shortRun(good.begin(), good.begin() + 4);
    std::vector<std::string> noIter = good;
    noIter[0].replace(0, 4, "step");
    std::vector<std::string> other = good;
    other[0].replace(other[0].find("omega1"), 6, "omega9");
    const std::string noColumns = "iter\tthetaS\talpha\n0\t1\t2\n1\t1\t2\n2\t1\t2\n3\t1\t2\n";

    const struct {
        std::vector<std::string> files;
        std::string message;
    } cases[] = {
        {{ok, dir.file("missing.txt")}, "chaindiag: cannot open " + dir.file("missing.txt")},
        {{ok, dir.write("short.txt", outputFile(shortRun))},
         "chaindiag: " + dir.file("short.txt") + " has 3 rows at or after burn-in 0; at least 4 are needed"},
        {{dir.write("noiter.txt", outputFile(noIter)), ok},
         "chaindiag: " + dir.file("noiter.txt") + " has no iter column"},
        {{dir.write("none.txt", noColumns)},
         "chaindiag: " + dir.file("none.txt") +
             " has none of the columns likelihood, mu, kappa, phi, nblocks, nrblocks, omega<j>, rho<j>"},
        {{ok, dir.write("other.txt", outputFile(other))},
         "Inconsistency between " + ok + " and " + dir.file("other.txt") +
             ".\nField number 16 corresponds, in the two files, to\nomega1 and omega9 respectively.\n"
             "Whereas field name omega9 corresponds, in the two files, to\n-1 and 16 respectively.\n"},
    };
    for (const auto& c : cases) {
        chaindiag::Options o;
        o.files = c.files;
        testing::internal::CaptureStdout();
        EXPECT_THROW(chaindiag::readRun(o), myutils::FatalError);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: " + c.message + "\n");
    }
}

// ---- Acceptance and verdict ----

TEST(TallyMoves, CountsThinnedRowsButNotTheStartingState) {
    chaindiag::Run run;
    run.columns = {"mu"};
    chaindiag::Chain a, b;
    a.moveType = {1, 6, 6, 7, 6, 13};  // the start, three mu changes, a kappa change, an order change
    a.accepted = {1, 1, 0, 1, 1, 0};
    b.moveType = {1, 7, 7, 6, 0, 99};  // codes outside 2..13 are not moves
    b.accepted = {1, 0, 0, 1, 1, 1};
    run.chains = {a, b};
    const std::vector<chaindiag::MoveTally> t = chaindiag::tallyMoves(run, 5);  // the 6th rows are cut off
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].code, 6);
    EXPECT_EQ(t[0].rows, 4);
    EXPECT_EQ(t[0].accepted, 3);
    EXPECT_EQ(t[0].chainRows, (std::vector<long>{3, 1}));
    EXPECT_EQ(t[0].chainAccepted, (std::vector<long>{2, 1}));
    EXPECT_EQ(t[1].code, 7);
    EXPECT_EQ(t[1].rows, 3);
    EXPECT_EQ(t[1].accepted, 1);
    EXPECT_STREQ(chaindiag::moveName(13), "change_order");
}

TEST(Verdict, NamesTheWorstColumnsAndWhatFails) {
    chaindiag::Run run;
    run.columns = {"likelihood", "mu", "phi", "omega0"};
    chaindiag::Options o;
    auto varying = [](double rhat, double ess) {
        Diagnosis d;
        d.rhat = rhat;
        d.ess = ess;
        return d;
    };
    Diagnosis constant, nan;
    constant.status = Diagnosis::CONSTANT;
    nan.status = Diagnosis::NOT_A_NUMBER;

    // The thresholds are strict: R-hat 1.01 and ESS 400 fail.
    EXPECT_EQ(chaindiag::verdict(
                  run, {varying(1.002, 2100), varying(1.0031, 1850), constant, varying(1.001, 3000)}, o),
              "R-hat 1.003 (mu), ESS 1850 (mu): MCMC converged");
    EXPECT_EQ(
        chaindiag::verdict(run, {varying(1.002, 2000), varying(1.2, 300), constant, varying(1.01, 401)}, o),
        "R-hat 1.200 (mu), ESS 300 (mu): MCMC not converged: 2 of 2 varying columns with R-hat >= 1.01, 1 "
        "with "
        "ESS <= 400");
    EXPECT_EQ(
        chaindiag::verdict(run, {varying(1.0, 401), varying(1.0, 400), constant, varying(INFINITY, 1.5)}, o),
        "R-hat inf (omega0), ESS 2 (omega0): MCMC not converged: 1 of 2 varying columns with R-hat >= 1.01, "
        "2 "
        "with ESS <= 400");

    // The likelihood (whose level depends on each chain's orderings) counts only when asked for.
    const std::vector<Diagnosis> levels = {varying(1.7, 6), varying(1.001, 2000), constant,
                                           varying(1.002, 900)};
    EXPECT_EQ(chaindiag::verdict(run, levels, o), "R-hat 1.002 (omega0), ESS 900 (omega0): MCMC converged");
    o.judgeLikelihood = true;
    EXPECT_EQ(
        chaindiag::verdict(run, levels, o),
        "R-hat 1.700 (likelihood), ESS 6 (likelihood): MCMC not converged: 1 of 3 varying columns with R-hat "
        ">= 1.01, 1 with ESS <= 400");

    o.minEss = 100;
    o.maxRhat = 1.5;
    EXPECT_EQ(chaindiag::verdict(run, {varying(1.4, 101), nan, constant, varying(1.0, 5000)}, o),
              "R-hat 1.400 (likelihood), ESS 101 (likelihood): MCMC not converged: 1 with NaN values (mu)");
    EXPECT_EQ(chaindiag::verdict(run, {constant, constant, constant, constant}, o),
              "no column varies: nothing to assess");
}

// ---- Monte Carlo errors and the agreement test ----

TEST(ChiSquare, UpperTailMatchesTabulatedValues) {
    const struct {
        double x, df, p;
    } known[] = {{3.841458820694124, 1, 0.05}, {6.634896601021214, 1, 0.01},  {14.06714044934017, 7, 0.05},
                 {29.87750390922, 7, 1e-4},    {2.0, 2, 0.36787944117144233}, {0.0, 3, 1.0}};
    for (const auto& k : known)
        EXPECT_TRUE(testsupport::nearRel(chaindiag::chiSquareUpper(k.x, k.df), k.p, 1e-9))
            << k.x << " " << k.df;
    EXPECT_EQ(chaindiag::chiSquareUpper(INFINITY, 3), 0.0);
    EXPECT_TRUE(std::isnan(chaindiag::chiSquareUpper(NAN, 3)));
}

// Independent draws: the MCSE of a share is sqrt(p (1 - p) / S) and that of the median of normal draws
// sqrt(pi / 2) / sqrt(S), up to the noise of their estimates; the agreement p-values of stationary
// chains spread over (0, 1), and a chain moved by one standard deviation is found at once.
TEST(Mcse, IndependentDrawsAndOneChainApart) {
    const std::size_t M = 4, n = 2000;
    const double S = double(M * n);
    std::vector<double> pValues;
    double sumShare = 0.0, sumMedian = 0.0;
    const int trials = 40;
    for (int t = 0; t < trials; ++t) {
        const Chains chains = ar1Chains(-100 - t, M, n, 0.0);
        const chaindiag::Check c = chaindiag::check(chains, false, 0.5);
        sumShare += c.mcseP / std::sqrt(c.pAbove * (1.0 - c.pAbove) / S);
        sumMedian += c.mcseMedian / (std::sqrt(std::acos(-1.0) / 2.0) / std::sqrt(S));
        pValues.push_back(c.agreeP);
        EXPECT_EQ(c.tests, 3);
    }
    EXPECT_NEAR(sumShare / trials, 1.0, 0.05);
    EXPECT_NEAR(sumMedian / trials, 1.0, 0.1);
    // The smallest of three p-values of stationary chains: below 0.05 in about 10% of the trials at most.
    int small = 0;
    for (double p : pValues) small += p < 0.05;
    EXPECT_LE(small, 8);

    const chaindiag::Check apart = chaindiag::check(ar1Chains(-7, M, 250, 0.5, {1.0, 0, 0, 0}), false, NAN);
    EXPECT_LT(apart.agreeP, 1e-6);
    // A log-scale summary: the median is that of ln x, P(x > 1) that of the draws themselves.
    Chains positive = ar1Chains(-8, 2, 501, 0.0);
    for (auto& c : positive)
        for (double& v : c) v = std::exp(v + 0.3);
    const chaindiag::Check logged = chaindiag::check(positive, true, 1.0);
    EXPECT_NEAR(logged.median, 0.3, 0.1);
    EXPECT_NEAR(logged.pAbove, normalCdf(0.3), 0.05);
}

TEST(Mcse, EveryDrawOnOneSideHasNoError) {
    Chains chains = ar1Chains(-9, 2, 40, 0.0);
    double share = -1.0;
    Chains ones = chains;
    for (auto& c : ones)
        for (double& v : c) v = 1.0;
    EXPECT_EQ(chaindiag::mcseOfShare(ones, share), 0.0);
    EXPECT_EQ(share, 1.0);
    const chaindiag::Check c = chaindiag::check(chains, false, 100.0);
    EXPECT_EQ(c.pAbove, 0.0);
    EXPECT_EQ(c.mcseP, 0.0);
}

// ---- The record of a chain ----

// The kept rows are those whose number is a multiple of the stride, whatever the stretches the file
// is read in; the record saved and loaded again is the same, and reading on from it gives the record
// of the whole file.
TEST(ChainRecord, KeepsEveryStrideThRowAndReadsOnFromItsOffset) {
    testsupport::TempDir dir;
    std::string text = "iter\tmu\tomega0\n";
    for (int i = 0; i < 50; ++i) text += std::to_string(10 * i) + "\t" + std::to_string(i) + "\t0.5\r\n";
    const std::string half = text.substr(0, text.find("\n250\t") + 1);
    const std::string file = dir.write("c.txt", half);
    chaindiag::Layout layout;
    layout.nfields = 3;
    layout.iter = 0;
    layout.columns = {1, 2};
    chaindiag::ChainRecord part;
    part.keep = 8;
    chaindiag::readRows(file, layout, part);
    EXPECT_EQ(part.heading, "iter\tmu\tomega0");
    EXPECT_EQ(part.rows, 25u);
    EXPECT_EQ(part.stride, 4u);
    EXPECT_EQ(part.kept(), 7u);  // rows 0, 4, ..., 24
    EXPECT_EQ(part.offset, half.size());

    chaindiag::saveRecord(dir.file("c.state"), part);
    chaindiag::ChainRecord loaded;
    ASSERT_TRUE(chaindiag::loadRecord(dir.file("c.state"), loaded));
    EXPECT_EQ(loaded.values, part.values);
    EXPECT_EQ(loaded.iter, part.iter);
    EXPECT_EQ(loaded.tail, part.tail);

    // A last line without its line end waits for it.
    dir.write("c.txt", text + "500\t50");
    EXPECT_TRUE(chaindiag::recordMatches(file, loaded));
    chaindiag::readRows(file, layout, loaded);
    chaindiag::ChainRecord whole;
    whole.keep = 8;
    chaindiag::readRows(file, layout, whole);
    EXPECT_EQ(loaded.rows, 50u);
    EXPECT_EQ(loaded.stride, 8u);
    EXPECT_EQ(loaded.values, whole.values);
    EXPECT_EQ(loaded.iter, whole.iter);
    EXPECT_EQ(loaded.offset, text.size());
    std::vector<double> mu;
    for (std::size_t j = 0; j < loaded.kept(); ++j) mu.push_back(loaded.values[2 * j]);
    EXPECT_EQ(mu, (std::vector<double>{0, 8, 16, 24, 32, 40, 48}));

    // A file cut back below the record's offset, or another file, no longer matches.
    dir.write("c.txt", half.substr(0, half.size() - 3));
    EXPECT_FALSE(chaindiag::recordMatches(file, loaded));
    EXPECT_FALSE(chaindiag::loadRecord(dir.write("junk.state", "chaindiag record 0\n"), loaded));
}

}  // namespace

// ---- Numbers as the report shows them ----

// A value never reads as passing when it fails, nor the reverse: ESS 400.3 against "ESS > 400" is no
// "400", R-hat 1.0099 against "R-hat < 1.01" no "1.010".
TEST(Shown, NeverReadsAsTheOtherSideOfTheThreshold) {
    const struct {
        double value;
        int decimals;
        double limit;
        bool below;
        const char* text;
    } cases[] = {
        {1234.4, 0, 400, false, "1234"},       {400.3, 0, 400, false, "400.3"},
        {400.0004, 0, 400, false, "400.0004"}, {400.0, 0, 400, false, "400"},
        {399.7, 0, 400, false, "400"},  // fails, and "400" fails too
        {12.0, 0, 400, false, "12"},           {1.0099, 3, 1.01, true, "1.0099"},
        {1.01, 3, 1.01, true, "1.010"},        {1.0104, 3, 1.01, true, "1.010"},
        {1.00049, 3, 1.01, true, "1.000"},     {INFINITY, 3, 1.01, true, "inf"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(chaindiag::shown(c.value, c.decimals, c.limit, c.below), c.text) << c.value;
}

// ---- Groups on the command line ----

TEST(ParseOptions, GroupsTakeTheFilesThatFollowThem) {
    std::vector<std::string> words = {"chaindiag", "--group",   "A",        "a1.txt", "--burnin=5",
                                      "a2.txt",    "--group=B", "b1.txt",   "b2.txt", "b3.txt",
                                      "--tsv",     "t.tsv",     "--p-high", "0.9"};
    std::vector<char*> argv = argvOf(words);
    const chaindiag::Options o = chaindiag::parseOptions(static_cast<int>(argv.size()), argv.data());
    EXPECT_TRUE(o.grouped);
    EXPECT_EQ(o.burnIn, 5);
    EXPECT_EQ(o.tsvFile, "t.tsv");
    EXPECT_EQ(o.pHigh, 0.9);
    EXPECT_EQ(o.pLow, 0.5);
    EXPECT_EQ(o.files, (std::vector<std::string>{"a1.txt", "a2.txt", "b1.txt", "b2.txt", "b3.txt"}));
    ASSERT_EQ(o.groups.size(), 2u);
    EXPECT_EQ(o.groups[0].name, "A");
    EXPECT_EQ(o.groups[0].chains, (std::vector<std::size_t>{0, 1}));
    EXPECT_EQ(o.groups[1].name, "B");
    EXPECT_EQ(o.groups[1].chains, (std::vector<std::size_t>{2, 3, 4}));

    // Without --group every file is in one group; --help needs no file.
    std::vector<std::string> plain = {"chaindiag", "x.txt", "y.txt"};
    std::vector<char*> argv2 = argvOf(plain);
    const chaindiag::Options d = chaindiag::parseOptions(3, argv2.data());
    EXPECT_FALSE(d.grouped);
    ASSERT_EQ(d.groups.size(), 1u);
    EXPECT_EQ(d.groups[0].chains, (std::vector<std::size_t>{0, 1}));
    for (const char* flag : {"-h", "--help", "--version"}) {
        std::vector<std::string> w = {"chaindiag", flag};
        std::vector<char*> a = argvOf(w);
        const chaindiag::Options h = chaindiag::parseOptions(2, a.data());
        EXPECT_TRUE(h.help || h.version) << flag;
    }
}

TEST(ParseOptions, RefusesGroupsThatCannotBeMeant) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"a.txt", "--group", "A", "b.txt"},
         "chaindiag: a.txt is named before the first --group: every file needs a group"},
        {{"--group", "A", "--group", "B", "b.txt"}, "chaindiag: group A has no file"},
        {{"--group", "A", "a.txt", "--group", "B"}, "chaindiag: group B has no file"},
        {{"--group", "A", "a.txt", "--group", "A", "b.txt"}, "chaindiag: group A is named twice"},
        {{"--group", "between", "a.txt"},
         "chaindiag: --group needs a name without blanks (and other than \"between\"), not \"between\""},
        {{"--group", "", "a.txt"},
         "chaindiag: --group needs a name without blanks (and other than \"between\"), not \"\""},
        {{"a.txt", "--group"}, "chaindiag: --group needs a value"},
        {{"--p-low", "0.96", "a.txt"}, "chaindiag: --p-low (0.96) must be below --p-high (0.95)"},
        {{"--p-high", "1.5", "a.txt"}, "chaindiag: --p-high needs a probability from 0 to 1, not \"1.5\""},
        {{"--tsv=", "a.txt"}, "chaindiag: --tsv needs a file name"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> words = {"chaindiag"};
        words.insert(words.end(), c.args.begin(), c.args.end());
        std::vector<char*> argv = argvOf(words);
        testing::internal::CaptureStdout();
        EXPECT_THROW(chaindiag::parseOptions(static_cast<int>(argv.size()), argv.data()),
                     myutils::FatalError);
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: " + c.message + "\n");
    }
}

// ---- Ordering sensitivity ----

// Two groups of two chains over omega0..omega2 and rho0..rho1, with draws exp(centre + q) for a
// symmetric set of offsets q, so that every group's median of the logarithm is its centre exactly
// and P(omega > 1) is the share of offsets above -centre.
chaindiag::Run deterministicRun(const std::vector<std::vector<double>>& centres) {
    const std::vector<double> q = {-1.5, -1.0, -0.5, -0.25, 0.25, 0.5, 1.0, 1.5};  // 4 draws per chain
    chaindiag::Run run;
    run.columns = {"mu", "omega0", "omega1", "omega2", "rho0", "rho1"};
    for (std::size_t m = 0; m < 4; ++m) {
        chaindiag::Chain chain;
        chain.values.resize(run.columns.size());
        for (std::size_t c = 0; c < run.columns.size(); ++c) {
            const double centre = centres[m / 2][c];
            for (std::size_t i = 0; i < 4; ++i)
                chain.values[c].push_back(std::exp(centre + q[(m % 2) + 2 * i]));
        }
        chain.iter = {0, 1, 2, 3};
        run.chains.push_back(chain);
    }
    return run;
}

TEST(Sensitivity, SummariesAndDifferencesOfKnownGroups) {
    // Group A: mu, omega0..2, rho0..1 centred at these logs; group B differs at omega1 (a selection call
    // that flips) and at rho1.
    const chaindiag::Run run =
        deterministicRun({{0.0, -2.0, -1.2, 0.6, -3.0, -1.0}, {0.0, -2.0, 1.2, 0.9, -3.0, 0.5}});
    chaindiag::Options o;
    o.groups = {{"A", {0, 1}}, {"B", {2, 3}}};
    const chaindiag::GroupSummary a = chaindiag::summarise(run, {0, 1}, 4),
                                  b = chaindiag::summarise(run, {2, 3}, 4);
    EXPECT_NEAR(a.lnMedian[2], -1.2, 1e-12);
    EXPECT_NEAR(b.lnMedian[2], 1.2, 1e-12);
    EXPECT_NEAR(a.median[0], 0.5 * (std::exp(-0.25) + std::exp(0.25)), 1e-12);
    EXPECT_TRUE(std::isnan(a.lnMedian[0]));   // mu is no per-site column
    EXPECT_TRUE(std::isnan(a.pAboveOne[4]));  // nor is rho an omega
    // P(omega > 1): of the offsets, those above 1.2 (none) and above -1.2 (seven of eight).
    EXPECT_EQ(a.pAboveOne[2], 1.0 / 8.0);
    EXPECT_EQ(b.pAboveOne[2], 7.0 / 8.0);
    EXPECT_EQ(a.pAboveOne[1], 0.0);
    EXPECT_EQ(a.pAboveOne[3], 6.0 / 8.0);
    EXPECT_EQ(b.pAboveOne[3], 6.0 / 8.0);

    const chaindiag::Sensitivity s = chaindiag::compare(run, {a, b}, o);
    EXPECT_NEAR(s.lnMedianRange[2], 2.4, 1e-12);
    EXPECT_NEAR(s.lnMedianRange[5], 1.5, 1e-12);
    EXPECT_NEAR(s.lnMedianRange[1], 0.0, 1e-12);
    EXPECT_EQ(s.pRange[2], 0.75);
    EXPECT_TRUE(std::isnan(s.pRange[4]));
    // 7/8 is not above 0.95: no call flips at the default thresholds; at 0.85 omega1's does.
    EXPECT_TRUE(s.sensitive.empty());
    EXPECT_EQ(chaindiag::sensitivityVerdict(run, s, o),
              "orderings agree: no site has P(omega > 1) > 0.95 in one group and < 0.5 in another; largest "
              "differences: P(omega > 1) 0.750 (site 1), ln omega 2.400 (site 1), ln rho 1.500 (interval 1)");
    o.pHigh = 0.85;
    const chaindiag::Sensitivity t = chaindiag::compare(run, {a, b}, o);
    EXPECT_EQ(t.sensitive, (std::vector<std::size_t>{2}));
    const std::string flips =
        "ordering-sensitive at site 1: P(omega > 1) > 0.85 in one group and < 0.5 in another; ";
    EXPECT_EQ(chaindiag::sensitivityVerdict(run, t, o).substr(0, flips.size()), flips);
}

// Runs of neighbouring sites are written as ranges.
TEST(Sensitivity, ListsSitesAsRanges) {
    chaindiag::Run run;
    chaindiag::Sensitivity s;
    for (int j = 0; j < 12; ++j) run.columns.push_back("omega" + std::to_string(j));
    s.lnMedianRange.assign(12, 0.0);
    s.pRange.assign(12, 0.0);
    s.sensitive = {1, 3, 4, 6, 7, 8, 11};
    chaindiag::Options o;
    const std::string v = chaindiag::sensitivityVerdict(run, s, o);
    EXPECT_EQ(v.substr(0, v.find(':')), "ordering-sensitive at sites 1, 3, 4, 6-8, 11");
}
