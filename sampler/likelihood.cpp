// The copying model: each sequence of an ordering is built as a mosaic of the sequences before it. For
// the sequence at position j a hidden Markov chain picks, site by site, which earlier position m is
// copied; it keeps its choice from one site to the next with probability f = exp(-rho / j) and
// otherwise picks afresh, uniformly among all j positions. The copied codon is turned into the observed
// one with the site probability mutProb. The passes run in natural-log space and are stored site by
// site, so that a proposal recomputes only the stretch of one pass that it changed.
#include <algorithm>
#include <cmath>
#include <new>

#include "myutils/error.h"
#include "sampler/vellaKor.h"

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

void vellaKor::allocateTables() {
    alpha = allocateTable(norders, "alpha");
    beta = allocateTable(norders, "beta");
    fillTable(alpha, norders, n, L, "alpha");
    fillTable(beta, norders, n, L, "beta");
}

void vellaKor::releaseTables() {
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

// ln e_l(m): the site probability of the codons of positions m and j of ordering i at site l, the
// larger state first (the caches are lower-triangular).
inline double lnEmission(vellaKor& vk, int i, int j, int m, int l) {
    const int cj = (*vk.ordering[i][j])[l];
    const int cm = (*vk.ordering[i][m])[l];
    return std::log(cm >= cj ? vk.mutProb(l, j, cm, cj) : vk.mutProb(l, j, cj, cm));
}

// The values of one site for the chain of position j of ordering i: out[m] for the copied positions
// m = 0 .. j - 1 and their log total out[j]. `near` holds the values at the neighbouring site the
// recursion comes from (the site before in the forward pass, the site after in the backward pass),
// with o = ln f of the interval between the two; at the end where the chain starts it is null and
// the start distribution 1/j applies.
void siteValues(vellaKor& vk, int i, int j, int l, double g, double o, const double* near, double* out) {
    double total = 0.0;
    if (near == nullptr) {
        for (int m = 0; m < j; m++) {
            out[m] = lnEmission(vk, i, j, m, l) - g;
            total = m == 0 ? out[m] : logAdd(total, out[m]);
        }
    } else {
        const double f = std::exp(o);
        const double t = std::log(1.0 - f);
        const double Ptot = near[j];
        const bool stay = f >= 0.5;
        for (int m = 0; m < j; m++) {
            const double lnE = lnEmission(vk, i, j, m, l);
            out[m] = stay ? stayForm(lnE, o, t, g, near[m], Ptot) : switchForm(lnE, o, t, g, near[m], Ptot);
            total = m == 0 ? out[m] : logAdd(total, out[m]);
        }
    }
    out[j] = total;
}

}  // namespace

// alpha[i][j][l][m] = ln(e_l(m) P(sites 0 .. l - 1, copy source m at l)), the start distribution 1/j
// included; alpha[i][j][l][j] is the log total over m.
void vellaKor::forward(int first, int last) {
    const int lo = std::max(first, 0);
    const int hi = std::min(last, L - 1);
    for (int i = 0; i < norders; i++) {
        for (int j = 1; j < n; j++) {
            const double x = static_cast<double>(j);
            const double g = std::log(x);
            for (int l = lo; l <= hi; l++) {
                if (l == 0) {
                    siteValues(*this, i, j, 0, g, 0.0, nullptr, alpha[i][j][0]);
                    continue;
                }
                // A rho that is not positive would make a switch impossible: o = ln f must be < 0.
                const double o = -intervalToRBlock[l - 1]->rho / x;
                if (!(o < 0.0)) myutils::error("vellaKor::forward(): P=1.0");
                siteValues(*this, i, j, l, g, o, alpha[i][j][l - 1], alpha[i][j][l]);
            }
        }
    }
}

// beta[i][j][l][m] = ln(e_l(m) P(sites l + 1 .. L - 1 | copy source m at l) / j): the mirror image,
// from the last site down.
void vellaKor::backward(int first, int last) {
    const int lo = std::max(first, 0);
    const int hi = std::min(last, L - 1);
    for (int i = 0; i < norders; i++) {
        for (int j = 1; j < n; j++) {
            const double x = static_cast<double>(j);
            const double g = std::log(x);
            for (int l = hi; l >= lo; l--) {
                if (l == L - 1) {
                    siteValues(*this, i, j, l, g, 0.0, nullptr, beta[i][j][l]);
                    continue;
                }
                const double o = -intervalToRBlock[l]->rho / x;
                if (!(o < 0.0)) myutils::error("vellaKor::backward(): P=1.0");
                siteValues(*this, i, j, l, g, o, beta[i][j][l + 1], beta[i][j][l]);
            }
        }
    }
}

// The log-likelihood read from the tables at site e: from the backward totals at site 0 for e <= 0,
// from the forward totals at the last site for e >= L - 1, otherwise from both passes at e, where
// each copy source contributes alpha + beta with its emission (counted by both) taken out once.
// The sequence at position 0 contributes the constant L ln 0.5. The orderings are averaged.
double vellaKor::likelihood(int e) {
    for (int i = 0; i < norders; i++) {
        double ll = static_cast<double>(L) * std::log(0.5);
        for (int j = 1; j < n; j++) {
            if (e <= 0) {
                ll += beta[i][j][0][j];
            } else if (e >= L - 1) {
                ll += alpha[i][j][L - 1][j];
            } else {
                const double lnj = std::log(static_cast<double>(j));
                const double* A = alpha[i][j][e];
                const double* B = beta[i][j][e];
                double sum = 0.0;
                for (int m = 0; m < j; m++) {
                    const double v = lnj + ((A[m] + B[m]) - lnEmission(*this, i, j, m, e));
                    sum = m == 0 ? v : logAdd(sum, v);
                }
                ll += sum;
            }
        }
        orderLogLikelihood[i] = ll;
    }
    double total = orderLogLikelihood[0];
    for (int i = 1; i < norders; i++) total = logAdd(total, orderLogLikelihood[i]);
    return total - std::log(static_cast<double>(norders));
}
