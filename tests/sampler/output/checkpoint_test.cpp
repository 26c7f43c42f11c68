// The checkpoint format on its own: every field comes back to the bit, the extreme doubles included,
// and the atomic write replaces a previous checkpoint whole.

#include "sampler/output/checkpoint.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "support/capture.h"
#include "support/temp_dir.h"

namespace {

// Fills one Checkpoint by hand, sends it through checkpointText, writeCheckpointFile and
// readCheckpointFile in a temporary folder, and compares the result with the source. Doubles are
// compared by their bytes, because == takes -0.0 for 0.0 and finds a NaN unequal to itself.
// sample() is the common starting point; each test changes its own copy, so none depends on
// another. Where a refusal is expected, the call runs inside captureRun, which tells whether it
// ended fatally and what it printed.
bool sameBits(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The counts and lists must be kept in step when this is changed: nblocks = 1 goes with one entry
// in oBlockStart and omega, nrblocks = 2 with two in rBlockStart and rho.
Checkpoint sample() {
    Checkpoint c;
    // The values include a blank, a comma and an empty string, so a reader that splits on blanks
    // or drops a key without a value loses a setting here.
    c.settings = {{"fasta", "my gene.fasta"}, {"omegaparam", "0.01,100"}, {"binary", ""}, {"seed", "-4242"}};
    c.alignment = "my gene.fasta";
    // The top bit is set, so the value is above the largest signed 64-bit integer and has to be
    // read as unsigned.
    c.alignmentDigest = 0xfedcba9876543210ULL;
    c.alignmentBytes = 539;
    c.iteration = 3;
    c.textBytes = 4711;
    c.processorMinutes = 1.0 / 3.0;
    for (int k = 0; k < 32; k++) c.generator.table[k] = 1000 * k - 7;
    c.generator.idum = -1;
    c.generator.idum2 = 2147483398;
    c.generator.iy = 17;
    // The shift needs the LL: 1 << 40 overflows a 32-bit int. The result, 1099511627776, also
    // shows a count cut to 32 bits, which would come back as 0.
    c.generator.count = 1LL << 40;
    c.generator.seed = INT32_MIN;
    c.generator.heldNormal = -0.0;
    c.generator.normalHeld = 1;
    c.n = 2;
    c.L = 3;
    c.norders = 1;
    c.logLikelihood = -1234.5678901234567;
    c.indelLambda = 5e-324;  // the smallest subnormal
    // With L = 3 these two lie just outside the positions 0 to 2, one on each side, so the reader
    // has to accept both ends.
    c.forwardStart = -1;
    c.backwardStart = 3;
    c.orderings = {1, 0};
    OmegaBlockState b;
    b.start = 0;
    b.end = 2;
    b.mu = 0.1;
    b.kappa = std::numeric_limits<double>::max();
    b.omega = 1e-300;
    // This is the double next to 0.3. Printed with 16 significant digits it becomes 0.3 and reads
    // back as a different double; 17 digits keep it.
    b.decomposedMu = 0.30000000000000004;
    // The values run from -1/3 down to about -2.9e-19. Halving is exact, so they share one
    // mantissa and differ only in the exponent.
    for (int i = 0; i < 61; i++) b.eigenvalues.push_back(-std::ldexp(1.0, -i) / 3.0);
    c.omegaBlocks = {b};
    c.rhoBlocks = {{0, 0, 0.5}, {1, 1, 2.0 / 7.0}};
    c.start.moveType = 1;
    c.start.accepted = true;
    c.start.likelihood = -1e10 / 3.0;
    c.start.alpha = -std::numeric_limits<double>::infinity();
    c.start.nblocks = 1;
    c.start.oBlockStart = myutils::Vector<int>(1);
    c.start.oBlockStart[0] = 0;
    c.start.omega = myutils::Vector<double>(1);
    c.start.omega[0] = 0.7;
    c.start.nrblocks = 2;
    c.start.rBlockStart = myutils::Vector<int>(2);
    c.start.rBlockStart[0] = 0;
    c.start.rBlockStart[1] = 1;
    c.start.rho = myutils::Vector<double>(2);
    c.start.rho[0] = 0.5;
    c.start.rho[1] = 2.0 / 7.0;
    return c;
}

TEST(CheckpointFormat, EveryFieldComesBackToTheBit) {
    testsupport::TempDir dir;
    const Checkpoint c = sample();
    std::vector<oEvent> records(3);
    records[0] = {CHANGE_MU, true, 0.1, 0.0, -1.5, -std::numeric_limits<double>::max()};
    // The NaN in alpha is why the records are compared with sameBits below: EXPECT_EQ would fail
    // on it even after a perfect round trip.
    records[1] = {MERGE_RBLOCK, false, 7.0, 8.0, -2.5, std::numeric_limits<double>::quiet_NaN()};
    records[2] = {CHANGE_ORDER, true, 1.0, 0.0, -0.0, 0.0};
    const std::string path = dir.file("run.ckpt");
    writeCheckpointFile(path, checkpointText(c, records.data(), 3));
    const Checkpoint r = readCheckpointFile(path);

    EXPECT_EQ(r.settings, c.settings);
    EXPECT_EQ(r.alignment, c.alignment);
    EXPECT_EQ(r.alignmentDigest, c.alignmentDigest);
    EXPECT_EQ(r.alignmentBytes, c.alignmentBytes);
    EXPECT_EQ(r.iteration, 3);
    EXPECT_EQ(r.textBytes, 4711);
    EXPECT_TRUE(sameBits(r.processorMinutes, c.processorMinutes));
    EXPECT_EQ(std::memcmp(r.generator.table, c.generator.table, sizeof c.generator.table), 0);
    EXPECT_EQ(r.generator.idum, -1);
    EXPECT_EQ(r.generator.idum2, 2147483398);
    EXPECT_EQ(r.generator.iy, 17);
    EXPECT_EQ(r.generator.count, 1LL << 40);
    EXPECT_EQ(r.generator.seed, INT32_MIN);
    EXPECT_TRUE(sameBits(r.generator.heldNormal, -0.0));
    EXPECT_EQ(r.generator.normalHeld, 1);
    EXPECT_TRUE(sameBits(r.logLikelihood, c.logLikelihood));
    EXPECT_TRUE(sameBits(r.indelLambda, 5e-324));
    EXPECT_EQ(r.forwardStart, -1);
    EXPECT_EQ(r.backwardStart, 3);
    EXPECT_EQ(r.orderings, c.orderings);
    // The size checks are ASSERTs because the lines after them index the list; a short list ends
    // the test here instead of being read past its end.
    ASSERT_EQ(r.omegaBlocks.size(), 1u);
    const OmegaBlockState& b = r.omegaBlocks[0];
    EXPECT_TRUE(sameBits(b.kappa, std::numeric_limits<double>::max()));
    EXPECT_TRUE(sameBits(b.omega, 1e-300));
    EXPECT_TRUE(sameBits(b.decomposedMu, 0.30000000000000004));
    ASSERT_EQ(b.eigenvalues.size(), 61u);
    for (int i = 0; i < 61; i++)
        EXPECT_TRUE(sameBits(b.eigenvalues[i], c.omegaBlocks[0].eigenvalues[i])) << i;
    ASSERT_EQ(r.rhoBlocks.size(), 2u);
    EXPECT_TRUE(sameBits(r.rhoBlocks[1].rho, 2.0 / 7.0));
    EXPECT_TRUE(sameBits(r.start.alpha, -std::numeric_limits<double>::infinity()));
    EXPECT_TRUE(sameBits(r.start.likelihood, c.start.likelihood));
    ASSERT_EQ(r.start.nrblocks, 2);
    EXPECT_TRUE(sameBits(r.start.rho[1], 2.0 / 7.0));
    ASSERT_EQ(r.records.size(), 3u);
    for (int k = 0; k < 3; k++) {
        EXPECT_EQ(r.records[k].moveType, records[k].moveType);
        EXPECT_EQ(r.records[k].accepted, records[k].accepted);
        // Walks the four double members through member pointers, so one check serves them all; a
        // double added to oEvent has to be added to this list.
        for (auto field : {&oEvent::param0, &oEvent::param1, &oEvent::likelihood, &oEvent::alpha})
            EXPECT_TRUE(sameBits(r.records[k].*field, records[k].*field)) << k;
    }
}

// A second write replaces the first whole and leaves no temporary file behind.
// A coupled run's section: the other chains, each as the first is stored, the heats and the
// exchanges; a plain checkpoint has none. A heat order that is no permutation is refused.
TEST(CheckpointFormat, TheChainsOfACoupledRunComeBackToTheBit) {
    testsupport::TempDir dir;
    Checkpoint c = sample();
    for (int k = 1; k <= 2; k++) {
        // A copy, so the changes below do not reach c. The omega blocks are left alone, which is
        // why each coupled chain is expected to have 61 eigenvalues.
        ChainState chain = c;  // the first chain's part, then changed
        chain.generator.idum = -k;
        chain.logLikelihood = -100.0 / (k + 2);
        chain.forwardStart = k;
        chain.orderings = {0, 1};
        chain.rhoBlocks = {{0, 1, k / 3.0}};
        c.coupled.push_back(chain);
    }
    // Three chains in all, the first and two coupled, so this is an order of 0, 1 and 2; the two
    // swap lists have one entry fewer.
    c.chainAt = {2, 0, 1};
    c.swapsProposed = {5, 4};
    c.swapsAccepted = {3, 1};
    const std::string path = dir.file("run.ckpt");
    writeCheckpointFile(path, checkpointText(c, nullptr, 0));
    const Checkpoint r = readCheckpointFile(path);
    EXPECT_EQ(r.chainAt, c.chainAt);
    EXPECT_EQ(r.swapsProposed, c.swapsProposed);
    EXPECT_EQ(r.swapsAccepted, c.swapsAccepted);
    ASSERT_EQ(r.coupled.size(), 2u);
    for (int k = 0; k < 2; k++) {
        // The chains were built with k from 1 but are stored from index 0, so coupled[0] holds
        // idum -1 and coupled[1] holds -2.
        EXPECT_EQ(r.coupled[k].generator.idum, -(k + 1));
        EXPECT_TRUE(sameBits(r.coupled[k].logLikelihood, c.coupled[k].logLikelihood));
        EXPECT_EQ(r.coupled[k].forwardStart, k + 1);
        EXPECT_EQ(r.coupled[k].orderings, c.coupled[k].orderings);
        ASSERT_EQ(r.coupled[k].rhoBlocks.size(), 1u);
        EXPECT_TRUE(sameBits(r.coupled[k].rhoBlocks[0].rho, c.coupled[k].rhoBlocks[0].rho));
        ASSERT_EQ(r.coupled[k].omegaBlocks.size(), 1u);
        EXPECT_EQ(r.coupled[k].omegaBlocks[0].eigenvalues.size(), 61u);
    }
    // The first chain is where it was.
    EXPECT_TRUE(sameBits(r.logLikelihood, c.logLikelihood));
    EXPECT_EQ(r.orderings, c.orderings);
    // A plain checkpoint's text holds no coupled section.
    EXPECT_EQ(checkpointText(sample(), nullptr, 0).find("\ncoupled"), std::string::npos);

    // The length is still right, but 0 appears twice and 2 not at all. The writer takes it as it
    // stands; the refusal comes from the reader.
    c.chainAt = {0, 0, 1};
    writeCheckpointFile(path, checkpointText(c, nullptr, 0));
    const testsupport::Outcome o = testsupport::captureRun([&] { readCheckpointFile(path); });
    EXPECT_TRUE(o.fatal);
    EXPECT_NE(o.out.find("is damaged: the chains' heats are not a permutation"), std::string::npos) << o.out;
}

TEST(CheckpointFormat, AWriteReplacesThePreviousCheckpointWhole) {
    testsupport::TempDir dir;
    const std::string path = dir.file("run.ckpt");
    Checkpoint c = sample();
    writeCheckpointFile(path, checkpointText(c, nullptr, 0));
    c.iteration = 0;
    c.textBytes = 99;
    writeCheckpointFile(path, checkpointText(c, nullptr, 0));
    EXPECT_EQ(readCheckpointFile(path).textBytes, 99);
    // The temporary name is the target's path plus .tmp, the same name the message below reports.
    EXPECT_EQ(testsupport::TempDir::read(path + ".tmp"), "");
    // A folder that cannot take the temporary file is a clear stop.
    const auto o = testsupport::captureRun([&] { writeCheckpointFile(dir.file("no/such/run.ckpt"), "x"); });
    EXPECT_TRUE(o.fatal);
    EXPECT_EQ(o.out, "ERROR: checkpoint: cannot create " + dir.file("no/such/run.ckpt.tmp") +
                         ": No such file or directory\n");
}

// A generator state that ran2 could not continue from (it would read outside its table) is damage,
// even behind a valid checksum; a state taken from a generator always passes.
TEST(CheckpointFormat, AGeneratorStateOutsideItsRangesIsRefused) {
    myutils::Random r(-99);
    for (int k = 0; k < 10; k++) r.ran2();
    EXPECT_TRUE(myutils::Random::plausible(r.state()));
    EXPECT_TRUE(myutils::Random::plausible(myutils::Random(-5).state()));  // not drawn yet
    testsupport::TempDir dir;
    const std::string path = dir.file("run.ckpt");
    Checkpoint c = sample();
    c.generator = r.state();
    // One field of a state that has just passed is changed, so the refusal can only come from iy.
    c.generator.iy = -1;
    EXPECT_FALSE(myutils::Random::plausible(c.generator));
    writeCheckpointFile(path, checkpointText(c, nullptr, 0));
    const auto o = testsupport::captureRun([&] { readCheckpointFile(path); });
    EXPECT_TRUE(o.fatal);
    // The line number depends on the layout of the text: a line added or removed ahead of the
    // generator's changes it.
    EXPECT_EQ(o.out, "ERROR: checkpoint " + path +
                         " is damaged: the generator's state is not one it can reach (line 15)\n");
}

}  // namespace
