// The moves of the Markov chain on small hand-built states: every move leaves a consistent state
// whose cached log-likelihood is the true one, a rejected move restores the old state exactly, the
// partial recomputation of the tables gives the same chain as full recomputation, and the number of
// uniforms each move draws (which fixes the reproducibility of a run) is pinned.

#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "support/tolerance.h"
#include "tests/sampler/moves/moves_fixture.h"

using movetest::buildState;
using movetest::forEachTableEntry;
using movetest::freshLikelihoodKeepingTables;
using movetest::poisonStaleEntries;
using movetest::StateRecipe;

namespace {

// Four sequences of twelve codons; sites 3 and 8 hold the indel state in some sequences, so both
// site-probability models are exercised. The rows differ at a few sites from each other.
std::vector<std::vector<int>> smallAlignment() {
    return {{0, 5, 17, 61, 22, 40, 8, 33, 12, 50, 3, 29},
            {0, 5, 18, 22, 22, 41, 8, 33, 61, 50, 3, 29},
            {1, 5, 17, 61, 23, 40, 9, 34, 61, 51, 3, 28},
            {0, 6, 17, 22, 22, 40, 8, 33, 12, 50, 4, 29}};
}

StateRecipe smallRecipe() {
    StateRecipe s;
    s.codons = smallAlignment();
    s.orders = {{0, 1, 2, 3}, {2, 0, 3, 1}};
    s.omegaStarts = {0, 3, 7, 8};
    s.omega = {0.5, 1.2, 0.3, 2.0};
    s.rhoStarts = {0, 4, 9};
    s.rho = {0.3, 1.0, 0.05};
    s.oBlockPrior = 0.3;
    s.rBlockPrior = 0.3;
    return s;
}

std::vector<double> only(int code) {
    std::vector<double> w(NUMBER_OF_MOVE_CODES, 0.0);
    w[code] = 1.0;
    return w;
}

// ---- Views of the state ----

// Everything a move may change, as plain values: per-site block starts, omegas and matrix pointers,
// per-interval block starts and rhos, the chains' links as slot numbers, the scalar parameters and the
// orderings.
struct StateView {
    std::vector<double> values;
    std::vector<const void*> pointers;
    bool operator==(const StateView& o) const { return values == o.values && pointers == o.pointers; }
};

StateView viewOf(vellaKor& vk) {
    StateView v;
    auto slot = [](const void* p, const void* base, size_t size) {
        return p == nullptr ? -1.0
                            : static_cast<double>(
                                  (static_cast<const char*>(p) - static_cast<const char*>(base)) / size);
    };
    for (int l = 0; l < vk.engine.L; l++) {
        const oBlock* X = vk.engine.siteToOBlock[l];
        v.values.insert(v.values.end(),
                        {double(X->start), double(X->end), X->matrix->omega, X->matrix->mu, X->matrix->kappa,
                         slot(X->prev, vk.oBlockPool.data(), sizeof(oBlock)),
                         slot(X->next, vk.oBlockPool.data(), sizeof(oBlock))});
        v.pointers.push_back(X);
        v.pointers.push_back(X->matrix);
        v.pointers.push_back(X->matrix->mutCache);
        v.pointers.push_back(X->matrix->mutCacheIndel);
    }
    for (int l = 0; l + 1 < vk.engine.L; l++) {
        const rBlock* X = vk.engine.intervalToRBlock[l];
        v.values.insert(v.values.end(), {double(X->start), double(X->end), X->rho,
                                         slot(X->prev, vk.rBlockPool.data(), sizeof(rBlock)),
                                         slot(X->next, vk.rBlockPool.data(), sizeof(rBlock))});
        v.pointers.push_back(X);
    }
    v.values.insert(v.values.end(),
                    {double(vk.nOBlocks), double(vk.nRBlocks), vk.engine.indelLambda, vk.logLikelihood});
    for (int o = 0; o < vk.engine.norders; o++)
        for (int j = 0; j < vk.engine.n; j++) v.pointers.push_back(vk.engine.ordering[o][j]);
    return v;
}

// The first broken invariant of one partition, or "" (positions 0 .. count - 1).
template <class Block>
std::string chainProblem(myutils::Vector<Block>& pool, myutils::Vector<Block*>& map, int count, int nBlocks,
                         const char* what) {
    std::ostringstream why;
    Block* X = map[0];
    if (X->start != 0 || X->prev != nullptr) return std::string(what) + ": chain does not start at 0";
    int blocks = 0;
    Block* last = nullptr;
    for (; X != nullptr; X = X->next) {
        blocks++;
        if (blocks > count) return std::string(what) + ": chain is circular";
        if (X != &pool[X->start]) why << what << ": block " << X->start << " is not in its own slot";
        if (X->start > X->end) why << what << ": block " << X->start << " ends before it starts";
        if (X->prev != nullptr && (X->prev->next != X || X->start != X->prev->end + 1))
            why << what << ": block " << X->start << " badly linked to its 5' neighbour";
        if (X->next != nullptr && X->next->prev != X)
            why << what << ": block " << X->start << " badly linked 3'";
        if (!why.str().empty()) return why.str();
        last = X;
    }
    if (last->end != count - 1) return std::string(what) + ": chain does not end at the last position";
    if (blocks != nBlocks) return std::string(what) + ": count differs from the chain";
    for (int i = 0; i < count; i++)
        if (map[i]->start > i || map[i]->end < i) return std::string(what) + ": map entry out of its block";
    return "";
}

// Every one of the 2L matrices is owned exactly once (by a slot or a spare), and the blocks agree on
// mu and kappa.
std::string matrixProblem(vellaKor& vk, const std::vector<const oMatrix*>& all) {
    std::vector<const oMatrix*> now;
    for (int s = 0; s < vk.engine.L; s++) {
        now.push_back(vk.oBlockPool[s].matrix);
        now.push_back(vk.spareMatrix[s]);
    }
    std::sort(now.begin(), now.end());
    if (now != all) return "the set of matrices changed";
    const oMatrix& first = *vk.oBlockPool[0].matrix;
    for (oBlock* X = &vk.oBlockPool[0]; X != nullptr; X = X->next)
        if (X->matrix->mu != first.mu || X->matrix->kappa != first.kappa)
            return "blocks disagree on mu or kappa";
    return "";
}

std::vector<const oMatrix*> allMatrices(vellaKor& vk) {
    std::vector<const oMatrix*> all;
    for (int s = 0; s < vk.engine.L; s++) {
        all.push_back(vk.oBlockPool[s].matrix);
        all.push_back(vk.spareMatrix[s]);
    }
    std::sort(all.begin(), all.end());
    return all;
}

// ---- The tables ----

std::string debugOutput(vellaKor& vk) {
    testing::internal::CaptureStdout();
    vk.debug();
    fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

}  // namespace

// ---- Every move, accepted or rejected ----

struct MoveCase {
    int code;  // the one move proposed; MOVE_NONE for every move, so that they follow one another
    bool efficient;
};

void PrintTo(const MoveCase& c, std::ostream* os) {
    *os << "move " << c.code << (c.efficient ? " efficient" : " full");
}

class EveryMove : public testing::TestWithParam<MoveCase> {};

TEST_P(EveryMove, LeavesValidStateWithExactLikelihoodAndUndoesRejections) {
    const MoveCase mc = GetParam();
    StateRecipe recipe = smallRecipe();
    recipe.efficient = mc.efficient;
    recipe.evaluate = 5;
    if (mc.code != MOVE_NONE) {
        recipe.weights = only(mc.code);
    } else {
        recipe.weights = {0, 0, 0.1, 0.1, 0.2, 0, 0.05, 0.05, 0.1, 0.1, 0.2, 0, 0.05, 0.05};
    }
    myutils::Random ran(-2024 - mc.code);
    vellaKor vk;
    buildState(vk, ran, recipe);
    const std::vector<const oMatrix*> all = allMatrices(vk);

    int accepted = 0, rejected = 0;
    const int iterations = mc.code == MOVE_NONE ? 600 : 150;
    for (int it = 0; it < iterations; it++) {
        if (mc.efficient) poisonStaleEntries(vk);
        const StateView before = viewOf(vk);
        const double lBefore = vk.logLikelihood;
        vk.propose();
        const oEvent& R = vk.currentEvent();
        SCOPED_TRACE("iteration " + std::to_string(it) + ", move " + std::to_string(R.moveType));

        const int code = R.moveType;
        EXPECT_TRUE(mc.code == MOVE_NONE || code == mc.code ||
                    (mc.code == SPLIT_OBLOCK && code == MERGE_OBLOCK) ||
                    (mc.code == SPLIT_RBLOCK && code == MERGE_RBLOCK));
        ASSERT_EQ(debugOutput(vk), "");
        ASSERT_EQ(chainProblem(vk.oBlockPool, vk.engine.siteToOBlock, vk.engine.L, vk.nOBlocks, "omega"), "");
        ASSERT_EQ(
            chainProblem(vk.rBlockPool, vk.engine.intervalToRBlock, vk.engine.L - 1, vk.nRBlocks, "rho"), "");
        ASSERT_EQ(matrixProblem(vk, all), "");
        ASSERT_TRUE(testsupport::nearRel(vk.logLikelihood, freshLikelihoodKeepingTables(vk), 1e-10));

        if (R.accepted) {
            accepted++;
            EXPECT_EQ(vk.logLikelihood, R.likelihood);
        } else {
            rejected++;
            EXPECT_EQ(vk.logLikelihood, lBefore);
            // Bit for bit the old state: values, links, pointers and caches.
            ASSERT_TRUE(viewOf(vk) == before);
        }
    }
    // The chain explored both outcomes, so both the accepted and the undo paths were checked.
    EXPECT_GT(accepted, 3);
    EXPECT_GT(rejected, 3);
}

std::vector<MoveCase> everyMoveCases() {
    std::vector<MoveCase> cases;
    for (int code : {CHANGE_OBLOCK, EXTEND_OBLOCK, SPLIT_OBLOCK, CHANGE_MU, CHANGE_KAPPA, CHANGE_RBLOCK,
                     EXTEND_RBLOCK, SPLIT_RBLOCK, CHANGE_INDEL, CHANGE_ORDER, MOVE_NONE})
        for (bool efficient : {true, false}) cases.push_back({code, efficient});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Moves, EveryMove, testing::ValuesIn(everyMoveCases()),
                         [](const testing::TestParamInfo<MoveCase>& c) {
                             return (c.param.code == MOVE_NONE ? std::string("all")
                                                               : "code" + std::to_string(c.param.code)) +
                                    (c.param.efficient ? "_efficient" : "_full");
                         });

// One and two sites: no interval (no rho block at all), or one interval whose change is the stretch
// c = 1 .. j = 0 of the local update.
TEST(ShortAlignments, MovesKeepTheExactLikelihood) {
    for (int L : {1, 2}) {
        SCOPED_TRACE("L = " + std::to_string(L));
        StateRecipe recipe;
        recipe.codons = {{3, 12}, {3, 61}, {4, 12}};
        for (auto& row : recipe.codons) row.resize(L);
        recipe.codons[1][0] = L == 1 ? 61 : 3;  // an indel site either way
        recipe.omegaStarts = {0};
        recipe.omega = {0.6};
        recipe.oBlockPrior = L == 1 ? 1.0 : 0.5;
        recipe.rBlockPrior = 1.0;
        recipe.weights = only(CHANGE_OBLOCK);
        for (int code : {CHANGE_MU, CHANGE_KAPPA, CHANGE_INDEL, CHANGE_ORDER}) recipe.weights[code] = 1.0;
        if (L == 2) {
            recipe.weights[EXTEND_OBLOCK] = recipe.weights[SPLIT_OBLOCK] = recipe.weights[CHANGE_RBLOCK] =
                1.0;
        }
        myutils::Random ran(-83);
        vellaKor vk;
        buildState(vk, ran, recipe);
        ASSERT_EQ(vk.engine.maxCodon, 62);
        int seen[NUMBER_OF_MOVE_CODES] = {0};
        for (int it = 0; it < 200; it++) {
            poisonStaleEntries(vk);
            vk.propose();
            seen[vk.currentEvent().moveType]++;
            ASSERT_EQ(debugOutput(vk), "");
            ASSERT_TRUE(testsupport::nearRel(vk.logLikelihood, freshLikelihoodKeepingTables(vk), 1e-10))
                << "iteration " << it << ", move " << vk.currentEvent().moveType;
        }
        EXPECT_GT(seen[CHANGE_ORDER], 0);
        if (L == 2) {
            EXPECT_GT(seen[CHANGE_RBLOCK], 5);
            EXPECT_GT(seen[SPLIT_OBLOCK] + seen[MERGE_OBLOCK], 5);
        }
    }
}

// ---- Partial recomputation against full recomputation ----

// The order move is left out here: exchanging the first two positions never changes the likelihood
// (the second sequence copies the first, and the pair probability is symmetric), so its ratio is 0
// up to rounding, and whether the acceptance uniform is drawn then depends on the sign of the
// rounding error, which differs between the two ways of evaluating. Its partial recomputation is
// checked against a fresh evaluation in EveryMove.
TEST(PartialRecomputation, GivesTheSameChainAsFullRecomputation) {
    StateRecipe recipe = smallRecipe();
    recipe.weights = {0, 0, 0.1, 0.1, 0.2, 0, 0.05, 0.05, 0.1, 0.1, 0.2, 0, 0.05, 0};
    recipe.evaluate = 7;
    myutils::Random ranA(-77), ranB(-77);
    vellaKor efficient, full;
    recipe.efficient = true;
    buildState(efficient, ranA, recipe);
    recipe.efficient = false;
    buildState(full, ranB, recipe);

    int seen[NUMBER_OF_MOVE_CODES] = {0};
    int acceptedCount = 0;
    char a[64], b[64];
    for (int it = 0; it < 2500; it++) {
        efficient.propose();
        full.propose();
        const oEvent& E = efficient.currentEvent();
        const oEvent& F = full.currentEvent();
        SCOPED_TRACE("iteration " + std::to_string(it));
        ASSERT_EQ(E.moveType, F.moveType);
        ASSERT_EQ(E.accepted, F.accepted);
        ASSERT_EQ(E.param0, F.param0);
        ASSERT_EQ(E.param1, F.param1);
        std::snprintf(a, sizeof a, "%g", E.likelihood);
        std::snprintf(b, sizeof b, "%g", F.likelihood);
        ASSERT_STREQ(a, b);
        ASSERT_TRUE(testsupport::nearRel(E.likelihood, F.likelihood, 1e-10));
        ASSERT_EQ(ranA.drawCount(), ranB.drawCount()) << E.moveType << " " << E.alpha << " " << F.alpha;
        seen[E.moveType]++;
        acceptedCount += E.accepted;
    }
    for (int code = CHANGE_OBLOCK; code <= CHANGE_INDEL; code++) EXPECT_GT(seen[code], 20) << "move " << code;
    EXPECT_GT(acceptedCount, 300);
}

// ---- The two likelihood updates and their markers ----

// After an accepted change of every site in the forward direction, the forward table is valid
// everywhere and the backward table nowhere; a change of the block c .. j is then evaluated by the
// backward pass from the end down to c - 1.
TEST(LikelihoodUpdate, LocalChangeAfterGlobalForwardGoesBackward) {
    StateRecipe recipe = smallRecipe();
    myutils::Random ran(-5);
    vellaKor vk;
    buildState(vk, ran, recipe);
    const int L = vk.engine.L;

    int direction = 0;
    vk.engine.forwardStart = 0;
    vk.engine.backwardStart = 5;  // forwardStart < L - backwardStart: the forward pass
    const double l0 = vk.engine.globalUpdate(direction);
    EXPECT_EQ(direction, 1);
    vk.engine.globalDecision(true, direction);
    EXPECT_EQ(vk.engine.forwardStart, L - 1);
    EXPECT_EQ(vk.engine.backwardStart, L - 1);
    EXPECT_NEAR_REL(l0, vk.logLikelihood, 1e-12);

    poisonStaleEntries(vk);
    const double l1 = vk.engine.localUpdate(3, 6, L, direction);
    EXPECT_EQ(direction, -1);
    EXPECT_NEAR_REL(l1, vk.logLikelihood, 1e-12);  // not NaN: nothing stale was read
    vk.engine.localDecision(true, 3, 6, direction);
    EXPECT_EQ(vk.engine.forwardStart, 2);
    EXPECT_EQ(vk.engine.backwardStart, 2);
}

// Markers after each branch of the local update, and after both decisions. Each case starts from
// valid tables described by (F, B); the result must be the true likelihood whichever site it is read
// at, and after the decision the markers must not claim more than was computed.
TEST(LikelihoodUpdate, LocalBranchesAndDecisions) {
    struct Case {
        int F, B, c, j, N;
        int direction;
        int fAccepted, bAccepted, fRejected, bRejected;
    };
    const int L = 12;
    const Case cases[] = {
        // neither table reaches the stretch, stretch near the 5' end: forward across it
        {2, 9, 3, 4, L, 1, 5, 5, 2, 4},
        // neither reaches it, stretch near the 3' end: backward across it
        {2, 9, 7, 8, L, -1, 6, 6, 7, 9},
        // the backward table is the nearer one
        {11, 3, 6, 7, L, -1, 5, 5, 11, 8},
        // the forward table is the nearer one
        {8, 2, 6, 7, L, 1, 8, 8, 5, 2},
        // the first block: the likelihood is read at site -1, from the backward values at site 0
        {8, 1, 0, 2, L, -1, -1, -1, 8, 3},
        // the last block: read at site L, from the forward values at site L - 1
        {1, 3, 9, 11, L, 1, 12, 12, 8, 3},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE("F=" + std::to_string(k.F) + " B=" + std::to_string(k.B) + " c=" + std::to_string(k.c) +
                     " j=" + std::to_string(k.j));
        for (bool accept : {true, false}) {
            StateRecipe recipe = smallRecipe();
            myutils::Random ran(-9);
            vellaKor vk;
            buildState(vk, ran, recipe);
            movetest::freshLikelihood(vk);
            vk.engine.forwardStart = k.F;
            vk.engine.backwardStart = k.B;
            poisonStaleEntries(vk);
            int direction = 0;
            const double l = vk.engine.localUpdate(k.c, k.j, k.N, direction);
            EXPECT_EQ(direction, k.direction);
            EXPECT_NEAR_REL(l, vk.logLikelihood, 1e-12);
            vk.engine.localDecision(accept, k.c, k.j, direction);
            EXPECT_EQ(vk.engine.forwardStart, accept ? k.fAccepted : k.fRejected);
            EXPECT_EQ(vk.engine.backwardStart, accept ? k.bAccepted : k.bRejected);
        }
    }
}

// The limit N each rho move hands to the local update breaks the tie of a stretch with as many sites
// before it as after it: with one rho block every rho move's stretch is sites 1 .. L - 2. The change
// (N = L - 1) crosses it with the backward table, the split (N = L) with the forward table; the
// markers after the decision show which table was recomputed. A change of either limit moves the
// chains a seed gives in their last bits, which the golden chains need not catch.
TEST(RhoMoves, EachMoveKeepsItsDirectionLimitOnATie) {
    struct Case {
        const char* move;
        void (vellaKor::*propose)();
        bool forward;  // the direction the tie must take
    };
    const Case cases[] = {{"change", &vellaKor::propose_change_rBlock, false},
                          {"split", &vellaKor::propose_split_rBlock, true}};
    for (const Case& k : cases) {
        for (int seed : {-3, -4, -5, -6}) {
            SCOPED_TRACE(std::string(k.move) + ", seed " + std::to_string(seed));
            StateRecipe recipe = smallRecipe();
            recipe.rhoStarts = {0};
            recipe.rho = {0.4};
            myutils::Random ran(seed);
            vellaKor vk;
            buildState(vk, ran, recipe);
            const int L = vk.engine.L;
            vk.engine.forwardStart = 0;  // neither table holds values in 1 .. L - 2
            vk.engine.backwardStart = L - 1;
            (vk.*k.propose)();
            const bool accepted = vk.currentEvent().accepted;
            const int c = 1, j = L - 2;
            if (k.forward) {
                EXPECT_EQ(vk.engine.forwardStart, accepted ? j + 1 : c - 1);
                EXPECT_EQ(vk.engine.backwardStart, accepted ? j + 1 : j);
            } else {
                EXPECT_EQ(vk.engine.forwardStart, accepted ? c - 1 : c);
                EXPECT_EQ(vk.engine.backwardStart, accepted ? c - 1 : j + 1);
            }
        }
    }
}

// ---- Uniforms drawn per move ----

namespace {

// A single sequence: the likelihood is constant, so with an improper-uniform prior the ratio of a
// multiplier move is exp(-v) and its sign is known from the record.
StateRecipe oneSequence(int L) {
    StateRecipe s;
    std::vector<int> row(L, 7);
    row[1] = 61;  // an indel site, so the indel move applies
    s.codons = {row};
    s.mu_ = {Model::improper_uniform, 0, 0};
    s.kappa_ = {Model::improper_uniform, 0, 0};
    s.indel_ = {Model::improper_uniform, 0, 0};
    return s;
}

}  // namespace

TEST(DrawCounts, SharedParameterMovesDrawTheAcceptanceUniformOnlyBelowOne) {
    StateRecipe recipe = oneSequence(6);
    recipe.codons.push_back(recipe.codons[0]);
    recipe.codons.push_back(recipe.codons[0]);
    recipe.codons[1][4] = 30;
    recipe.codons[2][2] = 45;
    for (int code : {CHANGE_MU, CHANGE_KAPPA, CHANGE_INDEL, CHANGE_ORDER}) {
        SCOPED_TRACE("move " + std::to_string(code));
        myutils::Random ran(-31);
        vellaKor vk;
        buildState(vk, ran, recipe);
        int withDraw = 0, withoutDraw = 0;
        for (int it = 0; it < 60; it++) {
            const std::int64_t before = ran.drawCount();
            switch (code) {
                case CHANGE_MU:
                    vk.propose_change_mu();
                    break;
                case CHANGE_KAPPA:
                    vk.propose_change_kappa();
                    break;
                case CHANGE_INDEL:
                    vk.propose_change_indelLambda();
                    break;
                default:
                    vk.propose_change_order();
                    break;
            }
            const oEvent& R = vk.currentEvent();
            const int proposalDraws = code == CHANGE_ORDER ? 2 : 1;
            EXPECT_EQ(ran.drawCount() - before, proposalDraws + (R.alpha < 0 ? 1 : 0));
            (R.alpha < 0 ? withDraw : withoutDraw)++;
        }
        EXPECT_GT(withDraw, 5);
        EXPECT_GT(withoutDraw, 5);
    }
}

// With two sequences the order move always exchanges positions 0 and 1 (the second draw is always 0,
// and it is replaced by 1 when it equals a). The likelihood of a pair does not depend on which copies
// which, so the ratio is 0 up to rounding.
TEST(DrawCounts, OrderMoveWithTwoSequences) {
    StateRecipe recipe = oneSequence(6);
    recipe.codons.push_back(recipe.codons[0]);
    recipe.codons[1][4] = 30;
    myutils::Random ran(-37);
    vellaKor vk;
    buildState(vk, ran, recipe);
    for (int it = 0; it < 40; it++) {
        const std::int64_t before = ran.drawCount();
        vk.propose_change_order();
        const oEvent& R = vk.currentEvent();
        EXPECT_EQ(R.param0 + R.param1, 1.0);
        EXPECT_NE(R.param0, R.param1);
        EXPECT_EQ(ran.drawCount() - before, R.alpha < 0 ? 3 : 2);
        EXPECT_NEAR(R.alpha, 0.0, 1e-9);
    }
}

TEST(DrawCounts, BlockMovesAlwaysDrawTheAcceptanceUniformLast) {
    StateRecipe recipe = smallRecipe();
    myutils::Random ran(-41);
    vellaKor vk;
    buildState(vk, ran, recipe);
    // An extension draws rank, direction, distance and acceptance when it can be made; it stops after
    // the direction when there is no neighbour on that side, and after the distance when the neighbour
    // would lose all its sites.
    for (auto move : {&vellaKor::propose_extend_oBlock, &vellaKor::propose_extend_rBlock}) {
        int made = 0, noNeighbour = 0, tooFar = 0;
        for (int it = 0; it < 300; it++) {
            const std::int64_t before = ran.drawCount();
            (vk.*move)();
            const oEvent& R = vk.currentEvent();
            const std::int64_t draws = ran.drawCount() - before;
            if (R.param1 >= 0) {
                EXPECT_EQ(draws, 4);
                made++;
            } else {
                EXPECT_FALSE(R.accepted);
                const bool atEnd =
                    (R.param1 == -1 && R.param0 == 0) || (R.param1 == -2 && R.param0 == vk.engine.L);
                EXPECT_EQ(draws, atEnd ? 2 : 3);
                (atEnd ? noNeighbour : tooFar)++;
            }
        }
        EXPECT_GT(made, 20);
        EXPECT_GT(noNeighbour, 5);
        EXPECT_GT(tooFar, 0);
    }
    struct Counted {
        void (vellaKor::*move)();
        int draws;  // rank (or position), deviate, acceptance
        const char* name;
    };
    const Counted fixedCount[] = {{&vellaKor::propose_change_oBlock, 3, "omega change"},
                                  {&vellaKor::propose_change_rBlock, 3, "rho change"},
                                  {&vellaKor::propose_merge_oBlock, 2, "omega merge"},
                                  {&vellaKor::propose_merge_rBlock, 2, "rho merge"}};
    for (const Counted& m : fixedCount) {
        for (int it = 0; it < 20; it++) {
            if (vk.nOBlocks < 2 || vk.nRBlocks < 2) break;
            const std::int64_t before = ran.drawCount();
            (vk.*m.move)();
            EXPECT_EQ(ran.drawCount() - before, m.draws) << m.name;
        }
    }
}

// A split from all but one block: the one free site is found by a single draw of the walk, then the
// split deviate and the acceptance uniform.
TEST(DrawCounts, SplitWithOneFreeSite) {
    StateRecipe recipe = smallRecipe();
    recipe.omegaStarts = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 11};  // sites 9 and 10 share a block
    recipe.omega = std::vector<double>(11, 0.7);
    myutils::Random ran(-43);
    vellaKor vk;
    buildState(vk, ran, recipe);
    const std::int64_t before = ran.drawCount();
    vk.propose_split_oBlock();
    EXPECT_EQ(ran.drawCount() - before, 3);
    EXPECT_EQ(vk.currentEvent().param0, 10);
    EXPECT_EQ(vk.currentEvent().moveType, SPLIT_OBLOCK);
}

