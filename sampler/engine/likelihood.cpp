// The copying model: each sequence of an ordering is built as a mosaic of the sequences before it. For
// the sequence at position j a hidden Markov chain picks, site by site, which earlier position m is
// copied; it keeps its choice from one site to the next with probability f = exp(-rho / j) and
// otherwise picks afresh, uniformly among all j positions. The copied codon is turned into the observed
// one with the site probability mutProb. The passes run in natural-log space and are stored site by
// site, so that a proposal recomputes only the stretch of one pass that it changed.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <vector>

#include "myutils/error.h"
#include "sampler/engine/engine.h"
#include "sampler/engine/siteProbabilities.h"
#include "sampler/engine/threadPool.h"

namespace {

// One table (alpha or beta): [ordering][position][site] -> position + 1 doubles. The doubles of one
// (ordering, position) are one contiguous block, site after site, so a pass walks memory in order.
double**** allocateTable(int norders, const char* name) {
    std::string top = std::string("vellaKor::initialize(): failed to allocate ") + name;
    double**** t = new (std::nothrow) double***[norders > 0 ? norders : 0]();
    if (t == nullptr) myutils::error(top);
    return t;
}

void fillTable(double**** t, int norders, int n, int L, const char* name) {
    std::string top = std::string("vellaKor::initialize(): failed to allocate ") + name;
    for (int i = 0; i < norders; i++) {
        t[i] = new (std::nothrow) double**[n]();
        if (t[i] == nullptr) myutils::error(top + "[]");
        for (int j = 1; j < n; j++) {
            t[i][j] = new (std::nothrow) double*[L]();
            if (t[i][j] == nullptr) myutils::error(top + "[][]");
            double* block = new (std::nothrow) double[static_cast<size_t>(L) * (j + 1)];
            if (block == nullptr) myutils::error(top + "[][][]");
            for (size_t k = 0; k < static_cast<size_t>(L) * (j + 1); k++) block[k] = 1.0;
            for (int l = 0; l < L; l++) t[i][j][l] = block + static_cast<size_t>(l) * (j + 1);
        }
    }
}

void releaseTable(double****& t, int norders, int n, int L) {
    if (t == nullptr) return;
    for (int i = 0; i < norders; i++) {
        if (t[i] == nullptr) continue;
        for (int j = 1; j < n; j++) {
            if (t[i][j] == nullptr) continue;
            if (L > 0) delete[] t[i][j][0];
            delete[] t[i][j];
        }
        delete[] t[i];
    }
    delete[] t;
    t = nullptr;
}

}  // namespace

PassSupport::PassSupport() = default;
PassSupport::~PassSupport() = default;

namespace {

// Numbers the distinct codons of every site, records the pairs that occur together at a site in the
// index of the site's kind (with or without an indel) and lays out the site tables. With `observed`
// false the indices are the full ones and are only looked up, not built.
void buildSiteTables(Engine& vk, bool observed) {
    PassSupport& ps = vk.passSupport;
    const int n = vk.n, L = vk.L;
    ps.n = n;
    ps.L = L;
    ps.norders = vk.norders;
    if (observed) {
        ps.codonIndex = &ps.codonPairs;
        ps.indelIndex = &ps.indelPairs;
    } else {
        ps.codonIndex = PairIndex::full(vk.senseCodons);
        ps.indelIndex = PairIndex::full(vk.senseCodons + 1);
    }
    ps.local.assign(static_cast<size_t>(L) * n, 0);
    ps.offset.assign(L, 0);
    ps.distinct.assign(L, 0);
    ps.slots.clear();
    std::vector<int> codons;
    for (int l = 0; l < L; l++) {
        codons.clear();
        for (int s = 0; s < n; s++) {
            const int c = vk.codon[s][l];
            int q = 0;
            while (q < static_cast<int>(codons.size()) && codons[q] != c) q++;
            if (q == static_cast<int>(codons.size())) codons.push_back(c);
            ps.local[static_cast<size_t>(l) * n + s] = static_cast<std::uint8_t>(q);
        }
        const int d = static_cast<int>(codons.size());
        const bool indel = vk.indelSite[l];
        PairIndex& built = indel ? ps.indelPairs : ps.codonPairs;
        const PairIndex& index = indel ? *ps.indelIndex : *ps.codonIndex;
        ps.distinct[l] = d;
        ps.offset[l] = static_cast<int>(ps.slots.size());
        for (int p = 0; p < d; p++)
            for (int q = 0; q < d; q++)
                ps.slots.push_back(observed ? built.add(codons[p], codons[q])
                                            : index.find(codons[p], codons[q]));
    }
}

}  // namespace

