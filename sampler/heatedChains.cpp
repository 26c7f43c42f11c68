// Metropolis-coupled chains. K chains run on the same data and orderings; chain s samples
// likelihood^beta_s times the prior, with beta_s = 1 / (1 + s lambda), so chain 0 is the cold chain
// (the posterior) and the others, flatter, cross between modes more easily. Every swapEvery iterations
// an exchange of the states of two neighbouring chains s and s + 1 is proposed and accepted with
// probability min(1, (L_{s+1} / L_s)^(beta_s - beta_{s+1})), which keeps every chain's target.
//
// The states are not copied: the chains are separate sampler objects, and an accepted exchange swaps
// which object sits at which heat (each object takes the beta of its new place). Every object keeps
// its own generator, its tables and caches, so the chains share nothing while they run and can run
// on different threads; between two swap proposals each chain runs its swapEvery iterations as one
// task of the pool. Only the object at beta = 1 writes: the text output and the records of the dump
// are taken from whichever object is cold at that iteration.
//
// Order of the draws (so that a seed fixes the run on any number of threads):
//   1. the cold chain starts up with the program's generator, exactly as a single chain does;
//   2. then one uniform u of that generator per heated chain, s = 1 .. K - 1 in order, seeds the
//      chain's own generator with -1 - floor(u (2^31 - 2)); chain s then starts up with it;
//   3. in the run every chain draws from its own generator only (the program's generator travels
//      with the object that started cold);
//   4. after iterations swapEvery, 2 swapEvery, ...: two uniforms of the program's generator, the
//      first picks the pair s = 0 .. K - 2 (discrete), the second decides the exchange (always drawn).
// Within an iteration the text row and the record are taken before the exchange of that iteration.
#include "sampler/heatedChains.h"

#include <cmath>
#include <ctime>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "myutils/error.h"
#include "sampler/engine/threadPool.h"
#include "sampler/output/checkpoint.h"
#include "sampler/output/progress.h"
#include "sampler/stopSignals.h"
#include "sampler/vellaKor.h"

void checkHeatedChains(vellaKor& vk) {
    const std::string where = "vellaKor::initialize(): ";
    if (vk.heatedChains < 1)
        myutils::error(where + "heatedChains must be at least 1 (heatedChains = " +
                       std::to_string(vk.heatedChains) + ")");
    if (vk.heatedChains > 64)
        myutils::error(where + "heatedChains must be at most 64 (heatedChains = " +
                       std::to_string(vk.heatedChains) + ")");
    if (!(vk.heat > 0.0))
        myutils::error(where + "heat must be positive (heat = " + std::to_string(vk.heat) + ")");
    if (vk.swapEvery < 1)
        myutils::error(where + "swapEvery must be at least 1 (swapEvery = " + std::to_string(vk.swapEvery) +
                       ")");
    vk.chainThreads = vk.engine.passSupport.threads;
    if (vk.heatedChains > 1) vk.engine.passSupport.threads = 1;
}

namespace {

// One stretch of iterations of every chain, chain s as task s.
struct Stretch {
    vellaKor** slot;
    int from, to;        // iterations from .. to - 1
    std::ofstream* out;  // the text output, or null
    oEvent* kept;        // the cold chain's record store for the dump (one slot an iteration), or null
};

void runStretch(void* context, int s) {
    const Stretch& job = *static_cast<const Stretch*>(context);
    vellaKor& chain = *job.slot[s];
    for (int it = job.from; it < job.to; it++) {
        chain.iter = it;
        chain.propose();
        if (s != 0) continue;
        if (job.out != nullptr && (it + 1) % chain.thinning == 0)
            chain.record(*job.out, chain.currentEvent());
        if (job.kept != nullptr) job.kept[it] = chain.currentEvent();
    }
}

// A coupled run: its chains (the objects in the order they started, 0 the one that started cold with
// the program's generator, the outputs and the record store of the dump), which object is at which
// heat, and the exchanges.
class CoupledRun {
  public:
    CoupledRun(vellaKor& cold, myutils::Random& r)
        : cold_(cold),
          r_(r),
          K_(cold.heatedChains),
          resume_(cold.resumeData.get()),
          where_("checkpoint " + cold.checkpointFile + " "),
          dump_(!cold.datafile.empty()),
          text_(!cold.outfile.empty()),
          checkpoints_(!cold.checkpointFile.empty()),
          proposed_(K_ - 1, 0),
          accepted_(K_ - 1, 0) {}
    // The checkpoints' hook points into this object, which a stop leaves by an exception.
    ~CoupledRun() { cold_.addCoupledChains = nullptr; }
    CoupledRun(const CoupledRun&) = delete;
    CoupledRun& operator=(const CoupledRun&) = delete;

