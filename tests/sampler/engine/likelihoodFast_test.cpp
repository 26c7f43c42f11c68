// The copying-model passes in scaled probability space (the `fast` setting) against the log-space
// passes: the same log-likelihood on small and long alignments and at extreme rho, the same answers
// from partial passes, the same chain over thousands of seeded iterations, and the mu move that
// rescales eigenvalues instead of decomposing again.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "myutils/Random.h"
#include "myutils/error.h"
#include "sampler/vellaKor.h"
#include "support/capture.h"
#include "support/temp_dir.h"
#include "support/tolerance.h"
#include "tests/sampler/program_fixture.h"
#include "tests/sampler/state_builder.h"

namespace {

using teststate::StateRecipe;

struct Reading {
    double total;
    std::vector<double> perOrdering;
};

// Both passes over every site, then the likelihood read at e.
Reading readAt(vellaKor& vk, int e) {
    vk.engine.forward(0, vk.engine.L - 1);
    vk.engine.backward(0, vk.engine.L - 1);
    Reading r{vk.engine.likelihood(e), {}};
    for (int i = 0; i < vk.engine.norders; i++) r.perOrdering.push_back(vk.engine.orderLogLikelihood[i]);
    return r;
}

// Compares the two modes on one state: the starting likelihood (half passes, read at the middle),
// then the likelihood read at every site and beyond both ends once both passes are complete.
void expectModesAgree(vellaKor& vk, double tolerance) {
    ASSERT_FALSE(vk.engine.fastLikelihood);
    const double exactStart = vk.logLikelihood;
    std::vector<Reading> exact;
    for (int e = -1; e <= vk.engine.L; e++) exact.push_back(readAt(vk, e));

    vk.engine.fastLikelihood = true;
    const int h = (vk.engine.L - 1) / 2;
    vk.engine.forward(0, h);
    vk.engine.backward(h, vk.engine.L - 1);
    EXPECT_NEAR_REL(vk.engine.likelihood(h), exactStart, tolerance) << "starting likelihood";
    for (int e = -1; e <= vk.engine.L; e++) {
        const Reading fast = readAt(vk, e);
        EXPECT_NEAR_REL(fast.total, exact[e + 1].total, tolerance) << "read at " << e;
        for (int i = 0; i < vk.engine.norders; i++)
            EXPECT_NEAR_REL(fast.perOrdering[i], exact[e + 1].perOrdering[i], tolerance)
                << "ordering " << i << " read at " << e;
    }
    vk.engine.fastLikelihood = false;
}

TEST(FastLikelihood, AgreesWithLogSpaceOnSmallAlignments) {
    myutils::Random r(-2718);
    for (int n = 2; n <= 5; n++)
        for (int L = 1; L <= 12; L += (L < 4 ? 1 : 4))
            for (int norders : {1, 3})
                for (bool indels : {false, true}) {
                    SCOPED_TRACE("n " + std::to_string(n) + " L " + std::to_string(L) + " norders " +
                                 std::to_string(norders) + (indels ? " with indels" : ""));
                    auto state = teststate::buildState(teststate::randomRecipe(r, n, L, norders, indels));
                    expectModesAgree(state->vk, 1e-10);
                }
}

// 30 sequences over 2000 codons: the probability of one chain is far below the smallest double
// (about e^-20000), so unscaled probabilities would underflow to 0 long before the end.
TEST(FastLikelihood, AgreesWithLogSpaceOnALongAlignment) {
    StateRecipe recipe;
    recipe.codons = teststate::randomCodons(30, 2000, -5, 0.02);
    recipe.orders = {{}, {}};
    for (int m = 0; m < 30; m++) {
        recipe.orders[0].push_back(m);
        recipe.orders[1].push_back(29 - m);
    }
    recipe.indelRate = 0.5;
    recipe.omegaStarts = {0, 700, 1500};
    recipe.omega = {0.2, 1.5, 0.05};
    recipe.rhoStarts = {0, 100, 1000};
    recipe.rho = {0.002, 3.0, 200.0};
    recipe.firstLikelihood = false;
    auto state = teststate::buildState(recipe);
    vellaKor& vk = state->vk;
    const Reading exactEnd = readAt(vk, vk.engine.L);
    const double exactMiddle = vk.engine.likelihood(1234);
    ASSERT_LT(exactEnd.total, -40000.0);

    vk.engine.fastLikelihood = true;
    const Reading fastEnd = readAt(vk, -1);
    EXPECT_NEAR_REL(fastEnd.total, exactEnd.total, 1e-10);
    for (int i = 0; i < 2; i++) EXPECT_NEAR_REL(fastEnd.perOrdering[i], exactEnd.perOrdering[i], 1e-10);
    EXPECT_NEAR_REL(vk.engine.likelihood(1234), exactMiddle, 1e-10);
    EXPECT_NEAR_REL(vk.engine.likelihood(vk.engine.L), exactEnd.total, 1e-10);
}

// Rho near 0 keeps the copy source for ever (at 1e-300 the chance of a switch rounds to nothing, f is
// exactly 1) and a very large rho forgets it at every site (f rounds to 0); both, and a mixture.
TEST(FastLikelihood, AgreesWithLogSpaceAtExtremeRho) {
    const std::vector<std::vector<double>> cases = {{1e-9}, {1e-300}, {1e6}, {1e300}, {1e-300, 1e300, 1e-6}};
    for (const auto& rho : cases) {
        StateRecipe recipe;
        recipe.codons = teststate::randomCodons(5, 30, -12);
        recipe.orders = {{0, 1, 2, 3, 4}, {3, 1, 4, 0, 2}};
        recipe.rho = rho;
        recipe.rhoStarts = {0};
        for (size_t b = 1; b < rho.size(); b++) recipe.rhoStarts.push_back(static_cast<int>(b) * 9);
        auto state = teststate::buildState(recipe);
        SCOPED_TRACE("first rho " + std::to_string(rho[0]) + " blocks " + std::to_string(rho.size()));
        expectModesAgree(state->vk, 1e-10);
    }
}

// A change of rho over a stretch, recomputed in part as a move would (forward from the stretch on,
// backward up to its end), gives what full passes give, and the fresh rho is picked up although
// earlier passes saw the old one.
TEST(FastLikelihood, PartialPassesSeeAChangedRho) {
    myutils::Random r(-99);
    StateRecipe recipe = teststate::randomRecipe(r, 5, 14, 2, true);
    recipe.rhoStarts = {0, 4, 8};
    recipe.rho = {0.2, 3.0, 40.0};
    auto state = teststate::buildState(recipe);
    vellaKor& vk = state->vk;
    vk.engine.fastLikelihood = true;
    const double before = readAt(vk, 6).total;

    vk.rBlockPool[4].rho = 0.01;  // intervals 4 .. 7: forward sites 5 .. 8, backward sites 4 .. 7
    vk.engine.forward(5, 13);
    vk.engine.backward(0, 7);
    const double partial = vk.engine.likelihood(7);
    EXPECT_NE(partial, before);
    vk.engine.fastLikelihood = false;
    const double exact = readAt(vk, -1).total;
    EXPECT_NEAR_REL(partial, exact, 1e-10);
    vk.engine.fastLikelihood = true;
    EXPECT_NEAR_REL(vk.engine.likelihood(3), exact, 1e-10);  // the tables at site 3 are still valid
}

TEST(FastLikelihood, NonPositiveRhoStopsThePassThatReachesIt) {
    for (double bad : {0.0, -0.5, std::nan("")}) {
        StateRecipe recipe;
        recipe.codons = teststate::randomCodons(3, 6, -4);
        recipe.rhoStarts = {0, 2};
        recipe.rho = {1.0, 1.0};
        recipe.firstLikelihood = false;
        auto state = teststate::buildState(recipe);
        vellaKor& vk = state->vk;
        vk.engine.fastLikelihood = true;
        vk.engine.forward(0, 5);  // the intervals seen once with a good rho must be checked again
        vk.rBlockPool[2].rho = bad;
        EXPECT_NO_THROW(vk.engine.forward(0, 2));
        EXPECT_NO_THROW(vk.engine.backward(5, 5));
        for (bool forward : {true, false}) {
            testing::internal::CaptureStdout();
            EXPECT_THROW(forward ? vk.engine.forward(0, 5) : vk.engine.backward(0, 5), myutils::FatalError);
            std::fflush(stdout);
            EXPECT_EQ(testing::internal::GetCapturedStdout(), forward
                                                                  ? "ERROR: vellaKor::forward(): P=1.0\n"
                                                                  : "ERROR: vellaKor::backward(): P=1.0\n")
                << "rho " << bad;
        }
    }
}

// The emissions a pass keeps per (ordering, site) must follow every change the site probabilities
// see: a block's matrix exchanged for a spare built with another omega, a matrix rebuilt in place, a
// new indel rate with its fresh cache, and an exchange of two sequences in the orderings.
TEST(FastLikelihood, KeptEmissionsFollowMatrixIndelRateAndOrderingChanges) {
    myutils::Random r(-404);
    StateRecipe recipe = teststate::randomRecipe(r, 5, 10, 2, true);
    recipe.omegaStarts = {0, 4};
    recipe.omega = {0.5, 2.0};
    auto state = teststate::buildState(recipe);
    vellaKor& vk = state->vk;
    auto expectAgree = [&](const char* what) {
        vk.engine.fastLikelihood = false;
        const double exact = readAt(vk, -1).total;
        vk.engine.fastLikelihood = true;
        EXPECT_NEAR_REL(readAt(vk, vk.engine.L).total, exact, 1e-10) << what;
        EXPECT_NEAR_REL(vk.engine.likelihood(5), exact, 1e-10) << what;
        return exact;
    };
    double before = expectAgree("start");

    oBlock& second = vk.oBlockPool[4];
    vk.engine.diagonalizeMatrix(*vk.spareMatrix[4], second.matrix->mu, second.matrix->kappa, 0.1);
    std::swap(second.matrix, vk.spareMatrix[4]);
    double now = expectAgree("omega of the second block exchanged");
    EXPECT_NE(now, before);

    before = now;
    vk.engine.diagonalizeMatrix(*vk.oBlockPool[0].matrix, second.matrix->mu, second.matrix->kappa, 3.0);
    now = expectAgree("first block's matrix rebuilt in place");
    EXPECT_NE(now, before);

    before = now;
    vk.engine.indelLambda = 2.5;
    for (oBlock* X = &vk.oBlockPool[0]; X != nullptr; X = X->next) {
        oMatrix::invalidate(*vk.spareMatrix[X->start]->mutCacheIndel);
        std::swap(X->matrix->mutCacheIndel, vk.spareMatrix[X->start]->mutCacheIndel);
    }
    now = expectAgree("indel rate");
    EXPECT_NE(now, before);

    before = now;
    for (int o = 0; o < vk.engine.norders; o++) std::swap(vk.engine.ordering[o][1], vk.engine.ordering[o][3]);
    now = expectAgree("sequences 1 and 3 exchanged");
    EXPECT_NE(now, before);
}

// One sequence: no chain, every ordering gives L ln 0.5.
TEST(FastLikelihood, OneSequenceGivesTheConstant) {
    StateRecipe recipe;
    recipe.codons = teststate::randomCodons(1, 7, -9);
    recipe.orders = {{0}, {0}};
    auto state = teststate::buildState(recipe);
    state->vk.engine.fastLikelihood = true;
    for (int e : {-1, 3, 7}) EXPECT_DOUBLE_EQ(readAt(state->vk, e).total, 7 * std::log(0.5));
}

// The mu move in fast mode rescales each block's eigenvalues: the proposed matrices give the site
// probabilities and the likelihood of a fresh decomposition, and a rejection leaves the old state.
TEST(FastLikelihood, MuMoveByRescaledEigenvaluesMatchesAFreshDecomposition) {
    myutils::Random r(-7);
    StateRecipe recipe = teststate::randomRecipe(r, 4, 9, 2, true);
    recipe.omegaStarts = {0, 3, 6};
    recipe.omega = {0.3, 1.0, 4.0};
    recipe.seed = -11;
    auto state = teststate::buildState(recipe);
    vellaKor& vk = state->vk;
    vk.engine.fastLikelihood = true;
    vk.model.muPrior = Model::exponential;
    vk.model.muPriorParam[0] = 1.0;
    int accepted = 0;
    for (int move = 0; move < 40; move++) {
        const double muBefore = vk.oBlockPool[0].matrix->mu;
        const double llBefore = vk.logLikelihood;
        vk.propose_change_mu();
        const oEvent& R = vk.currentEvent();
        accepted += R.accepted;
        EXPECT_EQ(vk.oBlockPool[0].matrix->mu, R.accepted ? R.param0 : muBefore);
        EXPECT_EQ(vk.logLikelihood, R.accepted ? R.likelihood : llBefore);

        // Every block's current matrix against a fresh decomposition for its parameters: the same
        // eigenvalues (to rounding of the largest), and with the fresh matrices in place the log-space
        // passes give the likelihood the fast move stored.
        std::vector<std::unique_ptr<oMatrix>> fresh;
        for (oBlock* X = &vk.oBlockPool[0]; X != nullptr; X = X->next) {
            fresh.push_back(std::make_unique<oMatrix>());
            fresh.back()->allocate(vk.engine.n, vk.engine.maxCodon);
            vk.engine.diagonalizeMatrix(*fresh.back(), X->matrix->mu, X->matrix->kappa, X->matrix->omega);
            const double largest = std::fabs(fresh.back()->eigenvalues[60]);
            for (int k = 0; k < 61; k++)
                EXPECT_NEAR(X->matrix->eigenvalues[k], fresh.back()->eigenvalues[k], 1e-12 * largest)
                    << "eigenvalue " << k;
        }
        const double stored = vk.logLikelihood;
        vk.engine.fastLikelihood = false;
        std::vector<oMatrix*> current;
        size_t b = 0;
        for (oBlock* X = &vk.oBlockPool[0]; X != nullptr; X = X->next, b++) {
            current.push_back(X->matrix);
            X->matrix = fresh[b].get();
        }
        EXPECT_NEAR_REL(readAt(vk, -1).total, stored, 1e-10) << "after move " << move;
        b = 0;
        for (oBlock* X = &vk.oBlockPool[0]; X != nullptr; X = X->next, b++) X->matrix = current[b];
        vk.engine.fastLikelihood = true;  // the fast tables and their markers are as the move left them
    }
    EXPECT_GT(accepted, 5);
    EXPECT_LT(accepted, 38);
}

// Five sequences of twenty codons with gaps, run with every move type in both modes.
const char* kAlignment =
    ">a\n"
    "ATGGCTTTCCTGAAAGGACCCTCTACGGATATGGCTTTCCTGAAAGGACCCTCTACGGAT\n"
    ">b\n"
    "ATGGCTTTCCTGAAAGGACCTTCTACGGATATGGCATTCCTGAAAGGACCCTCTACGGAC\n"
    ">c\n"
    "ATGGCCTTCCTG---GGACCCTCTACGGATATGGCTTTCCTCAAAGGACCCTCAACGGAT\n"
    ">d\n"
    "ATGGCTTTTCTGAAAGGACCCTCTACAGATATGGCTTTCCTGAAAGGGCCCTCTACGGAT\n"
    ">e\n"
    "ATGGCTTTCCTGAAAGGACCCTCTACGGATATG---TTCCTGAAAGGACCCTCTACTGAT\n";

const programfixture::Settings kRun = {{"seed", "-4242"},
                                       {"niter", "3000"},
                                       {"thinning", "1"},
                                       {"norders", "2"},
                                       {"orders", "0,1,2,3,4,3,1,4,0,2"},
                                       {"OMEGA_MODEL", "variable"},
                                       {"oblock", "4"},
                                       {"RHO_MODEL", "variable"},
                                       {"rblock", "4"},
                                       {"muPrior", "gamma"},
                                       {"muParam", "2,0.05"},
                                       {"kappaPrior", "log_normal"},
                                       {"kappaParam", "0.7,0.5"},
                                       {"omegaPrior", "exponential"},
                                       {"omegaParam", "1"},
                                       {"rhoPrior", "log_normal"},
                                       {"rhoParam", "-1,1"},
                                       {"indelPrior", "exponential"},
                                       {"indelParam", "2"},
                                       {"coutput", "false"}};

// Runs the chain with `fast = fast` and returns its text output, split into rows of fields.
std::vector<std::vector<std::string>> runChain(const std::string& fast) {
    testsupport::TempDir dir;
    std::string control = "FASTA = " + dir.write("seqs.fasta", kAlignment) +
                          "\noutfile = " + dir.file("out.txt") + "\nfast = " + fast + "\n";
    for (const auto& kv : kRun) control += kv.first + " = " + kv.second + "\n";
    const std::string path = dir.write("run.ini", control);
    myutils::Random ran(-1);
    vellaKor vk;
    const testsupport::Outcome o = testsupport::captureRun([&] { vk.go(ran, path.c_str()); });
    EXPECT_FALSE(o.fatal) << o.out;
    EXPECT_EQ(vk.engine.fastLikelihood, fast == "true");
    std::vector<std::vector<std::string>> rows;
    std::istringstream text(testsupport::TempDir::read(dir.file("out.txt")));
    for (std::string line; std::getline(text, line);) {
        rows.emplace_back();
        std::istringstream fields(line);
        for (std::string f; fields >> f;) rows.back().push_back(f);
    }
    return rows;
}

// The same seed gives the same chain in both modes: the same moves, decisions and states, and
// likelihoods and ratios equal to the printed precision. A move on a shared parameter draws its
// uniform only for a ratio below 0, so a ratio within rounding of 0 is a tie that may part the two
// streams of draws; ties are counted (the comparison stops at the first) and none is expected. (The
// order move is left out: exchanging positions 0 and 1 leaves the likelihood unchanged, so its ratio
// is rounding noise around 0 in both modes, a tie by construction.)
TEST(FastLikelihood, SeededChainMatchesTheLogSpaceChain) {
    const auto exact = runChain("false");
    const auto fast = runChain("true");
    ASSERT_EQ(exact.size(), 3002u);
    ASSERT_EQ(fast.size(), exact.size());
    const std::vector<std::string>& head = exact[0];
    ASSERT_EQ(fast[0], head);
    auto column = [&](const char* name) {
        for (size_t c = 0; c < head.size(); c++)
            if (head[c] == name) return c;
        ADD_FAILURE() << "no column " << name;
        return size_t{0};
    };
    const size_t likelihood = column("likelihood"), alpha = column("alpha"), accepted = column("accepted"),
                 moveType = column("moveType");

    int ties = 0, flipped = 0, acceptedRows = 0;
    for (size_t row = 1; row < exact.size(); row++) {
        ASSERT_EQ(fast[row].size(), exact[row].size()) << "row " << row;
        const int code = std::stoi(exact[row][moveType]);
        const bool shared =
            code == CHANGE_MU || code == CHANGE_KAPPA || code == CHANGE_INDEL || code == CHANGE_ORDER;
        if (shared &&
            std::fabs(std::stod(exact[row][alpha])) < 1e-10 * std::fabs(std::stod(exact[row][likelihood]))) {
            ties++;
            break;
        }
        if (fast[row][accepted] != exact[row][accepted]) flipped++;
        acceptedRows += exact[row][accepted] == "1";
        for (size_t c = 0; c < head.size(); c++) {
            if (c == likelihood || c == alpha) {
                const double a = std::stod(exact[row][c]), b = std::stod(fast[row][c]);
                // Six significant digits: one unit in the last printed place, plus a floor for a ratio
                // near 0 (a likelihood difference of rounding size printed in full).
                EXPECT_LE(std::fabs(a - b), 1.01e-5 * std::fabs(a) + 1e-7)
                    << head[c] << " row " << row << ": " << exact[row][c] << " vs " << fast[row][c];
            } else {
                ASSERT_EQ(fast[row][c], exact[row][c]) << head[c] << " row " << row;
            }
        }
    }
    EXPECT_EQ(ties, 0);
    EXPECT_EQ(flipped, 0);
    EXPECT_GT(acceptedRows, 300);  // the chain moves, so the comparison covers accepted states too
}

// The setting: "true" or "false" in any case, false by default; anything else warns and means false.
// The command line overrides the control file.
TEST(FastLikelihood, SettingIsReadFromTheControlFileAndTheCommandLine) {
    struct Case {
        const char* value;  // nullptr: key not given
        bool fast;
        bool warns;
    };
    const Case cases[] = {{nullptr, false, false},
                          {"true", true, false},
                          {"TRUE", true, false},
                          {"False", false, false},
                          {"yes", false, true}};
    programfixture::Settings base = kRun;
    for (auto& kv : base)
        if (kv.first == "niter") kv.second = "0";
    base.push_back({"outfile", "out.txt"});
    const std::string warning =
        "WARNING: vellaKor::initialize(): fast must be true or false. Setting to false\n";
    for (const Case& c : cases) {
        programfixture::Settings settings = base;
        if (c.value != nullptr) settings.push_back({"fast", c.value});
        programfixture::Started s(kAlignment, settings);
        ASSERT_FALSE(s.fatal) << s.out;
        EXPECT_EQ(s.vk.engine.fastLikelihood, c.fast) << (c.value ? c.value : "(not given)");
        EXPECT_EQ(s.out.find(warning) != std::string::npos, c.warns) << s.out;
        EXPECT_EQ(s.vk.engine.fastTables.alphaRows.empty(), !c.fast)
            << "tables allocated only when fast is on";
    }

    testsupport::TempDir dir;
    std::string control = "FASTA = " + dir.write("seqs.fasta", kAlignment) +
                          "\noutfile = " + dir.file("out.txt") + "\nfast = false\n";
    for (const auto& kv : base)
        if (kv.first != "outfile") control += kv.first + " = " + kv.second + "\n";
    const std::string path = dir.write("run.ini", control);
    const char* argv[] = {path.c_str(), "-fast", "true"};
    myutils::Random ran(-1);
    vellaKor vk;
    testing::internal::CaptureStdout();
    vk.initialize(3, argv, path.c_str(), ran);
    std::fflush(stdout);
    testing::internal::GetCapturedStdout();
    EXPECT_TRUE(vk.engine.fastLikelihood);
}

}  // namespace
