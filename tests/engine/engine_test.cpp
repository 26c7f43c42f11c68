// The likelihood engine on its own: this program links the engine's library (and myutils and
// sequence) only, so every test here builds an engine from an alignment and parameters without the
// sampler. What the sampler adds (moves, priors, outputs) cannot be reached from here.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "sampler/engine/engineSetup.h"
#include "sequence/DNA.h"
#include "sequence/codons.h"
#include "support/tolerance.h"

namespace {

// The golden chains' alignment: 7 sequences of 24 codons with gaps.
EngineInput alignmentInput() {
    DNA dna;
    dna.readFASTA((std::string(SUITE_SOURCE_DIR) + "/tests/sampler/chain_golden/speed_chain.fasta").c_str());
    int n = 0, L = 0;
    myutils::Vector<myutils::Vector<int>> codon;
    codons::encodeCodons(dna, n, L, codon);
    EngineInput in;
    in.codons.assign(n, std::vector<int>(L));
    for (int s = 0; s < n; s++)
        for (int l = 0; l < L; l++) in.codons[s][l] = codon[s][l];
    in.orders = {{0, 1, 2, 3, 4, 5, 6}, {6, 5, 4, 3, 2, 1, 0}, {3, 0, 6, 1, 5, 2, 4}};
    double sum = 0.0;
    for (int c = 0; c < 61; c++) sum += 1.0 + (c % 5);
    for (int c = 0; c < 61; c++) in.pi.push_back((1.0 + (c % 5)) / sum);
    in.pi.push_back(0.08);
    in.mu = 0.3;
    in.kappa = 2.5;
    in.omega = {0.4, 1.8, 0.7};
    in.omegaStarts = {0, 8, 15};
    in.rho = {0.05, 2.0};
    in.rhoStarts = {0, 11};
    in.indelRate = 0.6;
    in.observedPairs = true;
    return in;
}

// The whole-gene likelihood from scratch: the backward pass over every site, read at site 0.
double wholeGene(Engine& e) {
    e.backward(0, e.L - 1);
    return e.likelihood(-1);
}

TEST(EngineStandalone, SameBitsOnAnyThreadCountAndFastAgreesWithExact) {
    for (bool fast : {false, true}) {
        EngineInput in = alignmentInput();
        in.fast = fast;
        OwnedEngine one(in);
        in.threads = 4;
        OwnedEngine four(in);
        four.passSupport.parallelCells = four.passSupport.parallelFastCells = 0;  // every pass shared out
        const double a = one.firstLikelihood();
        EXPECT_EQ(a, four.firstLikelihood()) << (fast ? "fast" : "exact");
        EXPECT_EQ(wholeGene(one), wholeGene(four)) << (fast ? "fast" : "exact");
        // The middle reading and the whole backward pass are the same sum, taken differently.
        EXPECT_NEAR_REL(a, wholeGene(one), 1e-12);
    }
    OwnedEngine exact(alignmentInput());
    EngineInput in = alignmentInput();
    in.fast = true;
    OwnedEngine fast(in);
    EXPECT_NEAR_REL(exact.firstLikelihood(), fast.firstLikelihood(), 1e-10);
}

// A proposal on the omega of the middle block (sites 8 .. 14): the stretch update equals the
// likelihood of an engine built with the new omega; the decision leaves markers under which the next
// update of either kind is right again, for an accepted and for a rejected proposal.
TEST(EngineStandalone, StretchUpdateAcceptAndReject) {
    for (bool fast : {false, true}) {
        for (bool accept : {true, false}) {
            SCOPED_TRACE(std::string(fast ? "fast" : "exact") + (accept ? ", accepted" : ", rejected"));
            EngineInput in = alignmentInput();
            in.fast = fast;
            OwnedEngine e(in);
            const double before = e.firstLikelihood();
            EngineInput changed = in;
            changed.omega[1] = 3.1;
            OwnedEngine fresh(changed);
            const double after = fresh.firstLikelihood();

            oBlock& block = e.omegaPool[8];
            oMatrix* kept = block.matrix;
            oMatrix* proposal = e.spares[8];
            e.diagonalizeMatrix(*proposal, in.mu, in.kappa, 3.1);
            block.matrix = proposal;
            int direction = 0;
            const double proposed = e.localUpdate(block.start, block.end, e.L - 1, direction);
            EXPECT_NE(direction, 0);
            EXPECT_NEAR_REL(proposed, after, 1e-12);
            if (accept)
                e.spares[8] = kept;  // the old matrix becomes the spare
            else
                block.matrix = kept;
            e.localDecision(accept, block.start, block.end, direction);
            EXPECT_GE(e.forwardStart, 0);
            EXPECT_LE(e.backwardStart, e.L - 1);

            // A whole-gene update after the decision reads the state that remains.
            const double remains = e.globalUpdate(direction);
            EXPECT_NEAR_REL(remains, accept ? after : before, 1e-12);
            e.globalDecision(true, direction);
            // And a stretch update that changes nothing gives the same value again.
            EXPECT_NEAR_REL(e.localUpdate(2, 5, e.L - 1, direction), remains, 1e-12);
        }
    }
}

// The markers of a checkpoint: an engine restored to another's markers reads the same likelihood at
// the next update, bit for bit.
TEST(EngineStandalone, RestoredMarkersGiveTheSameNextUpdate) {
    for (bool fast : {false, true}) {
        EngineInput in = alignmentInput();
        in.fast = fast;
        OwnedEngine a(in);
        a.firstLikelihood();
        int direction = 0;
        a.localUpdate(3, 6, a.L - 1, direction);
        a.localDecision(true, 3, 6, direction);
        const TableMarkers m = a.markers();

        OwnedEngine b(in);
        b.restoreMarkers(m);
        EXPECT_EQ(b.markers().forwardStart, m.forwardStart);
        EXPECT_EQ(b.markers().backwardStart, m.backwardStart);
        int da = 0, db = 0;
        EXPECT_EQ(a.localUpdate(17, 19, a.L - 1, da), b.localUpdate(17, 19, b.L - 1, db))
            << (fast ? "fast" : "exact");
        EXPECT_EQ(da, db);
    }
}

// Another genetic code: the states are its sense codons (60 under the vertebrate mitochondrial code,
// the indel state 60), and fast and exact still agree.
TEST(EngineStandalone, GeneticCodeOfSixtySenseCodons) {
    const codons::GeneticCode* code = codons::findGeneticCode(2);
    ASSERT_NE(code, nullptr);
    ASSERT_EQ(code->senseCodons(), 60);
    EngineInput in;
    in.code = code;
    in.codons = {{0, 5, 59, 60}, {0, 6, 59, 12}, {1, 5, 58, 12}, {0, 5, 59, 60}};
    in.omega = {0.5, 2.0};
    in.omegaStarts = {0, 2};
    in.indelRate = 0.4;
    OwnedEngine exact(in);
    EXPECT_EQ(exact.senseCodons, 60);
    EXPECT_EQ(exact.maxCodon, 61);
    in.fast = true;
    OwnedEngine fast(in);
    const double value = exact.firstLikelihood();
    EXPECT_TRUE(value < 0.0 && value > -1e6) << value;
    EXPECT_NEAR_REL(value, fast.firstLikelihood(), 1e-10);
}

TEST(EngineStandalone, MalformedInputNamesTheFault) {
    const std::vector<std::pair<EngineInput, std::string>> cases = [] {
        std::vector<std::pair<EngineInput, std::string>> c;
        EngineInput in;
        in.codons = {{0, 1}, {0}};
        c.push_back({in, "codon rows differ in length"});
        in.codons = {{0, 61}, {0, 1}};
        in.pi.assign(61, 1.0 / 61);
        c.push_back({in, "the data hold an indel, so pi needs the indel frequency"});
        in.pi.clear();
        in.omegaStarts = {1};
        c.push_back({in, "omega starts must begin with 0"});
        return c;
    }();
    for (const auto& [input, message] : cases) {
        try {
            OwnedEngine e(input);
            ADD_FAILURE() << "accepted: " << message;
        } catch (const std::invalid_argument& x) {
            EXPECT_NE(std::string(x.what()).find(message), std::string::npos) << x.what();
        }
    }
}

}  // namespace

