#ifndef SAMPLER_MODEL_H
#define SAMPLER_MODEL_H

#include <string>

#include "myutils/Random.h"
#include "sampler/engine/engine.h"
#include "sampler/model/blockHyperprior.h"

// The model's home: the prior of every parameter (mu, kappa, omega, rho, the indel rate) and of the
// two block partitions, the prior odds of a block boundary, and the tempering of a coupled chain. The
// moves take their prior ratios and their tempered likelihood ratio from here, the trace file its
// log prior of the state, start-up its draws. Nothing here draws from the chain's generator but the
// draw it is handed.
class Model {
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

    std::string omegaModel;  // "constant", "variable" or a fixed list (the OMEGA_MODEL key)
    std::string rhoModel;
    double oBlockPrior = 0.0;  // the probability of a boundary after each site (omega blocks)
    double oBlockPriorRatio = 0.0;
    double rBlockPrior = 0.0;  // the same for the rho blocks, after each interval
    double rBlockPriorRatio = 0.0;
    // Off unless oblockPrior / rblockPrior is given: then p (oBlockPrior, rBlockPrior) is a parameter
    // of the chain with this hyperprior, and its move keeps the odds above in step with it.
    BoundaryHyperprior oBlockHyper;
    BoundaryHyperprior rBlockHyper;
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
    // The variable rate model (MU_MODEL = variable, sampler/moves/rateMoves.cpp): each omega block's
    // matrix is built at mu times the block's multiplier, whose prior is gamma with shape and rate
    // rateShape (mean 1, variance 1 / rateShape), so that mu stays the gene's rate.
    bool variableRate = false;
    double rateShape = 0.0;
    Priors ratePrior = none;  // gamma_prior with (shape, scale) = (rateShape, 1 / rateShape)
    double ratePriorParam[2] = {0.0, 0.0};
    // This chain's beta: it samples likelihood^beta times the prior (1 for the cold chain, and
    // exactly the plain chain then; heatedChains.cpp sets it).
    double heatPower = 1.0;

    // ---- Prior families (priors.cpp) ----
    Priors stringToEnumPriors(std::string& name);
    static const char* priorName(Priors prior);  // the control-file word of a family
    double logRatioPriors_change(double x, double y, Priors prior, double* param);
    double logRatioPriors_split(double x, double y1, double y2, Priors prior, double* param, double p);
    double logRatioPriors_merge(double x1, double x2, double y, Priors prior, double* param, double p);
    // ln of the prior density of one value (-inf outside the support); 0 for a fixed value and for
    // the improper families' missing constant.
    static double logPriorDensity(Priors prior, const double* param, double x);
    // One draw from a proper or improper prior; the caller reports the `none` case.
    static double drawFrom(Priors prior, const double* param, myutils::Random& ran);
    // ln Gamma(x), x > 0: the one log-gamma of the model (priors.cpp says why it is this one).
    static double lnGAMMA(double x);

    // ---- The state's prior and the boundary odds (model.cpp) ----
    // ln of the prior density of the current state (the trace file's column): the prior of mu, kappa,
    // the indel rate (when the alignment has gaps), the omega of every omega block (and its rate
    // multiplier under the variable rate model) and the rho of every rho block, and under a variable block
    // model the prior of the partition (each possible boundary present independently with probability p).
    // Fixed parameters contribute nothing and improper priors their density without a normalising constant (1
    // or 1/x), so the value is defined up to a constant in those cases only. With a hyperprior on a
    // boundary probability, its density joins.
    double logPriorOfState(const Engine& e, int omegaBlocks, int rhoBlocks) const;
    // ln(p) - ln(1 - p), the prior log odds of a block boundary under a model of L sites.
    static double blockPriorRatio(const std::string& model, double p, int L);

    // The likelihood part of every acceptance ratio: the change of the log-likelihood, tempered.
    double tempered(double proposed, double current) const { return heatPower * (proposed - current); }
};

#endif
