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
    const int S = senseCodons;
    indelSite = myutils::Vector<bool>(L);
    for (int j = 0; j < L; j++) indelSite[j] = false;
    double count[codons::kMaxSenseCodons + 1] = {};
    double indelCells = 0.0;
    for (int i = 0; i < n; i++) {
        for (int j = 0; j < L; j++) {
            const int c = codon[i][j];
            if (c == S) {
                indelSite[j] = true;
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
    for (int j = 0; j < L; j++)
        if (indelSite[j]) indelSites++;
    const bool indels = indelCells > 0.0;
    const double indelEstimate = indels ? indelCells / (static_cast<double>(n) * indelSites) : 0.0;
    maxCodon = indels ? S + 1 : S;

    if (indels && inPrior == none) error(kWhere + "indels detected, so indel is a required option");

    std::vector<double> freq(S);
    if (st.pi.empty()) {
        std::cout << "Estimating codon usage from data:" << std::endl;
        for (int c = 0; c < S; c++) {
            freq[c] = count[c];
            std::cout << freq[c] << " ";
        }
        std::cout << std::endl;
    } else if (st.pi.size() != static_cast<std::size_t>(S)) {
        error(kWhere + "pi must be of length " + std::to_string(S) +
              (geneticCode->isStandard() ? "" : ", the sense codons of " + geneticCode->label()));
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
        if (prMOVE[CHANGE_INDEL] == 0.0 && inPrior != fixed)
            error(kWhere + "CHANGE_INDEL proposal probability equals zero, but indels found");
    }

    pi = myutils::Vector<double>(maxCodon);
    double sum = 0.0;
    for (int c = 0; c < S; c++) {
        if (freq[c] == 0.0)
            warning(kWhere + "pi[" + std::to_string(c) + "](" + geneticCode->triplet(c, codeToBase) +
                    ") = 0.0");
        sum += freq[c];
    }
    if (std::fabs(sum - 1.0) > 0.001) {
        std::ostringstream text;
        text << kWhere << "pi does not sum exactly to one (sums to " << sum << ")";
        warning(text.str());
        for (int c = 0; c < S; c++) freq[c] /= sum;
    }
    for (int c = 0; c < S; c++) pi[c] = freq[c];
    if (maxCodon == S + 1) pi[S] = piindel;
    sqrtPi = myutils::Vector<double>(maxCodon);
    for (int c = 0; c < maxCodon; c++) sqrtPi[c] = std::sqrt(pi[c]);
}

void vellaKor::setOrderings() {
    // A continued run takes the orderings of its checkpoint rather than drawing (and printing) new
    // ones; restoreCheckpoint checks them against the run.
    if (resumeData && resumeData->orderings.size() == static_cast<size_t>(norders) * n)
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
    orders.reserve(static_cast<size_t>(norders) * n);
    std::vector<int> left(n);
    for (int o = 0; o < norders; o++) {
        // A uniform permutation: each position takes a uniformly chosen element of those left, whose
        // place is filled by the last element left.
        for (int i = 0; i < n; i++) left[i] = i;
        for (int j = 0; j < n; j++) {
            const int remaining = n - j;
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
    if (static_cast<long long>(orders.size()) != static_cast<long long>(norders) * n)
        error(kWhere + "number of elements of orders must equal norders*n");
    for (size_t k = 0; k < orders.size(); k++)
        if (orders[k] < 0 || orders[k] > n - 1)
            error(kWhere + "orders[" + std::to_string(k) + "] = " + std::to_string(orders[k]) +
                  " is not a sequence index (0.." + std::to_string(n - 1) + ")");
    ordering = myutils::Matrix<myutils::Vector<int>*>(norders, n);
    for (int o = 0; o < norders; o++)
        for (int j = 0; j < n; j++) ordering[o][j] = &codon[orders[static_cast<size_t>(o) * n + j]];
}

namespace {

// A starting value: the fixed value, else the given start value, else a draw from the prior.
double startValue(vellaKor& vk, vellaKorBase::Priors prior, const double* fixedValue, bool haveStart,
                  double start, const double* param, const char* name) {
    if (prior == vellaKorBase::fixed) return *fixedValue;
    if (haveStart) return start;
    if (prior == vellaKorBase::none) error(kWhere + "cannot draw from the prior on " + name);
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
    const long long bytes = memoryEstimate(n, L, norders, niter, !datafile.empty());
    std::cout << "Required memory size is approximately " << static_cast<double>(bytes) / 1000000.0
              << " Megabytes" << std::endl;

    allocateStateStorage();

    // Starting values.
    const double mu =
        startValue(*this, muPrior, &muPriorParam[0], given(st.muStart), st.muStart, muPriorParam, "mu");
    const double kappa = startValue(*this, kaPrior, &kaPriorParam[0], given(st.kappaStart), st.kappaStart,
                                    kaPriorParam, "kappa");
    indelLambda = maxCodon == senseCodons ? 0.0
                                          : startValue(*this, inPrior, &inPriorParam[0], given(st.indelStart),
                                                       st.indelStart, inPriorParam, "indel");

    startOmegaBlocks(mu, kappa);
    startRhoBlocks();
    recordStart(mu, kappa);
    iter = 0;

    orderLogLikelihood = myutils::Vector<double>(norders);
    for (int o = 0; o < norders; o++) orderLogLikelihood[o] = 0.0;
    // In fast mode the passes keep their own tables in probability space; the log-space ones are
    // never read, so they are not allocated.
    if (fastLikelihood)
        allocatePassSupport();
    else
        allocateTables();

    memTime = static_cast<double>(std::clock() - allocationStart) / CLOCKS_PER_SEC;
    std::cout << "\rMemory allocation took " << memTime << " seconds." << std::endl;

    // The first likelihood, evaluated in the middle so that both tables are half filled.
    logLikelihood = firstLikelihood();
    start.likelihood = logLikelihood;

    initialized = true;
}

void vellaKor::allocateStateStorage() {
    // Block records and matrices.
    oBlockPool = myutils::Vector<oBlock>(L);
    siteToOBlock = myutils::Vector<oBlock*>(L);
    spareMatrix = myutils::Vector<oMatrix*>(L);
    for (int s = 0; s < L; s++) {
        siteToOBlock[s] = nullptr;
        spareMatrix[s] = nullptr;
    }
    const int intervals = L - 1;
    rBlockPool = myutils::Vector<rBlock>(intervals);
    intervalToRBlock = myutils::Vector<rBlock*>(intervals);
    for (int s = 0; s < intervals; s++) intervalToRBlock[s] = nullptr;
    // The caches hold only the codon pairs that occur together at some site.
    preparePairIndex();
    const PairIndex* codonPairs = &passSupport.codonPairs;
    const PairIndex* indelPairs = &passSupport.indelPairs;
    for (int s = 0; s < L; s++) {
        oBlockPool[s].matrix = new oMatrix;
        oBlockPool[s].matrix->allocate(n, maxCodon, codonPairs, indelPairs);
        spareMatrix[s] = new oMatrix;
        spareMatrix[s]->allocate(n, maxCodon, codonPairs, indelPairs);
    }
    eigenWork = myutils::Matrix<double>(senseCodons, senseCodons);
    events = myutils::Vector<oEvent>(datafile.empty() ? 1 : niter);
}

void vellaKor::startOmegaBlocks(double mu, double kappa) {
    RunSettings& st = settings;
    // Omega blocks, from the 5' end; each block runs to the last site until the next one starts.
    nOBlocks = 0;
    oBlock* previous = nullptr;
    for (int s = 0; s <= L - 1;) {
        oBlock* b = &oBlockPool[s];
        b->start = s;
        b->end = L - 1;
        b->prev = previous;
        b->next = nullptr;
        if (previous != nullptr) {
            previous->next = b;
            previous->end = s - 1;
        }
        for (int j = s; j <= L - 1; j++) siteToOBlock[j] = b;
        const bool perSite = omPrior == fixed && static_cast<int>(st.omegaParam.size()) == L;
        const double* fixedOmega = perSite ? &st.omegaParam[s] : &omPriorParam[0];
        const bool haveStart = !st.omegaStart.empty();
        const double omega = startValue(*this, omPrior, fixedOmega, haveStart,
                                        haveStart ? st.omegaStart[s] : 0.0, omPriorParam, "omega");
        oMatrix& M = *b->matrix;
        M.mu = mu;
        M.kappa = kappa;
        M.omega = omega;
        diagonalizeMatrix(M, mu, kappa, omega);
        nOBlocks++;
        previous = b;
        s += blockLength(*ran, omegaModel == "constant", oBlockPrior, L);
    }
}

void vellaKor::startRhoBlocks() {
    RunSettings& st = settings;
    // Rho blocks over the intervals 0 .. L-2, the same way.
    nRBlocks = 0;
    rBlock* previousR = nullptr;
    for (int s = 0; s <= L - 2;) {
        rBlock* b = &rBlockPool[s];
        b->start = s;
        b->end = L - 2;
        b->prev = previousR;
        b->next = nullptr;
        if (previousR != nullptr) {
            previousR->next = b;
            previousR->end = s - 1;
        }
        for (int j = s; j <= L - 2; j++) intervalToRBlock[j] = b;
        const bool perInterval = rhPrior == fixed && static_cast<int>(st.rhoParam.size()) == L - 1;
        const double* fixedRho = perInterval ? &st.rhoParam[s] : &rhPriorParam[0];
        const bool haveStart = !st.rhoStart.empty();
        b->rho = startValue(*this, rhPrior, fixedRho, haveStart, haveStart ? st.rhoStart[s] : 0.0,
                            rhPriorParam, "rho");
        nRBlocks++;
        previousR = b;
        s += blockLength(*ran, rhoModel == "constant", rBlockPrior, L);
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
    start.phi = indelLambda;
    start.nblocks = nOBlocks;
    start.nrblocks = nRBlocks;
    start.oBlockStart = myutils::Vector<int>(nOBlocks);
    start.omega = myutils::Vector<double>(nOBlocks);
    int k = 0;
    for (oBlock* b = L > 0 ? &oBlockPool[0] : nullptr; b != nullptr; b = b->next, k++) {
        start.oBlockStart[k] = b->start;
        start.omega[k] = b->matrix->omega;
    }
    start.rBlockStart = myutils::Vector<int>(nRBlocks);
    start.rho = myutils::Vector<double>(nRBlocks);
    k = 0;
    for (rBlock* b = L > 1 ? &rBlockPool[0] : nullptr; b != nullptr; b = b->next, k++) {
        start.rBlockStart[k] = b->start;
        start.rho[k] = b->rho;
    }
}