    void startChains(int argc, const char** argv, const char* filename);
    void resumeChains();
    void openAndHeat();
    void run();
    void finish();

  private:
    void checkpoint(int done, bool first);
    double minutes() const {
        return cold_.earlierMinutes + static_cast<double>(std::clock() - runStart_) / CLOCKS_PER_SEC / 60.0;
    }

    vellaKor& cold_;
    myutils::Random& r_;
    const int K_;
    const Checkpoint* resume_;
    const std::string where_;
    const bool dump_, text_, checkpoints_;
    std::vector<std::unique_ptr<myutils::Random>> generators_;
    std::vector<std::unique_ptr<vellaKor>> heated_;
    std::vector<vellaKor*> object_, slot_;
    std::vector<double> beta_;
    std::vector<long long> proposed_, accepted_;
    std::clock_t runStart_ = 0;
    std::unique_ptr<StopSignals> signals_;  // from the first iteration on, as in a plain run
};

// The heated chains' generators and start-up, on the cold chain's orderings (drawn at its start-up
// when the control file gives none), handed to their start-up as a value. A continued run takes every
// chain's orderings from the checkpoint instead.
void CoupledRun::startChains(int argc, const char** argv, const char* filename) {
    if (resume_ != nullptr && (static_cast<int>(resume_->coupled.size()) != K_ - 1 ||
                               static_cast<int>(resume_->chainAt.size()) != K_))
        myutils::error(where_ + "is damaged: it holds " + std::to_string(resume_->coupled.size() + 1) +
                       " chains, not the " + std::to_string(K_) + " of heatedChains");
    for (int s = 1; s < K_; s++) {
        const int seed = -1 - static_cast<int>(std::floor(r_.U() * 2147483646.0));
        generators_.emplace_back(new myutils::Random(seed));
    }
    const std::vector<int> orders = cold_.orderingIndices();
    std::vector<const char*> words(argv, argv + argc);
    if (words.empty()) words.push_back(filename);  // word 0 is never read as a setting
    for (int s = 1; s < K_; s++) {
        heated_.emplace_back(new vellaKor);
        heated_.back()->heatedCopy = true;
        heated_.back()->resumeData = cold_.resumeData;
        if (resume_ == nullptr) heated_.back()->coldOrders = orders;
        heated_.back()->initialize(static_cast<int>(words.size()), words.data(), filename,
                                   *generators_[s - 1]);
        // A heated object writes the rows once it is cold, so it takes the cold chain's columns (its own
        // start-up, without an outfile, chose none).
        heated_.back()->fields = cold_.fields;
        heated_.back()->thinning = cold_.thinning;
    }
    object_.assign(K_, nullptr);
    object_[0] = &cold_;
    for (int s = 1; s < K_; s++) object_[s] = heated_[s - 1].get();
    slot_ = object_;
}

// A continued run: every chain as it stood, each object at its heat, and the exchanges so far.
void CoupledRun::resumeChains() {
    if (resume_ == nullptr) return;
    cold_.keepEvents = dump_;
    cold_.restoreCheckpoint(*resume_);
    for (int s = 1; s < K_; s++) {
        object_[s]->checkChainState(resume_->coupled[s - 1], where_);
        object_[s]->setChainState(resume_->coupled[s - 1]);
    }
    for (int s = 0; s < K_; s++) slot_[s] = object_[resume_->chainAt[s]];
    for (int s = 0; s + 1 < K_; s++) {
        proposed_[s] = resume_->swapsProposed[s];
        accepted_[s] = resume_->swapsAccepted[s];
    }
}

// Every chain has started: the outputs are opened now, and only now; each object takes the beta of
// its heat.
void CoupledRun::openAndHeat() {
    cold_.openOutputs();
    if (resume_ != nullptr)
        std::cout << "Continuing from checkpoint " << cold_.checkpointFile << " at iteration " << cold_.iter
                  << " of " << cold_.niter << std::endl;
    beta_.assign(K_, 0.0);
    for (int s = 0; s < K_; s++) {
        beta_[s] = 1.0 / (1.0 + s * cold_.heat);
        slot_[s]->model.heatPower = beta_[s];
        // Each object records into its one slot; the record of whichever object is cold is copied
        // into the store of the object that started cold, which writes the dump.
        slot_[s]->keepEvents = false;
    }
    // A coupled run's checkpoints hold every chain, which object is at which heat and the exchanges.
    cold_.addCoupledChains = [this](Checkpoint& c) {
        c.coupled.clear();
        for (int s = 1; s < K_; s++) c.coupled.push_back(object_[s]->chainState());
        c.chainAt.assign(K_, 0);
        for (int s = 0; s < K_; s++)
            for (int o = 0; o < K_; o++)
                if (slot_[s] == object_[o]) c.chainAt[s] = o;
        c.swapsProposed = proposed_;
        c.swapsAccepted = accepted_;
    };
}

void CoupledRun::checkpoint(int done, bool first) {
    cold_.growOutputDigests();
    cold_.writeCheckpoint(done, minutes(), first);
}

// Stretches of iterations between exchanges (and checkpoints), every chain's stretch a task of the
// pool. Checkpoints as in a plain run: at the start, on multiples of checkpointEvery, at a stop and
// after the last iteration.
void CoupledRun::run() {
    ThreadPool pool(std::min(K_, cold_.chainThreads));
    runStart_ = std::clock();
    if (text_ && resume_ == nullptr) {
        std::ofstream& out = cold_.textOutput.stream();
        cold_.headings(out);
        cold_.iter = -1;
        cold_.record(out, cold_.start);
    }
    const int begin = resume_ != nullptr ? cold_.iter : 0;
    if (checkpoints_ && resume_ == nullptr) {
        try {
            checkpoint(0, true);
        } catch (const myutils::FatalError&) {
            cold_.discardOutputs();
            throw;
        }
    }
    signals_.reset(new StopSignals);
    ProgressReporter progress(cold_.coutput, cold_.niter, begin);
    for (int from = begin; from < cold_.niter;) {
        int to = std::min(cold_.niter, (from / cold_.swapEvery + 1) * cold_.swapEvery);
        if (checkpoints_) to = std::min(to, (from / cold_.checkpointEvery + 1) * cold_.checkpointEvery);
        Stretch job{slot_.data(), from, to, text_ ? &cold_.textOutput.stream() : nullptr,
                    dump_ ? &cold_.events[0] : nullptr};
        pool.run(K_, runStretch, &job);
        if (to % cold_.swapEvery == 0) {
            const int s = r_.discrete(0, K_ - 2);
            const double u = r_.U();
            const double logRatio =
                (beta_[s] - beta_[s + 1]) * (slot_[s + 1]->logLikelihood - slot_[s]->logLikelihood);
            proposed_[s]++;
            if (logRatio >= 0.0 || std::log(u) < logRatio) {
                std::swap(slot_[s], slot_[s + 1]);
                slot_[s]->model.heatPower = beta_[s];
                slot_[s + 1]->model.heatPower = beta_[s + 1];
                accepted_[s]++;
            }
        }
        from = to;
        progress.update(from, slot_[0]->logLikelihood);
        const int stop = signals_->caught();
        if (checkpoints_ && (stop != 0 || (from % cold_.checkpointEvery == 0 && from < cold_.niter)))
            checkpoint(from, false);
        if (stop != 0) {
            cold_.textOutput.close();
            progress.interrupted();
            std::string message =
                "interrupted by signal " + std::to_string(stop) + " at iteration " + std::to_string(from);
            if (checkpoints_) message += "; resume with: vellaKor -resume " + cold_.checkpointFile;
            myutils::error(message);
        }
    }
    if (checkpoints_) checkpoint(cold_.niter, false);
    progress.finish();
    if (text_) cold_.textOutput.stream().flush();
}

// The time, the exchange acceptance of every pair, the dump; a stop asked for after the last
// iteration ends the run as a stop once everything is written.
void CoupledRun::finish() {
    cold_.compTime = minutes();
    std::cout << "\rCompleted " << cold_.niter << " of " << cold_.niter << " in " << cold_.compTime
              << " minutes" << std::endl;
    for (int s = 0; s + 1 < K_; s++) {
        std::cout << "Swap acceptance between chains " << s << " and " << s + 1 << " (beta " << beta_[s]
                  << " and " << beta_[s + 1] << "): " << accepted_[s] << " of " << proposed_[s];
        if (proposed_[s] > 0) std::cout << " (" << static_cast<double>(accepted_[s]) / proposed_[s] << ")";
        std::cout << std::endl;
    }
    if (dump_) {
        cold_.keepEvents = true;
        if (resume_ != nullptr) cold_.dumpOutput.empty();
        cold_.dumpOutput.stream() << static_cast<vellaKorBase&>(cold_);
        cold_.dumpOutput.close();
    }
    // The text output stays locked until the run has written everything.
    if (text_) cold_.textOutput.close();
    if (signals_->caught() != 0)
        myutils::error("interrupted by signal " + std::to_string(signals_->caught()) +
                       " after the last iteration (" + std::to_string(cold_.niter) +
                       "); the outputs were finished first and are complete");
}

}  // namespace

void runHeatedChains(vellaKor& cold, int argc, const char** argv, const char* filename, myutils::Random& r) {
    CoupledRun coupled(cold, r);
    coupled.startChains(argc, argv, filename);
    coupled.resumeChains();
    coupled.openAndHeat();
    coupled.run();
    coupled.finish();
}
