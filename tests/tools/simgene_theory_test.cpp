// The simulator against theory: over many replicates with fixed seeds, its genealogies, substitutions
// and samples are compared with what the coalescent with recombination and the codon model predict,
// with tolerances of four replicate standard errors. The expectations are computed here on their own
// (the rate matrix from spelled codons and the genetic codes of this file, the two-site recombination
// count from its Markov chain), so that a wrong factor in the simulator cannot cancel out. The tests
// of the codon model run under the standard code and under the vertebrate mitochondrial code.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "sequence/geneticCode.h"
#include "tools/simgene/codonRates.h"
#include "tools/simgene/genealogy.h"
#include "tools/simgene/simulate.h"

namespace {

using simgene::Design;
using simgene::Replicate;

using Pi = simgene::Frequencies;

// A genetic code as this file knows it: NCBI's amino-acid string in TCAG order and its sense codons
// spelt out; the simulator is given the suite's code of the same number.
struct Code {
    int table;
    const char* aminoAcids;
    std::vector<std::string> sense;  // in TCAG order: state c is sense[c], the indel state size()
    std::vector<char> aminoAcid;     // of each sense codon

    Code(int number, const char* letters) : table(number), aminoAcids(letters) {
        const char* bases = "TCAG";
        for (int c = 0; c < 64; c++) {
            if (letters[c] == '*') continue;
            sense.push_back({bases[c / 16], bases[c / 4 % 4], bases[c % 4]});
            aminoAcid.push_back(letters[c]);
        }
    }
    int size() const { return static_cast<int>(sense.size()); }
    int indel() const { return size(); }
    const codons::GeneticCode& library() const { return *codons::findGeneticCode(table); }
    bool isStop(const std::string& triplet) const {
        const std::string bases = "TCAG";
        int c = 0;
        for (char b : triplet) c = 4 * c + static_cast<int>(bases.find(b));
        return aminoAcids[c] == '*';
    }
};

const Code& codeOf(int table) {
    static const Code standard(1, "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG");
    static const Code mitochondrial(2, "FFLLSSSSYY**CCWWLLLLPPPPHHQQRRRRIIMMTTTTNNKKSS**VVVVAAAADDEEGGGG");
    return table == 2 ? mitochondrial : standard;
}

// The tests of the codon model, once per code.
class SimgeneCodonTheory : public testing::TestWithParam<int> {
  protected:
    const Code& code() const { return codeOf(GetParam()); }
};

// Mean and standard error of a list of replicate values.
struct Stat {
    double mean = 0.0;
    double se = 0.0;
};

Stat stat(const std::vector<double>& x) {
    double m = 0.0;
    for (double v : x) m += v;
    m /= static_cast<double>(x.size());
    double ss = 0.0;
    for (double v : x) ss += (v - m) * (v - m);
    double var = ss / static_cast<double>(x.size() - 1);
    return {m, std::sqrt(var / static_cast<double>(x.size()))};
}

// Expects the replicate mean within k standard errors of the expectation, and prints both: the log
// of the test run is the record of the comparison.
void expectWithinSE(const Stat& s, double expected, double k, const std::string& what) {
    std::printf("%s: observed %.5g +- %.2g (SE), expected %.5g, tolerance %g SE\n", what.c_str(), s.mean,
                s.se, expected, k);
    EXPECT_NEAR(s.mean, expected, k * s.se) << what;
}

double harmonic(int n) {
    double a = 0.0;
    for (int i = 1; i < n; i++) a += 1.0 / i;
    return a;
}

Pi uniformPi(const Code& code) {
    return Pi(static_cast<std::size_t>(code.size()), 1.0 / code.size());
}

// A lopsided F3x4 composition: every codon frequency differs from its neighbours'.
Pi skewedPi(const Code& code) {
    Pi pi;
    std::string why;
    EXPECT_TRUE(simgene::f3x4(code.library(),
                              {0.1, 0.2, 0.3, 0.4, 0.35, 0.15, 0.3, 0.2, 0.25, 0.4, 0.2, 0.15}, pi, why))
        << why;
    return pi;
}

Design design(const Code& code, int n, int L, const Pi& pi, double theta, double kappa, double omega,
              double rho) {
    Design d;
    d.code = &code.library();
    d.n = n;
    d.L = L;
    d.pi = pi;
    d.kappa = kappa;
    d.mu = simgene::CodonRates::muFromTheta(code.library(), pi, kappa, theta);
    d.omega.assign(L, omega);
    d.rho.assign(L - 1, rho);
    return d;
}

// ---- The codon model, built here from the spelling of the codons ----

bool purine(char b) {
    return b == 'A' || b == 'G';
}

// Q[a][b] = mu pi_b (kappa for a transition) (omega for a non-synonymous change), one-step pairs only.
std::vector<std::vector<double>> rateMatrix(const Code& code, const Pi& pi, double mu, double kappa,
                                            double omega) {
    const int S = code.size();
    std::vector<std::vector<double>> Q(S, std::vector<double>(S, 0.0));
    for (int a = 0; a < S; a++) {
        const std::string& ta = code.sense[a];
        double row = 0.0;
        for (int b = 0; b < S; b++) {
            const std::string& tb = code.sense[b];
            int diff = 0;
            bool transition = false;
            for (int p = 0; p < 3; p++) {
                if (ta[p] != tb[p]) {
                    diff++;
                    transition = purine(ta[p]) == purine(tb[p]);
                }
            }
            if (diff != 1) continue;
            Q[a][b] = mu * pi[b] * (transition ? kappa : 1.0) *
                      (code.aminoAcid[a] == code.aminoAcid[b] ? 1.0 : omega);
            row += Q[a][b];
        }
        Q[a][a] = -row;
    }
    return Q;
}

// The inverse of I - 2Q, by Gauss-Jordan elimination with partial pivoting. Its entry [a][b] is the
// probability of codon b at one end of the path between two sequences given codon a at the other
// end, averaged over their coalescence time (exponential, mean 1; the path is twice as long).
std::vector<std::vector<double>> pairTransition(const std::vector<std::vector<double>>& Q) {
    int m = static_cast<int>(Q.size());
    std::vector<std::vector<double>> A(m, std::vector<double>(2 * m, 0.0));
    for (int i = 0; i < m; i++) {
        for (int j = 0; j < m; j++) A[i][j] = (i == j ? 1.0 : 0.0) - 2.0 * Q[i][j];
        A[i][m + i] = 1.0;
    }
    for (int c = 0; c < m; c++) {
        int p = c;
        for (int r = c + 1; r < m; r++)
            if (std::fabs(A[r][c]) > std::fabs(A[p][c])) p = r;
        std::swap(A[c], A[p]);
        double d = A[c][c];
        for (double& v : A[c]) v /= d;
        for (int r = 0; r < m; r++) {
            if (r == c || A[r][c] == 0.0) continue;
            double f = A[r][c];
            for (int j = 0; j < 2 * m; j++) A[r][j] -= f * A[c][j];
        }
    }
    std::vector<std::vector<double>> inv(m, std::vector<double>(m));
    for (int i = 0; i < m; i++)
        for (int j = 0; j < m; j++) inv[i][j] = A[i][m + j];
    return inv;
}

TEST_P(SimgeneCodonTheory, RateMatrixIsTheSamplersParameterisation) {
    // Entry by entry against the matrix spelled out here, and theta and thetaS against their sums.
    const Code& c = code();
    const codons::GeneticCode& library = c.library();
    ASSERT_EQ(library.senseCodons(), c.size());
    for (auto [kappa, omega] : {std::pair{1.0, 1.0}, {3.0, 0.2}, {0.5, 4.0}}) {
        Pi pi = skewedPi(c);
        double mu = 0.37;
        simgene::CodonRates rates(library, pi, mu, kappa);
        auto Q = rateMatrix(c, pi, mu, kappa, omega);
        for (int a = 0; a < c.size(); a++)
            for (int b = 0; b < c.size(); b++)
                ASSERT_NEAR(rates.rate(a, b, omega), Q[a][b], 1e-15) << a << " " << b;
        double meanRate = 0.0;
        double synonymous = 0.0;
        auto Q1 = rateMatrix(c, pi, mu, kappa, 1.0);
        for (int a = 0; a < c.size(); a++) {
            meanRate -= pi[a] * Q1[a][a];
            for (int b = 0; b < c.size(); b++)
                if (b != a && c.aminoAcid[a] == c.aminoAcid[b]) synonymous += pi[a] * Q1[a][b];
        }
        EXPECT_NEAR(simgene::CodonRates::thetaFromMu(library, pi, kappa, mu), 2.0 * meanRate, 1e-12);
        EXPECT_NEAR(simgene::CodonRates::muFromTheta(library, pi, kappa, 2.0 * meanRate), mu, 1e-12);
        EXPECT_NEAR(simgene::CodonRates::thetaS(library, pi, kappa, mu), 2.0 * synonymous, 1e-12);
    }
}

// ---- Genealogies ----

TEST(SimgeneTheory, WithoutRecombinationThereIsOneTree) {
    // rho = 0 everywhere: one tree, no event. rho > 0 on interval 10 only: the trees change only there.
    for (int n : {2, 5, 20}) {
        for (int r = 0; r < 20; r++) {
            simgene::Rng rng(7, r);
            std::vector<double> rho(49, 0.0);
            simgene::Genealogy g = simgene::simulateGenealogy(n, rho, rng);
            simgene::LocalTrees t = simgene::localTrees(g);
            ASSERT_EQ(t.trees.size(), 1u);
            EXPECT_EQ(g.recombinations, 0);
            EXPECT_EQ(t.trees[0].size(), static_cast<std::size_t>(2 * n - 2));

            rho[10] = 2.0;
            g = simgene::simulateGenealogy(n, rho, rng);
            t = simgene::localTrees(g);
            for (int s = 1; s < 50; s++)
                if (s != 11) {
                    EXPECT_EQ(t.treeOfSite[s], t.treeOfSite[s - 1]) << "site " << s;
                }
        }
    }
}

TEST(SimgeneTheory, EveryLocalTreeIsACoalescentTree) {
    // With recombination each site's tree is still a tree of the standard coalescent: 2n - 2 edges,
    // every sequence a leaf, E[TMRCA] = 2 (1 - 1/n) and E[total length] = 2 sum_{i<n} 1/i, at the
    // first, middle and last sites alike.
    const int n = 6;
    const int L = 40;
    std::vector<double> rho(L - 1, 0.1);
    std::map<int, std::vector<double>> tmrca, length;
    for (int r = 0; r < 3000; r++) {
        simgene::Rng rng(11, r);
        simgene::Genealogy g = simgene::simulateGenealogy(n, rho, rng);
        simgene::LocalTrees t = simgene::localTrees(g);
        for (int site : {0, L / 2, L - 1}) {
            const auto& tree = t.trees[t.treeOfSite[site]];
            ASSERT_EQ(tree.size(), static_cast<std::size_t>(2 * n - 2));
            double total = 0.0;
            for (const auto& e : tree) total += g.nodeTime[e.second] - g.nodeTime[e.first];
            for (int i = 0; i < n; i++)
                ASSERT_TRUE(std::any_of(tree.begin(), tree.end(), [i](auto& e) { return e.first == i; }));
            tmrca[site].push_back(g.nodeTime[t.root[t.treeOfSite[site]]]);
            length[site].push_back(total);
        }
    }
    for (int site : {0, L / 2, L - 1}) {
        SCOPED_TRACE("site " + std::to_string(site));
        expectWithinSE(stat(tmrca[site]), 2.0 * (1.0 - 1.0 / n), 4, "TMRCA at site " + std::to_string(site));
        expectWithinSE(stat(length[site]), 2.0 * harmonic(n), 4,
                       "tree length at site " + std::to_string(site));
    }
}

// Expected number of recombination events in the history of n sequences of two sites under
// Hudson's process with rho on the one interval, from the chain of (lineages carrying both sites,
// the left site only, the right site only); once either site has found its common ancestor no lineage
// can recombine any more. Solved by iteration on the states with at most `cap` lineages.
double twoSiteRecombinations(int n, double rho) {
    const int cap = 30;
    std::vector<double> E((cap + 1) * (cap + 1) * (cap + 1), 0.0);
    auto value = [&](int a, int b, int c) {
        if (a < 0 || b < 0 || c < 0 || a + b < 2 || a + c < 2 || a + b + c > cap) return 0.0;
        return E[(a * (cap + 1) + b) * (cap + 1) + c];
    };
    for (int sweep = 0; sweep < 1000; sweep++) {
        double change = 0.0;
        for (int k = cap; k >= 2; k--)
            for (int a = 0; a <= k; a++)
                for (int b = 0; a + b <= k; b++) {
                    int c = k - a - b;
                    if (a + b < 2 || a + c < 2) continue;
                    double rec = a * rho / 2.0;
                    double total = rec + k * (k - 1) / 2.0;
                    double sum = rec * (1.0 + value(a - 1, b + 1, c + 1));
                    sum += a * (a - 1) / 2.0 * value(a - 1, b, c);  // both sites merge
                    sum += a * b * value(a, b - 1, c);              // the left site merges
                    sum += b * (b - 1) / 2.0 * value(a, b - 1, c);
                    sum += a * c * value(a, b, c - 1);  // the right site merges
                    sum += c * (c - 1) / 2.0 * value(a, b, c - 1);
                    sum += b * c * value(a + 1, b - 1, c - 1);  // a left and a right lineage join
                    double v = sum / total;
                    change = std::max(change, std::fabs(v - value(a, b, c)));
                    E[(a * (cap + 1) + b) * (cap + 1) + c] = v;
                }
        if (change < 1e-13) break;
    }
    return value(n, 0, 0);
}

TEST(SimgeneTheory, RecombinationEventsMatchTheirExpectation) {
    // Two sites: the exact expectation of Hudson's process. Many sites with a small total rho: the
    // first-order value rho_total sum_{i<n} 1/i (the events on the branches of one tree), which the
    // exact count approaches as rho goes to 0 (at n = 2 and one interval it is rho - 2 rho^2 / 3 + ...).
    struct Case {
        int n;
        int L;
        double rho;  // per interval
        int reps;
        bool exact;
    };
    for (const Case& c : {Case{2, 2, 0.5, 20000, true}, Case{4, 2, 0.5, 20000, true},
                          Case{4, 2, 3.0, 10000, true}, Case{8, 50, 0.0004, 40000, false}}) {
        SCOPED_TRACE("n " + std::to_string(c.n) + ", L " + std::to_string(c.L) + ", rho " +
                     std::to_string(c.rho));
        std::vector<double> rho(c.L - 1, c.rho);
        std::vector<double> events;
        for (int r = 0; r < c.reps; r++) {
            simgene::Rng rng(13, r);
            events.push_back(simgene::simulateGenealogy(c.n, rho, rng).recombinations);
        }
        double expected = c.exact ? twoSiteRecombinations(c.n, c.rho) : c.rho * (c.L - 1) * harmonic(c.n);
        expectWithinSE(stat(events), expected, 4,
                       "recombination events, n " + std::to_string(c.n) + ", L " + std::to_string(c.L) +
                           ", rho " + std::to_string(c.rho));
    }
    // The exact value lies below the first-order one at n = 2: rho / (1 + rho) < E < rho.
    double e = twoSiteRecombinations(2, 1.0);
    EXPECT_GT(e, 0.5);
    EXPECT_LT(e, 1.0);
}

// ---- Substitutions and samples ----

TEST_P(SimgeneCodonTheory, SegregatingSitesAndSubstitutionsFollowWatterson) {
    // At a small theta per codon, E[S] = theta a_n L (Watterson) up to repeated hits (under 1% here),
    // and the number of substitution events has exactly that mean at omega = 1, with or without
    // recombination.
    const int n = 10;
    const int L = 200;
    const double theta = 0.004;
    for (double rho : {0.0, 0.05}) {
        SCOPED_TRACE("rho " + std::to_string(rho));
        Design d = design(code(), n, L, uniformPi(code()), theta, 2.0, 1.0, rho);
        std::vector<double> S, events;
        for (int r = 0; r < 1500; r++) {
            Replicate rep = simgene::simulateReplicate(d, 17, r);
            S.push_back(static_cast<double>(rep.segregatingSites));
            events.push_back(static_cast<double>(rep.blocks[0].synonymous + rep.blocks[0].nonSynonymous));
        }
        expectWithinSE(stat(S), theta * harmonic(n) * L, 4, "segregating sites, rho " + std::to_string(rho));
        expectWithinSE(stat(events), theta * harmonic(n) * L, 4,
                       "substitution events, rho " + std::to_string(rho));
    }
}

TEST_P(SimgeneCodonTheory, SubstitutionsScaleWithTheSiteRate) {
    // A rate multiplier r scales the codon matrix of its sites: at omega = 1 a block of sites at rate r
    // has r theta a_n L_block substitution events on average (the chain starts at its stationary
    // distribution, so the mean is exact at any theta), and none at rate 0. The blocks follow the rate.
    const int n = 10;
    const double theta = 0.01;
    Design d = design(code(), n, 200, skewedPi(code()), theta, 2.0, 1.0, 0.05);
    struct Block {
        int first, last;
        double rate;
    };
    const std::vector<Block> blocks = {{0, 59, 1.0}, {60, 99, 3.0}, {100, 169, 0.5}, {170, 199, 0.0}};
    d.rate.assign(200, 1.0);
    for (const Block& b : blocks)
        for (int s = b.first; s <= b.last; s++) d.rate[s] = b.rate;
    std::vector<std::vector<double>> events(blocks.size()), nonSynonymous(blocks.size());
    for (int r = 0; r < 1500; r++) {
        Replicate rep = simgene::simulateReplicate(d, 23, r);
        ASSERT_EQ(rep.blocks.size(), blocks.size());
        for (std::size_t b = 0; b < blocks.size(); b++) {
            ASSERT_EQ(rep.blocks[b].first, blocks[b].first);
            ASSERT_EQ(rep.blocks[b].rate, blocks[b].rate);
            events[b].push_back(static_cast<double>(rep.blocks[b].synonymous + rep.blocks[b].nonSynonymous));
            nonSynonymous[b].push_back(static_cast<double>(rep.blocks[b].nonSynonymous));
        }
    }
    for (std::size_t b = 0; b + 1 < blocks.size(); b++)
        expectWithinSE(stat(events[b]),
                       blocks[b].rate * theta * harmonic(n) * (blocks[b].last - blocks[b].first + 1), 4,
                       "substitution events at rate " + std::to_string(blocks[b].rate));
    // The whole matrix is scaled, so the kinds of change keep their shares: the non-synonymous share
    // of every block is the one of the rate-1 matrix.
    auto Q1 = rateMatrix(code(), d.pi, d.mu, d.kappa, 1.0);
    double all = 0.0, ns = 0.0;
    for (int a = 0; a < code().size(); a++)
        for (int c = 0; c < code().size(); c++)
            if (c != a) {
                all += d.pi[a] * Q1[a][c];
                if (code().aminoAcid[a] != code().aminoAcid[c]) ns += d.pi[a] * Q1[a][c];
            }
    for (std::size_t b = 0; b + 1 < blocks.size(); b++) {
        double sumN = 0.0, sumAll = 0.0;
        for (std::size_t r = 0; r < events[b].size(); r++)
            sumN += nonSynonymous[b][r], sumAll += events[b][r];
        double share = sumN / sumAll;
        std::vector<double> residual;
        for (std::size_t r = 0; r < events[b].size(); r++)
            residual.push_back(nonSynonymous[b][r] - share * events[b][r]);
        double se = stat(residual).se / (sumAll / events[b].size());
        std::printf(
            "non-synonymous share at rate %g: observed %.4f +- %.2g (SE), expected %.4f, tolerance 4 SE\n",
            blocks[b].rate, share, se, ns / all);
        EXPECT_NEAR(share, ns / all, 4 * se) << "rate " << blocks[b].rate;
    }
    for (double e : events.back()) ASSERT_EQ(e, 0.0) << "rate 0";
}

double meanPairwiseDifferences(const Replicate& rep) {
    int n = static_cast<int>(rep.codon.size());
    int L = static_cast<int>(rep.codon[0].size());
    double differences = 0.0;
    for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++)
            for (int s = 0; s < L; s++) differences += rep.codon[i][s] != rep.codon[j][s];
    return differences / (n * (n - 1) / 2.0) / L;
}

