// Prior families: names, the three log ratios checked against normalised log densities written out
// independently here, the fatal cases, and draws (their means and the uniforms they consume).

#include <gtest/gtest.h>

#include <cctype>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "myutils/Random.h"
#include "myutils/error.h"
#include "sampler/vellaKor.h"
#include "support/capture.h"
#include "support/tolerance.h"

namespace {

using P = Model::Priors;

// Normalised log density of each proper family, from its textbook form.
double logDensity(P prior, double x, const double* q) {
    // Both slots are read before the family is known, so q must point to two doubles even for
    // families that use one or none.
    const double a = q[0], b = q[1];
    switch (prior) {
        case Model::uniform:
            // The value does not depend on x and there is no support check, here or in the
            // log-uniform case; callers must pass x inside the bounds.
            return -std::log(b - a);
        case Model::exponential:
            // The first parameter is a rate, unlike the gamma family, whose second parameter is a
            // scale.
            return std::log(a) - a * x;
        case Model::gamma_prior:
            // a is the shape and b the scale. At a = 1 the log(x) and lgamma terms vanish and this
            // becomes the exponential with rate 1/b, which GammaOfShapeOneIsTheExponential relies
            // on.
            return (a - 1) * std::log(x) - x / b - std::lgamma(a) - a * std::log(b);
        case Model::exponential_ratio:
            // Density 1/(1+x)^2, that of the ratio of two independent exponentials with equal
            // rates; the common rate cancels, so no parameter is used.
            return -2 * std::log(1 + x);
        case Model::inverse:
            // 1/x integrates to ln b - ln a over the bounds, hence the second term; a must be
            // above 0.
            return -std::log(x) - std::log(std::log(b) - std::log(a));
        case Model::log_normal: {
            // a and b are the mean and standard deviation of ln x, not of x itself.
            double z = (std::log(x) - a) / b;
            return -std::log(x) - std::log(b) - 0.5 * std::log(2 * M_PI) - z * z / 2;
        }
        default:
            // Families without a normalised density end here, and NAN carries through any sum or
            // difference built from it.
            return NAN;
    }
}

// One prior with its two parameters, whose meaning depends on the family: bounds, rate, shape and
// scale, or log mean and log deviation. Slots a family does not use hold 0.
struct Family {
    P prior;
    double param[2];
};

// Every proper family, with parameters whose support holds the values used below (all in [0.5, 4]).
const std::vector<Family> kProper = {{Model::uniform, {0.1, 5.0}},     {Model::exponential, {0.7, 0.0}},
                                     {Model::gamma_prior, {2.5, 1.3}}, {Model::exponential_ratio, {0, 0}},
                                     {Model::inverse, {0.01, 100.0}},  {Model::log_normal, {0.2, 0.8}}};

class PriorsTest : public ::testing::Test {
  protected:
    // Declared before vk, which keeps a pointer to it, so it is destroyed after vk. GoogleTest
    // builds a new fixture for each test, so the stream restarts from this seed every time.
    myutils::Random ran{-2024};
    vellaKor vk;
    void SetUp() override { vk.ran = &ran; }

