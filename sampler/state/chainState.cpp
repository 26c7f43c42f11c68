/*
 * Converts a live chain to a ChainState value and back. Pointers into the codon array and the
 * block pools become indices and positions on the way out, and are rebuilt from them on the way
 * in. A state to be loaded must pass checkChainState first, because setChainState indexes the
 * codon array, the pools and the eigenvalues with the stored numbers and tests none of them.
 */
#include "sampler/state/chainState.h"

#include <string>
#include <vector>

#include "myutils/error.h"
#include "sampler/state/blocks.h"
#include "sampler/state/vellaKorBase.h"

using myutils::error;

namespace {

// A partition as stored: blocks in order from position 0, each beginning where the last ended, the
// last ending at the last position.
template <class Stored>
bool partitionFits(const std::vector<Stored>& blocks, int positions) {
    // With a single site there are no intervals, so the only rho partition that fits is the empty
    // one.
    if (positions < 1) return blocks.empty();
    // `next` is the position the following block must start at. With 5 positions, blocks 0..1 and
    // 2..4 take it from 0 to 2 to 5 and fit; an empty list leaves it at 0 and fails.
    int next = 0;
    for (const Stored& b : blocks) {
        if (b.start != next || b.end < b.start || b.end >= positions) return false;
        next = b.end + 1;
    }
    return next == positions;
}

// Links the pool slots of the stored blocks (checked by partitionFits) into the chain and points
// every position at its block; slots that start no block are cleared.
template <class Block, class Stored>
void relink(myutils::Vector<Block>& pool, myutils::Vector<Block*>& map, const std::vector<Stored>& blocks) {
    // Starts are enough: linkBlocks ends each block just before the next start and the last at the
    // pool's end, which gives back the stored ends when the pool has as many slots as the
    // positions checked.
    std::vector<int> starts;
    for (const Stored& b : blocks) starts.push_back(b.start);
    linkBlocks(pool, map, starts, pool.size());
}

}  // namespace

// Flattens the orderings row by row, so entry o * n + j is the index in engine.codon of the
// sequence at place j of ordering o; setChainState reads them by the same formula.
std::vector<int> vellaKorBase::orderingIndices() const {
    std::vector<int> orders;
    for (int o = 0; o < engine.norders; o++)
        for (int j = 0; j < engine.n; j++)
            orders.push_back(static_cast<int>(engine.ordering[o][j] - &engine.codon[0]));
    return orders;
}

ChainState vellaKorBase::chainState() const {
    ChainState c;
    c.generator = ran->state();
    c.logLikelihood = logLikelihood;
    c.indelLambda = engine.indelLambda;
    c.forwardStart = engine.forwardStart;
    c.backwardStart = engine.backwardStart;
    c.orderings = orderingIndices();
    // The first block starts at site 0 and a block's record sits in the slot of its first site, so
    // slot 0 heads the chain.
    for (const oBlock* b = &oBlockPool[0]; b != nullptr; b = b->next) {
        OmegaBlockState x;
        x.start = b->start;
        x.end = b->end;
        x.mu = b->matrix->mu;
        x.kappa = b->matrix->kappa;
        x.omega = b->matrix->omega;
        x.decomposedMu = b->matrix->decomposedMu;
        x.rate = b->matrix->rate;
        x.eigenvalues.assign(b->matrix->eigenvalues.data(),
                             b->matrix->eigenvalues.data() + engine.senseCodons);
        c.omegaBlocks.push_back(x);
    }
    c.rates = model.variableRate;
    for (const rBlock* b = engine.L > 1 ? &rBlockPool[0] : nullptr; b != nullptr; b = b->next)
        c.rhoBlocks.push_back(RhoBlockState{b->start, b->end, b->rho});
    // One flag covers both probabilities: if either hyperprior is on, both values are stored, the
    // other being the model's current one.
    c.hasBlockPriors = model.oBlockHyper.on || model.rBlockHyper.on;
    c.oBlockPrior = c.hasBlockPriors ? model.oBlockPrior : 0.0;
    c.rBlockPrior = c.hasBlockPriors ? model.rBlockPrior : 0.0;
    return c;
}

