// The copying-model passes in scaled probability space, for runs that want speed more than the
// bit-for-bit arithmetic of the log-space passes (the `fast` setting). The model is the same: for the
// sequence at position j of an ordering a hidden chain picks the copied position m, keeps it from one
// site to the next with probability f = exp(-rho / j) and otherwise picks afresh among all j, and the
// copied codon becomes the observed one with the site probability mutProb. In probability space one
// step of the forward recursion is
//     alpha_l(m) = e_l(m) (f alpha_{l-1}(m) + (1 - f) sum_m' alpha_{l-1}(m') / j),
// a multiply-add per cell with no logarithm or exponential, so the loop over m vectorises. Each row is
// rescaled by a power of two (see FastTables), which keeps the values in range at any length.
//
// The passes read and write the same sites as the log-space ones: forward(first, last) recomputes
// sites first .. last from site first - 1, backward likewise from last + 1, and likelihood(e) reads
// the backward totals at site 0, the forward totals at the last site, or both tables at site e. So
// the partial updates of the moves and their validity markers work unchanged.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

#include "myutils/error.h"
#include "sampler/codonModel.h"
#include "sampler/vellaKor.h"

namespace {

const double kLn2 = 0.69314718055994530942;

// The binary exponent k of a positive row sum (2^k <= s < 2^(k + 1)), read from the bits, clamped so
// that 2^-k is a normal double whatever s is.
inline int binaryExponent(double s) {
    std::uint64_t bits;
    std::memcpy(&bits, &s, sizeof bits);
    const int k = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
    return std::min(std::max(k, -1022), 1022);
}

// 2^k for -1022 <= k <= 1023, built from the bits.
inline double powerOfTwo(int k) {
    const std::uint64_t bits = static_cast<std::uint64_t>(k + 1023) << 52;
    double d;
    std::memcpy(&d, &bits, sizeof d);
    return d;
}

// The first row of a chain: out[m] = e[m] / j (the start distribution), returning the row sum.
double startRow(const double* e, double invJ, int j, double* out) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int m = 0;
    for (; m + 4 <= j; m += 4) {
        const double u0 = e[m] * invJ, u1 = e[m + 1] * invJ, u2 = e[m + 2] * invJ, u3 = e[m + 3] * invJ;
        out[m] = u0;
        out[m + 1] = u1;
        out[m + 2] = u2;
        out[m + 3] = u3;
        s0 += u0;
        s1 += u1;
        s2 += u2;
        s3 += u3;
    }
    for (; m < j; m++) {
        out[m] = e[m] * invJ;
        s0 += out[m];
    }
    return (s0 + s1) + (s2 + s3);
}

// One step of the recursion on a scaled row: out[m] = e[m] (a near[m] + b) with a = f 2^-k and
// b = (1 - f) / j * sum(near) 2^-k, returning the row sum. Four independent lanes, all loads before
// the stores, so that the compiler turns each group into vector operations.
double stepRow(const double* e, const double* near, double a, double b, int j, double* out) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int m = 0;
    for (; m + 4 <= j; m += 4) {
        const double u0 = e[m] * (a * near[m] + b);
        const double u1 = e[m + 1] * (a * near[m + 1] + b);
        const double u2 = e[m + 2] * (a * near[m + 2] + b);
        const double u3 = e[m + 3] * (a * near[m + 3] + b);
        out[m] = u0;
        out[m + 1] = u1;
        out[m + 2] = u2;
        out[m + 3] = u3;
        s0 += u0;
        s1 += u1;
        s2 += u2;
        s3 += u3;
    }
    for (; m < j; m++) {
        const double u = e[m] * (a * near[m] + b);
        out[m] = u;
        s0 += u;
    }
    return (s0 + s1) + (s2 + s3);
}

// The table one pass writes: rows, sums and scales of the forward or the backward pass.
struct PassTable {
    double* rows;
    double* sum;
    double* scale;
};

// The sequence at each position of every ordering (the orderings point into the codon rows).
void refreshSequences(vellaKor& vk) {
    FastTables& T = vk.fastTables;
    const myutils::Vector<int>* first = &vk.codon[0];
    for (int i = 0; i < vk.norders; i++)
        for (int m = 0; m < vk.n; m++)
            T.sequenceAt[static_cast<size_t>(i) * vk.n + m] = static_cast<int>(vk.ordering[i][m] - first);
}