    // Runs f under capture and returns what it printed if it ended fatally. Otherwise the text
    // gets a prefix, so a comparison with an expected error message fails and shows that no error
    // was raised.
    std::string fatalMessage(const std::function<void()>& f) {
        const testsupport::Outcome o = testsupport::captureRun(f);
        return o.fatal ? o.out : "(no fatal error) " + o.out;
    }
};

TEST_F(PriorsTest, NamesAreMatchedInLowerCaseAndTheCallersStringIsChanged) {
    // The integers pin the numeric value of each enumerator as well as the spelling, so reordering
    // the enum breaks this test.
    const std::vector<std::pair<std::string, int>> cases = {{"", 0},
                                                            {"fixed", 1},
                                                            {"UNIFORM", 2},
                                                            {"Improper_Uniform", 3},
                                                            {"exponential", 4},
                                                            {"Gamma", 5},
                                                            {"exponential_ratio", 6},
                                                            {"inverse", 7},
                                                            {"improper_inverse", 8},
                                                            {"Log_Normal", 9}};
    for (const auto& c : cases) {
        // A writable copy, because the call lower-cases its argument in place.
        std::string word = c.first;
        EXPECT_EQ(vk.model.stringToEnumPriors(word), c.second) << c.first;
        // The cast matters because isupper is undefined for negative char values.
        for (char ch : word) EXPECT_FALSE(std::isupper(static_cast<unsigned char>(ch))) << word;
    }
    // The message quotes "normal", not "Normal", so lower-casing happens before the lookup fails.
    std::string word = "Normal";
    EXPECT_EQ(fatalMessage([&] { vk.model.stringToEnumPriors(word); }),
              "ERROR: vellaKor::initialize(): normal unrecognised prior distribution\n");
}

TEST_F(PriorsTest, ChangeRatioExamples) {
    double exp3[2] = {3.0, 0.0};
    // Arguments are the old value, then the new one: -3 * (2 - 1) = -3.
    EXPECT_DOUBLE_EQ(vk.model.logRatioPriors_change(1.0, 2.0, Model::exponential, exp3), -3.0);
    double unit[2] = {0.0, 1.0};
    EXPECT_EQ(vk.model.logRatioPriors_change(0.5, 1.0, Model::uniform, unit), 0.0);  // bounds inclusive
    EXPECT_EQ(vk.model.logRatioPriors_change(0.5, 0.0, Model::uniform, unit), 0.0);
    // Just past the upper bound the ratio is -DBL_MAX, a finite number, whereas logPriorDensity
    // gives -HUGE_VAL outside its support.
    EXPECT_EQ(vk.model.logRatioPriors_change(0.5, 1.0000001, Model::uniform, unit), -DBL_MAX);
    double inv[2] = {1.0, 10.0};
    EXPECT_EQ(vk.model.logRatioPriors_change(2.0, 10.5, Model::inverse, inv), -DBL_MAX);
}

TEST_F(PriorsTest, ChangeRatioIsTheDensityRatioAndZeroForNoChange) {
    double none[2] = {0.0, 0.0};
    for (const Family& f : kProper) {
        // f is const, so the ratio calls get a writable copy of its parameters.
        double q[2] = {f.param[0], f.param[1]};
        // Normalising constants cancel in this difference, so an error in one would pass here; the
        // split test is where they count.
        EXPECT_TRUE(testsupport::nearRel(vk.model.logRatioPriors_change(0.8, 3.1, f.prior, q),
                                         logDensity(f.prior, 3.1, q) - logDensity(f.prior, 0.8, q), 1e-12,
                                         1e-12))
            << "family " << f.prior;
        // Compared exactly, not within a tolerance: an unchanged value must contribute precisely
        // nothing.
        EXPECT_EQ(vk.model.logRatioPriors_change(1.7, 1.7, f.prior, q), 0.0) << "family " << f.prior;
    }
    // The improper families: a flat density, and 1/x.
    EXPECT_EQ(vk.model.logRatioPriors_change(1.7, 1.7, Model::improper_uniform, none), 0.0);
    EXPECT_EQ(vk.model.logRatioPriors_change(4.0, 9.0, Model::improper_uniform, none), 0.0);
    EXPECT_EQ(vk.model.logRatioPriors_change(1.7, 1.7, Model::improper_inverse, none), 0.0);
    // With density 1/x the ratio is (1/8) / (1/2) = 0.25.
    EXPECT_DOUBLE_EQ(vk.model.logRatioPriors_change(2.0, 8.0, Model::improper_inverse, none), std::log(0.25));
}

// The density of one value (the trace file's prior column) is the normalised density inside the
// support, -inf outside a bounded one, and the improper families' density without a constant.
TEST_F(PriorsTest, LogDensityOfOneValue) {
    for (const Family& f : kProper) {
        EXPECT_TRUE(testsupport::nearRel(Model::logPriorDensity(f.prior, f.param, 2.3),
                                         logDensity(f.prior, 2.3, f.param), 1e-12, 1e-12))
            << "family " << f.prior;
    }
    const double bounded[2] = {0.1, 5.0}, none[2] = {0.0, 0.0};
    EXPECT_EQ(Model::logPriorDensity(Model::uniform, bounded, 6.0), -HUGE_VAL);
    EXPECT_EQ(Model::logPriorDensity(Model::inverse, bounded, 0.05), -HUGE_VAL);
    EXPECT_EQ(Model::logPriorDensity(Model::improper_uniform, none, 9.0), 0.0);
    EXPECT_DOUBLE_EQ(Model::logPriorDensity(Model::improper_inverse, none, 4.0), -std::log(4.0));
    // A fixed parameter adds nothing to the log prior.
    EXPECT_EQ(Model::logPriorDensity(Model::fixed, bounded, 3.0), 0.0);
}

// A split replaces one value by two and adds a boundary: ln c + ln pi(y1) + ln pi(y2) - ln pi(x), with
// the normalised density; the merge is its exact reverse.
TEST_F(PriorsTest, SplitAndMergeAgainstNormalisedDensitiesAndEachOther) {
    const double x = 1.4, y1 = 0.6, y2 = 3.2;
    for (double p : {0.5, 0.2, 0.9}) {
        // The odds of p: 0.5 gives 1, so ln c drops out, while 0.2 gives 0.25 and 0.9 gives 9,
        // covering both signs of ln c.
        const double c = p / (1 - p);
        for (const Family& f : kProper) {
            double q[2] = {f.param[0], f.param[1]};
            const double split = vk.model.logRatioPriors_split(x, y1, y2, f.prior, q, p);
            // Two densities are added and one removed, so one normalising constant survives. For
            // the uniform on (0.1, 5) at p = 0.5 the result is -ln 4.9, about -1.589.
            const double expected = std::log(c) + logDensity(f.prior, y1, q) + logDensity(f.prior, y2, q) -
                                    logDensity(f.prior, x, q);
            EXPECT_TRUE(testsupport::nearRel(split, expected, 1e-9, 1e-9))
                << "family " << f.prior << " p " << p;
            // The merge takes the two old values first and the merged one last, with the same p as
            // the split it reverses.
            const double merge = vk.model.logRatioPriors_merge(y1, y2, x, f.prior, q, p);
            EXPECT_TRUE(testsupport::nearRel(split + merge, 0.0, 0.0, 1e-12))
                << "family " << f.prior << " p " << p;
        }
    }
}

TEST_F(PriorsTest, SplitOutsideABoundedSupportIsRejected) {
    double unit[2] = {0.0, 1.0};
    // One new value outside the bounds is enough: here the second lies above 1, and in the next
    // check the first lies below 1.
    EXPECT_EQ(vk.model.logRatioPriors_split(0.5, 0.2, 1.5, Model::uniform, unit, 0.3), -DBL_MAX);
    double inv[2] = {1.0, 10.0};
    EXPECT_EQ(vk.model.logRatioPriors_split(5.0, 0.5, 5.0, Model::inverse, inv, 0.3), -DBL_MAX);
}

TEST_F(PriorsTest, GammaOfShapeOneIsTheExponential) {
    const double scale = 2.5;
    double g[2] = {1.0, scale};
    // Scale 2.5 becomes rate 0.4. For the change from 0.3 to 2.0 below, both families then give
    // -1.7 * 0.4 = -0.68.
    double e[2] = {1.0 / scale, 0.0};
    EXPECT_NEAR(vk.model.logRatioPriors_split(1.0, 0.3, 2.0, Model::gamma_prior, g, 0.25),
                vk.model.logRatioPriors_split(1.0, 0.3, 2.0, Model::exponential, e, 0.25), 1e-9);
    EXPECT_NEAR(vk.model.logRatioPriors_merge(0.3, 2.0, 1.0, Model::gamma_prior, g, 0.25),
                vk.model.logRatioPriors_merge(0.3, 2.0, 1.0, Model::exponential, e, 0.25), 1e-9);
    EXPECT_NEAR(vk.model.logRatioPriors_change(0.3, 2.0, Model::gamma_prior, g),
                vk.model.logRatioPriors_change(0.3, 2.0, Model::exponential, e), 1e-12);
}

// Two kinds of failure are told apart. none and fixed are not found at all, while the improper
// families are refused by split and merge only: with a value added or removed, their arbitrary
// constant would not cancel. The change ratio accepts them.
TEST_F(PriorsTest, RatiosThatDoNotExistAreFatal) {
    double q[2] = {1.0, 2.0};
    struct Case {
        std::function<void()> call;
        const char* message;
    };
    // The lambdas hold q by reference and run only in the loop below, while q is still in scope.
    const std::vector<Case> cases = {
        {[&] { vk.model.logRatioPriors_change(1, 2, Model::none, q); },
         "vellaKor::logRatioPriors_change(): distribution not found"},
        {[&] { vk.model.logRatioPriors_change(1, 2, Model::fixed, q); },
         "vellaKor::logRatioPriors_change(): distribution not found"},
        {[&] { vk.model.logRatioPriors_split(1, 2, 3, Model::fixed, q, 0.5); },
         "vellaKor::logRatioPriors_split(): distribution not found"},
        {[&] { vk.model.logRatioPriors_split(1, 2, 3, Model::improper_uniform, q, 0.5); },
         "vellaKor::logRatioPriors_split(): cannot use improper uniform distribution in RJMCMC"},
        {[&] { vk.model.logRatioPriors_split(1, 2, 3, Model::improper_inverse, q, 0.5); },
         "vellaKor::logRatioPriors_split(): cannot use improper inverse distribution in RJMCMC"},
        {[&] { vk.model.logRatioPriors_merge(1, 2, 3, Model::none, q, 0.5); },
         "vellaKor::logRatioPriors_merge(): distribution not found"},
        {[&] { vk.model.logRatioPriors_merge(1, 2, 3, Model::improper_uniform, q, 0.5); },
         "vellaKor::logRatioPriors_merge(): cannot use improper uniform distribution in RJMCMC"},
        {[&] { vk.model.logRatioPriors_merge(1, 2, 3, Model::improper_inverse, q, 0.5); },
         "vellaKor::logRatioPriors_merge(): cannot use improper inverse distribution in RJMCMC"},
    };
    for (const Case& c : cases) EXPECT_EQ(fatalMessage(c.call), std::string("ERROR: ") + c.message + "\n");
}

// Each draw is replayed from a twin generator with the same seed: the value and the number of
// uniforms consumed must match, since they decide the chain a seed gives.
TEST_F(PriorsTest, DrawsConsumeTheDocumentedUniforms) {
    // Both generators must advance in step: one extra or missing uniform in any draw shifts every
    // later comparison, so the order of the checks matters.
    myutils::Random twin(-2024);
    double q[2] = {0.5, 3.0};

    // A fixed prior returns its first parameter and leaves the generator untouched.
    EXPECT_EQ(vk.drawFromPrior(Model::fixed, q), 0.5);
    EXPECT_EQ(ran.drawCount(), 0);

    EXPECT_EQ(vk.drawFromPrior(Model::uniform, q), 0.5 + twin.U() * 2.5);
    EXPECT_EQ(vk.drawFromPrior(Model::improper_uniform, q), twin.U() * 1000000.0);
    // Inversion of the exponential with rate 0.5. Equality is exact, so the arithmetic has to
    // match the sampler's to the last bit.
    EXPECT_EQ(vk.drawFromPrior(Model::exponential, q), -std::log(twin.U()) / 0.5);
    // Drawn in separate statements because C++ does not fix the order in which the operands of a
    // division are evaluated; the first uniform belongs to the numerator.
    const double u1 = twin.U();
    const double u2 = twin.U();
    EXPECT_EQ(vk.drawFromPrior(Model::exponential_ratio, q), std::log(u1) / std::log(u2));
    EXPECT_EQ(vk.drawFromPrior(Model::inverse, q), twin.inverse(0.5, 3.0));
    EXPECT_EQ(vk.drawFromPrior(Model::improper_inverse, q), twin.inverse(1e-6, 1e6));
    EXPECT_EQ(vk.drawFromPrior(Model::gamma_prior, q), twin.gamma(3.0, 0.5));  // shape 0.5, scale 3
    // (log_normal is left to the mean test: the spare normal deviate is shared by all generators.)
    EXPECT_EQ(ran.drawCount(), twin.drawCount());
}

TEST_F(PriorsTest, DrawsHaveTheRightMean) {
    struct Case {
        P prior;
        double param[2];
        double mean;
    };
    // Expected means in closed form: shape times scale for the gamma (3 * 0.5 = 1.5), with one
    // shape above 1 and one below; (b - a) / ln(b / a) for the log-uniform; exp(m + s^2 / 2) for
    // the log-normal, where 0.5^2 / 2 = 0.125.
    const std::vector<Case> cases = {
        {Model::uniform, {1.0, 3.0}, 2.0},
        {Model::improper_uniform, {0, 0}, 500000.0},
        {Model::exponential, {2.0, 0}, 0.5},
        {Model::gamma_prior, {3.0, 0.5}, 1.5},
        {Model::gamma_prior, {0.4, 2.0}, 0.8},
        {Model::inverse, {1.0, 10.0}, 9.0 / std::log(10.0)},
        {Model::log_normal, {0.1, 0.5}, std::exp(0.1 + 0.125)},
    };
    const int N = 100000;
    for (const Case& c : cases) {
        double sum = 0, sum2 = 0;
        for (int i = 0; i < N; i++) {
            double x = vk.drawFromPrior(c.prior, c.param);
            sum += x;
            sum2 += x * x;
        }
        const double mean = sum / N;
        // Standard error from the sample's own variance, so the tolerance follows each family's
        // spread. For the uniform on (1, 3) it is about 0.0018, allowing a deviation near 0.009.
        const double se = std::sqrt((sum2 / N - mean * mean) / N);
        EXPECT_NEAR(mean, c.mean, 5 * se) << "family " << c.prior;
    }
    // The ratio of two exponentials has no mean; its median is 1. Likewise the log-uniform draw on
    // (1e-6, 1e6) has median 1.
    for (P prior : {Model::exponential_ratio, Model::improper_inverse}) {
        double q[2] = {0, 0};
        int below = 0;
        // Each comparison adds 0 or 1, counting the draws below the median.
        for (int i = 0; i < N; i++) below += vk.drawFromPrior(prior, q) < 1.0;
        // A proportion of one half has variance 0.25 / N, so five standard errors are about 0.008.
        EXPECT_NEAR(below / double(N), 0.5, 5 * std::sqrt(0.25 / N)) << "family " << prior;
    }
}

}  // namespace
