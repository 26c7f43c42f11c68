/*
 * Turns plain vectors of codons, orderings and parameters into an engine whose passes can run. The
 * input is checked first, then copied into the engine, after which the cache indices, matrices,
 * blocks and tables are built in that order, since each step reads what the ones before it left.
 * Some checks, on orderings and block starts, come only while the engine is being filled, so a
 * throw can leave it half set up. OwnedEngine wraps this with storage of its own and frees the
 * matrices both on such a throw and at the end of its life.
 */
#include "sampler/engine/engineSetup.h"

#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>

#include "sampler/engine/threadPool.h"

namespace {

[[noreturn]] void fail(const std::string& what) {
    throw std::invalid_argument("setUpEngine: " + what);
}

// The blocks of a partition from their starts, or the fault named.
template <class Block>
int linkChain(myutils::Vector<Block>& pool, myutils::Vector<Block*>& map, const std::vector<int>& starts,
              int positions, const char* name) {
    // A negative count stands for either fault, so the starts are looked at again to choose the
    // message.
    const int k = linkBlocks(pool, map, starts, positions);
    if (k < 0 && (starts.empty() || starts[0] != 0)) fail(std::string(name) + " starts must begin with 0");
    if (k < 0) fail(std::string(name) + " starts must increase within the positions");
    return k;
}

// The data of the engine: code, dimensions, codon rows, orderings, indel sites, frequencies, the
// indel rate, the mode and the threads.
void setData(Engine& engine, const EngineInput& input, const std::vector<std::vector<int>>& orders,
             const std::vector<double>& pi) {
    const int S = input.code->senseCodons();
    const int n = static_cast<int>(input.codons.size());
    const int L = static_cast<int>(input.codons[0].size());
    Engine& e = engine;
    e.setGeneticCode(*input.code);
    e.n = n;
    e.L = L;
    e.norders = static_cast<int>(orders.size());
    // The rows get their final place here, because the orderings below keep pointers into e.codon.
    // Resizing e.codon later would leave them dangling, and the passes recover a sequence's number
    // by subtracting e.codon.data() from such a pointer.
    e.codon.resize(n);
    for (int s = 0; s < n; s++) {
        e.codon[s].resize(L);
        for (int l = 0; l < L; l++) e.codon[s][l] = input.codons[s][l];
    }
    e.ordering.resize(e.norders, n);
    for (int o = 0; o < e.norders; o++) {
        if (static_cast<int>(orders[o].size()) != n) fail("every ordering needs n entries");
        for (int m = 0; m < n; m++) {
            const int s = orders[o][m];
            if (s < 0 || s >= n) fail("ordering entry " + std::to_string(s) + " is not a sequence");
            e.ordering[o][m] = &e.codon[s];
        }
    }
    // One sequence in state S marks the site for all of them: the passes then read the site's
    // indel cache, not the codon one.
    e.indelSite.resize(L);
    for (int l = 0; l < L; l++) {
        e.indelSite[l] = false;
        for (int s = 0; s < n; s++)
            if (input.codons[s][l] == S) e.indelSite[l] = true;
    }
    // The length of pi decides the number of states, so S + 1 frequencies model gaps even when no
    // codon is an indel.
    e.maxCodon = static_cast<int>(pi.size());
    e.pi.resize(e.maxCodon);
    e.sqrtPi.resize(e.maxCodon);
    for (int c = 0; c < e.maxCodon; c++) {
        e.pi[c] = pi[c];
        e.sqrtPi[c] = std::sqrt(pi[c]);
    }
    e.eigenWork.resize(S, S);
    e.indelLambda = input.indelRate;
    e.fastLikelihood = input.fast;
    e.passSupport.threads = input.threads;
    // allocatePassSupport keeps this pool, as its thread count already matches
    // passSupport.threads.
    if (input.threads > 1) e.passSupport.pool.reset(new ThreadPool(input.threads));
}

}  // namespace

