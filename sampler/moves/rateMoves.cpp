// The variable rate model's own move: a new rate multiplier for one omega block. Under MU_MODEL =
// variable each omega block's matrix is the codon model at mu times the block's multiplier m, with
// m gamma distributed of mean 1 a priori, so that a stretch of sites with a long local genealogy or a
// chance cluster of substitutions can take a higher rate rather than a higher omega. The omega moves
// carry the multiplier along (omegaMoves.cpp: an extension moves it with the block's matrix, a split
// and a merge transform it as they transform omega), and the mu and kappa moves keep it.

#include "sampler/vellaKor.h"

// The step and its acceptance ratio are those of the change of omega (changeOneBlock, omegaMoves.cpp):
// ln m moves by a uniform deviate of (-1, 1), whose Jacobian m'/m is the proposal term. Draws: the
// block rank, the deviate, the acceptance uniform.
void vellaKor::propose_change_rate() {
    oEvent& R = currentEvent();
    R.moveType = CHANGE_RATE;
    changeOneBlock(R, true);
}
