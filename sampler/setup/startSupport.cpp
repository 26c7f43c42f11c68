/*
 * Turns a prior into the range of values it allows and stops the run when a start value falls
 * outside it. The list check passes its elements one by one to the single check, so the first bad
 * element is the one reported.
 */
#include "sampler/setup/startSupport.h"

#include <sstream>

#include "myutils/error.h"
#include "sampler/vellaKor.h"

namespace {

// The support of a prior as text, and whether x lies in it; false for a prior with nothing to check.
bool support(Model::Priors prior, const double* param, double x, bool& inside, std::string& text) {
    std::ostringstream out;
    switch (prior) {
        case Model::uniform:
        case Model::inverse:
            // Both ends count as inside, and NaN fails the comparisons, so it is outside. Only
            // this case reads param, which must then hold two values.
            inside = param[0] <= x && x <= param[1];
            out << "[" << param[0] << ", " << param[1] << "]";
            break;
        case Model::exponential:
        case Model::exponential_ratio:
        case Model::improper_uniform:
            inside = x >= 0.0;
            out << "[0, infinity)";
            break;
        case Model::gamma_prior:
        case Model::log_normal:
        case Model::improper_inverse:
            // Strict, unlike the case above: a start of 0 passes an exponential prior but is
            // refused here.
            inside = x > 0.0;
            out << "(0, infinity)";
            break;
        default:
            return false;
    }
    text = out.str();
    return true;
}

}  // namespace

void checkStartInSupport(const std::string& key, double value, Model::Priors prior, const double* param) {
    bool inside = true;
    std::string text;
    // A false return leaves inside and text untouched; the short circuit then skips the check.
    if (!support(prior, param, value, inside, text) || inside) return;
    std::ostringstream message;
    message << "vellaKor::initialize(): " << key << " = " << value << " lies outside the support " << text
            << " of its " << Model::priorName(prior) << " prior";
    myutils::error(message.str());
}

void checkStartListInSupport(const std::string& key, const std::vector<double>& values, Model::Priors prior,
                             const double* param) {
    // The index in the message counts from zero, and an empty list passes.
    for (std::size_t k = 0; k < values.size(); ++k)
        checkStartInSupport(key + "[" + std::to_string(k) + "]", values[k], prior, param);
}
