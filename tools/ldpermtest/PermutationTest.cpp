#include "tools/ldpermtest/PermutationTest.h"

#include <cmath>
#include <iostream>
#include <limits>
#include <string>

#include "myutils/error.h"
#include "myutils/utils.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kSignificance = 0.05;
constexpr int kBitsPerWord = 64;

void checkPermutationCount(int nperm) {
    if (nperm < 0)
        myutils::error("PermutationTest::permute(): no.permutations must be 0 or more, not " +
                       std::to_string(nperm));
}

double statisticOf(const PermutationTest::PairStatistics& p, int statistic) {
    return statistic == 0 ? p.r2 : statistic == 1 ? p.dprime : p.g4;
}

}  // namespace

PermutationTest& PermutationTest::permute(const char* filename, int nperm, myutils::Random& ran) {
    checkPermutationCount(nperm);
    if (!ownAlignment_) ownAlignment_ = std::make_unique<DNA>();
    ownAlignment_->readFASTA(filename);
    return permute(ownAlignment_.get(), nperm, ran);
}

PermutationTest& PermutationTest::permute(DNA* dna, int nperm, myutils::Random& ran) {
    checkPermutationCount(nperm);
    alignment = dna;
    checkAlignment();
    findSegregatingSites();
    if (segregating.lseq == 0) myutils::error("No segregating sites found");
    computePairStatistics();
    computeObservedCorrelations();
    runPermutations(nperm, ran);
    if (printAtEnd) printResults();
    return *this;
}

// The reader guarantees nseq rows of lseq characters; an alignment built otherwise is checked.
void PermutationTest::checkAlignment() const {
    const DNA& a = *alignment;
    if (a.nseq < 0 || a.lseq < 0 || a.sequence.size() < static_cast<std::size_t>(a.nseq))
        myutils::error("PermutationTest::permute(): the alignment holds " +
                       std::to_string(a.sequence.size()) + " sequences, not " + std::to_string(a.nseq));
    for (int k = 0; k < a.nseq; ++k)
        if (a.sequence[static_cast<std::size_t>(k)].size() < static_cast<std::size_t>(a.lseq))
            myutils::error("PermutationTest::permute(): sequence " + std::to_string(k + 1) + " holds " +
                           std::to_string(a.sequence[static_cast<std::size_t>(k)].size()) +
                           " characters, not " + std::to_string(a.lseq));
}

// A base of the four-letter alphabet in one spelling (upper case, U as T); 0 for anything else.
static char base(char c) {
    switch (c) {
        case 'A':
        case 'a':
            return 'A';
        case 'C':
        case 'c':
            return 'C';
        case 'G':
        case 'g':
            return 'G';
        case 'T':
        case 't':
        case 'U':
        case 'u':
            return 'T';
        default:
            return 0;
    }
}

// A column segregates when exactly two distinct bases occur in it. A column where any sequence has a
// character other than A, C, G, T or U (either case), such as N, a gap or an ambiguity code, is left
// out: counted as an allele, an N would make a third allele or a false second one, and one of them
// was enough to turn a correlation of 0.87 into 0.40.
void PermutationTest::findSegregatingSites() {
    const DNA& a = *alignment;
    const int n = a.nseq;
    auto at = [&](int k, int c) {
        return base(a.sequence[static_cast<std::size_t>(k)][static_cast<std::size_t>(c)]);
    };

    myutils::Vector<int> columns(a.lseq);
    int S = 0;
    leftOut_ = 0;
    for (int c = 0; c < (n > 0 ? a.lseq : 0); ++c) {
        bool clean = true;
        for (int k = 0; k < n && clean; ++k) clean = at(k, c) != 0;
        if (!clean) {
            ++leftOut_;
            continue;
        }
        const char first = at(0, c);
        int k = 1;
        while (k < n && at(k, c) == first) ++k;
        if (k == n) continue;
        const char second = at(k, c);
        bool twoAlleles = true;
        for (++k; k < n && twoAlleles; ++k) twoAlleles = at(k, c) == first || at(k, c) == second;
        if (twoAlleles) columns[S++] = c;
    }

    segregating.nseq = n;
    segregating.lseq = S;
    segregating.label.assign(static_cast<std::size_t>(n), std::string());
    segregating.sequence.assign(static_cast<std::size_t>(n), std::string(static_cast<std::size_t>(S), ' '));
    position_.resize(S);
    for (int i = 0; i < S; ++i) {
        position_[i] = columns[i];
        for (int k = 0; k < n; ++k)
            segregating.sequence[static_cast<std::size_t>(k)][static_cast<std::size_t>(i)] =
                at(k, columns[i]);
    }
}

