// The fast engine (compact caches that keep logarithms, site lookup tables, interval terms computed
// once per pass, positions run on worker threads) must give exactly the numbers of the plain
// recursion. Three guards:
// - seeded chains of every move type, with indels and several orderings, reproduce byte for byte the
//   output files written by the engine before these changes (chain_golden/), on 1, 2 and 4 threads;
// - the passes and the likelihood equal, bit for bit, the plain recursion written out below, which
//   looks up every emission through mutProb and takes its logarithm cell by cell;
// - the caches hold only the pairs seen together at a site and are reset by what was filled.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "myutils/Random.h"
#include "myutils/error.h"
#include "sampler/engine/siteProbabilities.h"
#include "sampler/vellaKor.h"
#include "support/temp_dir.h"
#include "tests/sampler/program_fixture.h"

namespace {

const std::string kGolden = std::string(SUITE_SOURCE_DIR) + "/tests/sampler/chain_golden/";

// The dump without the lines that hold the alignment's path and the processor times.
std::string stableDump(const std::string& text) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        if (line.rfind("hapfile =", 0) == 0 || line.rfind("memTime =", 0) == 0 ||
            line.rfind("compTime =", 0) == 0)
            continue;
        out += line + "\n";
    }
    return out;
}

struct ChainRun {
    std::string text;
    std::string dump;
};

// Runs the golden control file `name` in a fresh folder with the given thread count, in exact or in
// fast mode; with `everyPassParallel` even the smallest pass is handed to the workers.
ChainRun runChain(const std::string& name, int threads, bool everyPassParallel, bool fast = false) {
    testsupport::TempDir dir;
    std::string control = testsupport::TempDir::read(kGolden + name + ".ini");
    const std::string fasta =
        dir.write("speed_chain.fasta", testsupport::TempDir::read(kGolden + "speed_chain.fasta"));
    std::istringstream in(control);
    std::string line, rewritten;
    while (std::getline(in, line)) {
        if (line.rfind("FASTA", 0) == 0) line = "FASTA = " + fasta;
        if (line.rfind("outfile", 0) == 0) line = "outfile = " + dir.file("out.txt");
        if (line.rfind("datafile", 0) == 0) line = "datafile = " + dir.file("out.dump");
        rewritten += line + "\n";
    }
    const std::string ini = dir.write("run.ini", rewritten);
    const std::string count = std::to_string(threads);
    const char* argv[] = {ini.c_str(), "-threads", count.c_str(), "-fast", fast ? "true" : "false"};
    myutils::Random ran(-1);
    vellaKor vk;
    if (everyPassParallel) vk.engine.passSupport.parallelCells = vk.engine.passSupport.parallelFastCells = 0;
    testing::internal::CaptureStdout();
    vk.go(5, argv, ran, ini.c_str());
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    return {testsupport::TempDir::read(dir.file("out.txt")),
            testsupport::TempDir::read(dir.file("out.dump"))};
}

TEST(SpeedIdentity, SeededChainsReproduceTheGoldenOutputOnAnyNumberOfThreads) {
    // chain: variable omega and rho, every move, indels, three random orderings, partial recomputation.
    // chain2: independent omega, full recomputation at a fixed site, two given orderings.
    for (const char* name : {"chain", "chain2"}) {
        const std::string text = testsupport::TempDir::read(kGolden + name + ".txt");
        const std::string dump = stableDump(testsupport::TempDir::read(kGolden + name + ".dump"));
        ASSERT_FALSE(text.empty()) << name;
        for (int threads : {1, 2, 4}) {
            const ChainRun run = runChain(name, threads, threads > 1);
            EXPECT_TRUE(run.text == text) << name << " text output differs on " << threads << " threads";
            EXPECT_TRUE(stableDump(run.dump) == dump) << name << " dump differs on " << threads << " threads";
        }
    }
}

// The fast passes share the positions out among the threads too, with the same outputs on any number.
TEST(SpeedIdentity, FastModeWritesTheSameOutputOnAnyNumberOfThreads) {
    for (const char* name : {"chain", "chain2"}) {
        const ChainRun one = runChain(name, 1, false, true);
        ASSERT_FALSE(one.text.empty()) << name;
        for (int threads : {2, 4}) {
            const ChainRun run = runChain(name, threads, true, true);
            EXPECT_TRUE(run.text == one.text)
                << name << " fast text output differs on " << threads << " threads";
            EXPECT_TRUE(stableDump(run.dump) == stableDump(one.dump))
                << name << " fast dump differs on " << threads << " threads";
        }
    }
}