void setUpEngine(Engine& engine, const EngineInput& input, const EngineBlocks& blocks) {
    const int S = input.code->senseCodons();
    const int n = static_cast<int>(input.codons.size());
    if (n < 1) fail("at least one sequence is needed");
    const int L = static_cast<int>(input.codons[0].size());
    if (L < 1) fail("at least one site is needed");
    bool anyIndel = false;
    for (const auto& row : input.codons) {
        if (static_cast<int>(row.size()) != L) fail("codon rows differ in length");
        for (int c : row) {
            if (c < 0 || c > S) fail("codon state " + std::to_string(c) + " outside 0.." + std::to_string(S));
            if (c == S) anyIndel = true;
        }
    }
    std::vector<double> pi = input.pi;
    if (pi.empty()) {
        // With 61 sense codons each gets 1/61, which already sums to 1; the indel's 0.1 comes on
        // top as entry 61.
        pi.assign(S, 1.0 / S);
        if (anyIndel) pi.push_back(0.1);
    }
    if (pi.size() != static_cast<size_t>(S) && pi.size() != static_cast<size_t>(S) + 1)
        fail("pi must have " + std::to_string(S) + " or " + std::to_string(S + 1) + " entries");
    if (anyIndel && pi.size() != static_cast<size_t>(S) + 1)
        fail("the data hold an indel, so pi needs the indel frequency");
    std::vector<std::vector<int>> orders = input.orders;
    if (orders.empty()) {
        orders.emplace_back();
        for (int s = 0; s < n; s++) orders[0].push_back(s);
    }
    if (input.omega.size() != input.omegaStarts.size()) fail("one omega per omega block");
    if (L > 1 && input.rho.size() != input.rhoStarts.size()) fail("one rho per rho block");

    setData(engine, input, orders, pi);
    Engine& e = engine;
    // Each matrix is handed pointers to these indices. The observed ones live in the engine's
    // passSupport and must be built before any matrix is allocated; they need the codons and indel
    // sites from setData.
    const PairIndex* codonPairs = PairIndex::full(S);
    const PairIndex* indelPairs = PairIndex::full(S + 1);
    if (input.observedPairs) {
        e.preparePairIndex();
        codonPairs = &e.passSupport.codonPairs;
        indelPairs = &e.passSupport.indelPairs;
    }
    blocks.omegaPool.resize(L);
    e.siteToOBlock.resize(L);
    blocks.spares.resize(L);
    for (int s = 0; s < L; s++) {
        blocks.omegaPool[s] = oBlock();
        blocks.omegaPool[s].matrix = new oMatrix();
        blocks.omegaPool[s].matrix->allocate(n, e.maxCodon, codonPairs, indelPairs);
        blocks.spares[s] = new oMatrix();
        blocks.spares[s]->allocate(n, e.maxCodon, codonPairs, indelPairs);
    }
    blocks.rhoPool.resize(L > 1 ? L - 1 : 0);
    e.intervalToRBlock.resize(L > 1 ? L - 1 : 0);
    for (int s = 0; s < L - 1; s++) blocks.rhoPool[s] = rBlock();

    blocks.omegaBlocks = linkChain(blocks.omegaPool, e.siteToOBlock, input.omegaStarts, L, "omega");
    // A block lives in the slot of its first site: starts {0, 5} use the matrices of slots 0 and
    // 5, and the other slots stay allocated but undecomposed.
    for (int b = 0; b < blocks.omegaBlocks; b++)
        e.diagonalizeMatrix(*blocks.omegaPool[input.omegaStarts[b]].matrix, input.mu, input.kappa,
                            input.omega[b]);
    // A single site has no interval, hence no rho blocks.
    blocks.rhoBlocks = 0;
    if (L > 1) {
        blocks.rhoBlocks = linkChain(blocks.rhoPool, e.intervalToRBlock, input.rhoStarts, L - 1, "rho");
        for (int b = 0; b < blocks.rhoBlocks; b++) blocks.rhoPool[input.rhoStarts[b]].rho = input.rho[b];
    }

    e.orderLogLikelihood.resize(e.norders);
    for (int o = 0; o < e.norders; o++) e.orderLogLikelihood[o] = 0.0;
    // In fast mode the log-space tables are never read, so they are not allocated (as at start-up).
    if (e.fastLikelihood) {
        // allocateTables makes this call itself; the fast branch has to make it explicitly.
        e.allocatePassSupport();
        e.allocateFastTables();
    } else {
        e.allocateTables();
    }
}

OwnedEngine::OwnedEngine(const EngineInput& input) {
    try {
        setUpEngine(*this, input, {omegaPool, omegaBlocks, rhoPool, rhoBlocks, spares});
    } catch (...) {
        // A constructor that throws never reaches its own destructor, so the matrices are deleted
        // here before the exception goes on.
        release();
        throw;
    }
}

OwnedEngine::~OwnedEngine() {
    release();
}

// Walks the pools rather than siteToOBlock, where sites of one block share a matrix that would be
// deleted repeatedly.
void OwnedEngine::release() {
    for (int s = 0; s < omegaPool.size(); s++) {
        delete omegaPool[s].matrix;
        omegaPool[s].matrix = nullptr;
    }
    for (int s = 0; s < spares.size(); s++) {
        delete spares[s];
        spares[s] = nullptr;
    }
}
