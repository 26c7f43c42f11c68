#ifndef SAMPLER_SETUP_RATEMODEL_H
#define SAMPLER_SETUP_RATEMODEL_H

#include "sampler/vellaKor.h"

// The default shape of the rate multipliers' gamma prior (RATE_SHAPE): mean 1, standard deviation
// 1 / sqrt(2) = 0.71, P(m > 3) = 0.017.
constexpr double kDefaultRateShape = 2.0;
// The default weight of the multiplier's change move (CHANGE_RATE), before the weights are normalised.
constexpr double kDefaultRateWeight = 0.1;

// The keys of the variable rate model: MU_MODEL (constant, the default, or variable), RATE_SHAPE and
// CHANGE_RATE. Under the constant model the two others are ignored with a warning and nothing of the
// model is set; a bad value stops the run naming its key.
void checkRateModel(vellaKor& vk);

#endif
