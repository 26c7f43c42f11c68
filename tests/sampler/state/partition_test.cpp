// Block partitions: the edits and their undos, the draw of a free position, the split and merge
// rates, and the diagnostic of the omega chain.
#include "sampler/state/partition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "myutils/Random.h"
#include "sampler/vellaKor.h"
#include "tests/sampler/state_builder.h"

namespace {

// ---- A bare partition of either block type, with a checker of every invariant ----

template <class Block>
struct Partition {
    myutils::Vector<Block> pool;
    myutils::Vector<Block*> map;
    int positions;

    Partition(int P, const std::vector<int>& starts) : pool(P), map(P), positions(P) {
        linkBlocks(pool, map, starts, P);
    }
    Block* first() { return map[0]; }
    std::vector<Block*> chain() {
        std::vector<Block*> c;
        for (Block* X = map[0]; X != nullptr && static_cast<int>(c.size()) <= positions; X = X->next)
            c.push_back(X);
        return c;
    }
    std::vector<int> starts() {
        std::vector<int> s;
        for (Block* X : chain()) s.push_back(X->start);
        return s;
    }
    // Empty when the chain is a valid partition whose records live in the slots of their starts.
    std::string violation() {
        std::vector<Block*> c = chain();
        if (c.empty() || c[0]->start != 0 || c[0]->prev != nullptr) return "bad first block";
        if (static_cast<int>(c.size()) > positions) return "chain does not end";
        for (size_t b = 0; b < c.size(); b++) {
            Block* X = c[b];
            if (X != &pool[X->start]) return "block not in the slot of its start";
            if (X->start > X->end) return "start after end";
            if (b > 0 && (X->prev != c[b - 1] || X->start != c[b - 1]->end + 1)) return "broken link or gap";
        }
        if (c.back()->end != positions - 1) return "last block does not reach the end";
        for (int i = 0; i < positions; i++)
            if (i < map[i]->start || i > map[i]->end || map[i] != &pool[map[i]->start])
                return "map entry wrong";
        return "";
    }
};

inline double valueOf(const rBlock& X) {
    return X.rho;
}
inline const void* valueOf(const oBlock& X) {
    return X.matrix;
}

// Every field of every linked block, the value of every slot, and every map entry.
template <class Block>
struct Snapshot {
    struct Linked {
        const Block* slot;
        int start, end;
        const Block* prev;
        const Block* next;
    };
    std::vector<Linked> linked;
    std::vector<decltype(valueOf(std::declval<const Block&>()))> values;
    std::vector<const Block*> map;

