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
    vk.chainThreads = vk.passSupport.threads;
    if (vk.heatedChains > 1) vk.passSupport.threads = 1;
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

}  // namespace

void runHeatedChains(vellaKor& cold, int argc, const char** argv, const char* filename, myutils::Random& r) {
    const int K = cold.heatedChains;
    const Checkpoint* resume = cold.resumeData.get();
    const std::string where = "checkpoint " + cold.checkpointFile + " ";
    if (resume != nullptr &&
        (static_cast<int>(resume->coupled.size()) != K - 1 || static_cast<int>(resume->chainAt.size()) != K))
        myutils::error(where + "is damaged: it holds " + std::to_string(resume->coupled.size() + 1) +
                       " chains, not the " + std::to_string(K) + " of heatedChains");
    std::vector<std::unique_ptr<myutils::Random>> generators;
    for (int s = 1; s < K; s++) {
        const int seed = -1 - static_cast<int>(std::floor(r.U() * 2147483646.0));
        generators.emplace_back(new myutils::Random(seed));
    }
    // Every chain on the cold chain's orderings (drawn at its start-up when the control file gives
    // none): they are handed to the heated chains' start-up as an `orders` override. A continued run
    // takes every chain's orderings from the checkpoint instead, with the settings.
    std::vector<std::string> orders;  // one word per element, as the command line gives a list
    for (int i = 0; i < cold.norders; i++)
        for (int m = 0; m < cold.n; m++)
            orders.push_back(std::to_string(cold.ordering[i][m] - &cold.codon[0]));
    std::vector<const char*> words(argv, argv + argc);
    if (words.empty()) words.push_back(filename);  // word 0 is never read as a setting
    if (resume == nullptr) {
        words.push_back("-orders");
        for (const std::string& w : orders) words.push_back(w.c_str());
    }
    std::vector<std::unique_ptr<vellaKor>> heated;
    for (int s = 1; s < K; s++) {
        heated.emplace_back(new vellaKor);
        heated.back()->heatedCopy = true;
        heated.back()->resumeData = cold.resumeData;
        heated.back()->initialize(static_cast<int>(words.size()), words.data(), filename, *generators[s - 1]);
        // A heated object writes the rows once it is cold, so it takes the cold chain's columns (its own
        // start-up, without an outfile, chose none).
        heated.back()->fields = cold.fields;
        heated.back()->thinning = cold.thinning;
    }
    // The objects in the order they started, 0 the one that started cold (with the program's
    // generator, the outputs and the record store of the dump).
    std::vector<vellaKor*> object(K);
    object[0] = &cold;
    for (int s = 1; s < K; s++) object[s] = heated[s - 1].get();
    const bool dump = !cold.datafile.empty();
    std::vector<vellaKor*> slot(object);
    std::vector<long long> proposed(K - 1, 0), accepted(K - 1, 0);
    if (resume != nullptr) {
        // Every chain as it stood, each object at its heat, and the exchanges so far.
        cold.keepEvents = dump;
        cold.restoreCheckpoint(*resume);
        for (int s = 1; s < K; s++) {
            object[s]->checkChain(resume->coupled[s - 1], where);
            object[s]->restoreChain(resume->coupled[s - 1]);
        }
        for (int s = 0; s < K; s++) slot[s] = object[resume->chainAt[s]];
        for (int s = 0; s + 1 < K; s++) {
            proposed[s] = resume->swapsProposed[s];
            accepted[s] = resume->swapsAccepted[s];
        }
    }
    // Every chain has started: the outputs are opened now, and only now.
    cold.openOutputs();
    if (resume != nullptr)
        std::cout << "Continuing from checkpoint " << cold.checkpointFile << " at iteration " << cold.iter
                  << " of " << cold.niter << std::endl;
    std::vector<double> beta(K);
    for (int s = 0; s < K; s++) {
        beta[s] = 1.0 / (1.0 + s * cold.heat);
        slot[s]->heatPower = beta[s];
        // Each object records into its one slot; the record of whichever object is cold is copied
        // into the store of the object that started cold, which writes the dump.
        slot[s]->keepEvents = false;
    }

    ThreadPool pool(std::min(K, cold.chainThreads));
    const std::clock_t runStart = std::clock();
    auto minutes = [&]() {
        return cold.earlierMinutes + static_cast<double>(std::clock() - runStart) / CLOCKS_PER_SEC / 60.0;
    };

    // The output files were opened (and locked) above.
    const bool text = !cold.outfile.empty();
    if (text && resume == nullptr) {
        std::ofstream& out = cold.textOutput.stream();
        cold.headings(out);
        cold.iter = -1;
        cold.record(out, cold.start);
    }
    // Checkpoints as in a plain run: at the start, on multiples of checkpointEvery, at a stop and
    // after the last iteration; each holds every chain, which object is at which heat, the program's
    // generator (with the object that started cold) and the exchanges.
    const bool checkpoints = !cold.checkpointFile.empty();
    cold.addCoupledChains = [&](Checkpoint& c) {
        c.coupled.assign(K - 1, CheckpointChain());
        for (int s = 1; s < K; s++) object[s]->captureChain(c.coupled[s - 1]);
        c.chainAt.assign(K, 0);
        for (int s = 0; s < K; s++)
            for (int o = 0; o < K; o++)
                if (slot[s] == object[o]) c.chainAt[s] = o;
        c.swapsProposed = proposed;
        c.swapsAccepted = accepted;
    };
    auto checkpoint = [&](int done, bool first) {
        cold.growOutputDigests();
        cold.writeCheckpoint(done, minutes(), first);
    };
    const int begin = resume != nullptr ? cold.iter : 0;
    if (checkpoints && resume == nullptr) {
        try {
            checkpoint(0, true);
        } catch (const myutils::FatalError&) {
            cold.discardOutputs();
            throw;
        }
    }
    StopSignals signals;
    ProgressReporter progress(cold.coutput, cold.niter, begin);
    for (int from = begin; from < cold.niter;) {
        int to = std::min(cold.niter, (from / cold.swapEvery + 1) * cold.swapEvery);
        if (checkpoints) to = std::min(to, (from / cold.checkpointEvery + 1) * cold.checkpointEvery);
        Stretch job{slot.data(), from, to, text ? &cold.textOutput.stream() : nullptr,
                    dump ? &cold.events[0] : nullptr};
        pool.run(K, runStretch, &job);
        if (to % cold.swapEvery == 0) {
            const int s = r.discrete(0, K - 2);
            const double u = r.U();
            const double logRatio =
                (beta[s] - beta[s + 1]) * (slot[s + 1]->logLikelihood - slot[s]->logLikelihood);
            proposed[s]++;
            if (logRatio >= 0.0 || std::log(u) < logRatio) {
                std::swap(slot[s], slot[s + 1]);
                slot[s]->heatPower = beta[s];
                slot[s + 1]->heatPower = beta[s + 1];
                accepted[s]++;
            }
        }
        from = to;
        progress.update(from, slot[0]->logLikelihood);
        const int stop = signals.caught();
        if (checkpoints && (stop != 0 || (from % cold.checkpointEvery == 0 && from < cold.niter)))
            checkpoint(from, false);
        if (stop != 0) {
            cold.textOutput.close();
            progress.interrupted();
            std::string message =
                "interrupted by signal " + std::to_string(stop) + " at iteration " + std::to_string(from);
            if (checkpoints) message += "; resume with: vellaKor -resume " + cold.checkpointFile;
            myutils::error(message);
        }
    }
    if (checkpoints) checkpoint(cold.niter, false);
    progress.finish();
    if (text) cold.textOutput.stream().flush();

    cold.compTime = minutes();
    std::cout << "\rCompleted " << cold.niter << " of " << cold.niter << " in " << cold.compTime << " minutes"
              << std::endl;
    for (int s = 0; s + 1 < K; s++) {
        std::cout << "Swap acceptance between chains " << s << " and " << s + 1 << " (beta " << beta[s]
                  << " and " << beta[s + 1] << "): " << accepted[s] << " of " << proposed[s];
        if (proposed[s] > 0) std::cout << " (" << static_cast<double>(accepted[s]) / proposed[s] << ")";
        std::cout << std::endl;
    }
    if (dump) {
        cold.keepEvents = true;
        if (resume != nullptr) cold.dumpOutput.empty();
        cold.dumpOutput.stream() << static_cast<vellaKorBase&>(cold);
        cold.dumpOutput.close();
    }
    // The text output stays locked until the run has written everything.
    if (text) cold.textOutput.close();
    if (signals.caught() != 0)
        myutils::error("interrupted by signal " + std::to_string(signals.caught()) +
                       " after the last iteration (" + std::to_string(cold.niter) +
                       "); the outputs were finished first and are complete");
}
