#ifndef SAMPLER_OMATRIX_H
#define SAMPLER_OMATRIX_H

#include "myutils/LowerTriangularMatrix.h"
#include "myutils/Matrix.h"
#include "myutils/Vector.h"

// One eigen-decomposed 61 x 61 codon rate matrix, with the parameters it was built for and its two
// caches of site probabilities. The caches hang off pointers so that a move can exchange the caches
// of two matrices in constant time.
struct oMatrix {
    // Entry [a][b][k] (a >= b) is the site probability of the codon pair (a, b) for copying position k;
    // -1 means not yet computed.
    using PairCache = myutils::LowerTriangularMatrix<myutils::Vector<double>>;

    PairCache* mutCache = nullptr;       // 61 states: sites without an indel
    PairCache* mutCacheIndel = nullptr;  // 62 states: sites with an indel (only when maxCodon is 62)
    myutils::Matrix<double> A;           // symmetric rate matrix; after decomposition its eigenvectors by column
    myutils::Vector<double> eigenvalues; // 61 eigenvalues, non-increasing, eigenvalue i for column i of A
    double mu = 0.0;
    double kappa = 0.0;
    double omega = 0.0;

    oMatrix() = default;
    ~oMatrix();
    oMatrix(const oMatrix&) = delete;
    oMatrix& operator=(const oMatrix&) = delete;

    // Gives the matrix its 61 x 61 storage, its eigenvalues and its caches (n values per cell, all -1);
    // the indel cache only when maxCodon is 62.
    void allocate(int n, int maxCodon);
    // Sets every entry of a cache to -1.
    static void invalidate(PairCache& cache);
};

#endif