TEST_P(SimgeneCodonTheory, PairwiseDifferencesMatchTheCodonModel) {
    // The probability that two sequences differ at a codon, 1 - sum_a pi_a [(I - 2Q)^-1]_aa: the
    // chance of a change along the path between them, the one the sampler's copying model gives
    // for a sequence copying a single other one. At a small theta and omega = 1 it is close to theta.
    struct Case {
        Pi pi;
        double theta, kappa, omega, rho;
    };
    const int n = 6;
    const int L = 100;
    for (const Case& c :
         {Case{uniformPi(code()), 0.02, 1.0, 1.0, 0.0}, Case{skewedPi(code()), 0.5, 4.0, 0.3, 0.0},
          Case{uniformPi(code()), 0.3, 2.0, 3.0, 0.1}}) {
        SCOPED_TRACE("theta " + std::to_string(c.theta) + ", kappa " + std::to_string(c.kappa) + ", omega " +
                     std::to_string(c.omega));
        Design d = design(code(), n, L, c.pi, c.theta, c.kappa, c.omega, c.rho);
        auto P = pairTransition(rateMatrix(code(), c.pi, d.mu, c.kappa, c.omega));
        double expected = 1.0;
        for (int a = 0; a < code().size(); a++) expected -= c.pi[a] * P[a][a];
        std::vector<double> pi;
        for (int r = 0; r < 600; r++)
            pi.push_back(meanPairwiseDifferences(simgene::simulateReplicate(d, 19, r)));
        Stat s = stat(pi);
        expectWithinSE(s, expected, 4,
                       "pairwise codon differences, theta " + std::to_string(c.theta) + " omega " +
                           std::to_string(c.omega));
        if (c.theta < 0.05) {
            std::printf("  against theta %g: tolerance 5%%\n", c.theta);
            EXPECT_NEAR(s.mean, c.theta, 0.05 * c.theta);
        }
    }
}

