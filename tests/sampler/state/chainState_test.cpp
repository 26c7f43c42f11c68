// The chain as a value: a ChainState taken from a running chain and set back makes the chain go on
// as it went from there, draw for draw and bit for bit, on one sampler or on another one.
#include "sampler/state/chainState.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "myutils/Random.h"
#include "sampler/vellaKor.h"
#include "tests/sampler/moves/moves_fixture.h"
#include "tests/sampler/state_builder.h"

namespace {

movetest::StateRecipe recipe() {
    movetest::StateRecipe s;
    s.codons = teststate::randomCodons(5, 12, -77, 0.1);
    s.orders = {{0, 1, 2, 3, 4}, {3, 0, 4, 2, 1}};
    s.omegaStarts = {0, 4, 9};
    s.omega = {0.5, 1.5, 0.2};
    s.rhoStarts = {0, 6};
    s.rho = {0.3, 2.0};
    return s;  // every move, the order move included
}

// The records of `count` iterations, as their bytes.
std::vector<unsigned char> iterate(vellaKor& vk, int count) {
    std::vector<unsigned char> bytes;
    for (int i = 0; i < count; i++) {
        vk.propose();
        const oEvent& R = vk.currentEvent();
        const double values[] = {R.param0, R.param1, R.likelihood, R.alpha, vk.logLikelihood};
        const int flags[] = {R.moveType, R.accepted ? 1 : 0};
        const unsigned char* v = reinterpret_cast<const unsigned char*>(values);
        const unsigned char* f = reinterpret_cast<const unsigned char*>(flags);
        bytes.insert(bytes.end(), v, v + sizeof values);
        bytes.insert(bytes.end(), f, f + sizeof flags);
    }
    return bytes;
}

bool sameState(const ChainState& a, const ChainState& b) {
    if (a.omegaBlocks.size() != b.omegaBlocks.size() || a.rhoBlocks.size() != b.rhoBlocks.size())
        return false;
    for (size_t k = 0; k < a.omegaBlocks.size(); k++) {
        const OmegaBlockState &x = a.omegaBlocks[k], &y = b.omegaBlocks[k];
        if (x.start != y.start || x.end != y.end || x.mu != y.mu || x.kappa != y.kappa ||
            x.omega != y.omega || x.decomposedMu != y.decomposedMu || x.eigenvalues != y.eigenvalues)
            return false;
    }
    for (size_t k = 0; k < a.rhoBlocks.size(); k++)
        if (a.rhoBlocks[k].start != b.rhoBlocks[k].start || a.rhoBlocks[k].end != b.rhoBlocks[k].end ||
            a.rhoBlocks[k].rho != b.rhoBlocks[k].rho)
            return false;
    const myutils::Random::State &g = a.generator, &h = b.generator;
    return g.idum == h.idum && g.idum2 == h.idum2 && g.iy == h.iy &&
           std::memcmp(g.table, h.table, sizeof g.table) == 0 && g.count == h.count && g.seed == h.seed &&
           g.heldNormal == h.heldNormal && g.normalHeld == h.normalHeld &&
           a.logLikelihood == b.logLikelihood && a.indelLambda == b.indelLambda &&
           a.forwardStart == b.forwardStart && a.backwardStart == b.backwardStart &&
           a.orderings == b.orderings;
}

TEST(ChainState, SetBackTheChainRepeatsItsIterationsOnItsOwnSamplerAndOnAnother) {
    myutils::Random ran(-31), otherRan(-5);
    vellaKor vk, other;
    movetest::buildState(vk, ran, recipe());
    movetest::buildState(other, otherRan, recipe());
    iterate(vk, 150);  // blocks split, merged and moved, orderings exchanged
    const ChainState saved = vk.chainState();
    ASSERT_GT(saved.omegaBlocks.size() + saved.rhoBlocks.size(), 2u);

    const std::vector<unsigned char> first = iterate(vk, 300);
    const ChainState end = vk.chainState();
    vk.checkChainState(saved, "test ");
    vk.setChainState(saved);
    EXPECT_TRUE(sameState(vk.chainState(), saved));
    EXPECT_EQ(iterate(vk, 300), first);
    EXPECT_TRUE(sameState(vk.chainState(), end));

    // Another sampler of the same data, which has run a chain of its own, takes it over.
    iterate(other, 40);
    other.checkChainState(saved, "test ");
    other.setChainState(saved);
    EXPECT_EQ(iterate(other, 300), first);
    EXPECT_TRUE(sameState(other.chainState(), end));
}

}  // namespace