void PermutationTest::computePairStatistics() {
    const int n = segregating.nseq;
    const int S = segregating.lseq;
    const int words = (n + kBitsPerWord - 1) / kBitsPerWord;
    const double nd = n;

    // Which sequences carry the first sequence's character, site by site, as bits: the count of a
    // haplotype class of a pair is then a population count of an AND.
    matchesFirst_.resize(S, words);
    freq_.resize(S);
    matchCount_.resize(S);
    for (int i = 0; i < S; ++i) {
        std::uint64_t* bits = matchesFirst_[i];
        for (int w = 0; w < words; ++w) bits[w] = 0;
        int matches = 0;
        for (int k = 0; k < n; ++k) {
            const std::string& row = segregating.sequence[static_cast<std::size_t>(k)];
            if (row[static_cast<std::size_t>(i)] == segregating.sequence[0][static_cast<std::size_t>(i)]) {
                bits[k / kBitsPerWord] |= std::uint64_t{1} << (k % kBitsPerWord);
                ++matches;
            }
        }
        matchCount_[i] = matches;
        freq_[i] = matches / nd;
    }

    // One table holds the three statistics side by side, so that its size is asked for at once
    // and the permutation pass reads them together.
    pairs_.resize(S);
    for (int i = 1; i < S; ++i) {
        const std::uint64_t* bitsA = matchesFirst_[i];
        const int countA = matchCount_[i];
        for (int j = 0; j < i; ++j) {
            const std::uint64_t* bitsB = matchesFirst_[j];
            const int countB = matchCount_[j];
            int same = 0;  // (first's, first's)
            for (int w = 0; w < words; ++w) same += __builtin_popcountll(bitsA[w] & bitsB[w]);
            const int firstOther = countA - same;
            const int otherFirst = countB - same;
            const int otherOther = n - countA - countB + same;

            const double pA = freq_[i];
            const double pB = freq_[j];
            const double pAB = same / nd;
            const double D = pAB - pA * pB;
            PairStatistics& p = pairs_[i][j];
            p.r2 = D * D / (pA * (1.0 - pA) * pB * (1.0 - pB));
            p.dprime = D < 0.0 ? -D / myutils::MIN(pA * pB, (1.0 - pA) * (1.0 - pB))
                               : D / myutils::MIN(pA * (1.0 - pB), (1.0 - pA) * pB);
            p.g4 = (same > 0 && firstOther > 0 && otherFirst > 0 && otherOther > 0) ? 1.0 : 0.0;
        }
    }
}

void PermutationTest::crossProducts(const myutils::Vector<double>& at, double sums[3]) const {
    sums[0] = sums[1] = sums[2] = 0.0;
    const int S = segregating.lseq;
    for (int i = 1; i < S; ++i) {
        const PairStatistics* row = pairs_[i];
        const double here = at[i];
        for (int j = 0; j < i; ++j) {
            const double d = std::fabs(here - at[j]);
            sums[0] += row[j].r2 * d;
            sums[1] += row[j].dprime * d;
            sums[2] += row[j].g4 * d;
        }
    }
}

// Pearson's correlation (sum x d - M mean(x) mean(d)) / sqrt(ss(x) ss(d)); NaN when undefined.
double PermutationTest::correlation(int statistic, double crossProduct) const {
    if (!defined_[statistic]) return kNaN;
    return (crossProduct - pairCount_ * mean_[statistic] * meanDist_) / std::sqrt(ss_[statistic] * ssDist_);
}

void PermutationTest::computeObservedCorrelations() {
    const int S = segregating.lseq;
    pairCount_ = 0.5 * S * (S - 1.0);

    // Means first, then sums of squares about them; a quantity is constant when its smallest and
    // largest values agree, which leaves its correlation undefined (no pairs at all, likewise).
    double sumDist = 0.0, sum[3] = {0.0, 0.0, 0.0};
    double minDist = 0.0, maxDist = 0.0, lo[3] = {0.0, 0.0, 0.0}, hi[3] = {0.0, 0.0, 0.0};
    bool first = true;
    for (int i = 1; i < S; ++i)
        for (int j = 0; j < i; ++j) {
            const double d = position_[i] - position_[j];
            sumDist += d;
            minDist = first ? d : std::fmin(minDist, d);
            maxDist = first ? d : std::fmax(maxDist, d);
            for (int t = 0; t < 3; ++t) {
                const double x = statisticOf(pairs_[i][j], t);
                sum[t] += x;
                lo[t] = first ? x : std::fmin(lo[t], x);
                hi[t] = first ? x : std::fmax(hi[t], x);
            }
            first = false;
        }
    const bool distVaries = pairCount_ > 0 && minDist != maxDist;
    meanDist_ = pairCount_ > 0 ? sumDist / pairCount_ : 0.0;
    for (int t = 0; t < 3; ++t) {
        mean_[t] = pairCount_ > 0 ? sum[t] / pairCount_ : 0.0;
        defined_[t] = distVaries && lo[t] != hi[t];
    }

    ssDist_ = 0.0;
    for (int t = 0; t < 3; ++t) ss_[t] = 0.0;
    for (int i = 1; i < S; ++i)
        for (int j = 0; j < i; ++j) {
            const double dd = position_[i] - position_[j] - meanDist_;
            ssDist_ += dd * dd;
            for (int t = 0; t < 3; ++t) {
                const double dx = statisticOf(pairs_[i][j], t) - mean_[t];
                ss_[t] += dx * dx;
            }
        }

    double sums[3];
    crossProducts(position_, sums);
    corrR2 = correlation(0, sums[0]);
    corrDprime = correlation(1, sums[1]);
    corrG4 = correlation(2, sums[2]);
}

