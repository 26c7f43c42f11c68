#include "sampler/engine/siteProbabilities.h"

#include <cmath>

#include "sampler/engine/engine.h"

namespace {

// The smallest probability handed to the likelihood: the double epsilon.
const double kProbabilityFloor = 2.220446049250313e-16;

}  // namespace

// Probability of the unordered pair of states (a, b), a >= b, at the two ends of an exponential time
// of mean 2 / k: pi[a] P_ab(T) averaged over T, doubled when a != b. With the eigen-decomposition
// S = U diag(lambda) U^T of the symmetric rate matrix, P_ab(T) = sum_i U_ai U_bi sqrtPi[b] / sqrtPi[a]
// e^(lambda_i T), and E[e^(lambda T)] = k / (k - 2 lambda).
//
// At a site with an indel the state space gains the indel state S (the number of sense codons): a site leaves
// the codon condition at rate phi omega gamma and returns at rate (1 - phi) omega gamma, a returning codon is
// drawn afresh from pi, and a codon that persists evolves under the block's codon model.
double computeSiteProbability(const Engine& vk, const oMatrix& M, bool indel, int k, int a, int b) {
    const double x = static_cast<double>(k);
    const double w = a == b ? 1.0 : 2.0;
    const myutils::Matrix<double>& U = M.A;
    const double* lambda = M.eigenvalues.data();
    const double* pi = vk.pi.data();
    const double* sqrtPi = vk.sqrtPi.data();
    const int S = vk.senseCodons;

    double entry = 0.0;
    if (!indel) {
        for (int i = 0; i < S; i++) {
            double r = U[a][i] * U[b][i] * sqrtPi[b] / sqrtPi[a];
            entry += r * x / (lambda[i] * (-2.0) + x);
        }
        entry = w * pi[a] * entry;
    } else {
        const double phi = pi[S];
        const double omega = M.omega;
        const double rate = vk.indelLambda;
        const double twoOmegaGamma = (omega + omega) * rate;
        const double twoPhiOmegaGamma = ((phi + phi) * omega) * rate;
        const double E1 = x / (twoOmegaGamma + x);
        const double E2 = x / (twoPhiOmegaGamma + x);
        if (a < S) {
            // Two codons: either a fresh codon after an indel episode, or a codon that persisted.
            entry = pi[b] * (1.0 - phi + phi * E1 - E2);
            for (int i = 0; i < S; i++) {
                double r = U[a][i] * U[b][i] * sqrtPi[b] / sqrtPi[a];
                entry += r * x / (twoPhiOmegaGamma + x - 2.0 * lambda[i]);
            }
            entry = w * (1.0 - phi) * pi[a] * entry;
        } else if (b == S) {
            entry = phi * ((1.0 - phi) * E1 + phi);  // two indels
        } else {
            entry = 2.0 * phi * pi[b] * (1.0 - phi) * (1.0 - E1);  // an indel and a codon
        }
    }

    // The floor also catches a NaN, which arises when pi[a] is 0 (the ratio sqrtPi[b] / sqrtPi[a] is
    // then undefined although the pair has probability 0).
    if (!(entry > 0.0)) entry = kProbabilityFloor;
    return entry;
}

namespace {

using SiteProbability = double (*)(const Engine&, const oMatrix&, bool, int, int, int);

// Fills the entry of `slot` for position k with the value of `compute` and its logarithm.
PairCache::Cell* fillWith(SiteProbability compute, const Engine& vk, const oMatrix& M, PairCache& C,
                          bool indel, int slot, int k) {
    const PairIndex& index = *C.index();
    PairCache::Cell* cell = C.cell(slot, k);
    cell->value = compute(vk, M, indel, k, index.larger[slot], index.smaller[slot]);
    cell->log = std::log(cell->value);
    C.noteFilled(slot, k);
    return cell;
}

}  // namespace

PairCache::Cell* fillSiteProbability(const Engine& vk, const oMatrix& M, PairCache& C, bool indel, int slot,
                                     int k) {
    return fillWith(computeSiteProbability, vk, M, C, indel, slot, k);
}

namespace {

// sum_i U[a][i] U[b][i] x / (c - 2 lambda_i) over the S eigenvalues, four lanes at a time.
double eigenSum(const double* Ua, const double* Ub, const double* lambda, int S, double x, double c) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int i = 0;
    for (; i + 4 <= S; i += 4) {
        const double t0 = Ua[i] * Ub[i] * (x / (c - 2.0 * lambda[i]));
        const double t1 = Ua[i + 1] * Ub[i + 1] * (x / (c - 2.0 * lambda[i + 1]));
        const double t2 = Ua[i + 2] * Ub[i + 2] * (x / (c - 2.0 * lambda[i + 2]));
        const double t3 = Ua[i + 3] * Ub[i + 3] * (x / (c - 2.0 * lambda[i + 3]));
        s0 += t0;
        s1 += t1;
        s2 += t2;
        s3 += t3;
    }
    for (; i < S; i++) s0 += Ua[i] * Ub[i] * (x / (c - 2.0 * lambda[i]));
    return (s0 + s1) + (s2 + s3);
}

}  // namespace

double computeSiteProbabilityFast(const Engine& vk, const oMatrix& M, bool indel, int k, int a, int b) {
    const int S = vk.senseCodons;
    if (indel && a >= S) return computeSiteProbability(vk, M, indel, k, a, b);
    const double x = static_cast<double>(k);
    const double w = a == b ? 1.0 : 2.0;
    const double* Ua = &M.A[a][0];
    const double* Ub = &M.A[b][0];
    const double* lambda = M.eigenvalues.data();
    const double* pi = vk.pi.data();
    const double root = vk.sqrtPi[a] * vk.sqrtPi[b];
    double entry;
    if (!indel) {
        entry = w * root * eigenSum(Ua, Ub, lambda, S, x, x);
    } else {
        const double phi = pi[S];
        const double twoOmegaGamma = (M.omega + M.omega) * vk.indelLambda;
        const double twoPhiOmegaGamma = ((phi + phi) * M.omega) * vk.indelLambda;
        const double E1 = x / (twoOmegaGamma + x);
        const double E2 = x / (twoPhiOmegaGamma + x);
        entry = w * (1.0 - phi) *
                (pi[a] * pi[b] * (1.0 - phi + phi * E1 - E2) +
                 root * eigenSum(Ua, Ub, lambda, S, x, twoPhiOmegaGamma + x));
    }
    if (!(entry > 0.0)) entry = kProbabilityFloor;
    return entry;
}

PairCache::Cell* fillSiteProbabilityFast(const Engine& vk, const oMatrix& M, PairCache& C, bool indel,
                                         int slot, int k) {
    return fillWith(computeSiteProbabilityFast, vk, M, C, indel, slot, k);
}

// Values are cached per matrix, codon pair and k (zero in the cache marks an entry not yet computed).
// The value is symmetric in the pair, so a pair given with a < b is served by the entry of (b, a). A
// pair the cache does not hold (one never seen together at a site) is computed without being kept.
double Engine::mutProb(int site, int k, int a, int b) {
    if (a < b) {
        int t = a;
        a = b;
        b = t;
    }
    oMatrix& M = *siteToOBlock[site]->matrix;
    const bool indel = indelSite[site];
    PairCache& C = indel ? *M.mutCacheIndel : *M.mutCache;
    const int slot = C.index()->find(a, b);
    if (slot < 0) return computeSiteProbability(*this, M, indel, k, a, b);
    PairCache::Cell* cell = C.cell(slot, k);
    if (cell->value != 0.0) return cell->value;
    return fillSiteProbability(*this, M, C, indel, slot, k)->value;
}
