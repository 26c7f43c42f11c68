#ifndef SAMPLER_VELLAKOR_H
#define SAMPLER_VELLAKOR_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "myutils/Random.h"
#include "myutils/digest.h"
#include "sampler/output/outputFile.h"
#include "sampler/state/settings.h"
#include "sampler/state/vellaKorBase.h"

namespace myutils {
class ControlWizard;
class ArgumentWizard;
}  // namespace myutils
struct Checkpoint;

// The sampler: start-up, run loop, moves and checkpoints on top of the state of vellaKorBase (which
// owns the likelihood engine and the model).
class vellaKor : public vellaKorBase {
  public:
    int thinning = 0;

    vellaKor();
    ~vellaKor();

    // ---- Run (run.cpp) ----
    void go(int argc, const char** argv, myutils::Random& r, const char* filename);
    void go(myutils::Random& r, const char* filename);

    // ---- Start-up (initialize.cpp: settings and checks; startup.cpp: derivations) ----
    void initialize(int argc, const char** argv, const char* filename, myutils::Random& r);
    void initialize(const char* filename, myutils::Random& r);
    // The steps of initialize (initialize.cpp), in its order: read the settings, check them, read
    // the alignment, check what depends on it, derive. switchedOff: the moves the model leaves
    // nothing to do, which need not be proposable.
    void setDefaults();
    void readSettings(int argc, const char** argv, const char* filename);
    void checkCodeSeedAndModels();
    void checkOutputs(const char* filename);
    void readAlignment();
    void checkPriors(bool* switchedOff);
    void checkStartValues();
    void checkMoveWeights(bool* switchedOff);
    void deriveRunSettings();
    void chooseColumns();
    void setOrders();                                // random orderings
    void setOrders(const std::vector<int>& orders);  // given orderings
    // Start-up derivations, called by initialize in this order: codon and indel frequencies (with
    // their checks), then the orderings, then allocation, starting state and first likelihood.
    void setCodonUsage();
    void setOrderings();
    void prepareStartingState();
    // Its steps (startup.cpp): the block records, matrices and record store; the omega blocks from
    // the 5' end with their start values and decompositions, then the rho blocks, drawing in that
    // order; the starting record.
    void allocateStateStorage();
    void startOmegaBlocks(double mu, double kappa);
    void startRhoBlocks();
    void recordStart(double mu, double kappa);

    // ---- Codon encoding (codons.cpp) ----
    int tripletToCodon(std::string& triplet);
    std::string codonToTriplet(int c);
    std::string codonToTriplet61(int c);
    void dnaToCodons();

    // ---- Priors (the model's, sampler/model/model.h) ----
    // One draw from a proper or improper prior with the chain's generator; the caller reports the
    // `none` case.
    double drawFromPrior(Model::Priors prior, const double* param) {
        return Model::drawFrom(prior, param, *ran);
    }

    // The text output and the state dump, created and locked at start-up, written by the run loop.
    LockedOutput textOutput;
    LockedOutput dumpOutput;
    LockedOutput traceOutput;       // the `tracefile` (output/trace.h)
    LockedOutput checkpointOutput;  // holds the checkpoint's lock (the file is replaced by renames)
    // Creates, locks and (for a new run) empties the outputs, or reopens and cuts those of a
    // continued run: one step after every check of start-up has passed, so a refused run leaves
    // every file as it was. A failure here removes what it created.
    void openOutputs();
    // Closes the outputs and removes those this run created (a start that fails after openOutputs).
    void discardOutputs();

    // ---- Moves (dispatcher.cpp, omegaMoves.cpp, rhoMoves.cpp, scalarMoves.cpp) ----
    void propose();
    void propose_change_oBlock();
    void propose_extend_oBlock();
    void propose_split_oBlock();
    void propose_merge_oBlock();
    void propose_change_mu();
    void propose_change_kappa();
    void propose_change_rBlock();
    void propose_extend_rBlock();
    void propose_split_rBlock();
    void propose_merge_rBlock();
    void propose_change_indelLambda();
    void propose_change_order();
    void propose_change_rate();  // rateMoves.cpp: the variable rate model's multiplier of one block
    void changeOneBlock(oEvent& R, bool rate);  // the value of one omega block: omega, or its multiplier

