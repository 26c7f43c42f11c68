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
#include "sampler/engine/codonModel.h"
#include "sampler/engine/engine.h"
#include "sampler/engine/siteProbabilities.h"
#include "sampler/engine/threadPool.h"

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

// out[m] = cell(m) for m = 0 .. j - 1, returning the row sum. Four independent lanes, all loads
// before the stores, so that the compiler turns each group into vector operations.
template <class Cell>
inline double fillRow(int j, double* out, Cell cell) {
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    int m = 0;
    for (; m + 4 <= j; m += 4) {
        const double u0 = cell(m), u1 = cell(m + 1), u2 = cell(m + 2), u3 = cell(m + 3);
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
        const double u = cell(m);
        out[m] = u;
        s0 += u;
    }
    return (s0 + s1) + (s2 + s3);
}

// The first row of a chain: out[m] = e[m] / j (the start distribution), returning the row sum.
double startRow(const double* e, double invJ, int j, double* out) {
    return fillRow(j, out, [=](int m) { return e[m] * invJ; });
}

// One step of the recursion on a scaled row: out[m] = e[m] (a near[m] + b) with a = f 2^-k and
// b = (1 - f) / j * sum(near) 2^-k, returning the row sum.
double stepRow(const double* e, const double* near, double a, double b, int j, double* out) {
    return fillRow(j, out, [=](int m) { return e[m] * (a * near[m] + b); });
}

// The table one pass writes: rows, sums and scales of the forward or the backward pass.
struct PassTable {
    double* rows;
    double* sum;
    double* scale;
};

// The sequence at each position of every ordering (the orderings point into the codon rows).
void refreshSequences(Engine& vk) {
    FastTables& T = vk.fastTables;
    const myutils::Vector<int>* first = &vk.codon[0];
    for (int i = 0; i < vk.norders; i++)
        for (int m = 0; m < vk.n; m++)
            T.sequenceAt[static_cast<size_t>(i) * vk.n + m] = static_cast<int>(vk.ordering[i][m] - first);
}

FastTables::EmissionKey emissionKeyOf(Engine& vk, int l) {
    const oMatrix& M = *vk.siteToOBlock[l]->matrix;
    const bool indel = vk.indelSite[l];
    FastTables::EmissionKey key;
    key.matrix = &M;
    key.cache = indel ? static_cast<const void*>(M.mutCacheIndel) : static_cast<const void*>(M.mutCache);
    key.mu = M.mu * M.rate;  // the matrix's rate, multiplier included
    key.kappa = M.kappa;
    key.omega = M.omega;
    key.indelRate = indel ? vk.indelLambda : 0.0;
    key.lambdaFirst = M.eigenvalues[0];
    key.lambdaLast = M.eigenvalues[vk.senseCodons - 1];
    key.vectorEntry = M.A[0][vk.senseCodons - 1];
    return key;
}

inline double siteProbability(Engine& vk, int l, int j, int a, int b) {
    return a >= b ? vk.mutProb(l, j, a, b) : vk.mutProb(l, j, b, a);
}

// The numbers of the codons of ordering i at site l among the site's distinct codons, position by
// position (from the site tables made at start-up), for a site whose emissions are to be gathered.
void orderedCodonIds(Engine& vk, int i, int l) {
    const PassSupport& ps = vk.passSupport;
    if (ps.n != vk.n || ps.local.empty()) return;
    const int* sequence = vk.fastTables.sequenceAt.data() + static_cast<size_t>(i) * vk.n;
    const std::uint8_t* local = ps.local.data() + static_cast<size_t>(l) * ps.n;
    std::uint8_t* ids = vk.fastTables.codonIds.data() + vk.fastTables.block(i, l) * vk.n;
    for (int m = 0; m < vk.n; m++) ids[m] = local[sequence[m]];
}

