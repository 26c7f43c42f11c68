#ifndef TOOLS_SIMGENE_CODONRATES_H
#define TOOLS_SIMGENE_CODONRATES_H

#include <string>
#include <vector>

#include "sequence/geneticCode.h"

namespace simgene {

// Codon frequencies, one per sense codon of the genetic code, in the code's numbering of its states
// (sequence/geneticCode.h: TTT 0 .. GGG 60 under the standard code); the indel state "---" is the
// number after the last sense codon.
using Frequencies = std::vector<double>;

// The substitution process of one codon site under a genetic code, with the sampler's
// parameterisation: for sense codons a and b one nucleotide apart, Q[a][b] = mu * pi[b] * (kappa if a
// transition) * (omega if non-synonymous); codons further apart do not exchange, and nothing is normalised.
// Time is in coalescent units (a pair of lineages coalesces at rate 1), the units of the sampler's mu.
class CodonRates {
  public:
    struct Step {
        int to;       // the neighbouring codon
        double rate;  // mu * pi[to] * (kappa if a transition); times omega when non-synonymous
        bool synonymous;
        bool transition;
    };

    CodonRates(const codons::GeneticCode& code, const Frequencies& pi, double mu, double kappa);

    const codons::GeneticCode& code() const { return *code_; }
    const Frequencies& pi() const { return pi_; }
    double mu() const { return mu_; }
    double kappa() const { return kappa_; }
    const std::vector<Step>& steps(int a) const { return steps_[a]; }

    // Rate of leaving codon a under selection parameter omega.
    double outRate(int a, double omega) const { return synonymousOut_[a] + omega * nonSynonymousOut_[a]; }
    // Q[a][b] for any two codons (the diagonal closes the row).
    double rate(int a, int b, double omega) const;

    // Sums over ordered pairs of one-step neighbours of pi[a] pi[b] (kappa if a transition), all of
    // them, the synonymous and the non-synonymous ones: the mean substitution rate at omega = 1 is
    // mu times the first.
    static double neutralSum(const codons::GeneticCode& code, const Frequencies& pi, double kappa);
    static double synonymousSum(const codons::GeneticCode& code, const Frequencies& pi, double kappa);
    static double nonSynonymousSum(const codons::GeneticCode& code, const Frequencies& pi, double kappa);

    // theta = 2 mu neutralSum: the expected number of substitutions per codon between two sequences
    // at omega = 1 (their coalescence time has mean 1, the path between them twice that).
    static double thetaFromMu(const codons::GeneticCode& code, const Frequencies& pi, double kappa,
                              double mu);
    static double muFromTheta(const codons::GeneticCode& code, const Frequencies& pi, double kappa,
                              double theta);
    // The synonymous diversity of the sampler's thetaS column: 2 mu synonymousSum.
    static double thetaS(const codons::GeneticCode& code, const Frequencies& pi, double kappa, double mu);

  private:
    const codons::GeneticCode* code_;
    Frequencies pi_;
    double mu_;
    double kappa_;
    std::vector<std::vector<Step>> steps_;
    std::vector<double> synonymousOut_;
    std::vector<double> nonSynonymousOut_;
};

// Codon frequencies of the F3x4 form: pi[c] proportional to f1(b1) f2(b2) f3(b3) over the sense
// codons of the code, from 4 frequencies per codon position in T, C, A, G order (12 values, or 4 used
// at every position). Returns false, with the reason, when a frequency is negative or no sense codon
// is left.
bool f3x4(const codons::GeneticCode& code, const std::vector<double>& nucleotide, Frequencies& pi,
          std::string& why);

}  // namespace simgene

#endif
