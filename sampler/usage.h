#ifndef SAMPLER_USAGE_H
#define SAMPLER_USAGE_H

// The sampler's --help text (also the source of its manual page).
inline const char* const kVellaKorHelp =
    "Usage: vellaKor control-file [-label value ...]\n"
    "Bayesian MCMC sampler of omega (dN/dS) and the recombination rate rho along an aligned\n"
    "protein-coding gene, with a copying-model likelihood and a 61-state codon model.\n"
    "\n"
    "The control file holds `label = value` lines (the alignment, priors, niter, thinning, outfile,\n"
    "datafile, tracefile, seed, threads, fast, ...); any of them can be overridden on the command\n"
    "line as -label value after the control file. Results go to the files the control file names;\n"
    "progress and messages go to standard output. The settings are described in\n"
    "docs/control-file.md, the outputs in docs/output-formats.md.\n";

#endif