// The emissions e_l(m), m = 0 .. j - 1, of position j of ordering i at site l into the row e
// (orderedCodonIds has been run for the ordering and the site). The site tables give
// the cache slot of every pair of codons at the site, so an emission is two reads of small tables and
// one of the cache. At a site with one codon the value is read once; with few codons (against j) each
// codon's value is read once and spread. A miss is filled by the fast evaluation of the site
// probability.
void gatherRow(Engine& vk, int i, int l, int j, double* e) {
    const int* sequence = vk.fastTables.sequenceAt.data() + static_cast<size_t>(i) * vk.n;
    const PassSupport& ps = vk.passSupport;
    oMatrix& M = *vk.siteToOBlock[l]->matrix;
    const bool indel = vk.indelSite[l];
    PairCache* C = indel ? M.mutCacheIndel : M.mutCache;
    if (C == nullptr || ps.n != vk.n || ps.local.empty() ||
        C->index() != (indel ? ps.indelIndex : ps.codonIndex)) {
        // A cache made without the run's pair index (a state built by hand) is read by pair.
        const int cj = vk.codon[sequence[j]][l];
        for (int m = 0; m < j; m++) e[m] = siteProbability(vk, l, j, vk.codon[sequence[m]][l], cj);
        return;
    }
    const std::uint8_t* ids = vk.fastTables.codonIds.data() + vk.fastTables.block(i, l) * vk.n;
    const int d = ps.distinct[l];
    const int* row = ps.slots.data() + ps.offset[l] + ids[j] * d;
    const PairCache::Cell* cells = C->cell(0, j);
    const size_t stride = C->slotStride();
    auto value = [&](int slot) {
        const double v = cells[slot * stride].value;
        return v != 0.0 ? v : fillSiteProbabilityFast(vk, M, *C, indel, slot, j)->value;
    };
    if (d > 1 && j + 1 < vk.n) {
        // The entries the next position will read, one per codon of the site, are fetched now: at a
        // diverse site they are scattered over the cache and would otherwise be waited for one by one.
        const int* next = ps.slots.data() + ps.offset[l] + ids[j + 1] * d;
        const PairCache::Cell* nextCells = C->cell(0, j + 1);
        for (int x = 0; x < d; x++) __builtin_prefetch(nextCells + next[x] * stride);
    }
    if (d == 1) {
        const double v = value(row[0]);
        for (int m = 0; m < j; m++) e[m] = v;
    } else if (2 * d <= j) {
        double* byCodon = vk.fastTables.distinctRow(j);
        for (int x = 0; x < d; x++) byCodon[x] = value(row[x]);
        for (int m = 0; m < j; m++) e[m] = byCodon[ids[m]];
    } else {
        // The loads first, free of branches so that they overlap; the misses after.
        for (int m = 0; m < j; m++) e[m] = cells[row[ids[m]] * stride].value;
        for (int m = 0; m < j; m++)
            if (e[m] == 0.0) e[m] = fillSiteProbabilityFast(vk, M, *C, indel, row[ids[m]], j)->value;
    }
}

// Claims the kept emissions of ordering i at site l for the current state: true when they must be
// gathered again because the site's matrix, its cache, its indel rate or the sequences of the
// ordering have changed since they were gathered (always true when emissions are not kept). A move
// on rho, or on the omega of another stretch, then costs the recursion alone.
bool claimEmissions(Engine& vk, int i, int l) {
    FastTables& T = vk.fastTables;
    if (!T.keepEmissions) return true;
    const size_t b = T.block(i, l);
    const FastTables::EmissionKey key = emissionKeyOf(vk, l);
    const int* sequence = T.sequenceAt.data() + static_cast<size_t>(i) * vk.n;
    int* keptFor = T.emissionSequences.data() + b * vk.n;
    if (T.emissionKey[b] == key && std::equal(sequence, sequence + vk.n, keptFor)) return false;
    T.emissionKey[b] = key;
    std::copy(sequence, sequence + vk.n, keptFor);
    return true;
}

// Where the emission row of position j of ordering i at site l lives: its kept row, or the scratch
// row of position j when emissions are not kept.
inline double* emissionRow(FastTables& T, int i, int l, int j) {
    if (!T.keepEmissions) return T.emission.data() + static_cast<size_t>(j) * T.n;
    return T.emissionRows.data() + T.row(i, l, j);
}

