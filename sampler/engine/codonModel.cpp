#include "sampler/engine/codonModel.h"

#include <vector>

#include "sampler/engine/eigen.h"
#include "sampler/engine/eigenParallel.h"
#include "sampler/vellaKor.h"

namespace {

// The standard genetic code over the 64 codons in TCAG order ('*' marks the stop codons).
const char kGeneticCode[] = "FFLLSSSSYY**CC*WLLLLPPPPHHQQRRRRIIIMTTTTNNKKSSRRVVVVAAAADDEEGGGG";

// Bases are numbered T 0, C 1, A 2, G 3: T and C are the pyrimidines.
bool isPyrimidine(int base) {
    return base < 2;
}

std::vector<CodonPair> buildSingleStepPairs() {
    // Sense codons in the 64-numbering, in order: entry i is the codon numbered i.
    std::vector<int> sense;
    for (int c = 0; c < 64; c++)
        if (kGeneticCode[c] != '*') sense.push_back(c);

    std::vector<CodonPair> pairs;
    for (int a = 0; a < static_cast<int>(sense.size()); a++) {
        for (int b = a + 1; b < static_cast<int>(sense.size()); b++) {
            int ca = sense[a];
            int cb = sense[b];
            int differences = 0;
            bool transition = false;
            for (int shift = 4; shift >= 0; shift -= 2) {
                int baseA = (ca >> shift) & 3;
                int baseB = (cb >> shift) & 3;
                if (baseA != baseB) {
                    differences++;
                    transition = isPyrimidine(baseA) == isPyrimidine(baseB);
                }
            }
            if (differences == 1) pairs.push_back({a, b, transition, kGeneticCode[ca] == kGeneticCode[cb]});
        }
    }
    return pairs;
}

}  // namespace

const CodonPair* singleStepPairs() {
    static const std::vector<CodonPair> pairs = buildSingleStepPairs();
    return pairs.data();
}

// The rate matrix in its symmetric form S = D Q D^-1 with D = diag(sqrtPi): the entry of a single-step
// pair is sqrtPi[a] sqrtPi[b] times the rate factors, and the diagonal closes each row to zero. The
// matrix is not normalised; mu alone sets its scale.
void vellaKor::buildMatrixA(myutils::Matrix<double>& A, double mu, double kappa, double omega) {
    for (int a = 0; a < kSenseCodons; a++)
        for (int b = 0; b < kSenseCodons; b++) A[a][b] = 0.0;

    const CodonPair* pairs = singleStepPairs();
    for (int p = 0; p < kSingleStepPairs; p++) {
        const CodonPair& pair = pairs[p];
        double rate = sqrtPi[pair.a] * sqrtPi[pair.b];
        if (pair.transition) rate *= kappa;
        if (!pair.synonymous) rate *= omega;
        rate *= mu;
        A[pair.a][pair.b] = rate;
        A[pair.b][pair.a] = rate;
    }

    for (int a = 0; a < kSenseCodons; a++) {
        double sum = 0.0;
        for (int b = 0; b < kSenseCodons; b++)
            if (b != a) sum += A[a][b];
        A[a][a] = -sum;
    }
}

void vellaKor::diagonalizeMatrix(oMatrix& M, double mu, double kappa, double omega) {
    buildMatrixA(M.A, mu, kappa, omega);
    // A non-converged eigenvalue leaves the decomposition as the iteration left it; the run goes on.
    // With worker threads the rotations of the decomposition are shared out; the result is the same.
    PassSupport& ps = passSupport;
    if (ps.pool && ps.parallelEigen.ready())
        eigenRealSymParallel(M.A.data(), kSenseCodons, M.eigenvalues.data(), eigenWork.data(), *ps.pool,
                             ps.parallelEigen);
    else
        eigenRealSym(M.A.data(), kSenseCodons, M.eigenvalues.data(), eigenWork.data());
    M.mu = mu;
    M.decomposedMu = mu;
    M.kappa = kappa;
    M.omega = omega;
    oMatrix::invalidate(*M.mutCache);
    if (maxCodon == 62 && M.mutCacheIndel != nullptr) oMatrix::invalidate(*M.mutCacheIndel);
}
