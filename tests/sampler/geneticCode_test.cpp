// The sampler under a genetic code other than the standard one, started from a control file as a
// user would: the vertebrate mitochondrial code (table 2) has 60 sense codons, reads TGA as
// tryptophan and AGA, AGG as stops. The likelihood of a small alignment is checked against a route
// that shares nothing with the engine: the rate matrix written out from NCBI's amino-acid string, its
// expected transition over the exponential copying time by matrix inversion, and the sum over every
// copying path.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "sampler/engine/codonModel.h"
#include "support/dense_inverse.h"
#include "support/tolerance.h"
#include "tests/sampler/program_fixture.h"

namespace {

using testsupport::Dense;

const char kMitochondrial[] = "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNKKSS**VVVVAAAADDEEGGGG";
const std::string kBases = "TCAG";

// The sense codons of the table, in TCAG order, spelt out.
std::vector<std::string> senseCodons(const char* table) {
    std::vector<std::string> sense;
    for (int c = 0; c < 64; c++)
        if (table[c] != '*') sense.push_back({kBases[c / 16], kBases[c / 4 % 4], kBases[c % 4]});
    return sense;
}

using testsupport::inverse;

// The model of one site written out: Q[a][b] = mu pi[b] (kappa for a transition) (omega when the amino
// acids differ) for codons one base apart; with indels one more state, entered from every codon at
// rate phi omega gamma and left for codon b at rate (1 - phi) omega gamma pi[b].
struct SiteModel {
    std::vector<std::string> codons;
    std::vector<double> pi;  // of the codons
    double mu, kappa, omega, phi, gamma;

    bool synonymous(int a, int b) const { return aminoAcid(a) == aminoAcid(b); }
    char aminoAcid(int a) const {
        for (int c = 0, s = 0; c < 64; c++)
            if (kMitochondrial[c] != '*' && s++ == a) return kMitochondrial[c];
        return '?';
    }
    // Rate factor of a one-step pair, (kappa for a transition) (omega when non-synonymous); 0 for codons
    // further apart.
    double factor(int a, int b) const {
        auto purine = [](char x) { return x == 'A' || x == 'G'; };
        int differ = 0;
        bool transition = false;
        for (int k = 0; k < 3; k++)
            if (codons[a][k] != codons[b][k]) {
                differ++;
                transition = purine(codons[a][k]) == purine(codons[b][k]);
            }
        if (differ != 1) return 0.0;
        return (transition ? kappa : 1.0) * (synonymous(a, b) ? 1.0 : omega);
    }

    // At a site without an indel the diagonal is the sampler's, that of the symmetric form: minus the
    // sum of mu sqrt(pi[a] pi[b]) times the factor over the row, not minus the sum of the row of Q. At
    // an indel site the test holds only pairs with the indel state, which follow the two-state process
    // of indel and codon with a fresh codon distributed as pi: the generator there has rows of sum 0.
    Dense generator(bool indel) const {
        const int S = static_cast<int>(codons.size());
        const int states = indel ? S + 1 : S;
        Dense Q(states, std::vector<double>(states, 0.0));
        for (int a = 0; a < S; a++)
            for (int b = 0; b < S; b++) {
                if (b == a) continue;
                Q[a][b] = mu * pi[b] * factor(a, b);
                Q[a][a] -= indel ? Q[a][b] : mu * std::sqrt(pi[a] * pi[b]) * factor(a, b);
            }
        if (indel) {
            for (int a = 0; a < S; a++) {
                Q[a][S] = phi * omega * gamma;
                Q[a][a] -= phi * omega * gamma;
                Q[S][a] = (1.0 - phi) * omega * gamma * pi[a];
                Q[S][S] -= Q[S][a];
            }
        }
        return Q;
    }

