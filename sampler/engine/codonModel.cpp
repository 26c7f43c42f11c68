#include "sampler/engine/codonModel.h"

#include <cstddef>
#include <vector>

#include "myutils/error.h"
#include "sampler/engine/eigen.h"
#include "sampler/engine/eigenParallel.h"
#include "sampler/engine/engine.h"

namespace {

// Bases are numbered T 0, C 1, A 2, G 3: T and C are the pyrimidines.
bool isPyrimidine(int base) {
    return base < 2;
}

CodonPairs buildSingleStepPairs(const codons::GeneticCode& code) {
    const char* aminoAcids = code.aminoAcids();
    CodonPairs table;
    table.senseCodons = code.senseCodons();
    for (int a = 0; a < table.senseCodons; a++) {
        for (int b = a + 1; b < table.senseCodons; b++) {
            int ca = code.codon(a);
            int cb = code.codon(b);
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
            if (differences != 1) continue;
            const bool synonymous = aminoAcids[ca] == aminoAcids[cb];
            table.pairs.push_back({a, b, transition, synonymous});
            if (synonymous) table.synonymous++;
        }
    }
    return table;
}

}  // namespace

const CodonPairs& codonPairsOf(const codons::GeneticCode& code) {
    static const std::vector<CodonPairs> tables = [] {
        std::vector<CodonPairs> all;
        for (const codons::GeneticCode& c : codons::geneticCodes()) all.push_back(buildSingleStepPairs(c));
        return all;
    }();
    const std::vector<codons::GeneticCode>& codes = codons::geneticCodes();
    const std::ptrdiff_t at = &code - codes.data();
    if (at < 0 || at >= static_cast<std::ptrdiff_t>(codes.size()))
        myutils::error("internal error at " __FILE__ ": a genetic code outside the suite's list");
    return tables[static_cast<std::size_t>(at)];
}

const CodonPair* singleStepPairs() {
    return codonPairsOf(codons::standardGeneticCode()).pairs.data();
}

// The rate matrix in its symmetric form S = D Q D^-1 with D = diag(sqrtPi): the entry of a single-step
// pair is sqrtPi[a] sqrtPi[b] times the rate factors, and the diagonal closes each row to zero. The
// matrix is not normalised; mu alone sets its scale.
void Engine::buildMatrixA(myutils::Matrix<double>& A, double mu, double kappa, double omega) {
    const int S = senseCodons;
    for (int a = 0; a < S; a++)
        for (int b = 0; b < S; b++) A[a][b] = 0.0;

    for (const CodonPair& pair : codonPairsOf(*geneticCode).pairs) {
        double rate = sqrtPi[pair.a] * sqrtPi[pair.b];
        if (pair.transition) rate *= kappa;
        if (!pair.synonymous) rate *= omega;
        rate *= mu;
        A[pair.a][pair.b] = rate;
        A[pair.b][pair.a] = rate;
    }

    for (int a = 0; a < S; a++) {
        double sum = 0.0;
        for (int b = 0; b < S; b++)
            if (b != a) sum += A[a][b];
        A[a][a] = -sum;
    }
}

void Engine::diagonalizeMatrix(oMatrix& M, double mu, double kappa, double omega, double rate) {
    buildMatrixA(M.A, mu * rate, kappa, omega);
    // A non-converged eigenvalue leaves the decomposition as the iteration left it; the run goes on.
    // With worker threads the rotations of the decomposition are shared out; the result is the same.
    PassSupport& ps = passSupport;
    if (ps.pool && ps.parallelEigen.ready())
        eigenRealSymParallel(M.A.data(), senseCodons, M.eigenvalues.data(), eigenWork.data(), *ps.pool,
                             ps.parallelEigen);
    else
        eigenRealSym(M.A.data(), senseCodons, M.eigenvalues.data(), eigenWork.data());
    M.mu = mu;
    M.decomposedMu = mu;
    M.kappa = kappa;
    M.omega = omega;
    M.rate = rate;
    oMatrix::invalidate(*M.mutCache);
    if (maxCodon > senseCodons && M.mutCacheIndel != nullptr) oMatrix::invalidate(*M.mutCacheIndel);
}

// Synonymous diversity 4 mu sum over synonymous single-step pairs of pi[a] pi[b] (times kappa for a
// transition).
double synonymousDiversity(const CodonPairs& table, const double* pi, double kappa, double mu) {
    double sum = 0.0;
    for (const CodonPair& pair : table.pairs) {
        if (!pair.synonymous) continue;
        if (pair.transition)
            sum += pi[pair.a] * pi[pair.b] * kappa;
        else
            sum += pi[pair.a] * pi[pair.b];
    }
    return sum * (4.0 * mu);
}

// Mu and kappa are shared by all blocks; the block at site 0 supplies them.
double Engine::thetaS() {
    const oMatrix& M = *siteToOBlock[0]->matrix;
    return synonymousDiversity(codonPairsOf(*geneticCode), pi.data(), M.kappa, M.mu);
}

void Engine::rescaleMatrixMu(oMatrix& target, const oMatrix& source, double mu) {
    const double ratio = mu / source.mu;
    const double* from = source.A.data();
    double* to = target.A.data();
    for (int k = 0; k < senseCodons * senseCodons; k++) to[k] = from[k];
    for (int i = 0; i < senseCodons; i++) target.eigenvalues[i] = source.eigenvalues[i] * ratio;
    target.mu = mu;
    target.decomposedMu = source.decomposedMu;
    target.kappa = source.kappa;
    target.omega = source.omega;
    target.rate = source.rate;
    oMatrix::invalidate(*target.mutCache);
    if (maxCodon > senseCodons && target.mutCacheIndel != nullptr) oMatrix::invalidate(*target.mutCacheIndel);
}
