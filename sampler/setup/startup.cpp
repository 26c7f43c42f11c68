// Start-up, second half: what the chain needs before its first proposal. The codon frequencies and
// the indel frequency (estimated from the data unless given), the orderings of the sequences, every
// matrix, cache and table at full size, the starting values and block partitions, and the
// log-likelihood of the starting state.
//
// The starting state draws from the generator in a fixed order (mu, kappa, indel rate, then the
// omega blocks from the 5' end, each block's value before its length, then the rho blocks), so that
// a seed fixes the starting state.

#include <cmath>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "myutils/error.h"
#include "sampler/output/checkpoint.h"
#include "sampler/setup/memory.h"
#include "sampler/vellaKor.h"

using myutils::error;
using myutils::warning;

namespace {

const std::string kWhere = "vellaKor::initialize(): ";

bool given(double v) {
    return v != kUnsetDouble;
}

}  // namespace

void vellaKor::setCodonUsage() {
    RunSettings& st = settings;

    // Count codons among the cells that are not indels; count S (the indel state's place) is the
    // number of such cells.
    const int S = engine.senseCodons;
    engine.indelSite = myutils::Vector<bool>(engine.L);
    for (int j = 0; j < engine.L; j++) engine.indelSite[j] = false;
    double count[codons::kMaxSenseCodons + 1] = {};
    double indelCells = 0.0;
    for (int i = 0; i < engine.n; i++) {
        for (int j = 0; j < engine.L; j++) {
            const int c = engine.codon[i][j];
            if (c == S) {
                engine.indelSite[j] = true;
                indelCells += 1.0;
            } else {
                count[c] += 1.0;
                count[S] += 1.0;
            }
        }
    }
    // An alignment of nothing but indels has no codon frequencies to estimate and no indel
    // frequency below one.
    if (count[S] == 0.0) error(kWhere + "every codon of the alignment is an indel");
    const double codonCells = count[S];
    for (int c = 0; c <= S; c++) count[c] /= codonCells;
    int indelSites = 0;
    for (int j = 0; j < engine.L; j++)
        if (engine.indelSite[j]) indelSites++;
    const bool indels = indelCells > 0.0;
    const double indelEstimate = indels ? indelCells / (static_cast<double>(engine.n) * indelSites) : 0.0;
    engine.maxCodon = indels ? S + 1 : S;

    if (indels && model.inPrior == Model::none)
        error(kWhere + "indels detected, so indel is a required option");

    std::vector<double> freq(S);
    if (st.pi.empty()) {
        std::cout << "Estimating codon usage from data:" << std::endl;
        for (int c = 0; c < S; c++) {
            freq[c] = count[c];
            std::cout << freq[c] << " ";
        }
        std::cout << std::endl;
    } else if (st.pi.size() != static_cast<std::size_t>(S)) {
        error(
            kWhere + "pi must be of length " + std::to_string(S) +
            (engine.geneticCode->isStandard() ? "" : ", the sense codons of " + engine.geneticCode->label()));
    } else {
        freq = st.pi;
    }

    double piindel = st.piindel;
    if (indels) {
        if (given(st.piindel)) {
            if (piindel < 0.0) error(kWhere + "piindel must be non-negative");
            if (piindel == 0.0) warning(kWhere + "piindel has been set to equal zero");
            if (piindel >= 1.0) error(kWhere + "piindel must be less than one");
        } else {
            piindel = indelEstimate;
            std::cout << "Estimating indel frequency from the data: " << piindel << std::endl;
            if (!(piindel > 0.0))
                error(kWhere + "piindel was estimated to be negative. This is an internal error");
            if (piindel >= 1.0)
                error(kWhere + "piindel was estimated to be one or greater. This is an internal error");
        }
        if (prMOVE[CHANGE_INDEL] == 0.0 && model.inPrior != Model::fixed)
            error(kWhere + "CHANGE_INDEL proposal probability equals zero, but indels found");
    }

    engine.pi = myutils::Vector<double>(engine.maxCodon);
    double sum = 0.0;
    for (int c = 0; c < S; c++) {
        if (freq[c] == 0.0)
            warning(kWhere + "pi[" + std::to_string(c) + "](" + engine.geneticCode->triplet(c, codeToBase) +
                    ") = 0.0");
        sum += freq[c];
    }
    if (std::fabs(sum - 1.0) > 0.001) {
        std::ostringstream text;
        text << kWhere << "pi does not sum exactly to one (sums to " << sum << ")";
        warning(text.str());
        for (int c = 0; c < S; c++) freq[c] /= sum;
    }
    for (int c = 0; c < S; c++) engine.pi[c] = freq[c];
    if (engine.maxCodon == S + 1) engine.pi[S] = piindel;
    engine.sqrtPi = myutils::Vector<double>(engine.maxCodon);
    for (int c = 0; c < engine.maxCodon; c++) engine.sqrtPi[c] = std::sqrt(engine.pi[c]);
}

