// The prior families of the positive parameters (mu, kappa, omega, rho, indel rate): the names
// accepted in the control file, the three log prior ratios added to the acceptance ratios of the moves,
// the density of one value (the trace file's prior), one draw from each prior for the starting state,
// and the log-gamma function they share.
//
// The sampler never needs a density alone. A change of one value needs ln pi(y) - ln pi(x), where the
// normalising constants cancel. A split of one block into two (and the reverse merge) changes the
// number of values drawn from the prior, so those ratios carry one normalising constant, and the
// prior odds of the extra boundary: c = p / (1 - p) for a split, d = (1 - p) / p for a merge.

#include <cctype>
#include <cfloat>
#include <cmath>
#include <string>

#include "myutils/error.h"
#include "sampler/model/model.h"

namespace {

// The control-file words of the families, in the order of the Priors values.
const char* const kPriorNames[10] = {"none",
                                     "fixed",
                                     "uniform",
                                     "improper_uniform",
                                     "exponential",
                                     "gamma",
                                     "exponential_ratio",
                                     "inverse",
                                     "improper_inverse",
                                     "log_normal"};

// The log ratio that stands for a value outside the prior's support: any acceptance test rejects it.
const double kOutside = -DBL_MAX;

bool inside(double y, double a, double b) {
    return a <= y && y <= b;
}

// ((ln x - a) / b)^2 / 2, the exponent of the log-normal density.
double halfSquare(double x, double a, double b) {
    double z = (std::log(x) - a) / b;
    return z * z / 2.0;
}

}  // namespace

const char* Model::priorName(Priors prior) {
    return prior >= none && prior <= log_normal ? kPriorNames[prior] : "unknown";
}

Model::Priors Model::stringToEnumPriors(std::string& name) {
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (name.empty()) return none;
    for (int k = 0; k < 10; k++)
        if (name == kPriorNames[k]) return static_cast<Priors>(k);
    myutils::error("vellaKor::initialize(): " + name + " unrecognised prior distribution");
}

double Model::logRatioPriors_change(double x, double y, Priors prior, double* param) {
    const double a = param[0];
    const double b = param[1];
    switch (prior) {
        case uniform:
            return inside(y, a, b) ? 0.0 : kOutside;
        case improper_uniform:
            return 0.0;
        case exponential:
            return -a * (y - x);
        case gamma_prior:
            return (a - 1.0) * (std::log(y) - std::log(x)) - (y - x) / b;
        case exponential_ratio:
            return 2.0 * (std::log(1.0 + x) - std::log(1.0 + y));
        case inverse:
            return inside(y, a, b) ? std::log(x) - std::log(y) : kOutside;
        case improper_inverse:
            return std::log(x) - std::log(y);
        case log_normal:
            return std::log(x) - std::log(y) + halfSquare(x, a, b) - halfSquare(y, a, b);
        default:
            break;
    }
    myutils::error("vellaKor::logRatioPriors_change(): distribution not found");
}

double Model::logRatioPriors_split(double x, double y1, double y2, Priors prior, double* param, double p) {
    const double a = param[0];
    const double b = param[1];
    const double c = p / (1.0 - p);
    switch (prior) {
        case uniform:
            return inside(y1, a, b) && inside(y2, a, b) ? std::log(c / (b - a)) : kOutside;
        case improper_uniform:
            myutils::error(
                "vellaKor::logRatioPriors_split(): cannot use improper uniform distribution in RJMCMC");
        case exponential:
            return std::log(a * c) - a * (y1 + y2 - x);
        case gamma_prior:
            return std::log(c) + (a - 1.0) * (std::log(y1) + std::log(y2) - std::log(x)) - (y1 + y2 - x) / b -
                   a * std::log(b) - lnGAMMA(a);
        case exponential_ratio:
            return std::log(c) + 2.0 * (std::log(1.0 + x) - std::log(1.0 + y1) - std::log(1.0 + y2));
        case inverse:
            if (!(inside(y1, a, b) && inside(y2, a, b))) return kOutside;
            return std::log(c / (std::log(b) - std::log(a))) + std::log(x) - std::log(y1) - std::log(y2);
        case improper_inverse:
            myutils::error(
                "vellaKor::logRatioPriors_split(): cannot use improper inverse distribution in RJMCMC");
        case log_normal:
            return std::log(c / (b * SQRT2PI)) + std::log(x) - std::log(y1) - std::log(y2) +
                   halfSquare(x, a, b) - halfSquare(y1, a, b) - halfSquare(y2, a, b);
        default:
            break;
    }
    myutils::error("vellaKor::logRatioPriors_split(): distribution not found");
}

