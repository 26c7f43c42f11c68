#include "sampler/model/model.h"

#include <cmath>
#include <limits>

const double Model::SQRT2PI = 2.506628274631;
const int Model::reqParams[10] = {0, 1, 2, 0, 1, 2, 0, 2, 0, 2};

namespace {

// ln of the prior of a partition with `blocks` blocks over `possible` + 1 positions, each of the
// `possible` boundaries present with probability p.
double logPartition(int blocks, int possible, double p) {
    if (!(p > 0.0 && p < 1.0)) return 0.0;
    return (blocks - 1) * std::log(p) + (possible - (blocks - 1)) * std::log(1.0 - p);
}

}  // namespace

double Model::logPriorOfState(const Engine& e, int omegaBlocks, int rhoBlocks) const {
    const oMatrix& first = *e.siteToOBlock[0]->matrix;
    double sum = logPriorDensity(muPrior, muPriorParam, first.mu) +
                 logPriorDensity(kaPrior, kaPriorParam, first.kappa);
    if (e.maxCodon != e.senseCodons) sum += logPriorDensity(inPrior, inPriorParam, e.indelLambda);
    for (const oBlock* b = e.siteToOBlock[0]; b != nullptr; b = b->next)
        sum += logPriorDensity(omPrior, omPriorParam, b->matrix->omega);
    if (variableRate)
        for (const oBlock* b = e.siteToOBlock[0]; b != nullptr; b = b->next)
            sum += logPriorDensity(ratePrior, ratePriorParam, b->matrix->rate);
    if (e.L > 1) {
        for (const rBlock* b = e.intervalToRBlock[0]; b != nullptr; b = b->next)
            sum += logPriorDensity(rhPrior, rhPriorParam, b->rho);
    }
    if (omegaModel == "variable") sum += logPartition(omegaBlocks, e.L - 1, oBlockPrior);
    if (rhoModel == "variable") sum += logPartition(rhoBlocks, e.L - 2, rBlockPrior);
    if (oBlockHyper.on) sum += oBlockHyper.logDensity(oBlockPrior);
    if (rBlockHyper.on) sum += rBlockHyper.logDensity(rBlockPrior);
    return sum;
}

// The constant model has no boundaries at all (probability 0), so its odds are minus infinity rather
// than a number made of the unset marker.
double Model::blockPriorRatio(const std::string& model, double p, int L) {
    if (model == "constant" && L != 1) return -std::numeric_limits<double>::infinity();
    return std::log(p) - std::log(1.0 - p);
}