    explicit Snapshot(Partition<Block>& p) {
        for (Block* X : p.chain()) linked.push_back({X, X->start, X->end, X->prev, X->next});
        for (int s = 0; s < p.pool.size(); s++) values.push_back(valueOf(p.pool[s]));
        for (int i = 0; i < p.positions; i++) map.push_back(p.map[i]);
    }
    bool operator==(const Snapshot& o) const {
        if (linked.size() != o.linked.size() || values != o.values || map != o.map) return false;
        for (size_t b = 0; b < linked.size(); b++) {
            const Linked &x = linked[b], &y = o.linked[b];
            if (x.slot != y.slot || x.start != y.start || x.end != y.end || x.prev != y.prev ||
                x.next != y.next)
                return false;
        }
        return true;
    }
};

// Gives every slot a distinct value: a rho, or the address of a matrix of its own.
void giveValues(Partition<rBlock>& p, std::vector<std::unique_ptr<oMatrix>>&) {
    for (int s = 0; s < p.pool.size(); s++) p.pool[s].rho = 0.5 + s;
}
void giveValues(Partition<oBlock>& p, std::vector<std::unique_ptr<oMatrix>>& matrices) {
    for (int s = 0; s < p.pool.size(); s++) {
        matrices.push_back(std::make_unique<oMatrix>());
        p.pool[s].matrix = matrices.back().get();
    }
}

std::vector<int> randomStarts(myutils::Random& r, int P) {
    std::vector<int> starts = {0};
    for (int s = 1; s < P; s++)
        if (r.U() < 0.4) starts.push_back(s);
    return starts;
}

// One random edit of each kind on random partitions: after the edit the partition is valid with the
// expected starts and values; after the undo every field, link, value and map entry is as before.
template <class Block>
void editsAndUndosRestoreEverything() {
    myutils::Random r(-4242);
    for (int trial = 0; trial < 400; trial++) {
        const int P = 2 + r.discrete(0, 28);
        Partition<Block> p(P, randomStarts(r, P));
        std::vector<std::unique_ptr<oMatrix>> matrices;
        giveValues(p, matrices);
        ASSERT_EQ(p.violation(), "");
        const Snapshot<Block> before(p);
        const std::vector<Block*> c = p.chain();
        const int k = static_cast<int>(c.size());
        SCOPED_TRACE("trial " + std::to_string(trial) + ", " + std::to_string(P) + " positions, " +
                     std::to_string(k) + " blocks");

        // Split at a random free position.
        if (k < P) {
            int b;
            do b = r.discrete(1, P - 1);
            while (p.map[b]->start == b);
            Block* D = p.map[b];
            const int dEnd = D->end;
            insertBoundary(p.pool, p.map, b);
            EXPECT_EQ(p.violation(), "");
            EXPECT_EQ(static_cast<int>(p.chain().size()), k + 1);
            EXPECT_EQ(D->end, b - 1);
            EXPECT_EQ(p.pool[b].end, dEnd);
            undoInsertBoundary(p.pool, p.map, b);
            EXPECT_TRUE(Snapshot<Block>(p) == before) << "split at " << b;
        }
        // Merge a random block with its successor.
        if (k > 1) {
            Block* X = c[r.discrete(0, k - 2)];
            Block* Y = X->next;
            const int yEnd = Y->end;
            removeBoundary(p.map, X);
            EXPECT_EQ(p.violation(), "");
            EXPECT_EQ(X->end, yEnd);
            EXPECT_EQ(static_cast<int>(p.chain().size()), k - 1);
            undoRemoveBoundary(p.map, X, Y);
            EXPECT_TRUE(Snapshot<Block>(p) == before) << "merge at " << Y->start;
        }
        // 5' extension of a block whose previous block has at least two positions.
        for (Block* D : c) {
            if (D->prev == nullptr || D->prev->end == D->prev->start) continue;
            const int s = D->start;
            const int sNew = r.discrete(D->prev->start + 1, s - 1);
            const auto value = valueOf(*D);
            const int dEnd = D->end;
            Block* moved = moveStart(p.pool, p.map, D, sNew);
            EXPECT_EQ(p.violation(), "");
            EXPECT_EQ(moved, &p.pool[sNew]);
            EXPECT_EQ(moved->end, dEnd);
            EXPECT_EQ(valueOf(*moved), value) << "the value moves with the block";
            undoMoveStart(p.pool, p.map, D, sNew);
            EXPECT_TRUE(Snapshot<Block>(p) == before) << "5' extension of " << s << " to " << sNew;
            break;
        }
        // 3' extension of a block whose next block has at least two positions.
        for (Block* D : c) {
            if (D->next == nullptr || D->next->end == D->next->start) continue;
            const int e = D->end;
            const int eNew = r.discrete(e + 1, D->next->end - 1);
            const auto nValue = valueOf(*D->next);
            const int nEnd = D->next->end;
            moveEnd(p.pool, p.map, D, eNew);
            EXPECT_EQ(p.violation(), "");
            EXPECT_EQ(D->end, eNew);
            EXPECT_EQ(p.pool[eNew + 1].end, nEnd);
            EXPECT_EQ(valueOf(p.pool[eNew + 1]), nValue) << "the value moves with the next block";
            undoMoveEnd(p.pool, p.map, D, e, eNew);
            EXPECT_TRUE(Snapshot<Block>(p) == before) << "3' extension of " << e << " to " << eNew;
            break;
        }
    }
}

TEST(PartitionEdits, EveryEditAndItsUndoRestoreOmegaBlocks) {
    editsAndUndosRestoreEverything<oBlock>();
}
TEST(PartitionEdits, EveryEditAndItsUndoRestoreRhoBlocks) {
    editsAndUndosRestoreEverything<rBlock>();
}

// An accepted edit followed by further edits and undos must leave a valid partition: a chain of
// random edits, each accepted or undone at random, stays valid throughout.
TEST(PartitionEdits, RandomSequencesOfAcceptedAndUndoneEditsStayValid) {
    myutils::Random r(-77);
    const int P = 25;
    Partition<rBlock> p(P, {0, 5, 12, 20});
    std::vector<std::unique_ptr<oMatrix>> none;
    giveValues(p, none);
    for (int step = 0; step < 3000; step++) {
        std::vector<rBlock*> c = p.chain();
        const int k = static_cast<int>(c.size());
        const bool keep = r.U() < 0.5;
        const int kind = r.discrete(0, 3);
        if (kind == 0 && k < P) {
            int b;
            do b = r.discrete(1, P - 1);
            while (p.map[b]->start == b);
            insertBoundary(p.pool, p.map, b);
            if (!keep) undoInsertBoundary(p.pool, p.map, b);
        } else if (kind == 1 && k > 1) {
            rBlock* X = c[r.discrete(0, k - 2)];
            rBlock* Y = X->next;
            removeBoundary(p.map, X);
            if (!keep) undoRemoveBoundary(p.map, X, Y);
        } else if (kind == 2) {
            rBlock* D = c[r.discrete(0, k - 1)];
            if (D->prev == nullptr || D->prev->end == D->prev->start) continue;
            const int sNew = r.discrete(D->prev->start + 1, D->start - 1);
            moveStart(p.pool, p.map, D, sNew);
            if (!keep) undoMoveStart(p.pool, p.map, D, sNew);
        } else if (kind == 3) {
            rBlock* D = c[r.discrete(0, k - 1)];
            if (D->next == nullptr || D->next->end == D->next->start) continue;
            const int e = D->end;
            const int eNew = r.discrete(e + 1, D->next->end - 1);
            moveEnd(p.pool, p.map, D, eNew);
            if (!keep) undoMoveEnd(p.pool, p.map, D, e, eNew);
        }
        ASSERT_EQ(p.violation(), "") << "step " << step << " kind " << kind << (keep ? " kept" : " undone");
    }
}

// ---- Free positions ----

// Sites 0..9 in blocks [0..2], [3..5], [6..9]: the free sites are 1, 2, 4, 5, 7, 8, 9, and the
// walk maps b' = 0..6 onto them in order (b' = 2 passes the end of the first block and gives 4).
TEST(FreePosition, WalkMapsRanksOntoTheFreeSitesInOrder) {
    Partition<oBlock> p(10, {0, 3, 6});
    const std::vector<int> expected = {1, 2, 4, 5, 7, 8, 9};
    for (int bPrime = 0; bPrime < 7; bPrime++)
        EXPECT_EQ(nthFreePosition(p.first(), bPrime), expected[bPrime]);
}

// Chi-square of many draws against the uniform distribution over the free positions, for a partition
// with many free positions (the rejection branch) and one with few (the walk branch), both types.
struct FreeCase {
    const char* name;
    int L;
    std::vector<int> oStarts;
    std::vector<int> rStarts;
};

double chiSquare(const std::vector<int>& counts, double expected) {
    double x = 0.0;
    for (int c : counts) x += (c - expected) * (c - expected) / expected;
    return x;
}

TEST(FreePosition, DrawIsUniformOverFreePositionsInBothBranches) {
    // 99.9% points of chi-square for 2, 5 and 6 degrees of freedom, by the number of free positions.
    const std::vector<FreeCase> cases = {
        {"rejection branch", 10, {0, 3, 6}, {0, 3, 6}},  // m = 7 of 9 / 6 of 8
        {"walk branch",
         20,
         {0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13, 15, 16, 17, 18},  // m = 3 of 19
         {0, 1, 2, 3, 4, 5, 6, 7, 9, 10, 11, 12, 13, 14, 15, 16}},     // m = 3 of 18
    };
    const double limit[] = {0, 0, 0, 13.82, 0, 0, 20.52, 22.46};
    for (const FreeCase& fc : cases) {
        SCOPED_TRACE(fc.name);
        teststate::StateRecipe recipe;
        recipe.codons = teststate::randomCodons(2, fc.L, -5);
        recipe.omegaStarts = fc.oStarts;
        recipe.omega.assign(fc.oStarts.size(), 1.0);
        recipe.rhoStarts = fc.rStarts;
        recipe.rho.assign(fc.rStarts.size(), 1.0);
        recipe.firstLikelihood = false;
        recipe.seed = -123;
        auto state = teststate::buildState(recipe);
        vellaKor& vk = state->vk;
        for (int omega = 1; omega >= 0; omega--) {
            const int P = omega ? vk.engine.L : vk.engine.L - 1;
            std::vector<int> freeSites;
            for (int b = 1; b < P; b++) {
                const bool isStart =
                    omega ? vk.engine.siteToOBlock[b]->start == b : vk.engine.intervalToRBlock[b]->start == b;
                if (!isStart) freeSites.push_back(b);
            }
            std::vector<int> counts(freeSites.size(), 0);
            const int draws = 40000;
            testing::internal::CaptureStdout();
            for (int d = 0; d < draws; d++) {
                const int b = omega ? vk.freeOBlockPosition() : vk.freeRBlockPosition();
                size_t idx = 0;
                while (idx < freeSites.size() && freeSites[idx] != b) idx++;
                ASSERT_LT(idx, freeSites.size()) << b << " is not a free position";
                counts[idx]++;
            }
            EXPECT_EQ(testing::internal::GetCapturedStdout(), "")
                << "no \"Major problem\" on a valid partition";
            const double x = chiSquare(counts, static_cast<double>(draws) / freeSites.size());
            EXPECT_LT(x, limit[freeSites.size()]) << (omega ? "omega" : "rho") << " chi-square " << x;
        }
    }
}

// A map entry that points at the slot of its own site although the site is not a block start
// cannot arise from the edits; the draw reports it and goes on.
TEST(FreePosition, ReportsAMapEntryPointingAtItsOwnSlot) {
    teststate::StateRecipe recipe;
    recipe.codons = teststate::randomCodons(2, 3, -5);  // one omega block [0..2]: free sites 1 and 2
    recipe.firstLikelihood = false;
    auto state = teststate::buildState(recipe);
    vellaKor& vk = state->vk;
    vk.oBlockPool[2].start = 2;
    vk.oBlockPool[2].end = 2;
    vk.engine.siteToOBlock[2] = &vk.oBlockPool[2];
    int drawsOfTwo = 0;
    testing::internal::CaptureStdout();
    for (int d = 0; d < 50; d++)
        if (vk.freeOBlockPosition() == 2) drawsOfTwo++;
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    std::string expected;
    for (int d = 0; d < drawsOfTwo; d++) expected += "Major problem\n";
    EXPECT_GT(drawsOfTwo, 0);
    EXPECT_EQ(out, expected);
}

// ---- Rates ----

TEST(SplitMergeRates, ValuesAndEdgeCases) {
    vellaKor vk;
    vk.engine.L = 10;
    vk.model.oBlockPrior = 0.25;
    vk.model.rBlockPrior = 0.25;
    EXPECT_DOUBLE_EQ(vk.omegaSplitRate(3), (7.0 / 3.0) / 3.0);
    EXPECT_DOUBLE_EQ(vk.omegaMergeRate(3), (2.0 / 8.0) * 3.0);
    EXPECT_DOUBLE_EQ(vk.rhoSplitRate(3), (6.0 / 3.0) / 3.0);
    EXPECT_DOUBLE_EQ(vk.rhoMergeRate(3), (2.0 / 7.0) * 3.0);
    EXPECT_EQ(vk.omegaMergeRate(5), 1.0) << "(4/6) * 3 is capped at 1";
    EXPECT_DOUBLE_EQ(vk.rhoMergeRate(2), (1.0 / 8.0) * 3.0);
    // No split when every position is its own block, no merge with one block.
    EXPECT_EQ(vk.omegaSplitRate(10), 0.0);
    EXPECT_EQ(vk.omegaMergeRate(1), 0.0);
    EXPECT_EQ(vk.rhoSplitRate(9), 0.0);
    EXPECT_EQ(vk.rhoMergeRate(1), 0.0);
    // The counts are divided as doubles: (L - k) / k = 7 / 3, not 2.
    vk.model.oBlockPrior = 0.1;
    EXPECT_DOUBLE_EQ(vk.omegaSplitRate(3), (7.0 / 3.0) * 0.1 / 0.9);
    // p = 0.5: the odds are 1, so one block splits at rate MIN(1, L - 1) = 1 for any L >= 2.
    vk.model.oBlockPrior = 0.5;
    for (int L : {2, 3, 10}) {
        vk.engine.L = L;
        EXPECT_EQ(vk.omegaSplitRate(1), 1.0) << "L = " << L;
    }
}

// ---- The diagnostic ----

struct DebugCase {
    const char* name;
    std::function<void(vellaKor&)> corrupt;
    std::string expected;
};

const std::string W = "WARNING: vellaKor::debug():";

TEST(Debug, SilentOnValidPartitionsAndNamesEachViolation) {
    // Sites 0..9 in blocks A = [0..2], B = [3..5], C = [6..9].
    auto block = [](vellaKor& vk, int s) { return &vk.oBlockPool[s]; };
    const std::vector<DebugCase> cases = {
        {"valid", [](vellaKor&) {}, ""},
        {"log-likelihood 0", [](vellaKor& vk) { vk.logLikelihood = 0.0; }, "Likelihood problem\n"},
        {"log-likelihood NaN", [](vellaKor& vk) { vk.logLikelihood = std::nan(""); }, "Likelihood problem\n"},
        {"first block has a prev", [&](vellaKor& vk) { block(vk, 0)->prev = block(vk, 6); },
         W + "5prime oBlock continuity problem\n" + W + "oBlock contiguity problem\n"},
        {"next block does not point back", [&](vellaKor& vk) { block(vk, 3)->prev = nullptr; },
         W + "3prime oBlock continuity problem\n"},
        {"block is its own prev", [&](vellaKor& vk) { block(vk, 0)->prev = block(vk, 0); },
         W + "5prime oBlock continuity problem\n" + W + "recursive oBlock problem\n" + W +
             "oBlock contiguity problem\n"},
        {"block is its own next", [&](vellaKor& vk) { block(vk, 3)->next = block(vk, 3); },
         W + "3prime oBlock continuity problem\n" + W + "recursive oBlock problem\n" + W +
             "oBlock terminal-sequence problem\n"},
        {"start after end", [&](vellaKor& vk) { block(vk, 3)->end = 2; },
         W + "oBlock order consistency problem\n" + W + "oBlock contiguity problem\n" + W +
             "oBlock positioning problem\n" + W + "oBlock positioning problem\n" + W +
             "oBlock positioning problem\n"},
        {"gap before a block", [&](vellaKor& vk) { block(vk, 6)->start = 7; },
         W + "oBlock contiguity problem\n" + W + "oBlock positioning problem\n"},
        {"last block ends early", [&](vellaKor& vk) { block(vk, 6)->end = 8; },
         W + "oBlock terminal-sequence problem\n" + W + "oBlock positioning problem\n"},
        {"site mapped to the wrong block", [&](vellaKor& vk) { vk.engine.siteToOBlock[4] = block(vk, 6); },
         W + "oBlock positioning problem\n"},
    };
    for (const DebugCase& dc : cases) {
        vellaKor vk;
        vk.engine.L = 10;
        vk.logLikelihood = -12.5;
        vk.oBlockPool.resize(10);
        vk.engine.siteToOBlock.resize(10);
        vk.nOBlocks = linkBlocks(vk.oBlockPool, vk.engine.siteToOBlock, std::vector<int>{0, 3, 6}, 10);
        dc.corrupt(vk);
        testing::internal::CaptureStdout();
        vk.debug();
        std::fflush(stdout);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), dc.expected) << dc.name;
    }
}

