// With a single sequence the likelihood is the constant L ln 0.5, so a correct chain samples the
// prior: the number of blocks follows 1 + Binomial(possible boundaries, p), every site's omega and
// every interval's rho follow their prior, and so do mu, kappa and the indel rate. This is the test of
// the acceptance ratios: a missing Jacobian, a wrong proposal ratio of the reversible-jump pair or a
// prior term of the wrong sign shifts these distributions far beyond the Monte Carlo error.
//
// Each check compares a time average of the chain with its prior expectation, with the standard
// error estimated by batch means (which allows for the autocorrelation of the chain), and also
// requires that standard error to be small, so that a check cannot pass by being vague.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "tests/sampler/moves/moves_fixture.h"
#include "tests/sampler/program_fixture.h"

using movetest::Prior;
using movetest::StateRecipe;

namespace {

const int kSites = 30;

// A time series of one statistic of the chain.
class Series {
  public:
    void add(double x) { v_.push_back(x); }
    double mean() const {
        double s = 0.0;
        for (double x : v_) s += x;
        return s / v_.size();
    }
    // Standard error of the mean from the spread of the means of 40 consecutive batches.
    double standardError() const {
        const int batches = 40;
        const size_t size = v_.size() / batches;
        std::vector<double> means;
        for (int b = 0; b < batches; b++) {
            double s = 0.0;
            for (size_t i = b * size; i < (b + 1) * size; i++) s += v_[i];
            means.push_back(s / size);
        }
        double m = 0.0, ss = 0.0;
        for (double x : means) m += x;
        m /= batches;
        for (double x : means) ss += (x - m) * (x - m);
        return std::sqrt(ss / (batches - 1) / batches);
    }

