/*
 * Evaluates a Beta log density and samples its conjugate update from two gamma deviates.
 */
#include "sampler/model/blockHyperprior.h"

#include <cmath>
#include <limits>

#include "sampler/model/model.h"

double BoundaryHyperprior::logDensity(double p) const {
    // Negated so that a NaN p also returns here.
    if (!(p > 0.0 && p < 1.0)) return -std::numeric_limits<double>::infinity();
    return Model::lnGAMMA(a + b) - Model::lnGAMMA(a) - Model::lnGAMMA(b) + (a - 1.0) * std::log(p) +
           (b - 1.0) * std::log(1.0 - p);
}

double BoundaryHyperprior::drawConditional(int boundaries, int possible, myutils::Random& ran) const {
    // With a = b = 1 and 3 of 10 boundaries present, the shapes are 4 and 8.
    const double shapeX = a + boundaries;
    const double shapeY = b + (possible - boundaries);
    for (;;) {
        const double x = ran.gamma(1.0, shapeX);
        const double y = ran.gamma(1.0, shapeY);
        const double p = x / (x + y);
        // Also rejects the NaN from 0 / 0 when both deviates underflow.
        if (p > 0.0 && p < 1.0) return p;
    }
}