FastTables::EmissionKey emissionKeyOf(vellaKor& vk, int l) {
    const oMatrix& M = *vk.siteToOBlock[l]->matrix;
    const bool indel = vk.indelSite[l];
    FastTables::EmissionKey key;
    key.matrix = &M;
    key.cache = indel ? static_cast<const void*>(M.mutCacheIndel) : static_cast<const void*>(M.mutCache);
    key.mu = M.mu;
    key.kappa = M.kappa;
    key.omega = M.omega;
    key.indelRate = indel ? vk.indelLambda : 0.0;
    key.lambdaFirst = M.eigenvalues[0];
    key.lambdaLast = M.eigenvalues[60];
    key.vectorEntry = M.A[0][60];
    return key;
}

// The codons of ordering i at site l, numbered by first appearance: codeId[m] is the number of the
// codon of position m among the site's distinct codons, distinctUpTo[m] how many distinct codons
// positions 0 .. m hold. Real alignments show few codons per site, so one site probability per
// distinct codon serves every copied position that carries it.
void gatherCodons(vellaKor& vk, int i, int l) {
    FastTables& T = vk.fastTables;
    const int* sequence = T.sequenceAt.data() + static_cast<size_t>(i) * vk.n;
    int d = 0;
    for (int m = 0; m < vk.n; m++) {
        const int c = vk.codon[sequence[m]][l];
        T.codes[m] = c;
        if (T.idOfCodon[c] < 0) {
            T.idOfCodon[c] = d;
            T.distinct[d++] = c;
        }
        T.codeId[m] = T.idOfCodon[c];
        T.distinctUpTo[m] = d;
    }
    for (int x = 0; x < d; x++) T.idOfCodon[T.distinct[x]] = -1;
}

inline double siteProbability(vellaKor& vk, int l, int j, int a, int b) {
    return a >= b ? vk.mutProb(l, j, a, b) : vk.mutProb(l, j, b, a);
}

// The emissions e_l(m), m = 0 .. j - 1, of position j at site l into the contiguous row e: one site
// probability per distinct codon, then a plain gather.
void gatherEmissions(vellaKor& vk, int l, int j, double* e) {
    FastTables& T = vk.fastTables;
    const int cj = T.codes[j];
    const int d = T.distinctUpTo[j - 1];
    double* byDistinct = T.byDistinct.data();
    for (int x = 0; x < d; x++) byDistinct[x] = siteProbability(vk, l, j, T.distinct[x], cj);
    const int* id = T.codeId.data();
    for (int m = 0; m < j; m++) e[m] = byDistinct[id[m]];
}

// The emissions of every position of ordering i at site l, row j at rowOffset(j). They are kept per
// (ordering, site) when the tables allow it, and gathered again only when the site's matrix, its
// indel rate or the sequences of the ordering have changed since: a move on rho, or on the omega of
// another stretch, then costs the recursion alone.
const double* siteEmissions(vellaKor& vk, int i, int l) {
    FastTables& T = vk.fastTables;
    const int n = vk.n;
    if (!T.keepEmissions) {
        gatherCodons(vk, i, l);
        for (int j = 1; j < n; j++) gatherEmissions(vk, l, j, T.emission.data() + FastTables::rowOffset(j));
        return T.emission.data();
    }
    const size_t b = T.block(i, l);
    double* kept = T.emissionRows.data() + b * T.rowsPerSite();
    const FastTables::EmissionKey key = emissionKeyOf(vk, l);
    const int* sequence = T.sequenceAt.data() + static_cast<size_t>(i) * n;
    int* keptFor = T.emissionSequences.data() + b * n;
    if (T.emissionKey[b] == key && std::equal(sequence, sequence + n, keptFor)) return kept;
    gatherCodons(vk, i, l);
    for (int j = 1; j < n; j++) gatherEmissions(vk, l, j, kept + FastTables::rowOffset(j));
    T.emissionKey[b] = key;
    std::copy(sequence, sequence + n, keptFor);
    return kept;
}