  private:
    std::vector<double> v_;
};

// The chain's average agrees with the expectation within 4.5 standard errors, and the standard error
// is below maxSe.
testing::AssertionResult agrees(const Series& s, double expected, double maxSe, const std::string& what) {
    const double m = s.mean(), se = s.standardError();
    if (std::fabs(m - expected) <= 4.5 * se && se <= maxSe) return testing::AssertionSuccess();
    return testing::AssertionFailure() << what << ": chain average " << m << ", expected " << expected
                                       << ", standard error " << se << " (at most " << maxSe << ")";
}

// ---- The priors' distribution functions ----

double normalCdf(double z) {
    return 0.5 * std::erfc(-z / std::sqrt(2.0));
}

// Distribution function of a prior (integer shapes only for the gamma family).
double priorCdf(const Prior& p, double x) {
    switch (p.family) {
        case Model::uniform:
            return x <= p.a ? 0.0 : x >= p.b ? 1.0 : (x - p.a) / (p.b - p.a);
        case Model::exponential:
            return 1.0 - std::exp(-p.a * x);
        case Model::gamma_prior: {
            const double y = x / p.b;
            double term = 1.0, sum = 1.0;
            for (int i = 1; i < static_cast<int>(p.a); i++) sum += (term *= y / i);
            return 1.0 - std::exp(-y) * sum;
        }
        case Model::exponential_ratio:
            return x / (1.0 + x);
        case Model::inverse:
            return x <= p.a   ? 0.0
                   : x >= p.b ? 1.0
                              : (std::log(x) - std::log(p.a)) / (std::log(p.b) - std::log(p.a));
        case Model::log_normal:
            return normalCdf((std::log(x) - p.a) / p.b);
        default:
            return NAN;
    }
}

// The prior mean, or NaN where it is infinite.
double priorMean(const Prior& p) {
    switch (p.family) {
        case Model::uniform:
            return (p.a + p.b) / 2.0;
        case Model::exponential:
            return 1.0 / p.a;
        case Model::gamma_prior:
            return p.a * p.b;
        case Model::inverse:
            return (p.b - p.a) / (std::log(p.b) - std::log(p.a));
        case Model::log_normal:
            return std::exp(p.a + p.b * p.b / 2.0);
        default:
            return NAN;
    }
}

// The q-quantile of a prior, by bisection of its distribution function.
double priorQuantile(const Prior& p, double q) {
    double lo = 1e-12, hi = 1e6;
    for (int i = 0; i < 200; i++) {
        const double mid = std::sqrt(lo * hi);
        (priorCdf(p, mid) < q ? lo : hi) = mid;
    }
    return std::sqrt(lo * hi);
}

std::string familyName(const Prior& p) {
    const char* names[] = {"none",
                           "fixed",
                           "uniform",
                           "improper_uniform",
                           "exponential",
                           "gamma",
                           "exponential_ratio",
                           "inverse",
                           "improper_inverse",
                           "log_normal"};
    return names[p.family];
}

double binomialCdf(int trials, double p, int k) {
    double sum = 0.0;
    for (int i = 0; i <= k; i++)
        sum += std::exp(std::lgamma(trials + 1.0) - std::lgamma(i + 1.0) - std::lgamma(trials - i + 1.0) +
                        i * std::log(p) + (trials - i) * std::log(1.0 - p));
    return sum;
}

// Per-position values of a partition (the omega of each site, the rho of each interval) and its
// number of blocks, sampled after every iteration.
struct PartitionSeries {
    Series blocks, blocksSquaredDeviation, fewBlocks, manyBlocks, mean;
    std::vector<Series> below;  // fraction of positions at or below each quartile of the prior
};

// The chain's partition against 1 + Binomial(boundaries, p) and its values against the prior.
void expectPartitionFollowsPrior(const PartitionSeries& s, int boundaries, double p, const Prior& prior,
                                 const std::vector<double>& quartiles, double maxSeBlocks) {
    const double meanBlocks = 1.0 + boundaries * p;
    const double varBlocks = boundaries * p * (1.0 - p);
    const int low = static_cast<int>(meanBlocks) - 3, high = static_cast<int>(meanBlocks) + 2;
    EXPECT_TRUE(agrees(s.blocks, meanBlocks, maxSeBlocks, "mean number of blocks"));
    EXPECT_TRUE(
        agrees(s.blocksSquaredDeviation, varBlocks, 3 * maxSeBlocks, "variance of the number of blocks"));
    EXPECT_TRUE(
        agrees(s.fewBlocks, binomialCdf(boundaries, p, low - 1), 0.2 * maxSeBlocks, "P(blocks <= low)"));
    EXPECT_TRUE(agrees(s.manyBlocks, 1.0 - binomialCdf(boundaries, p, high - 1), 0.2 * maxSeBlocks,
                       "P(blocks > high)"));
    const double m = priorMean(prior);
    if (!std::isnan(m)) {
        EXPECT_TRUE(agrees(s.mean, m, 0.06 * m, "mean value of a position"));
    }
    for (size_t q = 0; q < quartiles.size(); q++)
        EXPECT_TRUE(agrees(s.below[q], 0.25 * (q + 1), 0.04,
                           "fraction at or below quartile " + std::to_string(q + 1)));
}

template <class ValueAt>
void sample(PartitionSeries& s, int nBlocks, int positions, const std::vector<double>& quartiles,
            double meanBlocks, int low, int high, ValueAt valueAt) {
    s.blocks.add(nBlocks);
    s.blocksSquaredDeviation.add((nBlocks - meanBlocks) * (nBlocks - meanBlocks));
    s.fewBlocks.add(nBlocks <= low ? 1.0 : 0.0);
    s.manyBlocks.add(nBlocks > high ? 1.0 : 0.0);
    double sum = 0.0;
    std::vector<int> count(quartiles.size(), 0);
    for (int i = 0; i < positions; i++) {
        const double x = valueAt(i);
        sum += x;
        for (size_t q = 0; q < quartiles.size(); q++) count[q] += x <= quartiles[q];
    }
    s.mean.add(sum / positions);
    for (size_t q = 0; q < quartiles.size(); q++) s.below[q].add(static_cast<double>(count[q]) / positions);
}

// One sequence of kSites codons with one indel site.
StateRecipe singleSequence() {
    StateRecipe s;
    std::vector<int> row;
    for (int l = 0; l < kSites; l++) row.push_back((7 * l) % 61);
    row[4] = 61;
    s.codons = {row};
    return s;
}

std::vector<double> quartilesOf(const Prior& p) {
    return {priorQuantile(p, 0.25), priorQuantile(p, 0.5), priorQuantile(p, 0.75)};
}

}  // namespace

