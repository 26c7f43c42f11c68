#include "sampler/oMatrix.h"

namespace {

// A fresh cache over the codon pairs of `order` states, every cell holding n values of -1.
oMatrix::PairCache* newCache(int order, int n) {
    oMatrix::PairCache* cache = new oMatrix::PairCache(order);
    myutils::Vector<double>* cell = cache->data();
    for (int c = 0; c < cache->size(); c++) cell[c].resize(n);
    oMatrix::invalidate(*cache);
    return cache;
}

}  // namespace

oMatrix::~oMatrix() {
    delete mutCache;
    delete mutCacheIndel;
}

void oMatrix::allocate(int n, int maxCodon) {
    A.resize(61, 61);
    for (int i = 0; i < 61; i++)
        for (int j = 0; j < 61; j++) A[i][j] = 0.0;
    eigenvalues.resize(61);
    for (int i = 0; i < 61; i++) eigenvalues[i] = 0.0;
    // A second call starts afresh rather than leaking the first caches.
    delete mutCache;
    delete mutCacheIndel;
    mutCacheIndel = nullptr;
    mutCache = newCache(61, n);
    if (maxCodon == 62) mutCacheIndel = newCache(62, n);
}

void oMatrix::invalidate(PairCache& cache) {
    myutils::Vector<double>* cell = cache.data();
    for (int c = 0; c < cache.size(); c++) {
        double* value = cell[c].data();
        for (int k = 0; k < cell[c].size(); k++) value[k] = -1.0;
    }
}
