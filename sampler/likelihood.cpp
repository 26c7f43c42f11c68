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