void vellaKor::setOrderings() {
    // A continued run takes the orderings of its checkpoint rather than drawing (and printing) new
    // ones; restoreCheckpoint checks them against the run.
    if (resumeData && resumeData->orderings.size() == static_cast<size_t>(engine.norders) * engine.n)
        setOrders(resumeData->orderings);
    else if (!coldOrders.empty())  // a heated chain runs on the cold chain's orderings
        setOrders(coldOrders);
    else if (settings.orders.empty())
        setOrders();
    else
        setOrders(settings.orders);
}

void vellaKor::setOrders() {
    warning("Orderings not set. The following are used...");
    std::vector<int> orders;
    orders.reserve(static_cast<size_t>(engine.norders) * engine.n);
    std::vector<int> left(engine.n);
    for (int o = 0; o < engine.norders; o++) {
        // A uniform permutation: each position takes a uniformly chosen element of those left, whose
        // place is filled by the last element left.
        for (int i = 0; i < engine.n; i++) left[i] = i;
        for (int j = 0; j < engine.n; j++) {
            const int remaining = engine.n - j;
            int k = static_cast<int>(std::floor(ran->ran2() * remaining));
            if (k >= remaining) k = remaining - 1;
            orders.push_back(left[k]);
            left[k] = left[remaining - 1];
        }
    }
    for (int v : orders) std::cout << v << ", ";
    std::cout << "\b\b " << std::endl;
    setOrders(orders);
}

void vellaKor::setOrders(const std::vector<int>& orders) {
    if (static_cast<long long>(orders.size()) != static_cast<long long>(engine.norders) * engine.n)
        error(kWhere + "number of elements of orders must equal norders*n");
    for (size_t k = 0; k < orders.size(); k++)
        if (orders[k] < 0 || orders[k] > engine.n - 1)
            error(kWhere + "orders[" + std::to_string(k) + "] = " + std::to_string(orders[k]) +
                  " is not a sequence index (0.." + std::to_string(engine.n - 1) + ")");
    engine.ordering = myutils::Matrix<myutils::Vector<int>*>(engine.norders, engine.n);
    for (int o = 0; o < engine.norders; o++)
        for (int j = 0; j < engine.n; j++)
            engine.ordering[o][j] = &engine.codon[orders[static_cast<size_t>(o) * engine.n + j]];
}

namespace {

// A starting value: the fixed value, else the given start value, else a draw from the prior.
double startValue(vellaKor& vk, Model::Priors prior, const double* fixedValue, bool haveStart, double start,
                  const double* param, const char* name) {
    if (prior == Model::fixed) return *fixedValue;
    if (haveStart) return start;
    if (prior == Model::none) error(kWhere + "cannot draw from the prior on " + name);
    return vk.drawFromPrior(prior, param);
}

// The length of a new block: the whole sequence under the constant model, else a geometric length
// with success probability p (the probability of a boundary after each site). With p = 1 the
// formula gives 0 and every block has length 1.
int blockLength(myutils::Random& ran, bool constant, double p, int whole) {
    if (constant) return whole;
    const double u = ran.ran2();
    double length = std::ceil(std::log(u) / std::log(1.0 - p) - 1.0) + 1.0;
    if (p == 1.0) length += 1.0;
    // A tiny p can give a length beyond the end (or beyond int); the block then simply ends there.
    if (!(length < whole)) return whole;
    return length < 1.0 ? 1 : static_cast<int>(length);
}

}  // namespace