// Rho moves cost no decomposition, so every proper family is tried, with a long chain.
class RhoPriorRecovery : public testing::TestWithParam<Prior> {};

TEST_P(RhoPriorRecovery, BlocksAndValuesFollowThePrior) {
    const Prior prior = GetParam();
    StateRecipe recipe = singleSequence();
    recipe.rho_ = prior;
    recipe.rBlockPrior = 0.2;  // expected block length 5
    recipe.rhoStarts = {0, 10, 20};
    recipe.rho = {priorQuantile(prior, 0.3), priorQuantile(prior, 0.6), priorQuantile(prior, 0.5)};
    recipe.weights = std::vector<double>(NUMBER_OF_MOVE_CODES, 0.0);
    recipe.weights[CHANGE_RBLOCK] = 0.3;
    recipe.weights[EXTEND_RBLOCK] = 0.3;
    recipe.weights[SPLIT_RBLOCK] = 0.4;
    myutils::Random ran(-1000 - prior.family);
    vellaKor vk;
    movetest::buildState(vk, ran, recipe);

    const int intervals = kSites - 1, boundaries = kSites - 2;
    const double meanBlocks = 1.0 + boundaries * recipe.rBlockPrior;
    const int low = static_cast<int>(meanBlocks) - 3, high = static_cast<int>(meanBlocks) + 2;
    const std::vector<double> quartiles = quartilesOf(prior);
    PartitionSeries s;
    s.below.resize(quartiles.size());
    for (int it = 0; it < 220000; it++) {
        vk.propose();
        if (it < 20000) continue;
        sample(s, vk.nRBlocks, intervals, quartiles, meanBlocks, low, high,
               [&](int i) { return vk.engine.intervalToRBlock[i]->rho; });
    }
    expectPartitionFollowsPrior(s, boundaries, recipe.rBlockPrior, prior, quartiles, 0.05);
}

INSTANTIATE_TEST_SUITE_P(Families, RhoPriorRecovery,
                         testing::Values(Prior{Model::uniform, 0.1, 3.0}, Prior{Model::exponential, 1.5, 0.0},
                                         Prior{Model::gamma_prior, 2.0, 0.4},
                                         Prior{Model::exponential_ratio, 0.0, 0.0},
                                         Prior{Model::inverse, 0.05, 20.0},
                                         Prior{Model::log_normal, -0.5, 0.7}),
                         [](const testing::TestParamInfo<Prior>& p) { return familyName(p.param); });

// Every omega move decomposes one or two matrices, which makes this chain the expensive one.
TEST(OmegaPriorRecovery, BlocksAndValuesFollowThePrior) {
    const Prior prior = {Model::gamma_prior, 3.0, 0.4};
    StateRecipe recipe = singleSequence();
    recipe.omega_ = prior;
    recipe.oBlockPrior = 0.2;
    recipe.omegaStarts = {0, 15};
    recipe.omega = {1.0, 1.4};
    recipe.weights = std::vector<double>(NUMBER_OF_MOVE_CODES, 0.0);
    recipe.weights[CHANGE_OBLOCK] = 0.25;
    recipe.weights[EXTEND_OBLOCK] = 0.35;
    recipe.weights[SPLIT_OBLOCK] = 0.4;
    myutils::Random ran(-2000);
    vellaKor vk;
    movetest::buildState(vk, ran, recipe);

    const int boundaries = kSites - 1;
    const double meanBlocks = 1.0 + boundaries * recipe.oBlockPrior;
    const int low = static_cast<int>(meanBlocks) - 3, high = static_cast<int>(meanBlocks) + 2;
    const std::vector<double> quartiles = quartilesOf(prior);
    PartitionSeries s;
    s.below.resize(quartiles.size());
    for (int it = 0; it < 11000; it++) {
        vk.propose();
        if (it < 1000) continue;
        sample(s, vk.nOBlocks, kSites, quartiles, meanBlocks, low, high,
               [&](int i) { return vk.engine.siteToOBlock[i]->matrix->omega; });
    }
    expectPartitionFollowsPrior(s, boundaries, recipe.oBlockPrior, prior, quartiles, 0.25);
}

