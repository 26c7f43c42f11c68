#ifndef SAMPLER_EIGEN_H
#define SAMPLER_EIGEN_H

// Eigen-decomposition of a real symmetric matrix: Householder reduction to tridiagonal form followed
// by the QL algorithm with implicit shifts. Matrices are n x n, stored by rows in one block.

// Eigenvalues of the symmetric matrix a into root (non-increasing) and the matching unit eigenvectors
// into the columns of a; work is n doubles of scratch. Returns 0, or -1 when some eigenvalue did not
// converge within 30 iterations (the result is then left as the iteration left it).
int eigenRealSym(double* a, int n, double* root, double* work);

// Reduces the symmetric matrix a to tridiagonal form Q^T a Q: diagonal into d, sub-diagonal into
// e[1..n-1] (e[0] = 0); a is replaced by the orthogonal transformation Q.
void HouseholderRealSym(double* a, int n, double* d, double* e);

// Eigenvalues of the tridiagonal matrix (diagonal d, sub-diagonal e[1..n-1]) into d; the rotations are
// accumulated into z, so that a z holding Q on entry holds the eigenvectors by column on return. e is
// destroyed. Returns 0, or -1 on non-convergence.
int EigenTridagQLImplicit(double* d, double* e, int n, double* z);

// Sorts the eigenvalues in root into non-increasing order, moving the eigenvector columns of a with
// them (the last step of eigenRealSym).
void sortEigenpairs(double* a, int n, double* root);

// The plane rotations of the QL iteration, in the order they are made, for a caller that applies them
// to the eigenvectors itself. Each element of the eigenvectors meets the rotations independently of
// the others, so they can be applied to disjoint ranges of elements on several threads, each element
// getting exactly the operations of EigenTridagQLImplicit. The log holds up to capacity rotations;
// when it is full, and at the end, flush(context, log) is called to apply the count logged so far.
struct RotationLog {
    int* index = nullptr;  // the rotation combines eigenvector columns index and index + 1
    double* s = nullptr;
    double* c = nullptr;
    int capacity = 0;
    int count = 0;
    void (*flush)(void* context, const RotationLog& log) = nullptr;
    void* context = nullptr;
};

// EigenTridagQLImplicit with the rotations handed to the log instead of applied to a matrix.
int EigenTridagQLImplicitLogged(double* d, double* e, int n, RotationLog& log);

// Applies the logged rotations to elements first .. last - 1 of the rows of zT, the transposed
// eigenvector matrix (row i is eigenvector column i).
void applyRotations(const RotationLog& log, double* zT, int n, int first, int last);

// Exchanges rows and columns of the n x n matrix a in place.
void transposeMatrix(double* a, int n);

#endif