    // The acceptance rule: a move on a parameter shared by all sites draws its uniform only when
    // the log ratio is below 0, a move on one block always draws it.
    bool acceptShared(double logRatio);
    bool acceptBlock(double logRatio);
    // The record of a proposal that could not be made (an extension past the end of the chain or
    // over a whole neighbour, a split deviate at the end of its range): nothing was changed, so the
    // "proposed" state is the current one and the proposal has probability zero.
    void recordUnmadeProposal(oEvent& R, double param0, double param1);

    // The record of the current iteration (one reused slot when no dump is kept).
    oEvent& currentEvent() { return events[keepEvents ? iter : 0]; }

    bool keepEvents = false;  // every record is kept for the dump
    RunSettings settings;     // work values of the control keys

    // ---- Checkpoints and continued runs (output/checkpointState.cpp) ----
    using SettingsText = std::vector<std::pair<std::string, std::string>>;
    std::shared_ptr<const Checkpoint> resumeData;  // the checkpoint a continued run starts from
    std::string checkpointFile;                    // where this run writes checkpoints (empty: none)
    int checkpointEvery = 0;
    SettingsText settingsAsRead;  // the control keys as read, before any check changed them
    double earlierMinutes = 0.0;  // processor minutes before the checkpoint resumed from
    long long textBytes = 0;      // bytes of the text output written so far
    long long traceBytes = 0;     // bytes of the trace file written so far
    myutils::Digest textDigest;   // of those bytes, for the checkpoints
    myutils::Digest traceDigest;
    // The settings of a continued run: the checkpoint's, with the overrides of the command line
    // (and the control file, when one is given); refuses a difference in any key but the four that
    // may change. Also checks the alignment against the checkpoint's digest.
    void readResumeSettings(myutils::ControlWizard& fileReader, myutils::ArgumentWizard& lineReader,
                            const char* filename, int argc, const char** argv);
    static SettingsText settingsText(const myutils::ControlWizard& fileReader);
    void checkCheckpointSettings(bool overwrite);
    // The chain as it stands after `iter` iterations, into a checkpoint, and back.
    void captureCheckpoint(Checkpoint& c, int done, double processorMinutes) const;
    void restoreCheckpoint(const Checkpoint& c);
    // Writes the checkpoint of the first `done` iterations (atomically); `first`: the one a new run
    // writes at its start, which creates the file.
    void writeCheckpoint(int done, double processorMinutes, bool first = false);
    // Before a checkpoint: the lengths and digests of the text output and the trace file brought up
    // to what was written (run.cpp).
    void growOutputDigests();
    // A coupled run's part of its checkpoints: the other chains and the exchanges (heatedChains.cpp).
    std::function<void(Checkpoint&)> addCoupledChains;
    std::uint64_t alignmentDigest = 0;  // of the alignment file's bytes, for the checkpoints
    long long alignmentBytes = 0;

    // ---- Metropolis-coupled chains (heatedChains.cpp) ----
    // The keys heatedChains (K), heat (lambda) and swapEvery; the model's heatPower is this chain's
    // beta.
    int heatedChains = 1;
    double heat = 0.1;
    int swapEvery = 10;
    std::vector<int> coldOrders;  // a heated chain's orderings: the cold chain's (norders x n)
    bool heatedCopy = false;      // a heated chain: no output files, its generator seeded by the coupler
    int chainThreads = 1;         // the threads setting, shared by the chains when K > 1
};

// The body of the sampler program: checks the command line, creates the generator and the sampler
// and runs it. Returns the exit status (fatal errors throw myutils::FatalError).
int runVellaKor(int argc, char** argv);

#endif