// f and (1 - f) / j of interval k for every j, recomputed only when its rho has changed. A rho that is
// not positive would make a switch of copy source impossible (o = ln f must be < 0).
void refreshInterval(Engine& vk, int k, const char* passError) {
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

// Rows jFirst .. jLast - 1 of ordering i at site l: the emissions gathered if the site's are stale,
// then the start distribution (at the site where the chains start) or one step of the recursion from
// the rows of the neighbouring site, each row rescaled by a power of two.
void siteRows(Engine& vk, const PassTable& P, int i, int l, bool forwardPass, int jFirst, int jLast) {
    FastTables& T = vk.fastTables;
    const int n = vk.n;
    const size_t b = T.block(i, l);
    const bool stale = T.stale[b] != 0;
    // Sums and scales lie position-major (see FastTables::stat): entry j of this site is [j * L].
    const size_t st = static_cast<size_t>(vk.L);
    double* sum = P.sum + T.stat(i, l, 0);
    double* scale = P.scale + T.stat(i, l, 0);
    if (l == (forwardPass ? 0 : vk.L - 1)) {
        for (int j = jFirst; j < jLast; j++) {
            double* e = emissionRow(T, i, l, j);
            if (stale) gatherRow(vk, i, l, j, e);
            sum[j * st] = startRow(e, 1.0 / static_cast<double>(j), j, P.rows + T.row(i, l, j));
            scale[j * st] = 0.0;
        }
        return;
    }
    const int nl = forwardPass ? l - 1 : l + 1;
    const double* nearSum = P.sum + T.stat(i, nl, 0);
    const double* nearScale = P.scale + T.stat(i, nl, 0);
    const size_t k = static_cast<size_t>(forwardPass ? l - 1 : l);  // the interval between the two
    const double* keep = T.keep.data() + k * n;
    const double* share = T.share.data() + k * n;
    for (int j = jFirst; j < jLast; j++) {
        double* e = emissionRow(T, i, l, j);
        if (stale) gatherRow(vk, i, l, j, e);
        const int shift = binaryExponent(nearSum[j * st]);
        const double down = powerOfTwo(-shift);
        const double a = keep[j] * down;
        const double c = share[j] * (nearSum[j * st] * down);
        sum[j * st] = stepRow(e, P.rows + T.row(i, nl, j), a, c, j, P.rows + T.row(i, l, j));
        scale[j * st] = nearScale[j * st] + shift;
    }
}

// A fast pass over sites lo .. hi of every ordering: upwards from lo for the forward pass (each site
// from the one before, site 0 from the start distribution), downwards from hi for the backward pass.
// The emissions to gather are settled first; then each ordering runs site after site, walking the
// tables in memory order, either for all positions on one thread or, with a pool, for a stretch of
// positions per task. A chain's arithmetic is the same either way, and the chains of a position write
// only their own rows and the cache entries of their own copying position. The stretches are whole
// runs of neighbouring positions, so that two threads seldom write to the same memory line (the row
// sums and the cache entries of neighbouring positions lie side by side).
struct FastPassJob {
    Engine* vk;
    PassTable P;
    int lo, hi;
    bool forwardPass;
    int tasks;
};

void fastStretch(void* context, int task) {
    const FastPassJob& job = *static_cast<const FastPassJob*>(context);
    Engine& vk = *job.vk;
    // Positions first .. last - 1, about an equal share of the cells (position j has j of them).
    const long long total = static_cast<long long>(vk.n) * (vk.n - 1) / 2;
    const long long from = total * task / job.tasks, to = total * (task + 1) / job.tasks;
    int first = 1;
    while (first < vk.n && static_cast<long long>(first) * (first - 1) / 2 < from) first++;
    int last = first;
    while (last < vk.n && static_cast<long long>(last) * (last - 1) / 2 < to) last++;
    for (int i = 0; i < vk.norders; i++)
        for (int step = 0; step <= job.hi - job.lo; step++) {
            const int l = job.forwardPass ? job.lo + step : job.hi - step;
            siteRows(vk, job.P, i, l, job.forwardPass, first, last);
        }
}

void fastPass(Engine& vk, const PassTable& P, int lo, int hi, bool forwardPass) {
    FastTables& T = vk.fastTables;
    const int n = vk.n;
    for (int i = 0; i < vk.norders; i++)
        for (int l = lo; l <= hi; l++) {
            const bool stale = claimEmissions(vk, i, l);
            T.stale[T.block(i, l)] = stale;
            if (stale) orderedCodonIds(vk, i, l);
        }
    PassSupport& ps = vk.passSupport;
    const long long cells = static_cast<long long>(hi - lo + 1) * vk.norders * n * (n - 1) / 2;
    if (ps.pool && cells >= ps.parallelFastCells) {
        FastPassJob job{&vk, P, lo, hi, forwardPass, std::min(n - 1, 2 * ps.pool->threads())};
        ps.pool->run(job.tasks, fastStretch, &job);
        return;
    }
    for (int i = 0; i < vk.norders; i++)
        for (int step = 0; step <= hi - lo; step++) {
            const int l = forwardPass ? lo + step : hi - step;
            siteRows(vk, P, i, l, forwardPass, 1, n);
        }
}

}  // namespace

