// Reading the block partitions: blocks by rank, the draw of a free position for a new boundary, the
// split and merge rates of the reversible-jump pairs, and the diagnostic that checks the omega chain.

#include <cmath>
#include <cstdio>
#include <string>

#include "myutils/error.h"
#include "myutils/utils.h"
#include "sampler/state/partition.h"
#include "sampler/state/vellaKorBase.h"

// The rates weigh a birth against a death of a boundary for a partition of k blocks. Under the
// boundary prior each of the free positions carries the odds p / (1 - p) of holding a boundary.
double vellaKorBase::omegaSplitRate(int k) {
    const double p = model.oBlockPrior;
    return myutils::MIN(1.0, (static_cast<double>(engine.L - k) / static_cast<double>(k)) * p / (1.0 - p));
}

double vellaKorBase::omegaMergeRate(int k) {
    const double p = model.oBlockPrior;
    return myutils::MIN(1.0,
                        (static_cast<double>(k - 1) / static_cast<double>(engine.L - k + 1)) * (1.0 - p) / p);
}

double vellaKorBase::rhoSplitRate(int k) {
    const double q = model.rBlockPrior;
    return myutils::MIN(1.0,
                        (static_cast<double>(engine.L - 1 - k) / static_cast<double>(k)) * q / (1.0 - q));
}

double vellaKorBase::rhoMergeRate(int k) {
    const double q = model.rBlockPrior;
    return myutils::MIN(1.0,
                        (static_cast<double>(k - 1) / static_cast<double>(engine.L - k)) * (1.0 - q) / q);
}

oBlock* vellaKorBase::oBlockByRank(int k) {
    oBlock* X = engine.siteToOBlock[0];
    for (int r = 0; r < k; r++) X = X->next;
    return X;
}

rBlock* vellaKorBase::rBlockByRank(int k) {
    rBlock* X = engine.intervalToRBlock[0];
    for (int r = 0; r < k; r++) X = X->next;
    return X;
}

namespace {

// The position b (1 .. positions - 1) of a new boundary, uniform over the positions that do not start
// a block. Equivalently b' = b - 1 is uniform over the positions 0 .. positions - 2 that are not the
// last of their block. While such positions are common, rejection finds one in a few draws; when
// most positions are block ends, the m-th free position is found by walking the chain, skipping one
// position for every block end passed.
template <class Block>
int freePosition(myutils::Random& ran, myutils::Vector<Block*>& map, int positions, int nBlocks,
                 const char* caller) {
    const int m = positions - nBlocks;
    if (m < 1)
        myutils::error(std::string(caller) + ": no free position for a new boundary (" +
                       std::to_string(positions) + " positions, " + std::to_string(nBlocks) + " blocks)");
    int b;
    if (static_cast<double>(m) / static_cast<double>(positions - 1) >= 0.2) {
        do {
            b = ran.discrete(0, positions - 2);
        } while (map[b]->end == b);
    } else {
        return nthFreePosition(map[0], ran.discrete(0, m - 1));
    }
    return b + 1;
}

}  // namespace

int vellaKorBase::freeOBlockPosition() {
    const int b =
        freePosition(*ran, engine.siteToOBlock, engine.L, nOBlocks, "vellaKor::freeOBlockPosition()");
    if (engine.siteToOBlock[b] == &oBlockPool[b]) std::printf("Major problem\n");
    return b;
}

int vellaKorBase::freeRBlockPosition() {
    const int b =
        freePosition(*ran, engine.intervalToRBlock, engine.L - 1, nRBlocks, "vellaKor::freeRBlockPosition()");
    if (engine.intervalToRBlock[b] == &rBlockPool[b]) std::printf("Major problem\n");
    return b;
}

// Checks the omega chain and the current log-likelihood and reports every violation met; changes
// nothing. A corrupt chain may loop back on itself, so the walk stops at a block that is its own
// successor and after L blocks (a valid chain has at most L).
void vellaKorBase::debug() {
    if (logLikelihood == 0.0 || std::isnan(logLikelihood)) std::printf("Likelihood problem\n");
    if (engine.L < 1) return;

    oBlock* last = nullptr;
    int walked = 0;
    for (oBlock* X = engine.siteToOBlock[0]; X != nullptr; X = X->next) {
        if (walked == engine.L) {
            myutils::warning("vellaKor::debug(): oBlock chain does not end within L = " +
                             std::to_string(engine.L) + " blocks");
            break;
        }
        walked++;
        last = X;
        if (X->prev != nullptr && X->prev->next != X)
            myutils::warning("vellaKor::debug():5prime oBlock continuity problem");
        if (X->next != nullptr && X->next->prev != X)
            myutils::warning("vellaKor::debug():3prime oBlock continuity problem");
        if (X == X->prev || X == X->next) myutils::warning("vellaKor::debug():recursive oBlock problem");
        if (X->start > X->end) myutils::warning("vellaKor::debug():oBlock order consistency problem");
        if (X->prev != nullptr && X->start != X->prev->end + 1)
            myutils::warning("vellaKor::debug():oBlock contiguity problem");
        if (X == X->next) break;
    }
    if (last != nullptr && last->end != engine.L - 1)
        myutils::warning("vellaKor::debug():oBlock terminal-sequence problem");

    for (int i = 0; i < engine.L; i++) {
        const oBlock* X = engine.siteToOBlock[i];
        if (X == nullptr || i < X->start || i > X->end)
            myutils::warning("vellaKor::debug():oBlock positioning problem");
    }
}
