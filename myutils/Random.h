#ifndef MYUTILS_RANDOM_H
#define MYUTILS_RANDOM_H

#include <cstdint>

namespace myutils {

// The suite's one source of randomness: L'Ecuyer's combined multiplicative congruential generator
// with a Bays-Durham shuffle table of 32 entries, and the distributions built on it. Every draw goes
// through ran2(), and each distribution consumes a fixed, documented number of uniforms, so that a
// seed fixes the whole chain.
class Random {
  public:
    // Seeds with s (s must be <= 0, else the three-line generator error, exit status 13).
    explicit Random(int s);
    ~Random();
    Random(const Random&) = delete;
    Random& operator=(const Random&) = delete;

    // Restarts the sequence from s (s <= 0). The table is refilled at the next draw.
    void setseed(int s);

    double ran2();                       // one uniform in (0, 1)
    double U() { return ran2(); }        // the same
    double uniform(double a, double b);  // a + U (b - a)
    int discrete(int a, int b);          // uniform on a..b inclusive, one uniform
    bool bernoulliTF(double p);          // U < p
    int geometric(double p);             // failures before the first success, one uniform
    double inverse(double a, double b);  // density proportional to 1/x on [a, b], one uniform
    double gamma(double a, double b);    // scale a, shape b (mean a b)
    double Z();                          // standard normal (polar method, one value held back)

    int seed() const { return seed_; }
    std::int64_t drawCount() const { return count_; }

    // Everything the next draws depend on, for a run that stops and continues later: both generator
    // states, the last value taken out of the table, the table, the draw count, the seed and the
    // class-wide spare deviate of Z() with its flag. Restoring it changes no draw: the sequence goes
    // on exactly as it would have.
    struct State {
        std::int32_t idum = 0;
        std::int32_t idum2 = 0;
        std::int32_t iy = 0;
        std::int32_t table[32] = {};
        std::int64_t count = 0;
        std::int32_t seed = 0;
        double heldNormal = 0.0;
        int normalHeld = 0;
    };
    State state() const;
    void restore(const State& s);
    // Whether ran2() can go on from the state without reading outside its table: a state that has
    // not drawn yet (the table is filled at the next draw), or every value within its generator's
    // range. A state read back from a file is checked with this before it is restored.
    static bool plausible(const State& s);

  private:
    [[noreturn]] static void fail(const char* reason);
    double gammaUnitScale(double shape);

    std::int32_t idum_;   // state of generator 1; <= 0 means the table must be refilled
    std::int32_t idum2_;  // state of generator 2
    std::int32_t iy_;     // last value taken out of the shuffle table
    std::int32_t* iv_;    // the shuffle table
    std::int32_t ntab_;   // table length (32)
    std::int64_t count_;  // uniforms drawn since seeding
    std::int32_t seed_;   // the seed last given

    // The spare deviate of Z(), held by each generator for itself, so that generators used on
    // different threads (the chains of a coupled run) neither race on it nor take each other's.
    double heldNormal_ = 0.0;
    int normalHeld_ = 0;
};

}  // namespace myutils

#endif