double Model::logRatioPriors_merge(double x1, double x2, double y, Priors prior, double* param, double p) {
    const double a = param[0];
    const double b = param[1];
    const double d = (1.0 - p) / p;
    // No range test: the merged value lies between the two merged values.
    switch (prior) {
        case uniform:
            return std::log((b - a) * d);
        case improper_uniform:
            myutils::error(
                "vellaKor::logRatioPriors_merge(): cannot use improper uniform distribution in RJMCMC");
        case exponential:
            return std::log(d / a) - a * (y - x1 - x2);
        case gamma_prior:
            return std::log(d) + (a - 1.0) * (std::log(y) - std::log(x1) - std::log(x2)) + (x1 + x2 - y) / b +
                   a * std::log(b) + lnGAMMA(a);
        case exponential_ratio:
            return std::log(d) + 2.0 * (std::log(1.0 + x1) + std::log(1.0 + x2) - std::log(1.0 + y));
        case inverse:
            return std::log((std::log(b) - std::log(a)) * d) + std::log(x1) + std::log(x2) - std::log(y);
        case improper_inverse:
            myutils::error(
                "vellaKor::logRatioPriors_merge(): cannot use improper inverse distribution in RJMCMC");
        case log_normal:
            return std::log(SQRT2PI * d * b) + std::log(x1) + std::log(x2) - std::log(y) +
                   halfSquare(x1, a, b) + halfSquare(x2, a, b) - halfSquare(y, a, b);
        default:
            break;
    }
    myutils::error("vellaKor::logRatioPriors_merge(): distribution not found");
}

// The number of uniforms each family consumes is part of the chain a seed produces: the exponential
// forms draw again while a uniform is exactly 0 (which the generator never returns, so in practice
// one uniform each).
double Model::logPriorDensity(Priors prior, const double* param, double x) {
    const double a = param[0];
    const double b = param[1];
    switch (prior) {
        case uniform:
            return inside(x, a, b) ? -std::log(b - a) : -HUGE_VAL;
        case improper_uniform:
            return 0.0;
        case exponential:
            return std::log(a) - a * x;
        case gamma_prior:
            return (a - 1.0) * std::log(x) - x / b - lnGAMMA(a) - a * std::log(b);
        case exponential_ratio:
            return -2.0 * std::log(1.0 + x);
        case inverse:
            return inside(x, a, b) ? -std::log(x) - std::log(std::log(b) - std::log(a)) : -HUGE_VAL;
        case improper_inverse:
            return -std::log(x);
        case log_normal:
            return -halfSquare(x, a, b) - std::log(x * b * SQRT2PI);
        default:
            return 0.0;
    }
}

double Model::drawFrom(Priors prior, const double* param, myutils::Random& ran) {
    const double a = param[0];
    const double b = param[1];
    switch (prior) {
        case fixed:
            return a;
        case uniform:
            return a + ran.U() * (b - a);
        case improper_uniform:
            return ran.U() * 1000000.0;
        case exponential: {
            double u;
            do u = ran.U();
            while (u == 0.0);
            return -std::log(u) / a;
        }
        case gamma_prior:
            return ran.gamma(b, a);  // scale b, shape a
        case exponential_ratio: {
            double u1, u2;
            do u1 = ran.U();
            while (u1 == 0.0);
            do u2 = ran.U();
            while (u2 == 0.0);
            return std::log(u1) / std::log(u2);
        }
        case inverse:
            return ran.inverse(a, b);
        case improper_inverse:
            return ran.inverse(1e-6, 1000000.0);
        case log_normal:
            return std::exp(ran.Z() * b + a);
        default:
            break;
    }
    // The callers report a missing prior with the parameter's name before they get here.
    myutils::error("vellaKor::drawFromPrior(): distribution not found");
}

// ln Gamma(x) for x > 0 by the six-term Lanczos approximation (error below 2e-10). It is the model's one
// log-gamma: the split and merge ratios of a gamma prior take it, so the chain a seed gives depends on
// its bits, and the log prior density (the trace file's prior column) takes it as well. std::lgamma,
// which the density took before, differs by up to 2e-10: below the ten significant digits the trace
// prints for priors of a few units, so the trace is the same but for a value that happens to round
// the other way in its last digit.
double Model::lnGAMMA(double x) {
    static const double c[6] = {76.18009172947146,  -86.50532032941678,   24.01409824083091,
                                -1.231739572450155, 0.001208650973866179, -5.395239384953e-06};
    double t = x + 5.5;
    t -= (x + 0.5) * std::log(t);
    double s = 1.000000000190015;
    double y = x;
    for (int j = 0; j < 6; j++) s += c[j] / ++y;
    return std::log(2.5066282746310005 * s / x) - t;
}