TEST_P(SimgeneCodonTheory, RootAndSampleKeepTheCodonFrequencies) {
    // The root codons are draws from pi (Pearson's chi-square, S - 1 degrees of freedom for S sense
    // codons, below its 0.999 quantile: 99.6 for 60, 98.3 for 59); the sample is stationary too: the
    // frequency of each base at each codon position matches pi's, with the replicate spread as its
    // error. No sampled codon is a stop codon of the code.
    const Code& code = this->code();
    const Pi pi = skewedPi(code);
    Design d = design(code, 8, 300, pi, 0.5, 3.0, 0.5, 0.05);
    std::vector<double> rootCount(static_cast<std::size_t>(code.size()), 0.0);
    long stops = 0;
    std::vector<std::array<double, 12>> sampleBase;
    int roots = 0;
    for (int r = 0; r < 100; r++) {
        Replicate rep = simgene::simulateReplicate(d, 23, r);
        for (int c : rep.rootState) rootCount[c]++, roots++;
        std::array<double, 12> f{};
        for (const auto& seq : rep.codon)
            for (int c : seq) {
                ASSERT_LT(c, code.size());
                const std::string& t = code.sense[c];
                stops += code.isStop(t);
                for (int p = 0; p < 3; p++) f[4 * p + std::string("TCAG").find(t[p])] += 1.0 / (d.n * d.L);
            }
        sampleBase.push_back(f);
    }
    EXPECT_EQ(stops, 0);
    double chi2 = 0.0;
    for (int c = 0; c < code.size(); c++) {
        double e = pi[c] * roots;
        chi2 += (rootCount[c] - e) * (rootCount[c] - e) / e;
    }
    const int df = code.size() - 1;
    ASSERT_TRUE(df == 60 || df == 59);
    const double limit = df == 60 ? 99.6 : 98.3;
    std::printf("root codons: chi-square %.1f on %d degrees of freedom (limit %.1f)\n", chi2, df, limit);
    EXPECT_LT(chi2, limit);
    for (int k = 0; k < 12; k++) {
        double expected = 0.0;
        for (int c = 0; c < code.size(); c++)
            if (code.sense[c][k / 4] == "TCAG"[k % 4]) expected += pi[c];
        std::vector<double> x;
        for (const auto& f : sampleBase) x.push_back(f[k]);
        expectWithinSE(stat(x), expected, 4,
                       "sample frequency of base " + std::string(1, "TCAG"[k % 4]) + " at codon position " +
                           std::to_string(k / 4 + 1));
    }
}