namespace {

// A scalar parameter of the chain, its prior and the tolerance of its mean.
struct Scalar {
    const char* name;
    Prior prior;
    std::function<double(vellaKor&)> value;
};

// Runs a chain of the given moves and checks the mean and the quartiles of each scalar against its
// prior.
void expectScalarsFollowPrior(StateRecipe recipe, const std::vector<int>& moves,
                              const std::vector<Scalar>& scalars, int iterations, int seed) {
    recipe.weights = std::vector<double>(NUMBER_OF_MOVE_CODES, 0.0);
    for (int code : moves) recipe.weights[code] = 1.0;
    myutils::Random ran(seed);
    vellaKor vk;
    movetest::buildState(vk, ran, recipe);
    ASSERT_EQ(vk.engine.maxCodon, 62);

    std::vector<std::vector<double>> quartiles;
    std::vector<Series> means(scalars.size());
    std::vector<std::vector<Series>> below(scalars.size(), std::vector<Series>(3));
    for (const Scalar& p : scalars) quartiles.push_back(quartilesOf(p.prior));
    for (int it = 0; it < iterations; it++) {
        vk.propose();
        if (it < iterations / 20) continue;
        for (size_t k = 0; k < scalars.size(); k++) {
            const double x = scalars[k].value(vk);
            means[k].add(x);
            for (int q = 0; q < 3; q++) below[k][q].add(x <= quartiles[k][q] ? 1.0 : 0.0);
        }
    }
    for (size_t k = 0; k < scalars.size(); k++) {
        SCOPED_TRACE(scalars[k].name);
        const double m = priorMean(scalars[k].prior);
        EXPECT_TRUE(agrees(means[k], m, 0.07 * m, "mean"));
        for (int q = 0; q < 3; q++)
            EXPECT_TRUE(agrees(below[k][q], 0.25 * (q + 1), 0.04,
                               "fraction at or below quartile " + std::to_string(q + 1)));
    }
}

}  // namespace

// mu and kappa under one omega block: one decomposition per move.
TEST(ScalarPriorRecovery, MuAndKappa) {
    StateRecipe recipe = singleSequence();
    recipe.mu_ = {Model::gamma_prior, 2.0, 0.5};
    recipe.kappa_ = {Model::log_normal, 0.7, 0.5};
    recipe.mu = 1.0;
    recipe.kappa = 2.0;
    expectScalarsFollowPrior(
        recipe, {CHANGE_MU, CHANGE_KAPPA},
        {{"mu", recipe.mu_, [](vellaKor& vk) { return vk.oBlockPool[0].matrix->mu; }},
         {"kappa", recipe.kappa_, [](vellaKor& vk) { return vk.oBlockPool[0].matrix->kappa; }}},
        5000, -3000);
}

// The indel move decomposes nothing, so its chain can be long; two families.
TEST(ScalarPriorRecovery, IndelRate) {
    StateRecipe recipe = singleSequence();
    recipe.indelRate = 0.5;
    for (const Prior& prior : {Prior{Model::inverse, 0.01, 10.0}, Prior{Model::exponential, 2.0, 0.0}}) {
        SCOPED_TRACE(familyName(prior));
        recipe.indel_ = prior;
        expectScalarsFollowPrior(recipe, {CHANGE_INDEL},
                                 {{"indel rate", prior, [](vellaKor& vk) { return vk.engine.indelLambda; }}},
                                 100000, -3100);
    }
}