void PermutationTest::runPermutations(int nperm, myutils::Random& ran) {
    const int S = segregating.lseq;
    perm_.resize(S);
    remaining_.resize(S);
    permutedPosition_.resize(S);

    // The observed arrangement counts as one of the nperm + 1.
    std::int64_t count[3] = {1, 1, 1};
    for (int r = 0; r < nperm; ++r) {
        for (int i = 0; i < S; ++i) remaining_[i] = i;
        for (int c = S; c >= 1; --c) {
            const int k = static_cast<int>(ran.U() * c);
            perm_[c - 1] = remaining_[k];
            remaining_[k] = remaining_[c - 1];
        }
        for (int i = 0; i < S; ++i) permutedPosition_[i] = position_[perm_[i]];

        double sums[3];
        crossProducts(permutedPosition_, sums);
        // Comparisons with NaN are false, so an undefined correlation counts nothing.
        if (correlation(0, sums[0]) <= corrR2) ++count[0];
        if (correlation(1, sums[1]) <= corrDprime) ++count[1];
        if (correlation(2, sums[2]) >= corrG4) ++count[2];
    }
    const double total = static_cast<double>(nperm) + 1.0;
    pR2 = defined_[0] ? count[0] / total : 1.0;
    pDprime = defined_[1] ? count[1] / total : 1.0;
    pG4 = defined_[2] ? count[2] / total : 1.0;
}

PermutationTest& PermutationTest::printResults() {
    const int n = alignment ? alignment->nseq : 0;
    const int length = alignment ? alignment->lseq : 0;
    // The G4 correlation is shown with its sign reversed, so that on all three lines a negative value
    // is the pattern recombination produces. An undefined one stays a plain NaN.
    const double shownG4 = std::isnan(corrG4) ? kNaN : -corrG4;
    std::cout << "Read " << n << " seqs " << length << " bp long with " << segregating.lseq
              << " segregating sites\n";
    if (leftOut_ > 0)
        std::cout << "Left out " << leftOut_ << (leftOut_ == 1 ? " site" : " sites")
                  << " where a sequence has a character other than A, C, G, T or U\n";
    std::cout << "\n"
              << "Tests for recombination. H0 is no/free recombination.\n"
              << "Correlation between distance and r-squared p = " << pR2 << " (" << corrR2 << ")\n"
              << "Correlation between distance and |D'|      p = " << pDprime << " (" << corrDprime << ")\n"
              << "Meunier and Eyre-Walker's (2001) G4        p = " << pG4 << " (" << shownG4 << ")\n"
              << "\n"
              << "   When the correlation (indicated in brakets) is negative, linkage\n"
              << "   disequilibrium decreases with physical distance, a pattern consistent\n"
              << "   with intragenic recombination.\n"
              << "\n";

    // Undefined correlations have p = 1 and never take part in the verdict.
    const bool sigR2 = pR2 <= kSignificance && !std::isnan(corrR2);
    const bool sigDprime = pDprime <= kSignificance && !std::isnan(corrDprime);
    const bool sigG4 = pG4 <= kSignificance && !std::isnan(corrG4);
    if (sigR2 || sigDprime || sigG4) {
        if ((sigR2 && corrR2 > 0) || (sigDprime && corrDprime > 0) || (sigG4 && corrG4 < 0))
            std::cout << "!! A significant positive correlation was detected between LD and distance.\n"
                      << "!! Such a pattern cannot be explained by recombination, and is biologically\n"
                      << "!! unlikely. This may indicate a problem in the permutation test.\n";
        else
            std::cout << "** Detectable levels of recombination were found in your sequences,\n"
                      << "** indicated by a significant negative correlation between one or more\n"
                      << "** LD statistics and physical distance.\n";
    }
    std::cout.flush();
    return *this;
}
