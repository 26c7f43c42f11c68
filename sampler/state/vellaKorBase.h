#ifndef SAMPLER_VELLAKORBASE_H
#define SAMPLER_VELLAKORBASE_H

#include <fstream>
#include <istream>
#include <map>
#include <ostream>
#include <string>

#include "myutils/Matrix.h"
#include "myutils/Random.h"
#include "myutils/Vector.h"
#include "sampler/engine/oMatrix.h"
#include "sampler/engine/passSupport.h"
#include "sampler/output/records.h"
#include "sampler/state/blocks.h"
#include "sequence/DNA.h"
#include "sequence/geneticCode.h"

// The whole state of one run: settings, data, model structures, the current state of the chain and
// the records, with the output operations (text output and state dump). There are no virtual
// operations and one sampler per program.
class vellaKorBase {
  public:
    // The prior families; the value is the code stored in the state dump.
    enum Priors {
        none = 0,
        fixed = 1,
        uniform = 2,
        improper_uniform = 3,
        exponential = 4,
        gamma_prior = 5,  // not "gamma", which would shadow the C library's gamma()
        exponential_ratio = 6,
        inverse = 7,
        improper_inverse = 8,
        log_normal = 9
    };
    static const double SQRT2PI;
    // Parameters each prior family takes, indexed by Priors.
    static const int reqParams[10];

    std::string omegaVersion;
    bool initialized = false;
    bool coutput = true;
    std::string hapfile;
    bool efficientLikelihood = true;
    int stickyDebugEval = 0;
    double oBlockPrior = 0.0;
    double oBlockPriorRatio = 0.0;
    double rBlockPrior = 0.0;
    double rBlockPriorRatio = 0.0;
    bool writeBinary = false;
    myutils::Vector<double> prMOVE;  // proposal probability by move code (14 entries)
    std::string omegaModel;
    std::string rhoModel;
    Priors muPrior = none;
    Priors kaPrior = none;
    Priors omPrior = none;
    Priors rhPrior = none;
    Priors inPrior = none;
    double muPriorParam[2] = {0.0, 0.0};
    double kaPriorParam[2] = {0.0, 0.0};
    double omPriorParam[2] = {0.0, 0.0};
    double rhPriorParam[2] = {0.0, 0.0};
    double inPriorParam[2] = {0.0, 0.0};
    int n = 0;        // sequences
    int L = 0;        // codon sites
    int norders = 0;  // orderings
    // The genetic code of the run (the geneticCode key) and its number of sense codons S: codon states
    // 0 .. S - 1 are its sense codons, state S the indel state (61 under the standard code).
    const codons::GeneticCode* geneticCode = &codons::standardGeneticCode();
    int senseCodons = codons::standardGeneticCode().senseCodons();
    myutils::Vector<double> pi;  // codon frequencies (S), and the indel frequency as entry S
    int niter = 0;
    myutils::Random* ran = nullptr;  // the run's generator, not owned
    std::map<char, int> baseToCode;
    std::map<int, char> codeToBase;
    DNA dna;
    myutils::Vector<myutils::Vector<int>> codon;      // n rows of L codon states
    myutils::Matrix<myutils::Vector<int>*> ordering;  // norders x n references to codon rows
    myutils::Vector<double> sqrtPi;
    myutils::Matrix<double> eigenWork;  // S x S scratch of the decomposition
    myutils::Vector<oBlock> oBlockPool;
    myutils::Vector<oBlock*> siteToOBlock;
    myutils::Vector<oMatrix*> spareMatrix;
    myutils::Vector<rBlock> rBlockPool;
    myutils::Vector<rBlock*> intervalToRBlock;
    int nOBlocks = 0;
    int nRBlocks = 0;
    int forwardStart = 0;   // alpha is valid at every site below forwardStart
    int backwardStart = 0;  // beta is valid at every site above backwardStart
    // Forward and backward tables, [ordering][position 1..n-1][site] -> position + 1 doubles (log values
    // of copying each earlier position, then their log total). Position 0 has no entry (null).
    double**** alpha = nullptr;
    double**** beta = nullptr;
    myutils::Vector<double> orderLogLikelihood;
    PassSupport passSupport;  // site lookups, hoisted interval terms and worker threads of the passes
    myutils::Vector<bool> indelSite;
    int maxCodon = senseCodons;  // the number of states: S, or S + 1 when gaps are modelled
    double indelLambda = 0.0;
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

    // The run's genetic code, with its number of sense codons.
    void setGeneticCode(const codons::GeneticCode& code) {
        geneticCode = &code;
        senseCodons = code.senseCodons();
    }

    // Synonymous diversity implied by the current mu, kappa and pi.
    double thetaS();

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
