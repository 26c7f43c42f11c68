// One eigen-decomposition on several threads. Most of the time of the decomposition of a 61 x 61
// matrix goes to applying the plane rotations of the QL iteration to the eigenvectors (a few thousand
// rotations, each combining two columns), while the iteration on the tridiagonal matrix itself is
// cheap and never reads the eigenvectors. So the iteration runs on the calling thread and logs its
// rotations; then each thread applies all of them, in order, to its own range of eigenvector
// elements. An element meets the same rotations in the same order as in eigenRealSym, so the result
// is the same to the bit, whatever the number of threads. The Householder reduction stays on the
// calling thread: its sixty steps each depend on the one before and are too short to share.
#include "sampler/engine/eigenParallel.h"

#include <algorithm>

#include "sampler/engine/eigen.h"
#include "sampler/engine/threadPool.h"

namespace {

struct RotationJob {
    ThreadPool* pool;
    double* zT;
    int n;
    int tasks;
    int width;  // elements per task, a multiple of four (the lanes of the rotation)
};

void rotateStretch(void* context, int task) {
    // The log is passed through the job because the body signature carries one pointer.
    const auto& pair = *static_cast<const std::pair<const RotationJob*, const RotationLog*>*>(context);
    const RotationJob& job = *pair.first;
    const int first = task * job.width;
    const int last = std::min(job.n, first + job.width);
    if (first < last) applyRotations(*pair.second, job.zT, job.n, first, last);
}

void flushRotations(void* context, const RotationLog& log) {
    const RotationJob& job = *static_cast<const RotationJob*>(context);
    std::pair<const RotationJob*, const RotationLog*> pair(&job, &log);
    job.pool->run(job.tasks, rotateStretch, &pair);
}

}  // namespace

void ParallelEigen::allocate() {
    index.assign(kCapacity, 0);
    s.assign(kCapacity, 0.0);
    c.assign(kCapacity, 0.0);
}

int eigenRealSymParallel(double* a, int n, double* root, double* work, ThreadPool& pool,
                         ParallelEigen& room) {
    HouseholderRealSym(a, n, root, work);
    transposeMatrix(a, n);
    const int threads = pool.threads();
    RotationJob job{&pool, a, n, threads, ((n + threads - 1) / threads + 3) / 4 * 4};
    job.tasks = (n + job.width - 1) / job.width;
    RotationLog log;
    log.index = room.index.data();
    log.s = room.s.data();
    log.c = room.c.data();
    log.capacity = static_cast<int>(room.index.size());
    log.flush = flushRotations;
    log.context = &job;
    const int status = EigenTridagQLImplicitLogged(root, work, n, log);
    transposeMatrix(a, n);
    sortEigenpairs(a, n, root);
    return status;
}