TEST_P(SimgeneCodonTheory, IndelsFollowTheSamplersIndelModel) {
    // The indel state has the stationary frequency phi at the root and in the sample, and two
    // sequences show the pair probabilities of the sampler's indel model for one copied sequence:
    // both indels phi ((1 - phi) E1 + phi) and one of each 2 phi (1 - phi) (1 - E1), with
    // E1 = 1 / (2 omega gamma + 1).
    const double phi = 0.15;
    const double gamma = 0.4;
    const double omega = 0.7;
    Design d = design(code(), 2, 400, uniformPi(code()), 0.2, 2.0, omega, 0.02);
    const int indelState = code().indel();
    d.indelFrequency = phi;
    d.indelRate = gamma;
    std::vector<double> root, sample, both, one;
    for (int r = 0; r < 300; r++) {
        Replicate rep = simgene::simulateReplicate(d, 29, r);
        double nRoot = 0, nSample = 0, nBoth = 0, nOne = 0;
        for (int s = 0; s < d.L; s++) {
            bool x = rep.codon[0][s] == indelState;
            bool y = rep.codon[1][s] == indelState;
            nRoot += rep.rootState[s] == indelState;
            nSample += x + y;
            nBoth += x && y;
            nOne += x != y;
        }
        root.push_back(nRoot / d.L);
        sample.push_back(nSample / (2.0 * d.L));
        both.push_back(nBoth / d.L);
        one.push_back(nOne / d.L);
    }
    double E1 = 1.0 / (2.0 * omega * gamma + 1.0);
    expectWithinSE(stat(root), phi, 4, "indel frequency at the root");
    expectWithinSE(stat(sample), phi, 4, "indel frequency in the sample");
    expectWithinSE(stat(both), phi * ((1.0 - phi) * E1 + phi), 4, "pairs of indels");
    expectWithinSE(stat(one), 2.0 * phi * (1.0 - phi) * (1.0 - E1), 4, "indel against codon");
}

