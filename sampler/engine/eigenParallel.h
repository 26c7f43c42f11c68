#ifndef SAMPLER_EIGENPARALLEL_H
#define SAMPLER_EIGENPARALLEL_H

#include <vector>

class ThreadPool;

// The eigen-decomposition of one matrix with the threads of a pool (eigenParallel.cpp): the result is
// that of eigenRealSym to the bit.
struct ParallelEigen {
    // Room for the logged rotations of the QL iteration (a few thousand for a 61 x 61 matrix).
    static const int kCapacity = 8192;
    std::vector<int> index;
    std::vector<double> s, c;
    void allocate();  // once, at start-up
    bool ready() const { return !index.empty(); }
};

// eigenRealSym(a, n, root, work) on the threads of pool.
int eigenRealSymParallel(double* a, int n, double* root, double* work, ThreadPool& pool, ParallelEigen& room);

#endif