// Without the indel state the indel move draws nothing and leaves the record as it was; selected by
// the dispatcher it costs only the selection uniform.
// Without an indel state the move changes nothing and draws nothing, but its record says what the
// iteration did (the row of a text output without a dump would otherwise repeat the previous one).
TEST(DrawCounts, IndelMoveWithoutIndelsChangesNothingAndSaysSo) {
    StateRecipe recipe = smallRecipe();
    for (auto& row : recipe.codons)
        for (int& c : row)
            if (c == 61) c = 20;
    recipe.weights = only(CHANGE_INDEL);
    myutils::Random ran(-47);
    vellaKor vk;
    buildState(vk, ran, recipe);
    ASSERT_EQ(vk.engine.maxCodon, 61);
    oEvent& R = vk.currentEvent();
    R.moveType = 9;
    R.accepted = true;
    R.param0 = 1.5;
    R.likelihood = -3.0;
    R.alpha = 0.5;
    const StateView before = viewOf(vk);
    const std::int64_t count = ran.drawCount();
    vk.propose();
    EXPECT_EQ(ran.drawCount() - count, 1);  // the dispatcher's uniform only
    EXPECT_EQ(R.moveType, CHANGE_INDEL);
    EXPECT_FALSE(R.accepted);
    EXPECT_EQ(R.param0, vk.engine.indelLambda);
    EXPECT_EQ(R.param1, 0.0);
    EXPECT_EQ(R.likelihood, vk.logLikelihood);
    EXPECT_EQ(R.alpha, -DBL_MAX);
    EXPECT_TRUE(viewOf(vk) == before);
}

