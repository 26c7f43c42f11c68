// The sampler's codon members: they encode its own alignment into its codon rows with its base
// tables.

#include <gtest/gtest.h>

#include <string>

#include "sampler/vellaKor.h"

namespace {

TEST(SamplerCodons, EncodesItsAlignment) {
    vellaKor vk;
    vk.dna.nseq = 2;
    vk.dna.lseq = 7;  // the seventh character is ignored
    vk.dna.sequence = {"TTTGGG?", "tgg---?"};
    vk.dna.label = {"a", "b"};
    vk.dnaToCodons();
    ASSERT_EQ(vk.engine.n, 2);
    ASSERT_EQ(vk.engine.L, 2);
    EXPECT_EQ(vk.engine.codon[0][0], 0);
    EXPECT_EQ(vk.engine.codon[0][1], 60);
    EXPECT_EQ(vk.engine.codon[1][0], 12);
    EXPECT_EQ(vk.engine.codon[1][1], 61);

    std::string triplet = "UGG";
    EXPECT_EQ(vk.tripletToCodon(triplet), 15);
    EXPECT_EQ(vk.codonToTriplet(15), "TGG");
    EXPECT_EQ(vk.codonToTriplet61(12), "TGG");
    EXPECT_EQ(vk.codonToTriplet61(61), "---");
    EXPECT_EQ(vk.codonToTriplet(64), "---");
}

}  // namespace