namespace {

// Block b's matrix of `e` rebuilt at (mu, kappa, omega) with rate multiplier m.
void setRate(OwnedEngine& e, int start, double mu, double kappa, double omega, double m) {
    e.diagonalizeMatrix(*e.omegaPool[start].matrix, mu, kappa, omega, m);
}

}  // namespace

// The variable rate model's likelihood by two routes: blocks with multipliers m_b, against an engine
// whose blocks are built at mu m_b without one (as a run without the model builds a matrix), for the
// whole gene and for the stretch update of a change of one multiplier, in exact and fast mode; and a
// multiplier of 1 is the constant model, bit for bit.
TEST(EngineStandalone, RateMultipliersAreTheRateOfTheirBlock) {
    const double m[3] = {0.5, 2.75, 1.3};
    for (bool fast : {false, true}) {
        SCOPED_TRACE(fast ? "fast" : "exact");
        EngineInput in = alignmentInput();
        in.fast = fast;
        OwnedEngine rated(in), scaled(in), plain(in);
        const double constant = plain.firstLikelihood();
        for (int b = 0; b < 3; b++) {
            setRate(plain, in.omegaStarts[b], in.mu, in.kappa, in.omega[b], 1.0);
            setRate(rated, in.omegaStarts[b], in.mu, in.kappa, in.omega[b], m[b]);
            setRate(scaled, in.omegaStarts[b], in.mu * m[b], in.kappa, in.omega[b], 1.0);
        }
        EXPECT_EQ(plain.firstLikelihood(), constant);
        const double withRates = rated.firstLikelihood();
        EXPECT_NEAR_REL(withRates, scaled.firstLikelihood(), 1e-12);
        EXPECT_GT(std::fabs(withRates - constant), 1e-3);  // the multipliers matter

        // A change of the middle block's multiplier (sites 8 .. 14) by the stretch update.
        oBlock& block = rated.omegaPool[8];
        oMatrix* kept = block.matrix;
        rated.diagonalizeMatrix(*rated.spares[8], in.mu, in.kappa, in.omega[1], 0.2);
        block.matrix = rated.spares[8];
        rated.spares[8] = kept;
        int direction = 0;
        const double proposed = rated.localUpdate(block.start, block.end, rated.L - 1, direction);
        setRate(scaled, 8, in.mu * 0.2, in.kappa, in.omega[1], 1.0);
        EXPECT_NEAR_REL(proposed, wholeGene(scaled), 1e-12);
    }
}