// ---- Records ----

TEST(Records, ChangeAndExtensionFields) {
    StateRecipe recipe = smallRecipe();
    myutils::Random ran(-53);
    vellaKor vk;
    buildState(vk, ran, recipe);
    const oEvent& R = vk.currentEvent();
    for (int it = 0; it < 200; it++) {
        const StateView before = viewOf(vk);
        const double l = vk.logLikelihood;
        vk.propose_change_oBlock();
        EXPECT_EQ(R.moveType, CHANGE_OBLOCK);
        // param0 is a block start, param1 its proposed omega (read back when accepted)
        const oBlock* X = vk.engine.siteToOBlock[static_cast<int>(R.param0)];
        EXPECT_EQ(X->start, R.param0);
        if (R.accepted) {
            EXPECT_EQ(X->matrix->omega, R.param1);
        } else {
            EXPECT_TRUE(viewOf(vk) == before);
            EXPECT_EQ(vk.logLikelihood, l);
        }

        vk.propose_extend_oBlock();
        EXPECT_EQ(R.moveType, EXTEND_OBLOCK);
        if (R.param1 >= 0 && R.accepted) {
            // param1 is the new first site of the block that moved; param0 its old first site
            const oBlock* Y = vk.engine.siteToOBlock[static_cast<int>(R.param1)];
            EXPECT_EQ(Y->start, R.param1);
            EXPECT_NE(vk.engine.siteToOBlock[static_cast<int>(R.param0)]->start, R.param0);
        }
        if (R.param1 < 0) {
            // An extension that cannot be made: the proposed state is the current one, with ratio 0.
            EXPECT_EQ(R.likelihood, vk.logLikelihood);
            EXPECT_EQ(R.alpha, -DBL_MAX);
        }
    }
}

