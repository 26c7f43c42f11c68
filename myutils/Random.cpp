#include "myutils/Random.h"

#include <cmath>
#include <cstdio>

#include "myutils/error.h"

namespace myutils {

namespace {
constexpr std::int32_t IM1 = 2147483563;
constexpr std::int32_t IM2 = 2147483399;
constexpr std::int32_t IA1 = 40014;
constexpr std::int32_t IA2 = 40692;
constexpr std::int32_t IQ1 = 53668;
constexpr std::int32_t IR1 = 12211;
constexpr std::int32_t IQ2 = 52774;
constexpr std::int32_t IR2 = 3791;
constexpr std::int32_t IMM1 = IM1 - 1;
constexpr double AM = 4.656613057391769e-10;
constexpr double RNMX = 0.9999999999999997;
constexpr std::int32_t kTableLength = 32;
}  // namespace

Random::Random(int s) : idum_(0), idum2_(0), iy_(0), iv_(nullptr), ntab_(kTableLength), count_(0), seed_(0) {
    // The seed is checked before the table exists, so that a refused seed leaves nothing behind.
    setseed(s);
    iv_ = new std::int32_t[kTableLength]();
}

Random::~Random() {
    delete[] iv_;
}

void Random::fail(const char* reason) {
    std::printf("Random Package run-time error...\n%s\n...now exiting to system...\n", reason);
    std::fflush(stdout);
    throw FatalError();
}

void Random::setseed(int s) {
    if (s > 0) fail("Random must be seeded with a negative integer");
    idum_ = s;
    seed_ = s;
    idum2_ = 123456789;
    iy_ = 0;
    count_ = 0;
}

static_assert(sizeof(Random::State::table) / sizeof(std::int32_t) == kTableLength, "table length");

Random::State Random::state() const {
    State s;
    s.idum = idum_;
    s.idum2 = idum2_;
    s.iy = iy_;
    for (int j = 0; j < kTableLength; j++) s.table[j] = iv_[j];
    s.count = count_;
    s.seed = seed_;
    s.heldNormal = heldNormal_;
    s.normalHeld = normalHeld_;
    return s;
}

bool Random::plausible(const State& s) {
    if (s.count < 0 || (s.normalHeld != 0 && s.normalHeld != 1)) return false;
    if (s.idum <= 0) return true;
    if (s.idum >= IM1 || s.idum2 < 1 || s.idum2 >= IM2 || s.iy < 0 || s.iy > IMM1) return false;
    for (std::int32_t v : s.table)
        if (v < 1 || v >= IM1) return false;
    return true;
}

void Random::restore(const State& s) {
    idum_ = s.idum;
    idum2_ = s.idum2;
    iy_ = s.iy;
    for (int j = 0; j < kTableLength; j++) iv_[j] = s.table[j];
    count_ = s.count;
    seed_ = s.seed;
    heldNormal_ = s.heldNormal;
    normalHeld_ = s.normalHeld;
}

double Random::ran2() {
    const std::int32_t ndiv = 1 + IMM1 / ntab_;
    count_++;
    std::int32_t k;
    if (idum_ <= 0) {
        // A seed of 0 acts as -1. The most negative int has no positive counterpart; it starts from
        // the largest int instead of overflowing.
        if (idum_ == 0)
            idum_ = 1;
        else if (idum_ == INT32_MIN)
            idum_ = INT32_MAX;
        else
            idum_ = -idum_;
        idum2_ = idum_;
        for (int j = ntab_ + 7; j >= 0; j--) {
            k = idum_ / IQ1;
            idum_ = IA1 * (idum_ - k * IQ1) - k * IR1;
            if (idum_ < 0) idum_ += IM1;
            if (j < ntab_) iv_[j] = idum_;
        }
        iy_ = iv_[0];
    }
    k = idum_ / IQ1;
    idum_ = IA1 * (idum_ - k * IQ1) - k * IR1;
    if (idum_ < 0) idum_ += IM1;
    k = idum2_ / IQ2;
    idum2_ = IA2 * (idum2_ - k * IQ2) - k * IR2;
    if (idum2_ < 0) idum2_ += IM2;
    std::int32_t j = iy_ / ndiv;
    iy_ = iv_[j] - idum2_;
    iv_[j] = idum_;
    if (iy_ < 1) iy_ += IMM1;
    double temp = AM * iy_;
    return temp > RNMX ? RNMX : temp;
}

double Random::uniform(double a, double b) {
    return a + ran2() * (b - a);
}

// The width b - a + 1 is formed in double so that a wide range cannot overflow int; for every range the
// suite uses the result is the same as with int arithmetic.
int Random::discrete(int a, int b) {
    const double width = static_cast<double>(b) - static_cast<double>(a) + 1.0;
    return static_cast<int>(static_cast<std::int64_t>(a) + static_cast<std::int64_t>(ran2() * width));
}

bool Random::bernoulliTF(double p) {
    return ran2() < p;
}

// ceil(ln U / ln(1 - p) - 1). The value is kept within 0 .. INT_MAX before it becomes an int: p = 1
// would otherwise give -1 rather than 0 failures, and p = 0 (or so small that 1 - p rounds to 1) an
// infinite count.
int Random::geometric(double p) {
    const double u = ran2();
    const double logFail = std::log(1.0 - p);
    if (logFail == 0.0) return INT32_MAX;
    const double g = std::ceil(std::log(u) / logFail - 1.0);
    if (!(g > 0.0)) return 0;
    if (g >= static_cast<double>(INT32_MAX)) return INT32_MAX;
    return static_cast<int>(g);
}

double Random::inverse(double a, double b) {
    // Written as negated comparisons so that a NaN bound is refused too.
    if (!(a > 0)) fail("Lower bound for inverse distribution must be positive");
    if (!(a < b)) fail("Upper bound must be greater than lower bound for inverse distribution");
    return a * std::pow(b / a, ran2());
}

double Random::Z() {
    if (idum_ < 0) normalHeld_ = 0;
    if (normalHeld_) {
        normalHeld_ = 0;
        return heldNormal_;
    }
    double p1, p2, r;
    do {
        p1 = 2.0 * ran2() - 1.0;
        p2 = 2.0 * ran2() - 1.0;
        r = p1 * p1 + p2 * p2;
    } while (r >= 1.0 || r == 0.0);
    double f = std::sqrt(-2.0 * std::log(r) / r);
    heldNormal_ = p1 * f;
    normalHeld_ = 1;
    return p2 * f;
}

double Random::gamma(double a, double b) {
    // Negated comparisons refuse a NaN too: a NaN shape would never be accepted by the rejection loop.
    if (!(a > 0)) fail("Error in gamma: 1st parameter should be >0");
    if (!(b > 0)) fail("Error in gamma: 2nd parameter should be >0");
    return a * gammaUnitScale(b);
}

// A gamma deviate of the given shape and scale 1, by the method suited to the shape.
double Random::gammaUnitScale(double b) {
    if (b == 1.0) {
        double u;
        do u = ran2();
        while (u == 0.0);
        return -std::log(u);
    }
    if (b == std::floor(b) && b < 6.0) {
        // Sum of b exponentials as the log of a product of b uniforms.
        const int ia = static_cast<int>(b);
        double prod = 1.0;
        for (int j = 0; j < ia; j++) prod *= ran2();
        return -std::log(prod);
    }
    if (b == std::floor(b)) {
        // Rejection from a Cauchy-shaped envelope (integer order >= 6).
        const double m = b - 1.0;
        const double s = std::sqrt(2.0 * m + 1.0);
        double x, y, e;
        do {
            do {
                double q1, q2;
                do {
                    q1 = ran2();
                    q2 = 2.0 * ran2() - 1.0;
                } while (q1 * q1 + q2 * q2 > 1.0);
                y = q2 / q1;
                x = s * y + m;
            } while (x <= 0.0);
            e = (1.0 + y * y) * std::exp(m * std::log(x / m) - s * y);
        } while (ran2() > e);
        return x;
    }
    if (b < 1.0) {
        // Ahrens-Dieter GS.
        const double c = (2.718281828459045 + b) / 2.718281828459045;
        for (;;) {
            double u1 = ran2();
            double u2 = ran2();
            double p = c * u1;
            if (p <= 1.0) {
                double x = std::pow(p, 1.0 / b);
                if (u2 <= std::exp(-x)) return x;
            } else {
                double x = -std::log((c - p) / b);
                if (u2 <= std::pow(x, b - 1.0)) return x;
            }
        }
    }
    // Best's XG (1978), shape above 1.
    const double m = b - 1.0;
    for (;;) {
        double u1 = ran2();
        double u2 = ran2();
        double w = u1 * (1.0 - u1);
        double y = std::sqrt((3.0 * b - 0.75) / w) * (u1 - 0.5);
        double x = m + y;
        if (x < 0.0) continue;
        double z = 64.0 * w * w * w * u2 * u2;
        if (z <= 1.0 - 2.0 * y * y / x) return x;
        if (std::log(z) <= 2.0 * (m * std::log(x / m) - y)) return x;
    }
}

}  // namespace myutils