void vellaKorBase::checkChainState(const ChainState& c, const std::string& where) const {
    // Widened before multiplying, so that a large norders x n cannot overflow int.
    if (static_cast<long long>(c.orderings.size()) != static_cast<long long>(engine.norders) * engine.n)
        error(where + "is damaged: its orderings are not norders x n");
    for (int v : c.orderings)
        if (v < 0 || v >= engine.n)
            error(where + "is damaged: an ordering names sequence " + std::to_string(v));
    for (const OmegaBlockState& b : c.omegaBlocks)
        if (static_cast<int>(b.eigenvalues.size()) != engine.senseCodons)
            error(where + "is damaged: an omega block holds " + std::to_string(b.eigenvalues.size()) +
                  " eigenvalues, not the " + std::to_string(engine.senseCodons) + " of " +
                  engine.geneticCode->label());
    if (!partitionFits(c.omegaBlocks, engine.L) || !partitionFits(c.rhoBlocks, engine.L - 1))
        error(where + "is damaged: its blocks do not cover the sites (intervals) once each");
    if (c.rates != model.variableRate)
        error(where + (model.variableRate ? "holds no rate multipliers, which MU_MODEL = variable needs"
                                          : "holds rate multipliers, which only MU_MODEL = variable has"));
    // Written as a negation so that NaN is refused too. The test runs without the variable rate
    // model as well, where the default of 1.0 passes.
    for (const OmegaBlockState& b : c.omegaBlocks)
        if (!(b.rate > 0.0)) error(where + "is damaged: a rate multiplier is not positive");
    if (c.forwardStart < -1 || c.forwardStart > engine.L || c.backwardStart < -1 ||
        c.backwardStart > engine.L)
        error(where + "is damaged: its table markers are out of range");
    if (c.hasBlockPriors != (model.oBlockHyper.on || model.rBlockHyper.on))
        error(where + "is damaged: it " + (c.hasBlockPriors ? "holds" : "lacks") +
              " the boundary probabilities of the blocks' hyperpriors");
    // The ends are excluded because the odds p / (1 - p) and their inverse, used by the split and
    // merge rates, would divide by zero there.
    if ((model.oBlockHyper.on && !(c.oBlockPrior > 0.0 && c.oBlockPrior < 1.0)) ||
        (model.rBlockHyper.on && !(c.rBlockPrior > 0.0 && c.rBlockPrior < 1.0)))
        error(where + "is damaged: a boundary probability is not in (0, 1)");
}

// The chain as checked by checkChainState: orderings, blocks and their matrices, indel rate, likelihood,
// the valid parts of the tables and the generator.
void vellaKorBase::setChainState(const ChainState& c) {
    for (int o = 0; o < engine.norders; o++)
        for (int j = 0; j < engine.n; j++)
            engine.ordering[o][j] = &engine.codon[c.orderings[static_cast<size_t>(o) * engine.n + j]];

    relink(oBlockPool, engine.siteToOBlock, c.omegaBlocks);
    nOBlocks = static_cast<int>(c.omegaBlocks.size());
    for (const OmegaBlockState& b : c.omegaBlocks) {
        // Relinking leaves the matrix pointers alone, so the block takes over whichever matrix its
        // slot already holds.
        oMatrix& M = *oBlockPool[b.start].matrix;
        engine.diagonalizeMatrix(M, b.decomposedMu, b.kappa, b.omega, b.rate);
        // The stored eigenvalues must go in after the decomposition: they carry the rescales made
        // since decomposedMu, which a fresh decomposition does not reproduce. The current mu
        // likewise replaces the one decomposed at.
        for (int i = 0; i < engine.senseCodons; i++) M.eigenvalues[i] = b.eigenvalues[static_cast<size_t>(i)];
        M.mu = b.mu;
    }
    if (engine.L > 1) {
        relink(rBlockPool, engine.intervalToRBlock, c.rhoBlocks);
        for (const RhoBlockState& b : c.rhoBlocks) rBlockPool[b.start].rho = b.rho;
    }
    nRBlocks = static_cast<int>(c.rhoBlocks.size());
    // The ratio is not stored but derived again from the restored probability. With the hyperprior
    // off, the model keeps its own probability and ratio.
    if (model.oBlockHyper.on) {
        model.oBlockPrior = c.oBlockPrior;
        model.oBlockPriorRatio = Model::blockPriorRatio(model.omegaModel, model.oBlockPrior, engine.L);
    }
    if (model.rBlockHyper.on) {
        model.rBlockPrior = c.rBlockPrior;
        model.rBlockPriorRatio = Model::blockPriorRatio(model.rhoModel, model.rBlockPrior, engine.L);
    }
    engine.indelLambda = c.indelLambda;
    logLikelihood = c.logLikelihood;
    engine.restoreMarkers({c.forwardStart, c.backwardStart});
    ran->restore(c.generator);
}
