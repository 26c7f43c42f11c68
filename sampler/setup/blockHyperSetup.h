#ifndef SAMPLER_BLOCKHYPERSETUP_H
#define SAMPLER_BLOCKHYPERSETUP_H

class vellaKor;

// The keys of the boundary probabilities' hyperpriors (oblockPrior, oblockParam, CHANGE_OBLOCKPRIOR
// and the same for rho), checked after the block lengths: each hyperprior is switched on, with its
// parameters, its starting p (1 / oblock) and its raw move weight, or left off. Bad values stop the
// run naming the key; a hyperprior the block model leaves nothing to do is ignored with a warning.
void checkBlockHyperpriors(vellaKor& vk);

// The default weight of a hyperprior's move, before the weights are normalised: its draw costs no
// likelihood, so it takes few of the iterations and little of the time.
constexpr double kDefaultBlockPriorWeight = 0.05;

#endif