void vellaKor::prepareStartingState() {
    RunSettings& st = settings;

    // Memory estimate, in integer arithmetic (64 bits, so that large runs do not wrap).
    const std::clock_t allocationStart = std::clock();
    const long long bytes = memoryEstimate(engine.n, engine.L, engine.norders, niter, !datafile.empty());
    std::cout << "Required memory size is approximately " << static_cast<double>(bytes) / 1000000.0
              << " Megabytes" << std::endl;

    allocateStateStorage();

    // Starting values.
    const double mu = startValue(*this, model.muPrior, &model.muPriorParam[0], given(st.muStart), st.muStart,
                                 model.muPriorParam, "mu");
    const double kappa = startValue(*this, model.kaPrior, &model.kaPriorParam[0], given(st.kappaStart),
                                    st.kappaStart, model.kaPriorParam, "kappa");
    engine.indelLambda = engine.maxCodon == engine.senseCodons
                             ? 0.0
                             : startValue(*this, model.inPrior, &model.inPriorParam[0], given(st.indelStart),
                                          st.indelStart, model.inPriorParam, "indel");

    startOmegaBlocks(mu, kappa);
    startRhoBlocks();
    recordStart(mu, kappa);
    iter = 0;

    engine.orderLogLikelihood = myutils::Vector<double>(engine.norders);
    for (int o = 0; o < engine.norders; o++) engine.orderLogLikelihood[o] = 0.0;
    // In fast mode the passes keep their own tables in probability space; the log-space ones are
    // never read, so they are not allocated.
    if (engine.fastLikelihood)
        engine.allocatePassSupport();
    else
        engine.allocateTables();

    memTime = static_cast<double>(std::clock() - allocationStart) / CLOCKS_PER_SEC;
    std::cout << "\rMemory allocation took " << memTime << " seconds." << std::endl;

    // The first likelihood, evaluated in the middle so that both tables are half filled.
    logLikelihood = engine.firstLikelihood();
    start.likelihood = logLikelihood;

    initialized = true;
}

void vellaKor::allocateStateStorage() {
    // Block records and matrices.
    oBlockPool = myutils::Vector<oBlock>(engine.L);
    engine.siteToOBlock = myutils::Vector<oBlock*>(engine.L);
    spareMatrix = myutils::Vector<oMatrix*>(engine.L);
    for (int s = 0; s < engine.L; s++) {
        engine.siteToOBlock[s] = nullptr;
        spareMatrix[s] = nullptr;
    }
    const int intervals = engine.L - 1;
    rBlockPool = myutils::Vector<rBlock>(intervals);
    engine.intervalToRBlock = myutils::Vector<rBlock*>(intervals);
    for (int s = 0; s < intervals; s++) engine.intervalToRBlock[s] = nullptr;
    // The caches hold only the codon pairs that occur together at some site.
    engine.preparePairIndex();
    const PairIndex* codonPairs = &engine.passSupport.codonPairs;
    const PairIndex* indelPairs = &engine.passSupport.indelPairs;
    for (int s = 0; s < engine.L; s++) {
        oBlockPool[s].matrix = new oMatrix;
        oBlockPool[s].matrix->allocate(engine.n, engine.maxCodon, codonPairs, indelPairs);
        spareMatrix[s] = new oMatrix;
        spareMatrix[s]->allocate(engine.n, engine.maxCodon, codonPairs, indelPairs);
    }
    engine.eigenWork = myutils::Matrix<double>(engine.senseCodons, engine.senseCodons);
    events = myutils::Vector<oEvent>(datafile.empty() ? 1 : niter);
}