// The states the test fixture builds are valid partitions (other tests rely on it).
TEST(Debug, SilentOnBuiltStates) {
    teststate::StateRecipe recipe;
    recipe.codons = teststate::randomCodons(3, 12, -8);
    recipe.omegaStarts = {0, 1, 5, 11};
    recipe.omega = {0.5, 1.0, 2.0, 4.0};
    recipe.rhoStarts = {0, 6, 7};
    recipe.rho = {0.1, 1.0, 10.0};
    auto state = teststate::buildState(recipe);
    testing::internal::CaptureStdout();
    state->vk.debug();
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(state->vk.nOBlocks, 4);
    EXPECT_EQ(state->vk.nRBlocks, 3);
    EXPECT_EQ(state->vk.rBlockByRank(2)->rho, 10.0);
    EXPECT_EQ(state->vk.oBlockByRank(3)->matrix->omega, 4.0);
    EXPECT_EQ(state->vk.oBlockByRank(0), &state->vk.oBlockPool[0]);
}

// A chain that loops back on itself must not hang the diagnostic.
TEST(Debug, CyclicChainEndsTheWalk) {
    vellaKor vk;
    vk.engine.L = 10;
    vk.logLikelihood = -1.0;
    vk.oBlockPool.resize(10);
    vk.engine.siteToOBlock.resize(10);
    linkBlocks(vk.oBlockPool, vk.engine.siteToOBlock, std::vector<int>{0, 3, 6}, 10);
    vk.oBlockPool[6].next = &vk.oBlockPool[0];
    testing::internal::CaptureStdout();
    vk.debug();
    std::fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("3prime oBlock continuity problem"), std::string::npos);
    EXPECT_NE(out.find("oBlock chain does not end within L = 10 blocks"), std::string::npos);
}

}  // namespace
