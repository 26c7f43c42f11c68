#ifndef LDPERMTEST_PERMUTATIONTEST_H
#define LDPERMTEST_PERMUTATIONTEST_H

#include <cstdint>
#include <memory>

#include "myutils/LowerTriangularMatrix.h"
#include "myutils/Matrix.h"
#include "myutils/Random.h"
#include "myutils/Vector.h"
#include "sequence/DNA.h"

// A test for intragenic recombination without model fitting. Recombination makes linkage
// disequilibrium decay with the distance between sites, so the three LD statistics r2, |D'| and the
// four-gamete indicator (G4) of every pair of segregating sites are correlated with the pair's
// distance, and each correlation is judged against those obtained after randomly permuting the
// positions of the sites. The r2 and |D'| tests are one-sided for a negative correlation, the G4
// test for a positive one: the same biological direction, since recombination creates all four
// gametes between distant sites.
class PermutationTest {
  public:
    double corrR2 = 0.0;      // correlation between distance and r2
    double corrDprime = 0.0;  // correlation between distance and |D'|
    double corrG4 = 0.0;      // correlation between distance and the four-gamete indicator
    double pR2 = 0.0;         // permutation p-values of the three correlations
    double pDprime = 0.0;
    double pG4 = 0.0;
    DNA* alignment = nullptr;  // the alignment tested (owned when read from a file)
    DNA segregating;           // the segregating columns only, in column order, empty labels
    bool printAtEnd = false;   // permute prints the results itself

    // The LD statistics of one pair of segregating sites.
    struct PairStatistics {
        double r2;
        double dprime;  // |D'|, never negative
        double g4;      // 1 when all four gametes occur, else 0
    };

    PermutationTest() = default;
    PermutationTest(const PermutationTest&) = delete;
    PermutationTest& operator=(const PermutationTest&) = delete;

    // Reads the FASTA file (into an alignment the test owns) and tests it.
    PermutationTest& permute(const char* filename, int nperm, myutils::Random& ran);
    // Tests `dna` with `nperm` permutations, each drawing exactly S uniforms from `ran`. A
    // correlation that is undefined (no pair of sites, or constant distances or statistics) is NaN
    // and its test gets p = 1; with nperm = 0 every p-value is 1. Stops on a negative nperm and
    // when no site segregates.
    PermutationTest& permute(DNA* dna, int nperm, myutils::Random& ran);
    // Writes the report and the verdict to standard output.
    PermutationTest& printResults();

    // Results of the last test, for inspection.
    int segregatingSites() const { return segregating.lseq; }
    // Columns left out because a sequence has a character other than A, C, G, T or U there.
    int leftOutSites() const { return leftOut_; }
    double position(int i) const { return position_[i]; }  // alignment column of site i
    double frequency(int i) const { return freq_[i]; }     // share of the first sequence's character
    const PairStatistics& pair(int i, int j) const { return pairs_[i][j]; }  // sites i > j

  private:
    void checkAlignment() const;
    void findSegregatingSites();
    void computePairStatistics();
    void computeObservedCorrelations();
    void runPermutations(int nperm, myutils::Random& ran);
    // Sums over the pairs i > j of each statistic times |at[i] - at[j]|.
    void crossProducts(const myutils::Vector<double>& at, double sums[3]) const;
    double correlation(int statistic, double crossProduct) const;

    std::unique_ptr<DNA> ownAlignment_;
    myutils::Vector<double> position_;
    myutils::Vector<double> freq_;
    myutils::Vector<int> matchCount_;  // sequences carrying the first sequence's character
    // Bit k of row i is set when sequence k carries the first sequence's character at site i.
    myutils::Matrix<std::uint64_t> matchesFirst_;
    myutils::LowerTriangularMatrix<PairStatistics> pairs_;
    myutils::Vector<int> perm_;
    myutils::Vector<int> remaining_;
    myutils::Vector<double> permutedPosition_;

    // Moments of the observed pairs, shared by every permutation: permuting sites only reorders the
    // pair distances.
    double pairCount_ = 0.0;
    double meanDist_ = 0.0;
    double ssDist_ = 0.0;
    bool defined_[3] = {false, false, false};
    int leftOut_ = 0;
    double mean_[3] = {0.0, 0.0, 0.0};
    double ss_[3] = {0.0, 0.0, 0.0};
};

#endif
