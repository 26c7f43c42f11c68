#ifndef SAMPLER_VELLAKORBASE_H
#define SAMPLER_VELLAKORBASE_H

#include <fstream>
#include <istream>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "myutils/Matrix.h"
#include "myutils/Random.h"
#include "myutils/Vector.h"
#include "sampler/engine/engine.h"
#include "sampler/model/model.h"
#include "sampler/output/records.h"
#include "sampler/state/blocks.h"
#include "sampler/state/chainState.h"
#include "sequence/DNA.h"
#include "sequence/geneticCode.h"

// The whole state of one run: settings, data, model structures, the current state of the chain and
// the records, with the output operations (text output and state dump). It owns the likelihood
// engine (sampler/engine/engine.h), which holds the data, the site parameters and the tables, and the
// model (sampler/model/model.h), which holds the priors and the tempering. There are no virtual
// operations and one sampler per program.
class vellaKorBase {
  public:
    Engine engine;  // first, so that it is built before and released after everything below
    Model model;
    std::string omegaVersion;
    bool initialized = false;
    bool coutput = true;
    std::string hapfile;
    bool writeBinary = false;
    myutils::Vector<double> prMOVE;  // proposal probability by move code (14 entries)
    double prChangeRate = 0.0;       // of CHANGE_RATE, under the variable rate model only
    int niter = 0;
    myutils::Random* ran = nullptr;  // the run's generator, not owned
    std::map<char, int> baseToCode;
    std::map<int, char> codeToBase;
    DNA dna;
    myutils::Vector<oBlock> oBlockPool;
    myutils::Vector<oMatrix*> spareMatrix;
    myutils::Vector<rBlock> rBlockPool;
    int nOBlocks = 0;
    int nRBlocks = 0;
    int iter = 0;
    double logLikelihood = 0.0;
    oEventStart start;
    myutils::Vector<oEvent> events;
    double memTime = 0.0;
    double compTime = 0.0;
    std::string datafile;
    std::string outfile;
    myutils::Vector<int> fields;

    vellaKorBase();
    ~vellaKorBase();
    vellaKorBase(const vellaKorBase&) = delete;
    vellaKorBase& operator=(const vellaKorBase&) = delete;

    // ---- Block partitions (partitions.cpp): the blocks by rank, a free position for a new
    // boundary, the rates of the reversible-jump pairs, the diagnostic of the omega chain ----
    double omegaSplitRate(int k);
    double omegaMergeRate(int k);
    double rhoSplitRate(int k);
    double rhoMergeRate(int k);
    oBlock* oBlockByRank(int k);
    rBlock* rBlockByRank(int k);
    int freeOBlockPosition();  // a uniformly chosen site that is not a block start
    int freeRBlockPosition();  // the same for intervals
    void debug();

    // ---- The chain as a value (chainState.cpp) ----
    // The chain as it stands; its checks before it is set (`where` begins every message: a damaged
    // checkpoint, say); and the chain set from it, tables and generator included. setChainState
    // recomputes what the markers declare valid, so the chain goes on as the one it was taken from.
    ChainState chainState() const;
    void checkChainState(const ChainState& c, const std::string& where) const;
    void setChainState(const ChainState& c);
    // The orderings as sequence indices, norders x n.
    std::vector<int> orderingIndices() const;

    // Text output: the heading line, and one row for a record and the current state.
    vellaKorBase& headings(std::ofstream& out, std::ostream& (*sep)(std::ostream&));
    vellaKorBase& headings(std::ofstream& out);
    vellaKorBase& record(std::ofstream& out, oEvent& ev, std::ostream& (*sep)(std::ostream&));
    vellaKorBase& record(std::ofstream& out, oEvent& ev);
};

// The state dump: write the whole run, and read one back.
std::ostream& operator<<(std::ostream& out, vellaKorBase& vk);
std::istream& operator>>(std::istream& in, vellaKorBase& vk);

#endif
