#ifndef SAMPLER_SETTINGS_H
#define SAMPLER_SETTINGS_H

#include <string>
#include <vector>

// The value of an int or double setting that was not given.
constexpr int kUnset = -28091980;
constexpr double kUnsetDouble = -28091980.0;

// Work values of the control keys that do not go straight into a sampler field. They are filled by
// the two readers and used by the start-up checks and derivations.
struct RunSettings {
    std::vector<double> pi;
    double piindel = kUnsetDouble;
    std::vector<int> orders;
    int seed = kUnset;
    std::string muPriorName, kappaPriorName, omegaPriorName, rhoPriorName, indelPriorName;
    std::vector<double> muParam, kappaParam, omegaParam, rhoParam, indelParam;
    double muStart = kUnsetDouble;
    double kappaStart = kUnsetDouble;
    std::vector<double> omegaStart;
    std::vector<double> rhoStart;
    double indelStart = kUnsetDouble;
    double oblock = kUnsetDouble;
    double rblock = kUnsetDouble;
    std::string omegaModel, rhoModel;
    std::string muModel;               // MU_MODEL: constant (the default) or variable
    double rateShape = kUnsetDouble;   // RATE_SHAPE, of the multipliers' gamma prior
    double rateWeight = kUnsetDouble;  // CHANGE_RATE, the weight of the multiplier's change move
    std::string binary;
    std::string efficient;
    std::string fast;
    std::string coutput = "true";
    std::string overwrite = "false";
    std::vector<int> fields;
    std::string tracefile;  // the trace file for MCMC tools; empty: none
    int thinning = kUnset;
    int niter = kUnset;
    int norders = kUnset;
    int evaluate = 0;
    int threads = 1;               // threads of the likelihood passes
    std::string checkpoint;        // checkpoint file; empty: none
    int checkpointEvery = kUnset;  // iterations between checkpoints
    int geneticCode = 1;           // NCBI table number of the genetic code
    // The hyperpriors of the boundary probabilities (setup/blockHyperSetup.cpp): family, parameters
    // and the weight of each one's move; empty (unset) means p stays 1 / oblock (1 / rblock).
    std::string oblockPriorName, rblockPriorName;
    std::vector<double> oblockParam, rblockParam;
    double oblockPriorWeight = kUnsetDouble;
    double rblockPriorWeight = kUnsetDouble;
};

#endif