TEST(Records, ScalarMovesReportTheProposedValue) {
    StateRecipe recipe = smallRecipe();
    myutils::Random ran(-59);
    vellaKor vk;
    buildState(vk, ran, recipe);
    const oEvent& R = vk.currentEvent();
    for (int it = 0; it < 40; it++) {
        const double mu = vk.oBlockPool[0].matrix->mu;
        vk.propose_change_mu();
        EXPECT_EQ(R.moveType, CHANGE_MU);
        EXPECT_EQ(R.param1, 0.0);
        EXPECT_EQ(vk.oBlockPool[0].matrix->mu, R.accepted ? R.param0 : mu);
        const double lambda = vk.engine.indelLambda;
        vk.propose_change_indelLambda();
        EXPECT_EQ(R.moveType, CHANGE_INDEL);
        EXPECT_EQ(vk.engine.indelLambda, R.accepted ? R.param0 : lambda);
    }
}

// A mu change rebuilds exactly the spares of the blocks' start slots and leaves the others alone.
TEST(Records, MuChangeDecomposesOneSparePerBlock) {
    StateRecipe recipe = smallRecipe();
    recipe.omegaStarts = {0, 4, 9};
    recipe.omega = {0.4, 1.0, 2.5};
    myutils::Random ran(-61);
    vellaKor vk;
    buildState(vk, ran, recipe);
    std::vector<oMatrix*> spares, owned;
    for (int s = 0; s < vk.engine.L; s++) {
        spares.push_back(vk.spareMatrix[s]);
        owned.push_back(vk.oBlockPool[s].matrix);
    }
    for (int s = 0; s < vk.engine.L; s++) vk.spareMatrix[s]->mu = -1.0;  // marks a spare never rebuilt
    vk.propose_change_mu();
    const oEvent& R = vk.currentEvent();
    for (int s = 0; s < vk.engine.L; s++) {
        const bool start = s == 0 || s == 4 || s == 9;
        SCOPED_TRACE("slot " + std::to_string(s));
        if (!start) {
            EXPECT_EQ(vk.spareMatrix[s], spares[s]);
            EXPECT_EQ(vk.spareMatrix[s]->mu, -1.0);
        } else if (R.accepted) {
            EXPECT_EQ(vk.oBlockPool[s].matrix, spares[s]);
            EXPECT_EQ(vk.oBlockPool[s].matrix->mu, R.param0);
        } else {
            EXPECT_EQ(vk.oBlockPool[s].matrix, owned[s]);
            EXPECT_EQ(vk.spareMatrix[s]->mu, R.param0);
        }
    }
}

