/*
 * Turns codon frequencies, mu and kappa into substitution rates between codons one nucleotide
 * apart, converts between mu and theta, and builds codon frequencies from nucleotide ones. The
 * rates and the sums both walk the same table of codon pairs. The constructor does the table work
 * once, keeping omega out of the stored values, so that rate can apply a different omega on each
 * call.
 */
#include "tools/simgene/codonRates.h"

#include <cmath>
#include <cstddef>

#include "sampler/engine/codonModel.h"

namespace simgene {

namespace {

// Sum over ordered one-step pairs of pi[a] pi[b] (kappa if a transition), restricted by `keep`. The
// pair table is the sampler's own, so that the classes (transition, synonymous) cannot drift apart.
template <typename Keep>
double pairSum(const codons::GeneticCode& code, const Frequencies& pi, double kappa, Keep keep) {
    double sum = 0.0;
    for (const CodonPair& pair : codonPairsOf(code).pairs) {
        if (!keep(pair)) continue;
        // The table holds each pair once, so the 2 counts both directions. A transition with
        // frequencies 0.02 and 0.03 and kappa 2 adds 2 * 0.02 * 0.03 * 2 = 0.0024.
        sum += 2.0 * pi[pair.a] * pi[pair.b] * (pair.transition ? kappa : 1.0);
    }
    return sum;
}

}  // namespace

// Copies pi but keeps only a pointer to code, which must therefore outlive this object.
CodonRates::CodonRates(const codons::GeneticCode& code, const Frequencies& pi, double mu, double kappa)
    : code_(&code),
      pi_(pi),
      mu_(mu),
      kappa_(kappa),
      steps_(static_cast<std::size_t>(code.senseCodons())),
      synonymousOut_(static_cast<std::size_t>(code.senseCodons()), 0.0),
      nonSynonymousOut_(static_cast<std::size_t>(code.senseCodons()), 0.0) {
    // Cuts off an entry for the indel state, which is numbered after the last sense codon.
    pi_.resize(static_cast<std::size_t>(code.senseCodons()), 0.0);
    for (const CodonPair& pair : codonPairsOf(code).pairs) {
        // The factor is the same both ways; only the target's frequency differs. With mu 0.1,
        // kappa 3 and a target at 0.02, a transition gets 0.006.
        double factor = mu * (pair.transition ? kappa : 1.0);
        steps_[pair.a].push_back({pair.b, factor * pi[pair.b], pair.synonymous, pair.transition});
        steps_[pair.b].push_back({pair.a, factor * pi[pair.a], pair.synonymous, pair.transition});
    }
    for (int a = 0; a < code.senseCodons(); a++) {
        // Two separate totals let outRate weight the non-synonymous part by omega without going
        // through the steps again.
        for (const Step& s : steps_[a]) (s.synonymous ? synonymousOut_[a] : nonSynonymousOut_[a]) += s.rate;
    }
}

double CodonRates::rate(int a, int b, double omega) const {
    // Minus the total rate of leaving a, so that the row sums to zero.
    if (a == b) return -outRate(a, omega);
    for (const Step& s : steps_[a])
        if (s.to == b) return s.synonymous ? s.rate : omega * s.rate;
    return 0.0;
}

double CodonRates::neutralSum(const codons::GeneticCode& code, const Frequencies& pi, double kappa) {
    return pairSum(code, pi, kappa, [](const CodonPair&) { return true; });
}

double CodonRates::synonymousSum(const codons::GeneticCode& code, const Frequencies& pi, double kappa) {
    return pairSum(code, pi, kappa, [](const CodonPair& p) { return p.synonymous; });
}

double CodonRates::nonSynonymousSum(const codons::GeneticCode& code, const Frequencies& pi, double kappa) {
    return pairSum(code, pi, kappa, [](const CodonPair& p) { return !p.synonymous; });
}

double CodonRates::thetaFromMu(const codons::GeneticCode& code, const Frequencies& pi, double kappa,
                               double mu) {
    return 2.0 * mu * neutralSum(code, pi, kappa);
}

double CodonRates::muFromTheta(const codons::GeneticCode& code, const Frequencies& pi, double kappa,
                               double theta) {
    // Inverse of thetaFromMu for the same code, pi and kappa; neutralSum must be above 0.
    return theta / (2.0 * neutralSum(code, pi, kappa));
}

// The sampler's own function. It equals 2 mu synonymousSum bit for bit: the sum here is taken over
// unordered pairs, without the factor 2 of each ordered pair, and powers of two scale exactly.
double CodonRates::thetaS(const codons::GeneticCode& code, const Frequencies& pi, double kappa, double mu) {
    return synonymousDiversity(codonPairsOf(code), pi.data(), kappa, mu);
}

// Sets why only on failure. A wrong count or a bad value leaves pi untouched, but the check on the
// total comes after pi has been overwritten.
bool f3x4(const codons::GeneticCode& code, const std::vector<double>& nucleotide, Frequencies& pi,
          std::string& why) {
    if (nucleotide.size() != 4 && nucleotide.size() != 12) {
        why = "F3x4 takes 4 or 12 nucleotide frequencies (T, C, A, G per codon position), not " +
              std::to_string(nucleotide.size());
        return false;
    }
    for (double f : nucleotide) {
        // Written as a negated comparison so that NaN, which fails every comparison, is refused
        // too.
        if (!(f >= 0.0) || f == HUGE_VAL) {
            why = "nucleotide frequencies must be finite and 0 or more";
            return false;
        }
    }
    auto freq = [&](int position, int base) {
        // With 12 values, position 2 and base 3 read index 11; with 4, the position is ignored.
        return nucleotide[nucleotide.size() == 4 ? base : 4 * position + base];
    };
    double total = 0.0;
    pi.assign(static_cast<std::size_t>(code.senseCodons()), 0.0);
    for (int c = 0; c < code.senseCodons(); c++) {
        int c64 = code.codon(c);
        // The codon number has three base-4 digits, first position highest: 57 = 3 * 16 + 2 * 4 +
        // 1 gives bases 3, 2, 1, which is GAC in T, C, A, G order.
        pi[c] = freq(0, c64 / 16) * freq(1, (c64 / 4) % 4) * freq(2, c64 % 4);
        total += pi[c];
    }
    if (!(total > 0.0)) {
        why = "the nucleotide frequencies leave every sense codon at frequency 0";
        return false;
    }
    // Stop codons are left out of the total, so the products need rescaling to sum to 1 even when
    // each position's frequencies already do.
    for (double& p : pi) p /= total;
    return true;
}

}  // namespace simgene