TEST_P(SimgeneCodonTheory, NonSynonymousToSynonymousRatioIsOmegaTimesTheNeutralRatio) {
    // Substitution events counted per omega block: N / S = omega (sum_a pi_a sum_{b non-syn} Q1_ab) /
    // (sum_a pi_a sum_{b syn} Q1_ab), Q1 the matrix at omega = 1. The ratio of the pooled counts has
    // the delta-method error of a ratio estimator.
    const Code& code = this->code();
    const Pi pi = skewedPi(code);
    Design d = design(code, 8, 200, pi, 0.2, 2.5, 1.0, 0.02);
    for (int s = 0; s < 100; s++) d.omega[s] = 0.2;
    for (int s = 100; s < 200; s++) d.omega[s] = 3.0;
    auto Q1 = rateMatrix(code, pi, d.mu, d.kappa, 1.0);
    double synonymous = 0.0, nonSynonymous = 0.0;
    for (int a = 0; a < code.size(); a++)
        for (int b = 0; b < code.size(); b++)
            if (b != a)
                (code.aminoAcid[a] == code.aminoAcid[b] ? synonymous : nonSynonymous) += pi[a] * Q1[a][b];
    std::vector<std::vector<double>> N(2), S(2);
    for (int r = 0; r < 300; r++) {
        Replicate rep = simgene::simulateReplicate(d, 31, r);
        ASSERT_EQ(rep.blocks.size(), 2u);
        for (int b = 0; b < 2; b++) {
            N[b].push_back(static_cast<double>(rep.blocks[b].nonSynonymous));
            S[b].push_back(static_cast<double>(rep.blocks[b].synonymous));
        }
    }
    for (int b = 0; b < 2; b++) {
        double omega = b == 0 ? 0.2 : 3.0;
        double sumN = 0.0, sumS = 0.0;
        for (std::size_t r = 0; r < N[b].size(); r++) sumN += N[b][r], sumS += S[b][r];
        double ratio = sumN / sumS;
        std::vector<double> residual;
        for (std::size_t r = 0; r < N[b].size(); r++) residual.push_back(N[b][r] - ratio * S[b][r]);
        double se = stat(residual).se / (sumS / N[b].size());
        double expected = omega * nonSynonymous / synonymous;
        std::printf("N/S events, omega %g: observed %.5g +- %.2g (SE), expected %.5g, tolerance 4 SE\n",
                    omega, ratio, se, expected);
        EXPECT_NEAR(ratio, expected, 4 * se) << "block " << b;
    }
}

