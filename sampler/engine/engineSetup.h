#ifndef SAMPLER_ENGINESETUP_H
#define SAMPLER_ENGINESETUP_H

#include <vector>

#include "myutils/Vector.h"
#include "sampler/engine/engine.h"

// An engine built from an alignment and parameters alone, for the tests and the benchmarks: the codon
// rows, the orderings and the frequencies, one matrix per omega block (decomposed for mu, kappa and
// the block's omega), the rho of each rho block and the indel rate, and the tables allocated.

struct EngineInput {
    std::vector<std::vector<int>> codons;  // n rows of L states; S (the code's sense codons) marks an indel
    std::vector<std::vector<int>> orders;  // each an ordering of the n sequences; empty: 0, 1, .., n - 1
    // S codon frequencies, with the indel frequency as entry S when a codon is S. Empty: 1 / S for
    // every codon, and an indel frequency of 0.1 when the data hold an indel.
    std::vector<double> pi;
    const codons::GeneticCode* code = &codons::standardGeneticCode();
    double mu = 0.2;
    double kappa = 2.0;
    std::vector<double> omega = {1.0};   // one value per omega block
    std::vector<int> omegaStarts = {0};  // first site of each omega block, increasing from 0
    std::vector<double> rho = {1.0};     // one value per rho block (ignored when L = 1)
    std::vector<int> rhoStarts = {0};    // first interval of each rho block, increasing from 0
    double indelRate = 0.0;
    bool fast = false;
    int threads = 1;  // above 1: a pool of workers for the passes
    // Caches of the codon pairs observed together at a site, as start-up makes them (else every pair).
    bool observedPairs = false;
};

// Where the blocks live: a slot per site (per interval) and a spare matrix per site, as the sampler's
// state keeps them. Every slot and spare gets a matrix of its own, which the owner of the pools deletes.
struct EngineBlocks {
    myutils::Vector<oBlock>& omegaPool;
    int& omegaBlocks;
    myutils::Vector<rBlock>& rhoPool;
    int& rhoBlocks;
    myutils::Vector<oMatrix*>& spares;
};

// Sets `engine` up for `input` in the order start-up does (data, frequencies, matrices, blocks and
// their decompositions, tables); the first likelihood is left to the caller (Engine::firstLikelihood).
// A malformed input throws std::invalid_argument naming the fault: it is the caller's, not the data's.
void setUpEngine(Engine& engine, const EngineInput& input, const EngineBlocks& blocks);

// An engine that owns its blocks and matrices.
class OwnedEngine : public Engine {
  public:
    explicit OwnedEngine(const EngineInput& input);
    ~OwnedEngine();

    myutils::Vector<oBlock> omegaPool;
    myutils::Vector<rBlock> rhoPool;
    myutils::Vector<oMatrix*> spares;
    int omegaBlocks = 0;
    int rhoBlocks = 0;

  private:
    void release();
};

#endif