// The values of the reversible-jump pair. A split of a two-site block at its second site has w = 1/2,
// so the two new values are omega sqrt(r) and omega / sqrt(r); a merge of a one-site block (omega 1)
// with a three-site block (omega 8) has w = 1/4 and gives 8^(3/4). The proposed matrices are read from
// the blocks when accepted and from the spares when not.
TEST(Records, SplitAndMergeValues) {
    StateRecipe recipe;
    recipe.codons = {{3, 12}, {5, 12}};
    recipe.omegaStarts = {0};
    recipe.omega = {0.9};
    for (int it = 0; it < 6; it++) {
        myutils::Random ran(-89 - it);
        vellaKor vk;
        buildState(vk, ran, recipe);
        vk.propose_split_oBlock();
        const oEvent& R = vk.currentEvent();
        ASSERT_EQ(R.param0, 1);
        const double u = R.param1, r = u / (1.0 - u);
        const oMatrix* left = R.accepted ? vk.oBlockPool[0].matrix : vk.spareMatrix[0];
        const oMatrix* right = R.accepted ? vk.oBlockPool[1].matrix : vk.spareMatrix[1];
        EXPECT_NEAR_REL(left->omega, 0.9 * std::sqrt(r), 1e-14);
        EXPECT_NEAR_REL(right->omega, 0.9 / std::sqrt(r), 1e-14);
        EXPECT_EQ(vk.nOBlocks, R.accepted ? 2 : 1);
    }

    recipe.codons = {{3, 12, 7, 7}, {5, 12, 7, 8}};
    recipe.omegaStarts = {0, 1};
    recipe.omega = {1.0, 8.0};
    myutils::Random ran(-97);
    vellaKor vk;
    buildState(vk, ran, recipe);
    vk.propose_merge_oBlock();
    const oEvent& R = vk.currentEvent();
    EXPECT_EQ(R.param0, 1);
    EXPECT_NEAR_REL(R.param1, std::pow(8.0, 0.75), 1e-14);
    const oMatrix* merged = R.accepted ? vk.oBlockPool[0].matrix : vk.spareMatrix[0];
    EXPECT_EQ(merged->omega, R.param1);
}