// Mean r^2 between segregating sites at distances in [near, far], each site coded as carrying its
// most common codon or not.
double meanR2(const Replicate& rep, int near, int far) {
    int n = static_cast<int>(rep.codon.size());
    int L = static_cast<int>(rep.codon[0].size());
    std::vector<std::vector<int>> allele;
    std::vector<int> site;
    for (int s = 0; s < L; s++) {
        std::map<int, int> count;
        for (int i = 0; i < n; i++) count[rep.codon[i][s]]++;
        if (count.size() < 2) continue;
        int common = std::max_element(count.begin(), count.end(), [](auto& x, auto& y) {
                         return x.second < y.second;
                     })->first;
        std::vector<int> a(n);
        for (int i = 0; i < n; i++) a[i] = rep.codon[i][s] == common;
        allele.push_back(a);
        site.push_back(s);
    }
    double sum = 0.0;
    int pairs = 0;
    for (std::size_t x = 0; x < site.size(); x++)
        for (std::size_t y = x + 1; y < site.size(); y++) {
            int d = site[y] - site[x];
            if (d < near || d > far) continue;
            double pa = 0, pb = 0, pab = 0;
            for (int i = 0; i < n; i++)
                pa += allele[x][i], pb += allele[y][i], pab += allele[x][i] && allele[y][i];
            pa /= n, pb /= n, pab /= n;
            double D = pab - pa * pb;
            sum += D * D / (pa * (1 - pa) * pb * (1 - pb));
            pairs++;
        }
    return pairs ? sum / pairs : NAN;
}

