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

#endif