// The plain recursion, cell by cell, as the model defines it: every emission through mutProb and its
// logarithm taken in the cell; the interval terms recomputed for every ordering.
double logAdd(double s, double v) {
    const double d = v - s;
    if (d >= 0.0) return v + std::log(std::exp(-d) + 1.0);
    return s + std::log(std::exp(d) + 1.0);
}

double lnEmission(vellaKor& vk, int i, int j, int m, int l) {
    const int cj = (*vk.engine.ordering[i][j])[l];
    const int cm = (*vk.engine.ordering[i][m])[l];
    return std::log(cm >= cj ? vk.engine.mutProb(l, j, cm, cj) : vk.engine.mutProb(l, j, cj, cm));
}

// One site of one chain; `near` the values of the site the recursion comes from, null at its start.
void plainSite(vellaKor& vk, int i, int j, int l, double o, const double* near, double* out) {
    const double g = std::log(static_cast<double>(j));
    double total = 0.0;
    for (int m = 0; m < j; m++) {
        const double e = lnEmission(vk, i, j, m, l);
        if (near == nullptr) {
            out[m] = e - g;
        } else {
            const double f = std::exp(o);
            const double t = std::log(1.0 - f);
            if (f >= 0.5)
                out[m] = o + e + near[m] + std::log(std::exp(t - o + near[j] - near[m] - g) + 1.0);
            else
                out[m] = e + t - g + near[j] + std::log(std::exp(o - t + near[m] + g - near[j]) + 1.0);
        }
        total = m == 0 ? out[m] : logAdd(total, out[m]);
    }
    out[j] = total;
}

// Both tables over every site, into plain vectors [i][j][l][m].
using Table = std::vector<std::vector<std::vector<std::vector<double>>>>;

Table plainTable(vellaKor& vk, bool forwardPass) {
    const int L = vk.engine.L, n = vk.engine.n;
    Table t(vk.engine.norders, std::vector<std::vector<std::vector<double>>>(n));
    for (int i = 0; i < vk.engine.norders; i++)
        for (int j = 1; j < n; j++) {
            t[i][j].assign(L, std::vector<double>(j + 1));
            const double x = static_cast<double>(j);
            if (forwardPass) {
                for (int l = 0; l < L; l++)
                    plainSite(vk, i, j, l, l == 0 ? 0.0 : -vk.engine.intervalToRBlock[l - 1]->rho / x,
                              l == 0 ? nullptr : t[i][j][l - 1].data(), t[i][j][l].data());
            } else {
                for (int l = L - 1; l >= 0; l--)
                    plainSite(vk, i, j, l, l == L - 1 ? 0.0 : -vk.engine.intervalToRBlock[l]->rho / x,
                              l == L - 1 ? nullptr : t[i][j][l + 1].data(), t[i][j][l].data());
            }
        }
    return t;
}

double plainLikelihood(vellaKor& vk, const Table& A, const Table& B, int e) {
    std::vector<double> order(vk.engine.norders);
    for (int i = 0; i < vk.engine.norders; i++) {
        double ll = static_cast<double>(vk.engine.L) * std::log(0.5);
        for (int j = 1; j < vk.engine.n; j++) {
            if (e <= 0) {
                ll += B[i][j][0][j];
            } else if (e >= vk.engine.L - 1) {
                ll += A[i][j][vk.engine.L - 1][j];
            } else {
                const double lnj = std::log(static_cast<double>(j));
                double sum = 0.0;
                for (int m = 0; m < j; m++) {
                    const double v = lnj + ((A[i][j][e][m] + B[i][j][e][m]) - lnEmission(vk, i, j, m, e));
                    sum = m == 0 ? v : logAdd(sum, v);
                }
                ll += sum;
            }
        }
        order[i] = ll;
    }
    double total = order[0];
    for (int i = 1; i < vk.engine.norders; i++) total = logAdd(total, order[i]);
    return total - std::log(static_cast<double>(vk.engine.norders));
}

bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Eight sequences of twelve codons: variation at most sites, a gap at two of them, two rho blocks
// (one with f >= 0.5 and one with f < 0.5 for most positions) and three omega blocks.
const char* const kFasta =
    ">a\nATGAAACCCGGGTTTCAACGATCAGGA---AAACCC\n"
    ">b\nATGAAGCCCGGATTTCAACGGTCAGGAGATAAACCC\n"
    ">c\nATAAAACCTGGGTTCCAACGATCTGGAGATAAGCCC\n"
    ">d\nATGAAACCCGGGTTTCAGCGATCAGGAGATAAACCA\n"
    ">e\nATGAAACCCGGG---CAACGATCAGGAGACAAACCC\n"
    ">f\nCTGAAACCCGCGTTTCAACGATCAGCAGATAAACCC\n"
    ">g\nATGAAACCCGGGTTTCATCGATCAGGAGATAAACCG\n"
    ">h\nATGTATCCCGGGTTTCAACGATCAGGAGATATACCC\n";

programfixture::Settings engineSettings(const std::string& threads) {
    return {{"outfile", "out.txt"},
            {"thinning", "1"},
            {"niter", "0"},
            {"norders", "3"},
            {"OMEGA_MODEL", "variable"},
            {"RHO_MODEL", "variable"},
            {"oblock", "4"},
            {"rblock", "6"},
            {"muPrior", "exponential"},
            {"muParam", "1"},
            {"kappaPrior", "exponential"},
            {"kappaParam", "1"},
            {"omegaPrior", "exponential"},
            {"omegaParam", "1"},
            {"rhoPrior", "exponential"},
            {"rhoParam", "2"},
            {"indelPrior", "exponential"},
            {"indelParam", "1"},
            {"CHANGE_INDEL", "1"},
            {"CHANGE_OBLOCK", "1"},
            {"EXTEND_OBLOCK", "1"},
            {"SPLITMERGE_OBLOCK", "1"},
            {"CHANGE_MU", "1"},
            {"CHANGE_KAPPA", "1"},
            {"CHANGE_RBLOCK", "1"},
            {"EXTEND_RBLOCK", "1"},
            {"SPLITMERGE_RBLOCK", "1"},
            {"seed", "-31"},
            {"threads", threads}};
}

TEST(SpeedIdentity, PassesEqualThePlainRecursionBitForBit) {
    for (const char* threads : {"1", "3"}) {
        programfixture::Started s(kFasta, engineSettings(threads));
        ASSERT_FALSE(s.fatal) << s.out;
        vellaKor& vk = s.vk;
        vk.engine.passSupport.parallelCells = 0;  // every pass on the workers when there are any
        vk.engine.forward(0, vk.engine.L - 1);
        vk.engine.backward(0, vk.engine.L - 1);
        const Table A = plainTable(vk, true);
        const Table B = plainTable(vk, false);
        int differ = 0;
        for (int i = 0; i < vk.engine.norders; i++)
            for (int j = 1; j < vk.engine.n; j++)
                for (int l = 0; l < vk.engine.L; l++)
                    for (int m = 0; m <= j; m++) {
                        if (!sameBits(vk.engine.alpha[i][j][l][m], A[i][j][l][m])) differ++;
                        if (!sameBits(vk.engine.beta[i][j][l][m], B[i][j][l][m])) differ++;
                    }
        EXPECT_EQ(differ, 0) << threads << " threads";
        for (int e : {-1, 0, 1, 5, vk.engine.L - 2, vk.engine.L - 1, vk.engine.L}) {
            const double engine = vk.engine.likelihood(e);
            EXPECT_TRUE(sameBits(engine, plainLikelihood(vk, A, B, e)))
                << "site " << e << ", " << threads << " threads";
        }
        // Partial passes continue from the stored neighbours exactly as a whole pass does.
        vk.engine.forward(4, 7);
        vk.engine.backward(3, 9);
        EXPECT_TRUE(sameBits(vk.engine.alpha[2][7][7][3], A[2][7][7][3]));
        EXPECT_TRUE(sameBits(vk.engine.beta[1][6][3][6], B[1][6][3][6]));
    }
}

