/*
 * Decides whether the boundary probability of the omega blocks, and separately of the rho blocks,
 * is sampled under a beta hyperprior or stays fixed. Both partitions pass through one routine: a
 * bundle of key names, settings and model values goes in, and the result is written to the model's
 * hyperprior record. It needs the block lengths already turned into probabilities, and must run
 * before the move weights are normalised, because the weight stored here joins that sum.
 */
#include "sampler/setup/blockHyperSetup.h"

#include <cctype>
#include <string>
#include <vector>

#include "myutils/error.h"
#include "sampler/state/settings.h"
#include "sampler/vellaKor.h"

namespace {

const std::string kWhere = "vellaKor::initialize(): ";

// Shortens a value for messages: 0.050000 becomes "0.05" and 2.000000 becomes "2". Magnitudes
// below half a millionth show as zero.
std::string number(double v) {
    std::string s = std::to_string(v);
    // std::to_string prints six decimals; the trailing zeros say nothing.
    while (s.find('.') != std::string::npos && (s.back() == '0' || s.back() == '.')) {
        const bool point = s.back() == '.';
        s.pop_back();
        if (point) break;
    }
    return s;
}

// One partition's keys and what they act on.
struct HyperKeys {
    const char* priorKey;   // "oblockPrior"
    const char* paramKey;   // "oblockParam"
    const char* weightKey;  // "CHANGE_OBLOCKPRIOR"
    const char* modelKey;   // "OMEGA_MODEL"
    const char* blockKey;   // "oblock"
    const char* unit;       // "site"
    std::string name;
    const std::vector<double>& param;
    double weight;
    const std::string& model;
    double p;      // the fixed boundary probability the block length gave
    int possible;  // the possible boundaries
    BoundaryHyperprior& hyper;
};

// Resets the record first, so every early return leaves the hyperprior off; checkMoveWeights adds
// its weight to the sum without looking at the switch.
void check(const HyperKeys& k) {
    k.hyper = BoundaryHyperprior();
    std::string name = k.name;
    for (char& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    const std::string prior = k.priorKey, param = k.paramKey, weight = k.weightKey;
    // Comparing with the unset marker keeps an explicit 0 apart from a missing key: the first is
    // an error below, the second takes the default.
    const bool weightGiven = k.weight != kUnsetDouble;
    if (name.empty()) {
        if (!k.param.empty())
            myutils::error(kWhere + param + " is set but " + prior + " is not: give " + prior +
                           " = beta to sample the boundary probability, or leave " + param + " out");
        if (weightGiven)
            myutils::error(kWhere + weight + " is set but " + prior + " is not: give " + prior +
                           " = beta to sample the boundary probability, or leave " + weight + " out");
        return;
    }
    if (name != "beta")
        myutils::error(kWhere + prior + " = " + name +
                       " is not a hyperprior of the boundary probability: the one family is beta (" + param +
                       " = a, b)");
    if (k.param.size() != 2)
        myutils::error(kWhere + param +
                       " must hold the two parameters a, b of the beta hyperprior (it holds " +
                       std::to_string(k.param.size()) + (k.param.size() == 1 ? " value)" : " values)"));
    if (!(k.param[0] > 0.0 && k.param[1] > 0.0))
        myutils::error(kWhere + param + " = " + number(k.param[0]) + ", " + number(k.param[1]) +
                       ": both parameters of the beta hyperprior must be positive");
    if (weightGiven && k.weight < 0.0)
        myutils::error(kWhere + weight + " must not be negative (" + weight + " = " + number(k.weight) + ")");
    if (weightGiven && k.weight == 0.0) myutils::error(kWhere + weight + " proposal probability equals zero");
    // Tested after the values, so a malformed hyperprior stops the run even under a model that
    // would ignore it.
    if (k.model != "variable") {
        myutils::warning(kWhere + prior + " is ignored: the boundary probability is sampled under " +
                         k.modelKey + " = variable only");
        return;
    }
    if (k.p == 1.0) {
        myutils::warning(kWhere + prior + " is ignored: " + k.blockKey + " = 1 makes every " + k.unit +
                         " its own block");
        return;
    }
    // One site gives 0 for omega and -1 for rho; two sites give 1 and 0.
    if (k.possible < 1) return;  // too short for a boundary: the block moves are off (warned at start-up)
    k.hyper.on = true;
    k.hyper.a = k.param[0];
    k.hyper.b = k.param[1];
    // A block length of 20 starts the chain at 0.05.
    k.hyper.start = k.p;
    // Still a raw weight: 0.05 beside move weights summing to 1 ends up as 0.05 / 1.05, about
    // 0.048.
    k.hyper.weight = weightGiven ? k.weight : kDefaultBlockPriorWeight;
}

}  // namespace

void checkBlockHyperpriors(vellaKor& vk) {
    const RunSettings& st = vk.settings;
    // L sites have L - 1 boundaries between them, and their L - 1 intervals have L - 2.
    check(HyperKeys{"oblockPrior", "oblockParam", "CHANGE_OBLOCKPRIOR", "OMEGA_MODEL", "oblock", "site",
                    st.oblockPriorName, st.oblockParam, st.oblockPriorWeight, vk.model.omegaModel,
                    vk.model.oBlockPrior, vk.engine.L - 1, vk.model.oBlockHyper});
    check(HyperKeys{"rblockPrior", "rblockParam", "CHANGE_RBLOCKPRIOR", "RHO_MODEL", "rblock", "interval",
                    st.rblockPriorName, st.rblockParam, st.rblockPriorWeight, vk.model.rhoModel,
                    vk.model.rBlockPrior, vk.engine.L - 2, vk.model.rBlockHyper});
}