// ---- Selection ----

namespace {

// The move the selection rule picks for the uniform u in the current state.
int expectedMove(vellaKor& vk, double u) {
    for (int code : {6, 7, 12, 2, 3, 8, 9, 13}) {
        if (u <= vk.prMOVE[code]) return code;
        u -= vk.prMOVE[code];
    }
    if (vk.model.oBlockPrior != 1) {
        const double s = vk.omegaSplitRate(vk.nOBlocks), m = vk.omegaMergeRate(vk.nOBlocks);
        const double K = vk.prMOVE[4] * s / (s + m), M = vk.prMOVE[4] * m / (s + m);
        if (u <= K) return 4;
        u -= K;
        if (u <= M) return 5;
        u -= M;
    }
    const double s = vk.rhoSplitRate(vk.nRBlocks), m = vk.rhoMergeRate(vk.nRBlocks);
    const double K = vk.prMOVE[10] * s / (s + m), M = vk.prMOVE[10] * m / (s + m);
    if (u <= K) return 10;
    u -= K;
    if (u <= M) return 11;
    return -1;
}

}  // namespace

// The selection matches the uniform against the weights in a fixed order; a twin generator, advanced
// to the same point, predicts every choice.
TEST(Selection, FollowsTheFixedOrderOfTheWeights) {
    StateRecipe recipe = smallRecipe();
    recipe.weights = {0, 0, 0.1, 0.1, 0.2, 0, 0.05, 0.05, 0.1, 0.1, 0.2, 0, 0.05, 0.05};
    const int seed = -67;
    myutils::Random ran(seed);
    vellaKor vk;
    buildState(vk, ran, recipe);
    int seen[NUMBER_OF_MOVE_CODES] = {0};
    for (int it = 0; it < 400; it++) {
        myutils::Random twin(seed);
        for (std::int64_t k = ran.drawCount(); k > 0; k--) twin.U();
        const int expected = expectedMove(vk, twin.U());
        vk.propose();
        ASSERT_EQ(vk.currentEvent().moveType, expected) << "iteration " << it;
        seen[expected]++;
    }
    for (int code = CHANGE_OBLOCK; code <= CHANGE_ORDER; code++) EXPECT_GT(seen[code], 3) << "move " << code;
}