    // The probability of the unordered pair (a, b) at the ends of an exponential time of mean 2 / k:
    // pi[a] E[P_ab(T)], twice that for a != b; E[e^(QT)] = (I - (2 / k) Q)^-1.
    double pairProbability(const Dense& Q, int k, int a, int b) const {
        const int states = static_cast<int>(Q.size());
        Dense m(states, std::vector<double>(states));
        for (int i = 0; i < states; i++)
            for (int j = 0; j < states; j++) m[i][j] = (i == j ? 1.0 : 0.0) - 2.0 / k * Q[i][j];
        const Dense P = inverse(m);
        const int S = static_cast<int>(codons.size());
        const double stationary = states > S ? (a == S ? phi : (1.0 - phi) * pi[a]) : pi[a];
        return (a == b ? 1.0 : 2.0) * stationary * P[a][b];
    }
};

// ln of the copying-model likelihood of one ordering 0, 1, ..., n - 1 by the sum over every copying
// path, with rho the same on every interval.
double bruteForce(const SiteModel& model, const std::vector<std::vector<int>>& states,
                  const std::vector<bool>& indelSite, double rho) {
    const int n = static_cast<int>(states.size()), L = static_cast<int>(states[0].size());
    double ll = L * std::log(0.5);
    const Dense plain = model.generator(false), withIndel = model.generator(true);
    for (int j = 1; j < n; j++) {
        auto emission = [&](int m, int l) {
            return model.pairProbability(indelSite[l] ? withIndel : plain, j, states[m][l], states[j][l]);
        };
        const double f = std::exp(-rho / j);
        std::vector<int> path(L, 0);
        double total = 0.0;
        for (;;) {
            double p = emission(path[0], 0) / j;
            for (int l = 1; l < L; l++)
                p *= ((path[l] == path[l - 1] ? f : 0.0) + (1.0 - f) / j) * emission(path[l], l);
            total += p;
            int l = 0;
            while (l < L && ++path[l] == j) path[l++] = 0;
            if (l == L) break;
        }
        ll += std::log(total);
    }
    return ll;
}

TEST(MitochondrialCode, StartingLikelihoodEqualsTheSumOverCopyingPaths) {
    // TGA (tryptophan here) at site 0, an indel at site 3; AGT/AGC (serine) but no AGA or AGG.
    const std::vector<std::string> rows = {"TGAAGTGGA---", "TGGAGCGGG---", "TGATTTAAACAT"};
    const std::vector<std::string> sense = senseCodons(kMitochondrial);
    ASSERT_EQ(sense.size(), 60u);
    std::vector<double> pi(60);
    double sum = 0.0;
    for (int c = 0; c < 60; c++) sum += pi[c] = 1.0 + c % 5;
    std::string piText;
    for (int c = 0; c < 60; c++) {
        pi[c] /= sum;
        char buffer[32];
        std::snprintf(buffer, sizeof buffer, "%.17g", pi[c]);
        piText += (c ? "," : "") + std::string(buffer);
    }
    SiteModel model{sense, pi, 0.8, 2.5, 0.4, 0.15, 1.3};
    const double rho = 0.7;
    // The start-up settings of the fixture (its 61 frequencies replaced by the code's 60), constant
    // models and every start value given.
    const programfixture::Settings settings = programfixture::startOnly("-5", {{"geneticCode", "2"},
                                                                               {"OMEGA_MODEL", "constant"},
                                                                               {"RHO_MODEL", "constant"},
                                                                               {"pi", piText},
                                                                               {"piindel", "0.15"},
                                                                               {"muStart", "0.8"},
                                                                               {"kappaStart", "2.5"},
                                                                               {"omegaStart", "0.4"},
                                                                               {"rhoStart", "0.7"},
                                                                               {"indelStart", "1.3"},
                                                                               {"indelPrior", "exponential"},
                                                                               {"indelParam", "1"}});
    std::string fasta;
    for (size_t i = 0; i < rows.size(); i++) fasta += ">s" + std::to_string(i) + "\n" + rows[i] + "\n";
    programfixture::Started run(fasta, settings);
    ASSERT_FALSE(run.fatal) << run.out;
    vellaKor& vk = run.vk;
    EXPECT_EQ(vk.engine.senseCodons, 60);
    EXPECT_EQ(vk.engine.maxCodon, 61);
    EXPECT_NE(
        run.out.find("Codons are read under genetic code 2 (vertebrate mitochondrial): 60 sense codons"),
        std::string::npos);

    // The states of the alignment by the spelling of the sense codons, 60 for the indel.
    std::vector<std::vector<int>> states;
    std::vector<bool> indelSite(4, false);
    for (const std::string& row : rows) {
        states.emplace_back();
        for (int l = 0; l < 4; l++) {
            const std::string t = row.substr(3 * l, 3);
            int s = 60;
            for (int c = 0; c < 60; c++)
                if (sense[c] == t) s = c;
            if (t == "---") indelSite[l] = true;
            states.back().push_back(s);
            EXPECT_EQ(vk.engine.codon[static_cast<int>(states.size()) - 1][l], s) << t;
        }
    }
    EXPECT_NEAR_REL(vk.logLikelihood, bruteForce(model, states, indelSite, rho), 1e-9);
    // thetaS sums the synonymous one-step pairs of the code (TGA-TGG among them, AGA-AGG not).
    double synonymous = 0.0;
    for (int a = 0; a < 60; a++)
        for (int b = a + 1; b < 60; b++)
            if (model.factor(a, b) != 0.0 && model.synonymous(a, b))
                synonymous += pi[a] * pi[b] * model.factor(a, b);
    EXPECT_NEAR_REL(vk.engine.thetaS(), 4.0 * model.mu * synonymous, 1e-12);
}

TEST(MitochondrialCode, PiMustHaveOneFrequencyPerSenseCodonOfTheCode) {
    programfixture::Started run(
        ">a\nTGAAAA\n>b\nTGGAAA\n>c\nTGAAAG\n",
        programfixture::startOnly(
            "-3", {{"geneticCode", "2"}, {"OMEGA_MODEL", "constant"}, {"RHO_MODEL", "constant"}}));
    EXPECT_TRUE(run.fatal);
    EXPECT_NE(
        run.out.find("ERROR: vellaKor::initialize(): pi must be of length 60, the sense codons of genetic "
                     "code 2 (vertebrate mitochondrial)"),
        std::string::npos)
        << run.out;
}

TEST(MitochondrialCode, AnUnknownCodeIsRefusedBeforeAnyOutputIsMade) {
    programfixture::Started run(">a\nTGGAAA\n>b\nTGGAAA\n",
                                programfixture::startOnly("-3", {{"geneticCode", "7"}}));
    EXPECT_TRUE(run.fatal);
    EXPECT_NE(
        run.out.find("ERROR: vellaKor::initialize(): geneticCode 7 is not a genetic code of this suite; the "
                     "NCBI tables it knows are 1 (standard), 2 (vertebrate mitochondrial)"),
        std::string::npos)
        << run.out;
    EXPECT_FALSE(std::ifstream(run.dir.file("out.txt")).good());
}

TEST(MitochondrialCode, EveryCodesPairTableCountsItsSenseCodonsAndSynonymousSteps) {
    for (const codons::GeneticCode& code : codons::geneticCodes()) {
        SCOPED_TRACE(code.label());
        const CodonPairs& table = codonPairsOf(code);
        EXPECT_EQ(table.senseCodons, code.senseCodons());
        const codons::SynonymousSteps steps = codons::synonymousSteps(code);
        int transitions = 0, transversions = 0;
        for (const CodonPair& p : table.pairs) {
            ASSERT_LT(p.a, p.b);
            ASSERT_LT(p.b, code.senseCodons());
            if (p.synonymous) (p.transition ? transitions : transversions)++;
        }
        EXPECT_EQ(transitions, steps.transitions);
        EXPECT_EQ(transversions, steps.transversions);
        EXPECT_EQ(table.synonymous, transitions + transversions);
    }
    EXPECT_EQ(codonPairsOf(codons::standardGeneticCode()).pairs.size(),
              static_cast<size_t>(kSingleStepPairs));
}

TEST(OtherCodes, FastAndExactLikelihoodsAgreeUnderCodesOfSixtyAndSixtyTwoSenseCodons) {
    // Six sequences, one site holding six distinct states, the indel among them, codons that are stops of
    // the standard code (TGA) or sense only under some codes (AGA under code 5). The fast passes keep
    // a row of 64 per position for the distinct states of a site: 63 under a code of 62.
    const std::string fasta =
        ">a\nTGAAAACCC---GGG\n>b\nTGGAAGCCTTTTGGA\n>c\nTGAAAACCCAGAGGG\n>d\nTGGAAACCACATGGT\n"
        ">e\nTGAAAGCCCATAGGG\n>f\nTGAAAACCGACTGGC\n";
    for (const char* code : {"2", "5"}) {
        SCOPED_TRACE(std::string("code ") + code);
        std::string alignment = fasta;
        if (std::string(code) == "2") alignment.replace(alignment.find("AGA"), 3, "AGC");
        double logLikelihood[2] = {0.0, 0.0};
        for (int fast = 0; fast < 2; fast++) {
            programfixture::Started run(alignment, {{"geneticCode", code},
                                                    {"seed", "-9"},
                                                    {"outfile", "out.txt"},
                                                    {"thinning", "1"},
                                                    {"niter", "0"},
                                                    {"norders", "2"},
                                                    {"orders", "0,1,2,3,4,5,5,4,3,2,1,0"},
                                                    {"OMEGA_MODEL", "variable"},
                                                    {"oblock", "2"},
                                                    {"RHO_MODEL", "variable"},
                                                    {"rblock", "2"},
                                                    {"muPrior", "exponential"},
                                                    {"muParam", "1"},
                                                    {"kappaPrior", "exponential"},
                                                    {"kappaParam", "3"},
                                                    {"omegaPrior", "exponential"},
                                                    {"omegaParam", "1"},
                                                    {"rhoPrior", "exponential"},
                                                    {"rhoParam", "1"},
                                                    {"indelPrior", "exponential"},
                                                    {"indelParam", "1"},
                                                    {"fast", fast ? "true" : "false"}});
            ASSERT_FALSE(run.fatal) << run.out;
            EXPECT_EQ(run.vk.engine.senseCodons, std::string(code) == "2" ? 60 : 62);
            logLikelihood[fast] = run.vk.logLikelihood;
        }
        EXPECT_NEAR_REL(logLikelihood[1], logLikelihood[0], 1e-9);
    }
}

}  // namespace
