/*
 * The special members are defaulted here; `ran` is not freed.
 */
#include "sampler/state/vellaKorBase.h"

vellaKorBase::vellaKorBase() = default;

vellaKorBase::~vellaKorBase() = default;
