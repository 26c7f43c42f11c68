#ifndef SAMPLER_BLOCKPRIORMOVES_H
#define SAMPLER_BLOCKPRIORMOVES_H

// The moves of the boundary probabilities under their hyperpriors (sampler/model/blockHyperprior.h):
// code 14 draws the omega partition's p, code 15 the rho partition's, each from its full conditional
// given the blocks. Neither touches the blocks or the likelihood.

class vellaKor;

// The dispatcher's last step before "no move proposed": spends the uniform u on the weights of the
// moves whose hyperprior is on (omega, then rho) and runs the one it falls on; false, with u reduced
// by those weights, when it falls on neither. With both off it reads nothing and changes nothing.
bool proposeBlockPriorMove(vellaKor& vk, double& u);

// The Gibbs draws. The record: moveType 14 (15), param0 the new p, param1 the number of boundaries B
// it was drawn for, likelihood the current log-likelihood (unchanged), alpha 0, accepted.
void proposeChangeOBlockPrior(vellaKor& vk);
void proposeChangeRBlockPrior(vellaKor& vk);

#endif