// Under the vertebrate mitochondrial code (60 sense codons, TGA a codon, the indel state 60), started
// from a control file as a user would: the omega partition and values and the indel rate still
// follow their priors.
TEST(GeneticCodePriorRecovery, VertebrateMitochondrialCode) {
    std::string row;
    const char* codons[] = {"TGA", "TGG", "ATA", "AAA", "---", "CCC", "GGA", "TTT", "ACT", "CAT"};
    for (int l = 0; l < kSites; l++) row += codons[(3 * l) % 10];
    std::string pi;
    for (int c = 0; c < 60; c++) pi += (c ? "," : "") + std::to_string(1.0 / 60);
    const Prior omega = {Model::gamma_prior, 3.0, 0.4}, indel = {Model::exponential, 2.0, 0.0};
    programfixture::Settings settings = {{"geneticCode", "2"},
                                         {"seed", "-2100"},
                                         {"outfile", "out.txt"},
                                         {"thinning", "1"},
                                         {"niter", "0"},
                                         {"norders", "1"},
                                         {"pi", pi},
                                         {"OMEGA_MODEL", "variable"},
                                         {"oblock", "5"},
                                         {"RHO_MODEL", "constant"},
                                         {"muPrior", "fixed"},
                                         {"muParam", "0.1"},
                                         {"kappaPrior", "fixed"},
                                         {"kappaParam", "2"},
                                         {"omegaPrior", "gamma"},
                                         {"omegaParam", "3,0.4"},
                                         {"rhoPrior", "fixed"},
                                         {"rhoParam", "0.3"},
                                         {"indelPrior", "exponential"},
                                         {"indelParam", "2"},
                                         {"piindel", "0.1"},
                                         {"CHANGE_OBLOCK", "0.25"},
                                         {"EXTEND_OBLOCK", "0.25"},
                                         {"SPLITMERGE_OBLOCK", "0.3"},
                                         {"CHANGE_INDEL", "0.2"},
                                         {"CHANGE_MU", "0"},
                                         {"CHANGE_KAPPA", "0"},
                                         {"CHANGE_RBLOCK", "0"},
                                         {"EXTEND_RBLOCK", "0"},
                                         {"SPLITMERGE_RBLOCK", "0"}};
    programfixture::Started run(">mt\n" + row + "\n", settings);
    ASSERT_FALSE(run.fatal) << run.out;
    vellaKor& vk = run.vk;
    ASSERT_EQ(vk.engine.senseCodons, 60);
    ASSERT_EQ(vk.engine.maxCodon, 61);

    const int boundaries = kSites - 1;
    const double meanBlocks = 1.0 + boundaries * vk.model.oBlockPrior;
    const int low = static_cast<int>(meanBlocks) - 3, high = static_cast<int>(meanBlocks) + 2;
    const std::vector<double> quartiles = quartilesOf(omega);
    PartitionSeries s;
    s.below.resize(quartiles.size());
    Series indelRate;
    for (int it = 0; it < 12000; it++) {
        vk.propose();
        if (it < 1000) continue;
        sample(s, vk.nOBlocks, kSites, quartiles, meanBlocks, low, high,
               [&](int i) { return vk.engine.siteToOBlock[i]->matrix->omega; });
        indelRate.add(vk.engine.indelLambda);
    }
    expectPartitionFollowsPrior(s, boundaries, vk.model.oBlockPrior, omega, quartiles, 0.25);
    EXPECT_TRUE(agrees(indelRate, priorMean(indel), 0.1 * priorMean(indel), "mean indel rate"));
}

// ---- The boundary probabilities under their beta hyperpriors ----

