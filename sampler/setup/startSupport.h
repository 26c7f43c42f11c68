#ifndef SAMPLER_SETUP_STARTSUPPORT_H
#define SAMPLER_SETUP_STARTSUPPORT_H

#include <string>
#include <vector>

#include "sampler/state/vellaKorBase.h"

// A start value outside the support of its prior would be a state of prior density zero: every
// proposal from it, whose prior ratio is finite, would be compared with an impossible start, and the
// chain was seen never to move that parameter (0 of 178 proposals accepted). The supports:
//   uniform, inverse                                [a, b]
//   exponential, exponential_ratio, improper_uniform [0, infinity)
//   gamma, log_normal, improper_inverse               (0, infinity)
// A fixed prior overrides the start value (with its own warning) and `none` has no support to check.

// Stops, naming the key, the value and the support, when `value` lies outside the support of `prior`.
void checkStartInSupport(const std::string& key, double value, Model::Priors prior, const double* param);

// The same for every element of a start list (omega per site, rho per interval): "key[k]".
void checkStartListInSupport(const std::string& key, const std::vector<double>& values, Model::Priors prior,
                             const double* param);

#endif
