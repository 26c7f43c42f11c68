#include "myutils/Random.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "myutils/error.h"
#include "support/capture.h"

namespace {

using myutils::Random;

// A second route to the same uniform stream: the two congruential generators advanced with 64-bit
// products and a plain modulus instead of Schrage's factorisation, and the shuffle table in a vector.
class ReferenceUniform {
  public:
    explicit ReferenceUniform(std::int64_t seed) {
        s1_ = seed == 0 ? 1 : -seed;
        if (s1_ > INT32_MAX) s1_ = INT32_MAX;  // the most negative seed starts from the largest int
        s2_ = s1_;
        for (int j = 32 + 7; j >= 0; j--) {
            s1_ = (40014 * s1_) % 2147483563;
            if (j < 32) table_[j] = s1_;
        }
        out_ = table_[0];
    }
    double next() {
        s1_ = (40014 * s1_) % 2147483563;
        s2_ = (40692 * s2_) % 2147483399;
        const std::int64_t j = out_ / (1 + 2147483562 / 32);
        out_ = table_[j] - s2_;
        table_[j] = s1_;
        if (out_ < 1) out_ += 2147483562;
        return std::fmin(out_ * 4.656613057391769e-10, 0.9999999999999997);
    }

  private:
    std::int64_t s1_, s2_, out_;
    std::vector<std::int64_t> table_ = std::vector<std::int64_t>(32);
};

using testsupport::Outcome;

std::string randomFailure(const std::string& reason) {
    return "Random Package run-time error...\n" + reason + "\n...now exiting to system...\n";
}

// Sample mean and variance of n draws.
struct Moments {
    double mean, variance;
};
Moments moments(int n, const std::function<double()>& draw) {
    double sum = 0, sumSq = 0;
    for (int i = 0; i < n; i++) {
        const double x = draw();
        sum += x;
        sumSq += x * x;
    }
    const double mean = sum / n;
    return {mean, sumSq / n - mean * mean};
}

// The sample mean lies within five standard errors of the true mean (a fixed seed keeps it stable).
void expectMean(const Moments& m, double mean, double variance, int n) {
    EXPECT_NEAR(m.mean, mean, 5.0 * std::sqrt(variance / n));
    EXPECT_NEAR(m.variance, variance, 0.05 * variance);
}

TEST(Random, UniformStreamMatchesIndependentArithmetic) {
    // Includes the extreme seeds: the most negative int must not overflow on negation.
    for (int seed : {-1, -12345, -1766000000, INT_MIN + 1, INT_MIN}) {
        Random r(seed);
        ReferenceUniform ref(seed);
        for (int i = 0; i < 2000; i++) ASSERT_EQ(r.ran2(), ref.next()) << "seed " << seed << " draw " << i;
        EXPECT_EQ(r.drawCount(), 2000);
        EXPECT_EQ(r.seed(), seed);
    }
}

TEST(Random, SameSeedSameSequenceAndReseedRestarts) {
    Random a(-987654), b(-987654);
    std::vector<double> first;
    for (int i = 0; i < 100; i++) first.push_back(a.ran2());
    for (int i = 0; i < 100; i++) ASSERT_EQ(b.ran2(), first[i]);
    // Reseeding refills the table: the stream starts over, and the count restarts.
    a.setseed(-987654);
    EXPECT_EQ(a.drawCount(), 0);
    for (int i = 0; i < 100; i++) ASSERT_EQ(a.ran2(), first[i]);
}

TEST(Random, SeedZeroActsAsMinusOne) {
    Random zero(0), minusOne(-1);
    for (int i = 0; i < 100; i++) ASSERT_EQ(zero.ran2(), minusOne.ran2());
}

TEST(Random, PositiveSeedIsFatalWithThreeLines) {
    const std::string expected = randomFailure("Random must be seeded with a negative integer");
    Outcome o = testsupport::captureRun([] { Random r(1); });
    EXPECT_TRUE(o.fatal);
    EXPECT_EQ(o.out, expected);
    Random r(-5);
    o = testsupport::captureRun([&] { r.setseed(2147483647); });
    EXPECT_TRUE(o.fatal);
    EXPECT_EQ(o.out, expected);
}

TEST(Random, Ran2StaysWithinOpenUnitInterval) {
    Random r(-42);
    double lo = 1, hi = 0;
    for (int i = 0; i < 1000000; i++) {
        const double u = r.ran2();
        lo = std::fmin(lo, u);
        hi = std::fmax(hi, u);
    }
    EXPECT_GT(lo, 0.0);
    EXPECT_LE(hi, 0.9999999999999997);
    EXPECT_LT(lo, 1e-5);  // the whole interval is reached
    EXPECT_GT(hi, 1 - 1e-5);
}

// Each distribution consumes a fixed number of uniforms, and maps them as its formula says.
TEST(Random, DrawsConsumeTheirUniformsAndMapThem) {
    const int seed = -2024;
    struct Case {
        const char* name;
        int uniforms;
        std::function<double(Random&)> draw;
        std::function<double(ReferenceUniform&)> expected;
    };
    const std::vector<Case> cases = {
        {"U", 1, [](Random& r) { return r.U(); }, [](ReferenceUniform& u) { return u.next(); }},
        {"uniform", 1, [](Random& r) { return r.uniform(-2, 3); },
         [](ReferenceUniform& u) { return -2 + u.next() * 5; }},
        {"discrete", 1, [](Random& r) { return r.discrete(3, 9); },
         [](ReferenceUniform& u) { return 3 + static_cast<int>(u.next() * 7); }},
        {"bernoulliTF", 1, [](Random& r) { return r.bernoulliTF(0.5) ? 1.0 : 0.0; },
         [](ReferenceUniform& u) { return u.next() < 0.5 ? 1.0 : 0.0; }},
        {"geometric", 1, [](Random& r) { return r.geometric(0.2); },
         [](ReferenceUniform& u) { return std::ceil(std::log(u.next()) / std::log(0.8) - 1); }},
        {"inverse", 1, [](Random& r) { return r.inverse(0.5, 8); },
         [](ReferenceUniform& u) { return 0.5 * std::pow(16.0, u.next()); }},
        {"gamma shape 1", 1, [](Random& r) { return r.gamma(2.5, 1); },
         [](ReferenceUniform& u) { return 2.5 * -std::log(u.next()); }},
        {"gamma shape 3", 3, [](Random& r) { return r.gamma(2, 3); },
         [](ReferenceUniform& u) {
             const double p = u.next() * u.next();
             return 2 * -std::log(p * u.next());
         }},
        {"gamma shape 5", 5, [](Random& r) { return r.gamma(1, 5); },
         [](ReferenceUniform& u) {
             double p = 1;
             for (int i = 0; i < 5; i++) p *= u.next();
             return -std::log(p);
         }},
    };
    for (const Case& c : cases) {
        Random r(seed);
        ReferenceUniform ref(seed);
        for (int i = 0; i < 50; i++) {
            const std::int64_t before = r.drawCount();
            const double x = c.draw(r);
            ASSERT_EQ(r.drawCount() - before, c.uniforms) << c.name;
            ASSERT_DOUBLE_EQ(x, c.expected(ref)) << c.name << " draw " << i;
        }
    }
}

TEST(Random, NormalUsesTwoUniformsPerAttemptThenTheHeldValue) {
    Random r(-77);
    ReferenceUniform ref(-77);
    for (int pair = 0; pair < 200; pair++) {
        // The polar method on the reference stream.
        double p1, p2, s;
        int used = 0;
        do {
            p1 = 2 * ref.next() - 1;
            p2 = 2 * ref.next() - 1;
            used += 2;
            s = p1 * p1 + p2 * p2;
        } while (s >= 1 || s == 0);
        const double f = std::sqrt(-2 * std::log(s) / s);
        std::int64_t before = r.drawCount();
        ASSERT_DOUBLE_EQ(r.Z(), p2 * f);
        ASSERT_EQ(r.drawCount() - before, used);
        before = r.drawCount();
        ASSERT_DOUBLE_EQ(r.Z(), p1 * f);  // the held value, no uniform consumed
        ASSERT_EQ(r.drawCount(), before);
    }
}

TEST(Random, HeldNormalIsDroppedByNegativeReseedOnly) {
    Random probe(-3);
    const double first = probe.Z();
    const std::int64_t firstCost = probe.drawCount();
    const double held = probe.Z();

    Random r(-3);
    r.Z();  // holds `held`
    // After a negative reseed the held value is dropped: the stream starts over.
    r.setseed(-3);
    EXPECT_EQ(r.Z(), first);
    EXPECT_EQ(r.drawCount(), firstCost);
    // A seed of 0 leaves state 1 at 0, not below it, so the held value survives the reseeding.
    r.setseed(0);
    EXPECT_EQ(r.Z(), held);
    EXPECT_EQ(r.drawCount(), 0);
}

// Each generator holds its own spare deviate (chains on different threads each have a generator):
// a Z of one generator neither takes nor drops the value another holds, so b's deviates are those
// of b alone, and a's second Z is a's held value, drawn from no new uniform.
TEST(Random, HeldNormalBelongsToItsGenerator) {
    Random alone(-20);
    alone.ran2();
    const double firstAlone = alone.Z(), secondAlone = alone.Z();

    Random a(-10), b(-20);
    b.ran2();
    a.Z();
    EXPECT_EQ(b.Z(), firstAlone);
    const std::int64_t before = a.drawCount();
    a.Z();  // the value a holds
    EXPECT_EQ(a.drawCount(), before);
    const std::int64_t beforeB = b.drawCount();
    EXPECT_EQ(b.Z(), secondAlone);
    EXPECT_EQ(b.drawCount(), beforeB);
}

// A saved state, restored into another generator after unrelated draws (which also took the held
// normal away), goes on with the very draws of the original: uniforms, the table, the count, the seed
// and the held normal deviate, which Z returns first without a uniform.
TEST(Random, RestoredStateContinuesTheSameDrawsWithTheHeldNormal) {
    Random original(-777);
    for (int k = 0; k < 50; k++) original.ran2();
    original.Z();  // a deviate is now held
    const Random::State saved = original.state();
    std::vector<double> expected;
    for (int k = 0; k < 20; k++) expected.push_back(k % 3 == 0 ? original.Z() : original.gamma(1.0, 2.5));
    const std::int64_t expectedCount = original.drawCount();

    Random other(-5);
    for (int k = 0; k < 7; k++) other.Z();  // an odd number of deviates: nothing held
    other.restore(saved);
    EXPECT_EQ(other.seed(), -777);
    const std::int64_t before = other.drawCount();
    EXPECT_EQ(before, saved.count);
    const double firstNormal = other.Z();
    EXPECT_EQ(other.drawCount(), before) << "the held deviate costs no uniform";
    std::vector<double> got{firstNormal};
    for (int k = 1; k < 20; k++) got.push_back(k % 3 == 0 ? other.Z() : other.gamma(1.0, 2.5));
    EXPECT_EQ(got, expected);
    EXPECT_EQ(other.drawCount(), expectedCount);
}

TEST(Random, DiscreteCoversItsRangeAndNothingElse) {
    Random r(-5);
    for (int i = 0; i < 100; i++) ASSERT_EQ(r.discrete(7, 7), 7);
    std::set<int> seen;
    for (int i = 0; i < 5000; i++) {
        const int k = r.discrete(-3, 3);
        ASSERT_GE(k, -3);
        ASSERT_LE(k, 3);
        seen.insert(k);
    }
    EXPECT_EQ(seen.size(), 7u);
    // The widest range does not overflow.
    for (int i = 0; i < 1000; i++) r.discrete(INT_MIN, INT_MAX);
    EXPECT_GE(r.discrete(INT_MAX - 1, INT_MAX), INT_MAX - 1);
}

TEST(Random, GeometricEdgeProbabilities) {
    Random r(-8);
    // With p = 0.9 every U >= 0.1 gives 0, so about 90% of draws are 0.
    int zeros = 0;
    const int n = 100000;
    for (int i = 0; i < n; i++) zeros += r.geometric(0.9) == 0;
    EXPECT_NEAR(zeros / double(n), 0.9, 0.005);
    // Success on every trial means no failures (the raw formula would give -1); success never
    // means as many failures as an int holds.
    for (int i = 0; i < 100; i++) ASSERT_EQ(r.geometric(1.0), 0);
    EXPECT_EQ(r.geometric(0.0), INT_MAX);
}

TEST(Random, DistributionMomentsMatchTheory) {
    const int n = 200000;
    Random r(-31415);
    expectMean(moments(n, [&] { return r.uniform(2, 5); }), 3.5, 9.0 / 12, n);
    const double p = 0.3;
    expectMean(moments(n, [&] { return r.geometric(p); }), (1 - p) / p, (1 - p) / (p * p), n);
    // Density 1/(x ln(b/a)) on [a, b].
    const double a = 0.1, b = 10, lr = std::log(b / a);
    const double invMean = (b - a) / lr;
    expectMean(moments(n, [&] { return r.inverse(a, b); }), invMean,
               (b * b - a * a) / (2 * lr) - invMean * invMean, n);
    expectMean(moments(n, [&] { return r.Z(); }), 0, 1, n);
}

// gamma(scale, shape): mean scale*shape, variance scale^2*shape, for every method of drawing.
TEST(Random, GammaMomentsForEveryShapeMethod) {
    const int n = 200000;
    Random r(-2718);
    const double scale = 1.7;
    for (double shape : {0.3, 0.9, 1.0, 1.5, 2.0, 4.0, 5.0, 6.0, 11.0, 7.25, 40.5}) {
        SCOPED_TRACE(shape);
        expectMean(moments(n, [&] { return r.gamma(scale, shape); }), scale * shape, scale * scale * shape,
                   n);
    }
}

TEST(Random, InverseAndGammaRefuseBadParameters) {
    struct Case {
        const char* name;
        std::function<void(Random&)> call;
        const char* reason;
    };
    const double nan = std::nan("");
    const std::vector<Case> cases = {
        {"inverse a=0", [](Random& r) { r.inverse(0, 1); },
         "Lower bound for inverse distribution must be positive"},
        // Both conditions fail: the lower-bound check comes first.
        {"inverse a<0,b<a", [](Random& r) { r.inverse(-2, -3); },
         "Lower bound for inverse distribution must be positive"},
        {"inverse a=b", [](Random& r) { r.inverse(2, 2); },
         "Upper bound must be greater than lower bound for inverse distribution"},
        {"inverse b nan", [&](Random& r) { r.inverse(1, nan); },
         "Upper bound must be greater than lower bound for inverse distribution"},
        {"gamma a=0", [](Random& r) { r.gamma(0, 2); }, "Error in gamma: 1st parameter should be >0"},
        {"gamma both bad", [](Random& r) { r.gamma(-1, -1); }, "Error in gamma: 1st parameter should be >0"},
        {"gamma b=0", [](Random& r) { r.gamma(1, 0); }, "Error in gamma: 2nd parameter should be >0"},
        // A NaN shape would spin forever in the rejection loop: it is refused instead.
        {"gamma b nan", [&](Random& r) { r.gamma(1, nan); }, "Error in gamma: 2nd parameter should be >0"},
    };
    for (const Case& c : cases) {
        Random r(-1);
        const Outcome o = testsupport::captureRun([&] { c.call(r); });
        EXPECT_TRUE(o.fatal) << c.name;
        EXPECT_EQ(o.out, randomFailure(c.reason)) << c.name;
        EXPECT_EQ(r.drawCount(), 0) << c.name;
    }
}

}  // namespace
