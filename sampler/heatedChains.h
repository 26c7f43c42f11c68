#ifndef SAMPLER_HEATEDCHAINS_H
#define SAMPLER_HEATEDCHAINS_H

#include "myutils/Random.h"

class vellaKor;

// Metropolis-coupled chains (the keys heatedChains, heat, swapEvery; see heatedChains.cpp and
// docs/heated-chains.md).

// Checks the three keys after they are read; with K > 1 the threads setting goes to the chains (one
// thread each) and the passes of every chain stay on that thread.
void checkHeatedChains(vellaKor& vk);

// The run loop of a coupled run, in place of the plain one: cold is the initialized cold chain with
// the program's generator r, and argc, argv, filename the settings it was made from.
void runHeatedChains(vellaKor& cold, int argc, const char** argv, const char* filename, myutils::Random& r);

#endif