namespace {

// ln of the beta-binomial probability of k of `trials` boundaries under Beta(a, b).
double logBetaBinomial(int trials, double a, double b, int k) {
    auto lbeta = [](double x, double y) { return std::lgamma(x) + std::lgamma(y) - std::lgamma(x + y); };
    return std::lgamma(trials + 1.0) - std::lgamma(k + 1.0) - std::lgamma(trials - k + 1.0) +
           lbeta(k + a, trials - k + b) - lbeta(a, b);
}

double betaBinomialCdf(int trials, double a, double b, int k) {
    double sum = 0.0;
    for (int i = 0; i <= k; i++) sum += std::exp(logBetaBinomial(trials, a, b, i));
    return sum;
}

// The Beta(a, b) distribution function for whole a and b: P(p <= x) = P(Binomial(a + b - 1, x) >= a).
double betaCdf(int a, int b, double x) {
    return 1.0 - binomialCdf(a + b - 1, x, a - 1);
}

double betaQuantile(int a, int b, double q) {
    double lo = 0.0, hi = 1.0;
    for (int i = 0; i < 60; i++) {
        const double mid = 0.5 * (lo + hi);
        (betaCdf(a, b, mid) < q ? lo : hi) = mid;
    }
    return 0.5 * (lo + hi);
}

// The series of a partition's boundary probability and its number of boundaries.
struct HyperSeries {
    Series p, belowQuartile[3], boundaries, boundariesSquared, few, many;
};

void sampleHyper(HyperSeries& s, double p, int boundaries, const double* quartiles, int low, int high) {
    s.p.add(p);
    for (int q = 0; q < 3; q++) s.belowQuartile[q].add(p <= quartiles[q] ? 1.0 : 0.0);
    s.boundaries.add(boundaries);
    s.boundariesSquared.add(static_cast<double>(boundaries) * boundaries);
    s.few.add(boundaries <= low ? 1.0 : 0.0);
    s.many.add(boundaries > high ? 1.0 : 0.0);
}

// With no data the chain returns the hyperprior of p and, integrated over it, the beta-binomial prior
// of the number of boundaries (whose spread is much wider than the binomial of a fixed p: a chain
// that moved p but kept the partition's odds at the starting p would fail the variance).
void expectHyperPriorReturned(const HyperSeries& s, int possible, int a, int b, int low, int high,
                              double maxSeP, double maxSeBoundaries) {
    const double mean = static_cast<double>(a) / (a + b);
    EXPECT_TRUE(agrees(s.p, mean, maxSeP, "mean boundary probability"));
    for (int q = 0; q < 3; q++)
        EXPECT_TRUE(agrees(s.belowQuartile[q], 0.25 * (q + 1), 2 * maxSeP,
                           "fraction at or below quartile " + std::to_string(q + 1) + " of the hyperprior"));
    const double meanB = possible * mean;
    const double varB = possible * a * b * (a + b + possible) / ((a + b) * (a + b) * (a + b + 1.0));
    EXPECT_TRUE(agrees(s.boundaries, meanB, maxSeBoundaries, "mean number of boundaries"));
    EXPECT_TRUE(agrees(s.boundariesSquared, varB + meanB * meanB, 12 * maxSeBoundaries,
                       "mean square of the number of boundaries"));
    EXPECT_TRUE(
        agrees(s.few, betaBinomialCdf(possible, a, b, low), 0.1 * maxSeBoundaries, "P(boundaries <= low)"));
    EXPECT_TRUE(agrees(s.many, 1.0 - betaBinomialCdf(possible, a, b, high), 0.1 * maxSeBoundaries,
                       "P(boundaries > high)"));
}

// Turns a hyperprior on in a built state, its move taking `weight` of the proposals.
void turnOn(vellaKor& vk, BoundaryHyperprior& h, int a, int b, double weight) {
    h.on = true;
    h.a = a;
    h.b = b;
    h.weight = weight;
    for (int c = 0; c < NUMBER_OF_MOVE_CODES; c++) vk.prMOVE[c] *= 1.0 - weight;
}

}  // namespace