// f and (1 - f) / j of interval k for every j, recomputed only when its rho has changed. A rho that is
// not positive would make a switch of copy source impossible (o = ln f must be < 0).
void refreshInterval(vellaKor& vk, int k, const char* passError) {
    FastTables& T = vk.fastTables;
    const double rho = vk.intervalToRBlock[k]->rho;
    if (T.madeForRho[k] == rho) return;
    const size_t base = static_cast<size_t>(k) * vk.n;
    for (int j = 1; j < vk.n; j++) {
        const double x = static_cast<double>(j);
        const double o = -rho / x;
        if (!(o < 0.0)) myutils::error(passError);
        const double f = std::exp(o);
        T.keep[base + j] = f;
        T.share[base + j] = (1.0 - f) / x;
    }
    T.madeForRho[k] = rho;
}

// The rows of every position j of ordering i at site l: from the start distribution when `from` is
// negative, otherwise from the rows at site `from` over interval k.
void siteRows(vellaKor& vk, const PassTable& P, int i, int l, int from, int k) {
    FastTables& T = vk.fastTables;
    const int n = vk.n;
    const double* E = siteEmissions(vk, i, l);
    double* rows = P.rows + T.block(i, l) * T.rowsPerSite();
    double* sum = P.sum + T.block(i, l) * n;
    double* scale = P.scale + T.block(i, l) * n;
    if (from < 0) {
        for (int j = 1; j < n; j++) {
            const double* e = E + FastTables::rowOffset(j);
            sum[j] = startRow(e, 1.0 / static_cast<double>(j), j, rows + FastTables::rowOffset(j));
            scale[j] = 0.0;
        }
        return;
    }
    const double* nearRows = P.rows + T.block(i, from) * T.rowsPerSite();
    const double* nearSum = P.sum + T.block(i, from) * n;
    const double* nearScale = P.scale + T.block(i, from) * n;
    const double* keep = T.keep.data() + static_cast<size_t>(k) * n;
    const double* share = T.share.data() + static_cast<size_t>(k) * n;
    for (int j = 1; j < n; j++) {
        const double* e = E + FastTables::rowOffset(j);
        const int shift = binaryExponent(nearSum[j]);
        const double down = powerOfTwo(-shift);
        const double a = keep[j] * down;
        const double b = share[j] * (nearSum[j] * down);
        sum[j] = stepRow(e, nearRows + FastTables::rowOffset(j), a, b, j, rows + FastTables::rowOffset(j));
        scale[j] = nearScale[j] + shift;
    }
}

}  // namespace

void vellaKor::allocateFastTables() {
    FastTables& T = fastTables;
    if (T.fits(n, L, norders)) return;
    try {
        T = FastTables();
        T.n = n;
        T.L = L;
        T.norders = norders;
        const size_t blocks = static_cast<size_t>(norders > 0 ? norders : 0) * (L > 0 ? L : 0);
        const size_t cells = blocks * T.rowsPerSite();
        const size_t stats = blocks * (n > 0 ? n : 0);
        for (std::vector<double>* v : {&T.alphaRows, &T.betaRows}) v->assign(cells, 1.0);
        for (std::vector<double>* v : {&T.alphaSum, &T.betaSum}) v->assign(stats, 1.0);
        for (std::vector<double>* v : {&T.alphaScale, &T.betaScale}) v->assign(stats, 0.0);
        const size_t intervals = static_cast<size_t>(L > 1 ? L - 1 : 0);
        T.keep.assign(intervals * n, 0.0);
        T.share.assign(intervals * n, 0.0);
        T.madeForRho.assign(intervals, std::numeric_limits<double>::quiet_NaN());
        T.codes.assign(n, 0);
        T.codeId.assign(n, 0);
        T.distinctUpTo.assign(n, 0);
        T.distinct.assign(62, 0);
        T.idOfCodon.assign(62, -1);
        T.byDistinct.assign(62, 0.0);
        T.emission.assign(T.rowsPerSite(), 0.0);
        // The kept emissions take as much room as one table; beyond a budget they are gathered anew.
        T.keepEmissions = cells <= (static_cast<size_t>(1) << 26);
        if (T.keepEmissions) {
            T.emissionRows.assign(cells, 0.0);
            T.emissionKey.assign(blocks, FastTables::EmissionKey());
            T.emissionSequences.assign(blocks * n, -1);
        }
        T.sequenceAt.assign(static_cast<size_t>(norders) * n, 0);
    } catch (const std::bad_alloc&) {
        T = FastTables();
        myutils::error("vellaKor::initialize(): failed to allocate the tables of the fast likelihood");
    }
}