void Engine::preparePairIndex() {
    PassSupport& ps = passSupport;
    ps.codonPairs.reset(senseCodons);
    ps.indelPairs.reset(senseCodons + 1);
    ps.observedPairs = true;
    buildSiteTables(*this, true);
}

void Engine::allocateTables() {
    alpha = allocateTable(norders, "alpha");
    beta = allocateTable(norders, "beta");
    fillTable(alpha, norders, n, L, "alpha");
    fillTable(beta, norders, n, L, "beta");
    allocatePassSupport();
}

// The per-site codon tables, interval terms, work space and thread pool that the passes and the
// batch decompositions share (also in fast mode, which keeps tables of its own).
void Engine::allocatePassSupport() {
    PassSupport& ps = passSupport;
    buildSiteTables(*this, ps.observedPairs);
    ps.lnPosition.assign(n > 0 ? n : 1, 0.0);
    for (int j = 1; j < n; j++) ps.lnPosition[j] = std::log(static_cast<double>(j));
    ps.orderSeq.assign(static_cast<size_t>(norders) * n, 0);
    ps.stepO.assign(static_cast<size_t>(n) * L, 0.0);
    ps.stepT.assign(static_cast<size_t>(n) * L, 0.0);
    ps.stepStay.assign(static_cast<size_t>(n) * L, 0);
    ps.chainTerm.assign(static_cast<size_t>(norders) * n, 0.0);
    ps.decompositionWork.assign(static_cast<size_t>(L) * senseCodons, 0.0);
    ps.batchMatrices.assign(L, nullptr);
    ps.batchMu.assign(L, 0.0);
    ps.batchKappa.assign(L, 0.0);
    ps.batchOmega.assign(L, 0.0);
    ps.batchRate.assign(L, 1.0);
    if (ps.threads < 1) ps.threads = 1;
    if (ps.threads > 1 && (!ps.pool || ps.pool->threads() != ps.threads))
        ps.pool.reset(new ThreadPool(ps.threads));
    if (ps.pool && !ps.parallelEigen.ready()) ps.parallelEigen.allocate();
}

void Engine::releaseTables() {
    releaseTable(alpha, norders, n, L);
    releaseTable(beta, norders, n, L);
}

namespace {

// The log-add rule: ln(exp(s) + exp(v)) for an accumulated total s and a new term v, with the larger
// of the two factored out so that the exponential stays below 1.
inline double logAdd(double s, double v) {
    const double d = v - s;
    if (d >= 0.0) return v + std::log(std::exp(-d) + 1.0);
    return s + std::log(std::exp(d) + 1.0);
}

// Both forms give ln(e (f exp(Pm) + (1 - f) exp(Ptot) / j)) for a neighbouring value Pm of the same
// copied position and the neighbouring total Ptot, with o = ln f, t = ln(1 - f), g = ln j and
// lnE = ln e. When the chain mostly keeps its copy source (f >= 0.5) the staying product
// f exp(Pm) is factored out; otherwise the switching product (1 - f) exp(Ptot) / j is.
inline double stayForm(double lnE, double o, double t, double g, double Pm, double Ptot) {
    return o + lnE + Pm + std::log(std::exp(t - o + Ptot - Pm - g) + 1.0);
}
inline double switchForm(double lnE, double o, double t, double g, double Pm, double Ptot) {
    return lnE + t - g + Ptot + std::log(std::exp(o - t + Pm + g - Ptot) + 1.0);
}

// ln e_l(m) for the chain of position j of ordering i at site l: the site probability of the codons
// of positions m and j, served with its logarithm from the cache of the site's matrix. `seq` gives
// the sequence at each position of the ordering.
class Emissions {
  public:
    Emissions(Engine& vk, const int* seq, int i, int j, int l) : vk_(vk), seq_(seq), i_(i), j_(j), l_(l) {
        const PassSupport& ps = vk.passSupport;
        M_ = vk.siteToOBlock[l]->matrix;
        indel_ = vk.indelSite[l];
        C_ = indel_ ? M_->mutCacheIndel : M_->mutCache;
        local_ = ps.local.data() + static_cast<size_t>(l) * ps.n;
        // The site tables refer to the run's pair index; a cache made otherwise is read by pair.
        direct_ = seq[0] >= 0 && C_->index() == (indel_ ? ps.indelIndex : ps.codonIndex);
        row_ = direct_ ? ps.slots.data() + ps.offset[l] + local_[seq[j]] * ps.distinct[l] : nullptr;
    }
    double operator()(int m) {
        if (direct_) {
            const int slot = row_[local_[seq_[m]]];
            const PairCache::Cell* c = C_->cell(slot, j_);
            if (c->value != 0.0) return c->log;
            return fillSiteProbability(vk_, *M_, *C_, indel_, slot, j_)->log;
        }
        const int cj = (*vk_.ordering[i_][j_])[l_];
        const int cm = (*vk_.ordering[i_][m])[l_];
        return std::log(cm >= cj ? vk_.mutProb(l_, j_, cm, cj) : vk_.mutProb(l_, j_, cj, cm));
    }