void Engine::allocateFastTables() {
    FastTables& T = fastTables;
    // Position-major only where a pass may be shared out: with threads, and a whole pass at least
    // the size that is.
    const long long wholePass = static_cast<long long>(norders) * L * n * (n - 1) / 2;
    const bool positionMajor = passSupport.threads > 1 && wholePass >= passSupport.parallelFastCells;
    if (T.fits(n, L, norders, positionMajor)) return;
    try {
        T = FastTables();
        T.positionMajor = positionMajor;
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
        const size_t positions = static_cast<size_t>(n > 0 ? n : 1);
        // 64 per position, the first at the start of a memory line, so that two positions share none.
        T.byDistinct.assign(positions * 64 + 8, 0.0);
        T.distinctStart =
            (64 - reinterpret_cast<std::uintptr_t>(T.byDistinct.data()) % 64) % 64 / sizeof(double);
        T.emission.assign(positions * positions, 0.0);
        T.stale.assign(blocks > 0 ? blocks : 1, 0);
        T.codonIds.assign((blocks > 0 ? blocks : 1) * positions, 0);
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

void Engine::forwardFast(int first, int last) {
    allocateFastTables();  // done at start-up; here only for a state built by hand
    refreshSequences(*this);
    const PassTable P{fastTables.alphaRows.data(), fastTables.alphaSum.data(), fastTables.alphaScale.data()};
    const int lo = std::max(first, 0);
    const int hi = std::min(last, L - 1);
    if (lo > hi || n < 2) return;
    for (int l = std::max(lo, 1); l <= hi; l++) refreshInterval(*this, l - 1, "vellaKor::forward(): P=1.0");
    fastPass(*this, P, lo, hi, true);
}

void Engine::backwardFast(int first, int last) {
    allocateFastTables();
    refreshSequences(*this);
    const PassTable P{fastTables.betaRows.data(), fastTables.betaSum.data(), fastTables.betaScale.data()};
    const int lo = std::max(first, 0);
    const int hi = std::min(last, L - 1);
    if (lo > hi || n < 2) return;
    for (int l = std::min(hi, L - 2); l >= lo; l--) refreshInterval(*this, l, "vellaKor::backward(): P=1.0");
    fastPass(*this, P, lo, hi, false);
}

// As in log space: the backward totals at site 0 for e <= 0, the forward totals at the last site for
// e >= L - 1, otherwise both tables at e, each copied position contributing
// j alpha(m) beta(m) / e(m) (the emission is in both). Orderings are averaged in log space.
double Engine::likelihoodFast(int e) {
    allocateFastTables();
    refreshSequences(*this);
    FastTables& T = fastTables;
    for (int i = 0; i < norders; i++) {
        double ll = static_cast<double>(L) * std::log(0.5);
        if (e <= 0 || e >= L - 1) {
            const int l = e <= 0 ? 0 : L - 1;
            const double* sum = (e <= 0 ? T.betaSum : T.alphaSum).data();
            const double* scale = (e <= 0 ? T.betaScale : T.alphaScale).data();
            for (int j = 1; j < n; j++) ll += scale[T.stat(i, l, j)] * kLn2 + std::log(sum[T.stat(i, l, j)]);
        } else {
            const bool stale = claimEmissions(*this, i, e);
            if (stale) orderedCodonIds(*this, i, e);
            const double* A = T.alphaRows.data();
            const double* B = T.betaRows.data();
            const double* scaleA = T.alphaScale.data();
            const double* scaleB = T.betaScale.data();
            for (int j = 1; j < n; j++) {
                double* em = emissionRow(T, i, e, j);
                if (stale) gatherRow(*this, i, e, j, em);
                const double* a = A + T.row(i, e, j);
                const double* b = B + T.row(i, e, j);
                double s = 0.0;
                for (int m = 0; m < j; m++) s += a[m] * b[m] / em[m];
                ll += std::log(static_cast<double>(j) * s) +
                      (scaleA[T.stat(i, e, j)] + scaleB[T.stat(i, e, j)]) * kLn2;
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