TEST(SpeedIdentity, CachesHoldTheObservedPairsAndResetWhatWasFilled) {
    programfixture::Started s(kFasta, engineSettings("1"));
    ASSERT_FALSE(s.fatal) << s.out;
    vellaKor& vk = s.vk;
    const PassSupport& ps = vk.engine.passSupport;
    // ATG and CTG share site 0; ATG (only at site 0) and GGG (only at site 3) never share a site.
    const int atg = vk.engine.codon[0][0], ctg = vk.engine.codon[5][0], ggg = vk.engine.codon[0][3];
    EXPECT_GE(ps.codonPairs.find(std::max(atg, ctg), std::min(atg, ctg)), 0);
    EXPECT_LT(ps.codonPairs.find(std::max(atg, ggg), std::min(atg, ggg)), 0);
    // Gapped sites go to the indel index, which then holds the indel state.
    EXPECT_GE(ps.indelPairs.find(61, 61), 0);
    EXPECT_LT(ps.codonPairs.pairs, 1891 / 4);

    oMatrix& M = *vk.engine.siteToOBlock[0]->matrix;
    PairCache& C = *M.mutCache;
    EXPECT_GT(C.filledEntries(), 0);  // the first likelihood filled it
    // A pair the cache does not hold is still served, with the same value, just not kept.
    const double absent = vk.engine.mutProb(0, 3, std::max(atg, ggg), std::min(atg, ggg));
    EXPECT_EQ(absent, computeSiteProbability(vk.engine, M, false, 3, std::max(atg, ggg), std::min(atg, ggg)));
    EXPECT_EQ(C[std::max(atg, ggg)][std::min(atg, ggg)][3], -1.0);
    // A kept value carries its logarithm.
    const int hi = std::max(atg, ctg), lo = std::min(atg, ctg);
    const double v = vk.engine.mutProb(0, 4, hi, lo);
    const PairCache::Cell* cell = C.cell(ps.codonPairs.find(hi, lo), 4);
    EXPECT_EQ(cell->value, v);
    EXPECT_TRUE(sameBits(cell->log, std::log(v)));

    // The reset after a new decomposition clears every filled entry, and only those need clearing.
    vk.engine.diagonalizeMatrix(M, M.mu * 1.5, M.kappa, M.omega);
    EXPECT_EQ(C.filledEntries(), 0);
    for (int slot = 0; slot < ps.codonPairs.pairs; slot++)
        for (int k = 0; k < vk.engine.n; k++) ASSERT_EQ(C.cell(slot, k)->value, 0.0) << slot << " " << k;
    EXPECT_EQ(C[hi][lo][4], -1.0);
    EXPECT_NE(vk.engine.mutProb(0, 4, hi, lo), v);  // recomputed for the new mu
}

TEST(SpeedIdentity, BatchDecompositionOnThreadsEqualsOneByOne) {
    programfixture::Started s(kFasta, engineSettings("3"));
    ASSERT_FALSE(s.fatal) << s.out;
    vellaKor& vk = s.vk;
    // Four spares decomposed together on the workers, and the same four one by one into the
    // matrices of the first slots.
    const int count = 4;
    oMatrix* together[count];
    double mu[count], kappa[count], omega[count];
    for (int t = 0; t < count; t++) {
        together[t] = vk.spareMatrix[t];
        mu[t] = 0.3 + 0.1 * t;
        kappa[t] = 2.0 + t;
        omega[t] = 0.25 * (t + 1);
        (*together[t]->mutCache)[vk.engine.codon[0][0]][vk.engine.codon[0][0]][2] =
            0.5;  // a stale value to reset
    }
    vk.engine.diagonalizeMatrices(together, mu, kappa, omega, count);
    for (int t = 0; t < count; t++) {
        oMatrix one;
        one.allocate(vk.engine.n, vk.engine.maxCodon);
        vk.engine.diagonalizeMatrix(one, mu[t], kappa[t], omega[t]);
        EXPECT_EQ(std::memcmp(one.A.data(), together[t]->A.data(), sizeof(double) * 61 * 61), 0) << t;
        EXPECT_EQ(std::memcmp(one.eigenvalues.data(), together[t]->eigenvalues.data(), sizeof(double) * 61),
                  0)
            << t;
        EXPECT_EQ(together[t]->mu, mu[t]);
        EXPECT_EQ(together[t]->omega, omega[t]);
        EXPECT_EQ((*together[t]->mutCache)[vk.engine.codon[0][0]][vk.engine.codon[0][0]][2], -1.0);
    }
}

TEST(SpeedIdentity, ThreadsBelowOneStopStartUp) {
    programfixture::Started s(kFasta, engineSettings("0"));
    EXPECT_TRUE(s.fatal);
    EXPECT_NE(s.out.find("ERROR: vellaKor::initialize(): threads must be at least 1 (threads = 0)\n"),
              std::string::npos)
        << s.out;
}

}  // namespace