  private:
    Engine& vk_;
    const int* seq_;
    int i_, j_, l_;
    oMatrix* M_;
    bool indel_;
    PairCache* C_;
    const std::uint8_t* local_;
    const int* row_;
    bool direct_;
};

// The cache entries that the chain of position j will read at site l: one per distinct codon at the
// site, all of copying position j, given as a base cell and the slots of the codon at position j.
// The passes fetch them a site ahead, so that the loads, scattered over the pairs when a site shows
// many codons, arrive while the site before is computed. A cache read by pair (not through the site
// tables) gives no entries. Slot s lies at base + s * stride. (The prefetch loop stays in the pass
// itself: a function doing nothing but prefetches has no effect the compiler can see, and its calls
// may be dropped.)
struct EmissionRow {
    const PairCache::Cell* base = nullptr;
    const int* slots = nullptr;
    int count = 0;
    size_t stride = 0;
};

inline EmissionRow emissionRow(Engine& vk, const int* seq, int j, int l) {
    EmissionRow r;
    if (seq[0] < 0) return r;
    const PassSupport& ps = vk.passSupport;
    const oMatrix* M = vk.siteToOBlock[l]->matrix;
    const bool indel = vk.indelSite[l];
    PairCache* C = indel ? M->mutCacheIndel : M->mutCache;
    if (C == nullptr || C->index() != (indel ? ps.indelIndex : ps.codonIndex)) return r;
    r.count = ps.distinct[l];
    r.slots = ps.slots.data() + ps.offset[l] + ps.local[static_cast<size_t>(l) * ps.n + seq[j]] * r.count;
    r.base = C->cell(0, j);
    r.stride = C->slotStride();
    return r;
}

// The sequence at every position of every ordering, as an index into the codon rows (-1 for the
// whole ordering when a position does not refer to one of them).
void refreshOrderSeq(Engine& vk) {
    PassSupport& ps = vk.passSupport;
    const myutils::Vector<int>* rows = vk.codon.data();
    for (int i = 0; i < vk.norders; i++) {
        int* seq = ps.orderSeq.data() + static_cast<size_t>(i) * vk.n;
        bool ok = true;
        for (int m = 0; m < vk.n; m++) {
            const long long s = vk.ordering[i][m] - rows;
            ok = ok && s >= 0 && s < vk.n;
            seq[m] = ok ? static_cast<int>(s) : -1;
        }
        if (!ok) seq[0] = -1;
    }
}

// The interval terms of a pass over sites lo .. hi for every position j: o = ln f = -rho / j, f and
// t = ln(1 - f), computed once per (j, site) rather than once per ordering. For the forward pass the
// interval of site l is the one before it, for the backward pass the one after it. A rho that is not
// positive would make a switch impossible: o must be < 0.
void intervalTerms(Engine& vk, int lo, int hi, bool forwardPass) {
    PassSupport& ps = vk.passSupport;
    for (int j = 1; j < vk.n; j++) {
        const double x = static_cast<double>(j);
        double* O = ps.stepO.data() + static_cast<size_t>(j) * vk.L;
        double* T = ps.stepT.data() + static_cast<size_t>(j) * vk.L;
        char* S = ps.stepStay.data() + static_cast<size_t>(j) * vk.L;
        for (int l = lo; l <= hi; l++) {
            if (forwardPass ? l == 0 : l == vk.L - 1) continue;
            const int interval = forwardPass ? l - 1 : l;
            const double o = -vk.intervalToRBlock[interval]->rho / x;
            if (!(o < 0.0))
                myutils::error(forwardPass ? "vellaKor::forward(): P=1.0" : "vellaKor::backward(): P=1.0");
            const double f = std::exp(o);
            O[l] = o;
            T[l] = std::log(1.0 - f);
            S[l] = f >= 0.5;
        }
    }
}

// The values of one site for the chain of position j of ordering i: out[m] for the copied positions
// m = 0 .. j - 1 and their log total out[j]. `near` holds the values at the neighbouring site the
// recursion comes from (the site before in the forward pass, the site after in the backward pass),
// with o = ln f and t = ln(1 - f) of the interval between the two; at the end where the chain starts
// it is null and the start distribution 1/j applies.
inline void siteValues(Emissions& lnE, int j, double g, double o, double t, bool stay, const double* near,
                       double* out) {
    // The emission logarithms are gathered first, into the output row itself, so that the cache reads
    // overlap one another instead of waiting between the exponentials and logarithms of the cells.
    for (int m = 0; m < j; m++) out[m] = lnE(m);
    double total = 0.0;
    if (near == nullptr) {
        for (int m = 0; m < j; m++) {
            out[m] = out[m] - g;
            total = m == 0 ? out[m] : logAdd(total, out[m]);
        }
    } else {
        const double Ptot = near[j];
        if (stay) {
            for (int m = 0; m < j; m++) {
                out[m] = stayForm(out[m], o, t, g, near[m], Ptot);
                total = m == 0 ? out[m] : logAdd(total, out[m]);
            }
        } else {
            for (int m = 0; m < j; m++) {
                out[m] = switchForm(out[m], o, t, g, near[m], Ptot);
                total = m == 0 ? out[m] : logAdd(total, out[m]);
            }
        }
    }
    out[j] = total;
}

// One batch of chains: every ordering of one position j over the sites of a pass. All the chains of
// a position write only their own rows of the tables and the cache entries of copying position j, so
// the positions can run on different threads without locks and give the same numbers on any number.
struct PassJob {
    Engine* vk;
    int lo, hi;
    int e;  // likelihood: the inner site read
};

// The chains of position j over sites lo .. hi: upwards for the forward pass (each site from the one
// before, site 0 from the start distribution), downwards for the backward pass (each site from the one
// after, the last site from the start distribution).
template <bool Forward>
void passPosition(const PassJob& job, int j) {
    Engine& vk = *job.vk;
    const PassSupport& ps = vk.passSupport;
    const double g = ps.lnPosition[j];
    const double* O = ps.stepO.data() + static_cast<size_t>(j) * vk.L;
    const double* T = ps.stepT.data() + static_cast<size_t>(j) * vk.L;
    const char* S = ps.stepStay.data() + static_cast<size_t>(j) * vk.L;
    const int startSite = Forward ? 0 : vk.L - 1;
    const int toward = Forward ? -1 : 1;  // the neighbour a site is computed from
    for (int i = 0; i < vk.norders; i++) {
        const int* seq = ps.orderSeq.data() + static_cast<size_t>(i) * vk.n;
        double** table = (Forward ? vk.alpha : vk.beta)[i][j];
        for (int step = 0; step <= job.hi - job.lo; step++) {
            const int l = Forward ? job.lo + step : job.hi - step;
            if (step < job.hi - job.lo) {
                const EmissionRow next = emissionRow(vk, seq, j, l - toward);
                for (int p = 0; p < next.count; p++)
                    __builtin_prefetch(next.base + next.slots[p] * next.stride);
            }
            Emissions lnE(vk, seq, i, j, l);
            if (l == startSite)
                siteValues(lnE, j, g, 0.0, 0.0, false, nullptr, table[l]);
            else
                siteValues(lnE, j, g, O[l], T[l], S[l] != 0, table[l + toward], table[l]);
        }
    }
}

// The terms of position j at the inner site e: for each ordering the log-add over the copied positions
// of alpha + beta with the emission, counted by both, taken out once.
void likelihoodPosition(const PassJob& job, int j) {
    Engine& vk = *job.vk;
    PassSupport& ps = vk.passSupport;
    const int e = job.e;
    const double lnj = ps.lnPosition[j];
    for (int i = 0; i < vk.norders; i++) {
        const int* seq = ps.orderSeq.data() + static_cast<size_t>(i) * vk.n;
        Emissions lnE(vk, seq, i, j, e);
        const double* A = vk.alpha[i][j][e];
        const double* B = vk.beta[i][j][e];
        double sum = 0.0;
        for (int m = 0; m < j; m++) {
            const double v = lnj + ((A[m] + B[m]) - lnE(m));
            sum = m == 0 ? v : logAdd(sum, v);
        }
        ps.chainTerm[static_cast<size_t>(i) * vk.n + j] = sum;
    }
}

// Positions are handed out from the last (the longest chains) to the first, so that the threads
// finish together.
template <void (*Body)(const PassJob&, int)>
void runPositions(PassJob& job, long long cells) {
    Engine& vk = *job.vk;
    PassSupport& ps = vk.passSupport;
    const int positions = vk.n - 1;
    if (positions <= 0) return;
    if (ps.pool && cells >= ps.parallelCells) {
        ps.pool->run(
            positions,
            [](void* context, int task) {
                PassJob& jb = *static_cast<PassJob*>(context);
                Body(jb, jb.vk->n - 1 - task);
            },
            &job);
    } else {
        for (int j = 1; j < vk.n; j++) Body(job, j);
    }
}

long long cellsOf(const Engine& vk, int sites) {
    return static_cast<long long>(sites) * vk.norders * vk.n * (vk.n - 1) / 2;
}

}  // namespace