void vellaKor::forwardFast(int first, int last) {
    allocateFastTables();  // done at start-up; here only for a state built by hand
    refreshSequences(*this);
    const PassTable P{fastTables.alphaRows.data(), fastTables.alphaSum.data(), fastTables.alphaScale.data()};
    const int lo = std::max(first, 0);
    const int hi = std::min(last, L - 1);
    for (int i = 0; i < norders; i++)
        for (int l = lo; l <= hi; l++) {
            if (l == 0) {
                siteRows(*this, P, i, 0, -1, -1);
                continue;
            }
            refreshInterval(*this, l - 1, "vellaKor::forward(): P=1.0");
            siteRows(*this, P, i, l, l - 1, l - 1);
        }
}

void vellaKor::backwardFast(int first, int last) {
    allocateFastTables();
    refreshSequences(*this);
    const PassTable P{fastTables.betaRows.data(), fastTables.betaSum.data(), fastTables.betaScale.data()};
    const int lo = std::max(first, 0);
    const int hi = std::min(last, L - 1);
    for (int i = 0; i < norders; i++)
        for (int l = hi; l >= lo; l--) {
            if (l == L - 1) {
                siteRows(*this, P, i, l, -1, -1);
                continue;
            }
            refreshInterval(*this, l, "vellaKor::backward(): P=1.0");
            siteRows(*this, P, i, l, l + 1, l);
        }
}

// As in log space: the backward totals at site 0 for e <= 0, the forward totals at the last site for
// e >= L - 1, otherwise both tables at e, each copied position contributing
// j alpha(m) beta(m) / e(m) (the emission is in both). Orderings are averaged in log space.
double vellaKor::likelihoodFast(int e) {
    allocateFastTables();
    refreshSequences(*this);
    FastTables& T = fastTables;
    for (int i = 0; i < norders; i++) {
        double ll = static_cast<double>(L) * std::log(0.5);
        if (e <= 0 || e >= L - 1) {
            const int l = e <= 0 ? 0 : L - 1;
            const double* sum = (e <= 0 ? T.betaSum : T.alphaSum).data() + T.block(i, l) * n;
            const double* scale = (e <= 0 ? T.betaScale : T.alphaScale).data() + T.block(i, l) * n;
            for (int j = 1; j < n; j++) ll += scale[j] * kLn2 + std::log(sum[j]);
        } else {
            const double* E = siteEmissions(*this, i, e);
            const double* A = T.alphaRows.data() + T.block(i, e) * T.rowsPerSite();
            const double* B = T.betaRows.data() + T.block(i, e) * T.rowsPerSite();
            const double* scaleA = T.alphaScale.data() + T.block(i, e) * n;
            const double* scaleB = T.betaScale.data() + T.block(i, e) * n;
            for (int j = 1; j < n; j++) {
                const double* em = E + FastTables::rowOffset(j);
                const double* a = A + FastTables::rowOffset(j);
                const double* b = B + FastTables::rowOffset(j);
                double s = 0.0;
                for (int m = 0; m < j; m++) s += a[m] * b[m] / em[m];
                ll += std::log(static_cast<double>(j) * s) + (scaleA[j] + scaleB[j]) * kLn2;
            }
        }
        orderLogLikelihood[i] = ll;
    }
    // The orderings by the log-add rule, in order, as in log space.
    double total = orderLogLikelihood[0];
    for (int i = 1; i < norders; i++) {
        const double v = orderLogLikelihood[i];
        const double d = v - total;
        total = d >= 0.0 ? v + std::log(std::exp(-d) + 1.0) : total + std::log(std::exp(d) + 1.0);
    }
    return total - std::log(static_cast<double>(norders));
}

void vellaKor::rescaleMatrixMu(oMatrix& target, const oMatrix& source, double mu) {
    const double ratio = mu / source.mu;
    const double* from = source.A.data();
    double* to = target.A.data();
    for (int k = 0; k < kSenseCodons * kSenseCodons; k++) to[k] = from[k];
    for (int i = 0; i < kSenseCodons; i++) target.eigenvalues[i] = source.eigenvalues[i] * ratio;
    target.mu = mu;
    target.kappa = source.kappa;
    target.omega = source.omega;
    oMatrix::invalidate(*target.mutCache);
    if (maxCodon == 62 && target.mutCacheIndel != nullptr) oMatrix::invalidate(*target.mutCacheIndel);
}