TEST(SimgeneTheory, LinkageDisequilibriumDecaysWithRho) {
    // Mean r^2 of close site pairs (1-10 codons apart) and of distant ones (100-199): without
    // recombination distance does not matter; with it distant pairs are less linked than close ones,
    // and both fall as rho grows.
    std::vector<double> near, far;
    for (double rho : {0.0, 0.05, 0.5}) {
        Design d = design(codeOf(1), 20, 200, uniformPi(codeOf(1)), 0.1, 2.0, 1.0, rho);
        std::vector<double> n, f;
        for (int r = 0; r < 60; r++) {
            Replicate rep = simgene::simulateReplicate(d, 37, r);
            double a = meanR2(rep, 1, 10), b = meanR2(rep, 100, 199);
            if (!std::isnan(a) && !std::isnan(b)) n.push_back(a), f.push_back(b);
        }
        Stat sn = stat(n), sf = stat(f);
        std::printf("rho %g: mean r^2 %.3f +- %.3f (1-10 apart), %.3f +- %.3f (100-199 apart)\n", rho,
                    sn.mean, sn.se, sf.mean, sf.se);
        near.push_back(sn.mean);
        far.push_back(sf.mean);
        if (rho == 0.0)
            EXPECT_NEAR(sn.mean, sf.mean, 4 * std::hypot(sn.se, sf.se));
        else
            EXPECT_GT(sn.mean - sf.mean, 4 * std::hypot(sn.se, sf.se));
    }
    EXPECT_GT(near[0], near[2]);
    EXPECT_GT(near[1], near[2]);
    EXPECT_GT(far[0], far[1]);
    EXPECT_GT(far[1], far[2]);
}

INSTANTIATE_TEST_SUITE_P(Codes, SimgeneCodonTheory, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& p) {
                             return p.param == 1 ? std::string("Standard")
                                                 : std::string("VertebrateMitochondrial");
                         });

}  // namespace
