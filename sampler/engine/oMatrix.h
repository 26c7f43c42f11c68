#ifndef SAMPLER_OMATRIX_H
#define SAMPLER_OMATRIX_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "myutils/Matrix.h"
#include "myutils/Vector.h"

// The codon pairs a site-probability cache stores, each with its slot. A pair is unordered and given
// larger state first; `slot` is indexed by a * order + b (both orders filled) and holds -1 for a pair
// that is not stored. The index of a run holds the pairs observed together at some site of the
// alignment; the full index (every pair of `order` states) serves matrices made without one.
struct PairIndex {
    int order = 0;
    int pairs = 0;
    std::vector<int> slot;     // order * order entries
    std::vector<int> larger;   // per slot: the larger state of the pair
    std::vector<int> smaller;  // per slot: the smaller state

    void reset(int order);  // no pairs yet
    int add(int a, int b);  // stores the pair (if new) and returns its slot
    int find(int a, int b) const { return slot[static_cast<size_t>(a) * order + b]; }
    // The index of every pair of `order` states, slot a (a + 1) / 2 + b, shared and never released.
    static const PairIndex* full(int order);
};

// Site probabilities of one matrix for the pairs of an index, a value per (pair, copying position k),
// computed once and kept until the matrix or the indel rate changes. Each value is kept with its
// natural logarithm, which is what the likelihood passes use. The storage is pair-major: the cells of
// one pair lie together, k after k, so the memory a cache takes grows with the pairs its sites show
// (the memory is obtained zeroed, only the entries in use are ever written, and untouched pages take
// no resident memory). Zero stands for "not yet computed": a computed value is never 0, it is floored
// at the double epsilon. Reading the cache through operator[] gives -1 for such an entry.
//
// Every entry filled is noted, per k, so that the reset after a new decomposition costs as much as was
// filled, not the size of the cache. The lists are kept per k because the passes compute the chains of
// different copying positions on different threads: an entry of position k is only ever written by the
// thread that runs position k.
class PairCache {
  public:
    struct Cell {
        double value;  // 0: not yet computed
        double log;    // ln value, valid when value != 0
    };

    PairCache(const PairIndex* index, int n);
    ~PairCache();
    PairCache(const PairCache&) = delete;
    PairCache& operator=(const PairCache&) = delete;

    int order() const { return index_->order; }
    int copyingPositions() const { return n_; }
    const PairIndex* index() const { return index_; }

    // Hot path: the cell of a slot for position k, and the note that it has just been filled.
    Cell* cell(int slot, int k) { return cells_ + static_cast<size_t>(slot) * n_ + k; }
    // Cells from one slot to the next at the same k: cell(s, k) is cell(0, k) + s * slotStride().
    size_t slotStride() const { return static_cast<size_t>(n_); }
    void noteFilled(int slot, int k) {
        int& count = filledCount_[k];
        if (count < index_->pairs)
            filled_[static_cast<size_t>(k) * index_->pairs + count++] = static_cast<std::uint16_t>(slot);
        else
            wholeDirty_ = true;
    }

    // Every entry back to "not yet computed".
    void invalidate();
    // Entries touched since the last reset (for the tests and the memory figures).
    long long filledEntries() const;

    // Access by codon pair, as [a][b][k], a >= b: reads give -1 for an entry not computed, writes store
    // the value (and its logarithm). A pair outside the index reads -1 and ignores writes. Any write
    // this way makes the next reset clear the whole cache.
    class Entry {
      public:
        Entry(PairCache* cache, int slot, int k) : cache_(cache), slot_(slot), k_(k) {}
        operator double() const;
        Entry& operator=(double v);
        bool operator==(double v) const { return static_cast<double>(*this) == v; }
        bool operator!=(double v) const { return static_cast<double>(*this) != v; }

      private:
        PairCache* cache_;
        int slot_;
        int k_;
    };
    class Pair {
      public:
        Pair(PairCache* cache, int slot) : cache_(cache), slot_(slot) {}
        Entry operator[](int k) const { return Entry(cache_, slot_, k); }
        int size() const { return cache_->n_; }

      private:
        PairCache* cache_;
        int slot_;
    };
    class Row {
      public:
        Row(PairCache* cache, int a) : cache_(cache), a_(a) {}
        Pair operator[](int b) const {
            const int hi = a_ >= b ? a_ : b;
            const int lo = a_ >= b ? b : a_;
            return Pair(cache_, cache_->index_->find(hi, lo));
        }

      private:
        PairCache* cache_;
        int a_;
    };
    Row operator[](int a) { return Row(this, a); }

  private:
    const PairIndex* index_;
    int n_;
    Cell* cells_;            // pairs x n cells, pair after pair
    std::uint16_t* filled_;  // per k: the slots filled, pairs entries each
    int* filledCount_;       // per k
    bool wholeDirty_ = false;
};

std::ostream& operator<<(std::ostream& out, const PairCache::Entry& e);

// One eigen-decomposed S x S codon rate matrix (S the sense codons of the run's genetic code), with the
// parameters it was built for and its two caches of site probabilities. The caches hang off pointers so that
// a move can exchange the caches of two matrices in constant time.
struct oMatrix {
    using PairCache = ::PairCache;

    PairCache* mutCache = nullptr;       // S states: sites without an indel
    PairCache* mutCacheIndel = nullptr;  // S + 1 states: sites with an indel (only when maxCodon is S + 1)
    myutils::Matrix<double> A;  // symmetric rate matrix; after decomposition its eigenvectors by column
    myutils::Vector<double> eigenvalues;  // S eigenvalues, non-increasing, eigenvalue i for column i of A
    double mu = 0.0;
    double kappa = 0.0;
    double omega = 0.0;
    // The block's rate multiplier under the variable rate model (MU_MODEL = variable): the matrix is
    // the codon model at mu * rate. mu stays the gene's rate; rate is 1 under the constant model.
    double rate = 1.0;
    // The mu (before the rate multiplier) of the decomposition whose eigenvectors A holds. It equals mu
    // except after a rescale of the fast mode, which keeps the eigenvectors and scales the eigenvalues; a
    // checkpoint stores it so that a continued run rebuilds the very same eigenvectors.
    double decomposedMu = 0.0;

    oMatrix() = default;
    ~oMatrix();
    oMatrix(const oMatrix&) = delete;
    oMatrix& operator=(const oMatrix&) = delete;

    // Gives the matrix its S x S storage, its eigenvalues and its caches (n values per pair, none
    // computed), S being the states of the codon index (the 61 sense codons of the standard code
    // without one); the indel cache only when maxCodon is S + 1. Without indices the caches hold every
    // pair.
    void allocate(int n, int maxCodon, const PairIndex* codonPairs = nullptr,
                  const PairIndex* indelPairs = nullptr);
    // Sets every entry of a cache to "not yet computed".
    static void invalidate(PairCache& cache) { cache.invalidate(); }
};

#endif
