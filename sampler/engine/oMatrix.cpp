/*
 * Keeps the site probabilities of a matrix in a table indexed by codon pair and copying position.
 * A pair index numbers the stored pairs, and each cache sizes its arrays from that index when
 * constructed, so the index must be complete by then and must outlive the cache. A cell value of 0
 * means not yet computed, which lets zeroed memory serve as an empty cache and lets a reset clear
 * values alone. The matrix owns its caches but not the indices they point to.
 */
#include "sampler/engine/oMatrix.h"

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>

#include "myutils/error.h"
#include "sequence/geneticCode.h"

void PairIndex::reset(int states) {
    order = states;
    pairs = 0;
    slot.assign(static_cast<size_t>(states) * states, -1);
    larger.clear();
    smaller.clear();
}

int PairIndex::add(int a, int b) {
    if (a < b) {
        const int t = a;
        a = b;
        b = t;
    }
    // Both orders of a pair share one number. With order 4, add(1, 3) swaps to a = 3, b = 1 and
    // writes the same number at 3 * 4 + 1 = 13 and 1 * 4 + 3 = 7; adding the pair again changes
    // nothing.
    int& s = slot[static_cast<size_t>(a) * order + b];
    if (s < 0) {
        s = pairs++;
        slot[static_cast<size_t>(b) * order + a] = s;
        larger.push_back(a);
        smaller.push_back(b);
    }
    return s;
}

const PairIndex* PairIndex::full(int order) {
    // One per number of states: the sense codons of a code, and one more with the indel state.
    static const PairIndex* built[codons::kGap64 + 2] = {};
    if (order < 1 || order > codons::kGap64 + 1)
        myutils::error("internal error at " __FILE__ ": a pair index of " + std::to_string(order) +
                       " states");
    const int which = order;
    if (built[which] == nullptr) {
        PairIndex* index = new PairIndex;
        index->reset(order);
        // This order of insertion is what gives slot a (a + 1) / 2 + b: (0,0), (1,0), (1,1),
        // (2,0), (2,1) take 0 to 4.
        for (int a = 0; a < order; a++)
            for (int b = 0; b <= a; b++) index->add(a, b);
        built[which] = index;
    }
    return built[which];
}

namespace {

// Zeroed memory; large blocks come straight from the system and stay untouched (and so take no
// resident memory) until an entry is first written.
void* zeroed(size_t count, size_t size) {
    // calloc may return null for a size of zero, which the test below would take for a failure, so
    // at least one element is requested.
    void* p = std::calloc(count > 0 ? count : 1, size);
    if (p == nullptr)
        myutils::error("vellaKor::initialize(): failed to allocate the site-probability caches");
    return p;
}

}  // namespace

PairCache::PairCache(const PairIndex* index, int n) : index_(index), n_(n) {
    const size_t entries = static_cast<size_t>(index->pairs) * n;
    cells_ = static_cast<Cell*>(zeroed(entries, sizeof(Cell)));
    filled_ = static_cast<std::uint16_t*>(zeroed(entries, sizeof(std::uint16_t)));
    filledCount_ = static_cast<int*>(zeroed(static_cast<size_t>(n), sizeof(int)));
}

PairCache::~PairCache() {
    std::free(cells_);
    std::free(filled_);
    std::free(filledCount_);
}

void PairCache::invalidate() {
    // Writes through Entry are not listed in filled_, so after one of them only a sweep of every
    // cell finds them all.
    if (wholeDirty_) {
        const size_t entries = static_cast<size_t>(index_->pairs) * n_;
        for (size_t e = 0; e < entries; e++) cells_[e].value = 0.0;
        for (int k = 0; k < n_; k++) filledCount_[k] = 0;
        wholeDirty_ = false;
        return;
    }
    for (int k = 0; k < n_; k++) {
        const std::uint16_t* slots = filled_ + static_cast<size_t>(k) * index_->pairs;
        const int count = filledCount_[k];
        // The stale logarithm can stay, being valid only beside a nonzero value.
        for (int c = 0; c < count; c++) cell(slots[c], k)->value = 0.0;
        filledCount_[k] = 0;
    }
}

long long PairCache::filledEntries() const {
    long long total = 0;
    for (int k = 0; k < n_; k++) total += filledCount_[k];
    return total;
}

PairCache::Entry::operator double() const {
    if (slot_ < 0) return -1.0;
    const double v = cache_->cell(slot_, k_)->value;
    return v == 0.0 ? -1.0 : v;
}

PairCache::Entry& PairCache::Entry::operator=(double v) {
    if (slot_ < 0) return *this;
    Cell* c = cache_->cell(slot_, k_);
    // Reads give -1 for an empty cell, so assigning -1 empties it, and no logarithm of a negative
    // number is taken.
    if (v == -1.0) {
        c->value = 0.0;
    } else {
        c->value = v;
        c->log = std::log(v);
    }
    cache_->wholeDirty_ = true;
    return *this;
}

std::ostream& operator<<(std::ostream& out, const PairCache::Entry& e) {
    return out << static_cast<double>(e);
}

oMatrix::~oMatrix() {
    delete mutCache;
    delete mutCacheIndel;
}

void oMatrix::allocate(int n, int maxCodon, const PairIndex* codonPairs, const PairIndex* indelPairs) {
    const int S = codonPairs != nullptr ? codonPairs->order : codons::standardGeneticCode().senseCodons();
    A.resize(S, S);
    for (int i = 0; i < S; i++)
        for (int j = 0; j < S; j++) A[i][j] = 0.0;
    eigenvalues.resize(S);
    for (int i = 0; i < S; i++) eigenvalues[i] = 0.0;
    // A second call starts afresh rather than leaking the first caches.
    delete mutCache;
    delete mutCacheIndel;
    // Without an indel state nothing below sets this pointer again, and the destructor would
    // delete the old cache twice.
    mutCacheIndel = nullptr;
    mutCache = new PairCache(codonPairs != nullptr ? codonPairs : PairIndex::full(S), n);
    if (maxCodon == S + 1)
        mutCacheIndel = new PairCache(indelPairs != nullptr ? indelPairs : PairIndex::full(S + 1), n);
}
