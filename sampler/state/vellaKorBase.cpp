/*
 * Defines the constants shared by the sampler state.
 */
#include "sampler/state/vellaKorBase.h"

const double vellaKorBase::SQRT2PI = 2.506628274631;
// Order must follow Priors: gamma, code 5, takes 2.
const int vellaKorBase::reqParams[10] = {0, 1, 2, 0, 1, 2, 0, 2, 0, 2};

vellaKorBase::vellaKorBase() = default;

vellaKorBase::~vellaKorBase() = default;