TEST(Selection, AllWeightOnMu) {
    StateRecipe recipe = smallRecipe();
    recipe.weights = only(CHANGE_MU);
    myutils::Random ran(-71);
    vellaKor vk;
    buildState(vk, ran, recipe);
    for (int it = 0; it < 30; it++) {
        vk.propose();
        ASSERT_EQ(vk.currentEvent().moveType, CHANGE_MU);
    }
}

// Every site its own block: no omega split or merge is ever proposed, and a uniform that falls into
// their share is drawn again after the warning.
TEST(Selection, NoJumpWhenEverySiteIsItsOwnBlock) {
    StateRecipe recipe = smallRecipe();
    recipe.omegaStarts.clear();
    for (int l = 0; l < 12; l++) recipe.omegaStarts.push_back(l);
    recipe.omega = std::vector<double>(12, 0.8);
    recipe.oBlockPrior = 1.0;
    recipe.weights = only(CHANGE_RBLOCK);
    recipe.weights[SPLIT_OBLOCK] = 1.0;
    myutils::Random ran(-73);
    vellaKor vk;
    buildState(vk, ran, recipe);
    testing::internal::CaptureStdout();
    for (int it = 0; it < 40; it++) {
        vk.propose();
        ASSERT_EQ(vk.currentEvent().moveType, CHANGE_RBLOCK);
    }
    fflush(stdout);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string line = "WARNING: vellaKor::propose_move(): no move proposed\n";
    size_t warnings = 0;
    for (size_t p = out.find(line); p != std::string::npos; p = out.find(line, p + 1)) warnings++;
    EXPECT_EQ(out.size(), warnings * line.size());  // nothing but the warnings
    EXPECT_GT(warnings, 10u);
}

// With one block the merge rate is 0, so the whole split-merge share goes to splits.
TEST(Selection, OneBlockOnlySplits) {
    StateRecipe recipe = smallRecipe();
    recipe.omegaStarts = {0};
    recipe.omega = {1.0};
    recipe.weights = only(SPLIT_OBLOCK);
    myutils::Random ran(-79);
    vellaKor vk;
    buildState(vk, ran, recipe);
    for (int it = 0; it < 30 && vk.nOBlocks == 1; it++) {
        vk.propose();
        ASSERT_EQ(vk.currentEvent().moveType, SPLIT_OBLOCK);
    }
}