// Rho: the partition's moves and the Gibbs draw of p, a long chain (no decompositions).
TEST(BlockHyperpriorRecovery, RhoBoundaryProbabilityAndBlockCount) {
    const int a = 2, b = 6;
    StateRecipe recipe = singleSequence();
    recipe.rBlockPrior = 0.1;  // the start: rblock = 10
    recipe.rhoStarts = {0, 10, 20};
    recipe.rho = {0.2, 0.5, 0.3};
    recipe.weights = std::vector<double>(NUMBER_OF_MOVE_CODES, 0.0);
    recipe.weights[CHANGE_RBLOCK] = 0.3;
    recipe.weights[EXTEND_RBLOCK] = 0.3;
    recipe.weights[SPLIT_RBLOCK] = 0.4;
    myutils::Random ran(-4100);
    vellaKor vk;
    movetest::buildState(vk, ran, recipe);
    turnOn(vk, vk.model.rBlockHyper, a, b, 0.1);

    const int possible = kSites - 2;
    const double quartiles[3] = {betaQuantile(a, b, 0.25), betaQuantile(a, b, 0.5), betaQuantile(a, b, 0.75)};
    HyperSeries s;
    for (int it = 0; it < 3000000; it++) {
        vk.propose();
        if (it < 20000) continue;
        sampleHyper(s, vk.model.rBlockPrior, vk.nRBlocks - 1, quartiles, 2, 12);
        // The odds the block moves read follow p.
        if (it % 1000 == 0) {
            ASSERT_EQ(vk.model.rBlockPriorRatio,
                      std::log(vk.model.rBlockPrior) - std::log(1.0 - vk.model.rBlockPrior));
        }
    }
    expectHyperPriorReturned(s, possible, a, b, 2, 12, 0.004, 0.1);
}

// Omega: every omega move decomposes a matrix, so the gene is short (12 codons, 11 possible
// boundaries, one more than its 10 intervals) and the checks looser.
TEST(BlockHyperpriorRecovery, OmegaBoundaryProbabilityAndBlockCount) {
    const int a = 2, b = 2, sites = 12;
    StateRecipe recipe = singleSequence();
    recipe.codons[0].resize(sites);
    recipe.omega_ = {Model::gamma_prior, 3.0, 0.4};
    recipe.oBlockPrior = 0.2;
    recipe.omegaStarts = {0, 6};
    recipe.omega = {1.0, 1.4};
    recipe.weights = std::vector<double>(NUMBER_OF_MOVE_CODES, 0.0);
    recipe.weights[CHANGE_OBLOCK] = 0.2;
    recipe.weights[EXTEND_OBLOCK] = 0.2;
    recipe.weights[SPLIT_OBLOCK] = 0.6;
    myutils::Random ran(-4200);
    vellaKor vk;
    movetest::buildState(vk, ran, recipe);
    turnOn(vk, vk.model.oBlockHyper, a, b, 0.1);

    const int possible = sites - 1;
    const double quartiles[3] = {betaQuantile(a, b, 0.25), betaQuantile(a, b, 0.5), betaQuantile(a, b, 0.75)};
    HyperSeries s;
    for (int it = 0; it < 40000; it++) {
        vk.propose();
        if (it < 2000) continue;
        sampleHyper(s, vk.model.oBlockPrior, vk.nOBlocks - 1, quartiles, 1, 9);
    }
    expectHyperPriorReturned(s, possible, a, b, 1, 9, 0.02, 0.25);
}

