#ifndef SAMPLER_ENGINE_H
#define SAMPLER_ENGINE_H

#include "myutils/Matrix.h"
#include "myutils/Vector.h"
#include "sampler/engine/likelihoodFast.h"
#include "sampler/engine/oMatrix.h"
#include "sampler/engine/passSupport.h"
#include "sampler/state/blocks.h"
#include "sequence/geneticCode.h"

// The likelihood engine of the copying model, a library of its own (CMake target `engine`, which
// links myutils and sequence only): the data it reads, the site parameters it reads, and the tables,
// caches, pass support, thread pool and validity markers it owns. It draws no random numbers and
// knows nothing of moves, priors or outputs; a move changes the site parameters (a block's matrix,
// an interval's rho, the indel rate), asks for a whole-gene or a stretch update, and reports its
// decision. The sampler's state (sampler/state/vellaKorBase.h) owns one.

// The alignment and its fixed derivations, set at start-up and never changed by a move except the
// orderings (the order move exchanges the rows an ordering refers to).
struct EngineData {
    int n = 0;        // sequences
    int L = 0;        // codon sites
    int norders = 0;  // orderings
    // The genetic code of the run (the geneticCode key) and its number of sense codons S: codon states
    // 0 .. S - 1 are its sense codons, state S the indel state (61 under the standard code).
    const codons::GeneticCode* geneticCode = &codons::standardGeneticCode();
    int senseCodons = codons::standardGeneticCode().senseCodons();
    int maxCodon = senseCodons;  // the number of states: S, or S + 1 when gaps are modelled
    myutils::Vector<double> pi;  // codon frequencies (S), and the indel frequency as entry S
    myutils::Vector<double> sqrtPi;
    myutils::Vector<myutils::Vector<int>> codon;      // n rows of L codon states
    myutils::Matrix<myutils::Vector<int>*> ordering;  // norders x n references to codon rows
    myutils::Vector<bool> indelSite;

    // The run's genetic code, with its number of sense codons.
    void setGeneticCode(const codons::GeneticCode& code) {
        geneticCode = &code;
        senseCodons = code.senseCodons();
    }
};

// The parameters the likelihood reads at each site: the matrix of the site's omega block (with its
// mu, kappa and omega), the rho of each interval's block, and the indel rate.
struct SiteParameters {
    myutils::Vector<oBlock*> siteToOBlock;      // L: the omega block of each site
    myutils::Vector<rBlock*> intervalToRBlock;  // L - 1: the rho block of each interval
    double indelLambda = 0.0;
};

// The validity markers of the two tables, which a checkpoint keeps.
struct TableMarkers {
    int forwardStart = 0;
    int backwardStart = 0;
};

class Engine : public EngineData, public SiteParameters {
  public:
    Engine() = default;
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    bool fastLikelihood = false;  // the `fast` setting: speed over bit-for-bit log-space arithmetic
    // The debugging mode of the passes (efficientLikelihood false): every update recomputes both
    // tables around the fixed site stickyDebugEval.
    bool efficientLikelihood = true;
    int stickyDebugEval = 0;
    int forwardStart = 0;   // alpha is valid at every site below forwardStart
    int backwardStart = 0;  // beta is valid at every site above backwardStart
    // Forward and backward tables, [ordering][position 1..n-1][site] -> position + 1 doubles (log values
    // of copying each earlier position, then their log total). Position 0 has no entry (null).
    double**** alpha = nullptr;
    double**** beta = nullptr;
    myutils::Vector<double> orderLogLikelihood;
    PassSupport passSupport;  // site lookups, hoisted interval terms and worker threads of the passes
    FastTables fastTables;
    myutils::Matrix<double> eigenWork;  // S x S scratch of the decomposition

    // ---- Codon model (codonModel.cpp, matrixBatch.cpp) ----
    void buildMatrixA(myutils::Matrix<double>& A, double mu, double kappa, double omega);
    // The matrix of mu * rate, kappa and omega, decomposed; M keeps mu and the rate multiplier apart
    // (rate is 1 but under the variable rate model).
    void diagonalizeMatrix(oMatrix& M, double mu, double kappa, double omega, double rate = 1.0);
    // diagonalizeMatrix for count matrices at once, on the threads of the passes (matrixBatch.cpp);
    // without `rate` every multiplier is 1.
    void diagonalizeMatrices(oMatrix* const* matrices, const double* mu, const double* kappa,
                             const double* omega, int count, const double* rate = nullptr);
    // A proposal of mu for the fast mode: the rate matrix is linear in mu, so `target` takes the
    // eigenvectors of `source` and its eigenvalues times mu / source.mu, with both caches reset; the
    // rate multiplier is the source's.
    void rescaleMatrixMu(oMatrix& target, const oMatrix& source, double mu);
    // Synonymous diversity implied by the current mu, kappa and pi.
    double thetaS();

    // ---- Site probabilities (siteProbabilities.cpp) ----
    double mutProb(int site, int k, int a, int b);

    // ---- Tables and passes (likelihood.cpp, likelihoodFast.cpp) ----
    void allocateTables();       // alpha and beta, all entries 1.0, and the site lookups of the passes
    void allocatePassSupport();  // what the passes share; part of allocateTables
    // The codon pairs observed together at a site (for the compact caches); before the matrices.
    void preparePairIndex();
    void releaseTables();
    void forward(int first, int last);
    void backward(int first, int last);
    double likelihood(int e);
    // The same three passes in scaled probability space (likelihoodFast.cpp), used when
    // fastLikelihood is set: the same sites are read and written, so the table bookkeeping of the
    // moves holds unchanged.
    void allocateFastTables();
    void forwardFast(int first, int last);
    void backwardFast(int first, int last);
    double likelihoodFast(int e);

    // ---- Updates and decisions (updates.cpp) ----
    // globalUpdate serves a change that reaches every site, localUpdate one confined to sites c .. j
    // (N the limit that picks the cheaper direction). `direction` is +1 when the forward table was
    // brought up to date, -1 for the backward table. The decisions keep the validity markers honest
    // after a proposal was accepted or rejected.
    double globalUpdate(int& direction);
    void globalDecision(bool accepted, int direction);
    double localUpdate(int c, int j, int N, int& direction);
    void localDecision(bool accepted, int c, int j, int direction);
    double debugUpdate(int& direction);  // either update when efficientLikelihood is false
    // The first likelihood, read in the middle so that both tables are half filled.
    double firstLikelihood();
    // The markers, for a checkpoint; restoring them recomputes what they declare valid.
    TableMarkers markers() const { return {forwardStart, backwardStart}; }
    void restoreMarkers(const TableMarkers& m);
};

#endif