void vellaKor::startOmegaBlocks(double mu, double kappa) {
    RunSettings& st = settings;
    // Omega blocks, from the 5' end; each block runs to the last site until the next one starts.
    nOBlocks = 0;
    oBlock* previous = nullptr;
    for (int s = 0; s <= engine.L - 1;) {
        oBlock* b = &oBlockPool[s];
        b->start = s;
        b->end = engine.L - 1;
        b->prev = previous;
        b->next = nullptr;
        if (previous != nullptr) {
            previous->next = b;
            previous->end = s - 1;
        }
        for (int j = s; j <= engine.L - 1; j++) engine.siteToOBlock[j] = b;
        const bool perSite =
            model.omPrior == Model::fixed && static_cast<int>(st.omegaParam.size()) == engine.L;
        const double* fixedOmega = perSite ? &st.omegaParam[s] : &model.omPriorParam[0];
        const bool haveStart = !st.omegaStart.empty();
        const double omega = startValue(*this, model.omPrior, fixedOmega, haveStart,
                                        haveStart ? st.omegaStart[s] : 0.0, model.omPriorParam, "omega");
        oMatrix& M = *b->matrix;
        M.mu = mu;
        M.kappa = kappa;
        M.omega = omega;
        engine.diagonalizeMatrix(M, mu, kappa, omega);
        nOBlocks++;
        previous = b;
        s += blockLength(*ran, model.omegaModel == "constant", model.oBlockPrior, engine.L);
    }
}

void vellaKor::startRhoBlocks() {
    RunSettings& st = settings;
    // Rho blocks over the intervals 0 .. L-2, the same way.
    nRBlocks = 0;
    rBlock* previousR = nullptr;
    for (int s = 0; s <= engine.L - 2;) {
        rBlock* b = &rBlockPool[s];
        b->start = s;
        b->end = engine.L - 2;
        b->prev = previousR;
        b->next = nullptr;
        if (previousR != nullptr) {
            previousR->next = b;
            previousR->end = s - 1;
        }
        for (int j = s; j <= engine.L - 2; j++) engine.intervalToRBlock[j] = b;
        const bool perInterval =
            model.rhPrior == Model::fixed && static_cast<int>(st.rhoParam.size()) == engine.L - 1;
        const double* fixedRho = perInterval ? &st.rhoParam[s] : &model.rhPriorParam[0];
        const bool haveStart = !st.rhoStart.empty();
        b->rho = startValue(*this, model.rhPrior, fixedRho, haveStart, haveStart ? st.rhoStart[s] : 0.0,
                            model.rhPriorParam, "rho");
        nRBlocks++;
        previousR = b;
        s += blockLength(*ran, model.rhoModel == "constant", model.rBlockPrior, engine.L);
    }
}

void vellaKor::recordStart(double mu, double kappa) {
    // The starting record.
    start.moveType = MOVE_START;
    start.accepted = true;
    start.param0 = 0.0;
    start.param1 = 0.0;
    start.alpha = 0.0;
    start.likelihood = 0.0;
    start.mu = mu;
    start.kappa = kappa;
    start.phi = engine.indelLambda;
    start.nblocks = nOBlocks;
    start.nrblocks = nRBlocks;
    start.oBlockStart = myutils::Vector<int>(nOBlocks);
    start.omega = myutils::Vector<double>(nOBlocks);
    int k = 0;
    for (oBlock* b = engine.L > 0 ? &oBlockPool[0] : nullptr; b != nullptr; b = b->next, k++) {
        start.oBlockStart[k] = b->start;
        start.omega[k] = b->matrix->omega;
    }
    start.rBlockStart = myutils::Vector<int>(nRBlocks);
    start.rho = myutils::Vector<double>(nRBlocks);
    k = 0;
    for (rBlock* b = engine.L > 1 ? &rBlockPool[0] : nullptr; b != nullptr; b = b->next, k++) {
        start.rBlockStart[k] = b->start;
        start.rho[k] = b->rho;
    }
}