// alpha[i][j][l][m] = ln(e_l(m) P(sites 0 .. l - 1, copy source m at l)), the start distribution 1/j
// included; alpha[i][j][l][j] is the log total over m.
void Engine::forward(int first, int last) {
    if (fastLikelihood) return forwardFast(first, last);
    const int lo = std::max(first, 0);
    const int hi = std::min(last, L - 1);
    if (lo > hi || n < 2) return;
    refreshOrderSeq(*this);
    intervalTerms(*this, lo, hi, true);
    PassJob job{this, lo, hi, 0};
    runPositions<passPosition<true>>(job, cellsOf(*this, hi - lo + 1));
}

// beta[i][j][l][m] = ln(e_l(m) P(sites l + 1 .. L - 1 | copy source m at l) / j): the mirror image,
// from the last site down.
void Engine::backward(int first, int last) {
    if (fastLikelihood) return backwardFast(first, last);
    const int lo = std::max(first, 0);
    const int hi = std::min(last, L - 1);
    if (lo > hi || n < 2) return;
    refreshOrderSeq(*this);
    intervalTerms(*this, lo, hi, false);
    PassJob job{this, lo, hi, 0};
    runPositions<passPosition<false>>(job, cellsOf(*this, hi - lo + 1));
}

// The log-likelihood read from the tables at site e: from the backward totals at site 0 for e <= 0,
// from the forward totals at the last site for e >= L - 1, otherwise from both passes at e, where
// each copy source contributes alpha + beta with its emission (counted by both) taken out once.
// The sequence at position 0 contributes the constant L ln 0.5. The orderings are averaged; the terms
// of each ordering and the orderings themselves are added in a fixed order.
double Engine::likelihood(int e) {
    if (fastLikelihood) return likelihoodFast(e);
    const bool inner = e > 0 && e < L - 1;
    if (inner && n > 1) {
        refreshOrderSeq(*this);
        PassJob job{this, e, e, e};
        runPositions<likelihoodPosition>(job, cellsOf(*this, 1));
    }
    for (int i = 0; i < norders; i++) {
        double ll = static_cast<double>(L) * std::log(0.5);
        for (int j = 1; j < n; j++) {
            if (e <= 0) {
                ll += beta[i][j][0][j];
            } else if (e >= L - 1) {
                ll += alpha[i][j][L - 1][j];
            } else {
                ll += passSupport.chainTerm[static_cast<size_t>(i) * n + j];
            }
        }
        orderLogLikelihood[i] = ll;
    }
    double total = orderLogLikelihood[0];
    for (int i = 1; i < norders; i++) total = logAdd(total, orderLogLikelihood[i]);
    return total - std::log(static_cast<double>(norders));
}