// The variable rate model with no data: the omega partition, every site's rate multiplier (gamma of
// shape a and rate a) and omega, and mu all follow their priors under the change moves of omega and
// of the multiplier, the extension and the reversible-jump pair that carries the multiplier. Started
// from a control file, as a user would.
TEST(RatePriorRecovery, MultipliersBlocksAndValuesFollowThePrior) {
    std::string row;
    for (int l = 0; l < kSites; l++) row += (l % 3 ? "ACG" : "TTA");
    const double a = 3.0;
    const Prior rate = {Model::gamma_prior, a, 1.0 / a}, omega = {Model::gamma_prior, 2.0, 0.5},
                mu = {Model::gamma_prior, 2.0, 0.1};
    const programfixture::Settings settings = {{"seed", "-2200"},
                                               {"outfile", "out.txt"},
                                               {"thinning", "1"},
                                               {"niter", "0"},
                                               {"norders", "1"},
                                               {"pi", programfixture::flatPi()},
                                               {"OMEGA_MODEL", "variable"},
                                               {"oblock", "5"},
                                               {"RHO_MODEL", "constant"},
                                               {"MU_MODEL", "variable"},
                                               {"RATE_SHAPE", "3"},
                                               {"muPrior", "gamma"},
                                               {"muParam", "2,0.1"},
                                               {"kappaPrior", "fixed"},
                                               {"kappaParam", "2"},
                                               {"omegaPrior", "gamma"},
                                               {"omegaParam", "2,0.5"},
                                               {"rhoPrior", "fixed"},
                                               {"rhoParam", "0.3"},
                                               {"CHANGE_OBLOCK", "0.2"},
                                               {"EXTEND_OBLOCK", "0.2"},
                                               {"SPLITMERGE_OBLOCK", "0.3"},
                                               {"CHANGE_RATE", "0.2"},
                                               {"CHANGE_MU", "0.1"},
                                               {"CHANGE_KAPPA", "0"},
                                               {"CHANGE_RBLOCK", "0"},
                                               {"EXTEND_RBLOCK", "0"},
                                               {"SPLITMERGE_RBLOCK", "0"},
                                               {"CHANGE_INDEL", "0"}};
    programfixture::Started run(">only\n" + row + "\n", settings);
    ASSERT_FALSE(run.fatal) << run.out;
    vellaKor& vk = run.vk;
    ASSERT_TRUE(vk.model.variableRate);

    const int boundaries = kSites - 1;
    const double meanBlocks = 1.0 + boundaries * vk.model.oBlockPrior;
    const int low = static_cast<int>(meanBlocks) - 3, high = static_cast<int>(meanBlocks) + 2;
    const std::vector<double> rateQuartiles = quartilesOf(rate), omegaQuartiles = quartilesOf(omega);
    PartitionSeries rates, omegas;
    rates.below.resize(3);
    omegas.below.resize(3);
    Series muSeries, rateChanges;
    int accepted = 0;
    for (int it = 0; it < 16000; it++) {
        vk.iter = 0;
        vk.propose();
        const oEvent& R = vk.currentEvent();
        if (R.moveType == CHANGE_RATE) accepted += R.accepted;
        if (it < 1000) continue;
        sample(rates, vk.nOBlocks, kSites, rateQuartiles, meanBlocks, low, high,
               [&](int i) { return vk.engine.siteToOBlock[i]->matrix->rate; });
        sample(omegas, vk.nOBlocks, kSites, omegaQuartiles, meanBlocks, low, high,
               [&](int i) { return vk.engine.siteToOBlock[i]->matrix->omega; });
        muSeries.add(vk.oBlockPool[0].matrix->mu);
    }
    EXPECT_GT(accepted, 500);
    {
        SCOPED_TRACE("rate multipliers");
        expectPartitionFollowsPrior(rates, boundaries, vk.model.oBlockPrior, rate, rateQuartiles, 0.25);
    }
    {
        SCOPED_TRACE("omega");
        expectPartitionFollowsPrior(omegas, boundaries, vk.model.oBlockPrior, omega, omegaQuartiles, 0.25);
    }
    EXPECT_TRUE(agrees(muSeries, priorMean(mu), 0.1 * priorMean(mu), "mean mu"));
}
