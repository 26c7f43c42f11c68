#include "sampler/vellaKor.h"

vellaKor::vellaKor() {
    omegaVersion = "vellaKor0.5";
    initialized = false;
    baseToCode = {{'T', 1}, {'U', 1}, {'C', 2}, {'A', 3}, {'G', 4}, {'-', 5}};
    codeToBase = {{0, 'N'}, {1, 'T'}, {2, 'C'}, {3, 'A'}, {4, 'G'}, {5, '-'}};
    engine.efficientLikelihood = true;
    engine.stickyDebugEval = 0;
}

// Releases the tables and every matrix. A fatal error may end start-up half way, so everything is
// released that exists, whether or not `initialized` was reached.
vellaKor::~vellaKor() {
    engine.releaseTables();
    for (int s = 0; s < oBlockPool.size(); s++) {
        delete oBlockPool[s].matrix;
        oBlockPool[s].matrix = nullptr;
    }
    for (int s = 0; s < spareMatrix.size(); s++) {
        delete spareMatrix[s];
        spareMatrix[s] = nullptr;
    }
}
