/*
 * Turns codon frequencies pi, a scale mu and a transition factor kappa into rates of one-step
 * codon changes. The constructor walks the sampler's pair table and stores both directions of each
 * pair without omega, which rate applies to non-synonymous steps on request. The static sums run
 * over the same table and link mu to theta, while f3x4 builds a pi from nucleotide frequencies.
 */
#include "tools/simgene/codonRates.h"

#include <cmath>

#include "sampler/engine/codonModel.h"
#include "sequence/codons.h"

namespace simgene {

namespace {

// Sum over ordered one-step pairs of pi[a] pi[b] (kappa if a transition), restricted by `keep`. The
// pair table is the sampler's own, so that the classes (transition, synonymous) cannot drift apart.
template <typename Keep>
double pairSum(const std::array<double, kCodons>& pi, double kappa, Keep keep) {
    const CodonPair* pairs = singleStepPairs();
    double sum = 0.0;
    for (int p = 0; p < kSingleStepPairs; p++) {
        if (!keep(pairs[p])) continue;
        // The table lists a pair once and the term is the same in both directions, hence the 2.
        // For frequencies 0.02 and 0.03, a transition and kappa = 2, the term is 2 * 0.02 * 0.03 *
        // 2 = 0.0024.
        sum += 2.0 * pi[pairs[p].a] * pi[pairs[p].b] * (pairs[p].transition ? kappa : 1.0);
    }
    return sum;
}

}  // namespace

CodonRates::CodonRates(const std::array<double, kCodons>& pi, double mu, double kappa)
    : pi_(pi), mu_(mu), kappa_(kappa) {
    synonymousOut_.fill(0.0);
    nonSynonymousOut_.fill(0.0);
    const CodonPair* pairs = singleStepPairs();
    for (int p = 0; p < kSingleStepPairs; p++) {
        const CodonPair& pair = pairs[p];
        double factor = mu * (pair.transition ? kappa : 1.0);
        // A step's rate carries the frequency of the codon it leads to, so pi[a] * rate(a, b)
        // equals pi[b] * rate(b, a) and pi is the stationary distribution.
        steps_[pair.a].push_back({pair.b, factor * pi[pair.b], pair.synonymous, pair.transition});
        steps_[pair.b].push_back({pair.a, factor * pi[pair.a], pair.synonymous, pair.transition});
    }
    for (int a = 0; a < kCodons; a++) {
        // The totals are kept apart by class because omega scales only the non-synonymous one and
        // is not known here.
        for (const Step& s : steps_[a]) (s.synonymous ? synonymousOut_[a] : nonSynonymousOut_[a]) += s.rate;
    }
}

double CodonRates::rate(int a, int b, double omega) const {
    if (a == b) return -outRate(a, omega);
    for (const Step& s : steps_[a])
        if (s.to == b) return s.synonymous ? s.rate : omega * s.rate;
    // Codons that are not one step apart have no entry in steps_, so their direct rate is 0.
    return 0.0;
}

double CodonRates::neutralSum(const std::array<double, kCodons>& pi, double kappa) {
    return pairSum(pi, kappa, [](const CodonPair&) { return true; });
}

double CodonRates::synonymousSum(const std::array<double, kCodons>& pi, double kappa) {
    return pairSum(pi, kappa, [](const CodonPair& p) { return p.synonymous; });
}

double CodonRates::nonSynonymousSum(const std::array<double, kCodons>& pi, double kappa) {
    return pairSum(pi, kappa, [](const CodonPair& p) { return !p.synonymous; });
}

double CodonRates::thetaFromMu(const std::array<double, kCodons>& pi, double kappa, double mu) {
    return 2.0 * mu * neutralSum(pi, kappa);
}

double CodonRates::muFromTheta(const std::array<double, kCodons>& pi, double kappa, double theta) {
    // Inverse of thetaFromMu for the same pi and kappa, and needs a positive neutralSum. With a
    // sum of 1.5, mu = 3 gives theta = 9, and 9 / (2 * 1.5) gives 3 again.
    return theta / (2.0 * neutralSum(pi, kappa));
}

double CodonRates::thetaS(const std::array<double, kCodons>& pi, double kappa, double mu) {
    return 2.0 * mu * synonymousSum(pi, kappa);
}

bool f3x4(const std::vector<double>& nucleotide, std::array<double, kCodons>& pi, std::string& why) {
    if (nucleotide.size() != 4 && nucleotide.size() != 12) {
        why = "F3x4 takes 4 or 12 nucleotide frequencies (T, C, A, G per codon position), not " +
              std::to_string(nucleotide.size());
        return false;
    }
    for (double f : nucleotide) {
        // Written as a negated comparison so that NaN is refused along with negative values.
        if (!(f >= 0.0) || f == HUGE_VAL) {
            why = "nucleotide frequencies must be finite and 0 or more";
            return false;
        }
    }
    auto freq = [&](int position, int base) {
        // Four values serve all three codon positions; with twelve, position 2 and base 3 read
        // element 4 * 2 + 3 = 11.
        return nucleotide[nucleotide.size() == 4 ? base : 4 * position + base];
    };
    double total = 0.0;
    for (int c = 0; c < kCodons; c++) {
        int c64 = codons::codon61To64(c);
        // The 64-codon index is read as three base-4 digits, first position highest: 27 gives 1,
        // 2, 3, which is C, A, G in the order T, C, A, G.
        pi[c] = freq(0, c64 / 16) * freq(1, (c64 / 4) % 4) * freq(2, c64 % 4);
        total += pi[c];
    }
    if (!(total > 0.0)) {
        why = "the nucleotide frequencies leave every sense codon at frequency 0";
        return false;
    }
    // Stop codons get no share, so the products need rescaling to sum to 1; the input frequencies
    // therefore need not sum to 1 either.
    for (double& p : pi) p /= total;
    return true;
}

}  // namespace simgene
