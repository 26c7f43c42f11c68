#ifndef SAMPLER_USAGE_H
#define SAMPLER_USAGE_H

// The sampler's --help text (also the source of its manual page).
inline const char* const kVellaKorHelp =
    "Usage: vellaKor control-file [-label value ...]\n"
    "       vellaKor -resume CHECKPOINT [-niter M] [-threads N] [-coutput B] [-checkpointEvery K]\n"
    "       vellaKor --estimate control-file [-label value ...]   (or --estimate -resume CHECKPOINT)\n"
    "Bayesian MCMC sampler of omega (dN/dS) and the recombination rate rho along an aligned\n"
    "protein-coding gene, with a copying-model likelihood and a codon model over the sense\n"
    "codons of the gene's genetic code (geneticCode = N, an NCBI table; 1, the standard code, by\n"
    "default).\n"
    "\n"
    "The control file holds `label = value` lines (the alignment, priors, niter, thinning, outfile,\n"
    "datafile, tracefile, checkpoint, seed, threads, fast, heatedChains, ...); any of them can be\n"
    "overridden on the command line as -label value after the control file. Results go to the\n"
    "files the control file names; progress and messages go to standard output. The settings are\n"
    "described in docs/control-file.md, the outputs in docs/output-formats.md.\n"
    "\n"
    "With `checkpoint = FILE` the run saves its whole state at the start, every checkpointEvery\n"
    "iterations and at the end; -resume FILE continues it byte for byte where it stopped (after a\n"
    "kill or a signal), and with -niter M extends a finished run to M iterations in all.\n"
    "\n"
    "--estimate runs the whole start-up with every check and a few hundred iterations in memory,\n"
    "writes no file, and prints \"name value\" lines: memory_mb (the memory estimate),\n"
    "seconds_per_iteration (measured), run_seconds and others (docs/control-file.md); everything\n"
    "else the start-up prints goes to standard error.\n";

#endif
