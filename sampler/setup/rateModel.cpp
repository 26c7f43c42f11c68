// The settings of the variable rate model (sampler/moves/rateMoves.cpp has its move).

#include "sampler/setup/rateModel.h"

#include <cctype>
#include <sstream>
#include <string>

#include "myutils/error.h"

namespace {

const std::string kWhere = "vellaKor::initialize(): ";

// Stream formatting keeps six significant digits, so a tiny value such as 1e-7 prints as 1e-07,
// where std::to_string would show 0.000000.
std::string text(double v) {
    std::ostringstream s;
    s << v;
    return s.str();
}

}  // namespace

void checkRateModel(vellaKor& vk) {
    const RunSettings& st = vk.settings;
    std::string model = st.muModel;
    // Lower-casing a copy lets "Variable" match while the error below still quotes the setting as
    // typed. The cast matters because tolower is undefined for negative char values.
    for (char& ch : model) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // Reset before any return, so the constant model leaves the flag off and the move's weight at
    // zero.
    vk.model.variableRate = false;
    vk.prChangeRate = 0.0;
    if (model.empty() || model == "constant") {
        if (st.rateShape != kUnsetDouble)
            myutils::warning(kWhere + "RATE_SHAPE is ignored under MU_MODEL = constant");
        if (st.rateWeight != kUnsetDouble)
            myutils::warning(kWhere + "CHANGE_RATE is ignored under MU_MODEL = constant");
        return;
    }
    if (model != "variable")
        myutils::error(kWhere + "MU_MODEL must equal CONSTANT or VARIABLE, not \"" + st.muModel + "\"");

    const double a = st.rateShape != kUnsetDouble ? st.rateShape : kDefaultRateShape;
    // Written as a negated test so that NaN, which fails every ordering comparison, is refused
    // too.
    if (!(a > 0.0)) myutils::error(kWhere + "RATE_SHAPE must be positive (RATE_SHAPE = " + text(a) + ")");
    const double w = st.rateWeight != kUnsetDouble ? st.rateWeight : kDefaultRateWeight;
    if (w < 0.0) myutils::error(kWhere + "CHANGE_RATE must not be negative (CHANGE_RATE = " + text(w) + ")");
    // Zero is the constant model's own weight, so it gets its own message here rather than passing
    // as merely non-negative.
    if (w == 0.0)
        myutils::error(kWhere +
                       "CHANGE_RATE proposal probability equals zero (MU_MODEL = variable needs it)");
    vk.model.variableRate = true;
    vk.model.rateShape = a;
    vk.model.ratePrior = Model::gamma_prior;
    // Shape a with scale 1/a keeps the prior mean at one whatever the shape: a = 2 gives scale
    // 0.5, mean 2 * 0.5 = 1 and variance 2 * 0.25 = 0.5.
    vk.model.ratePriorParam[0] = a;
    vk.model.ratePriorParam[1] = 1.0 / a;
    vk.prChangeRate = w;
    if (vk.model.omegaModel == "constant")
        myutils::warning(kWhere +
                         "MU_MODEL = variable under OMEGA_MODEL = constant gives the one omega block a rate "
                         "multiplier that only the priors tell apart from mu");
}
