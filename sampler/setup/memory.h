#ifndef SAMPLER_SETUP_MEMORY_H
#define SAMPLER_SETUP_MEMORY_H

#include <string>

// The sampler's memory estimate, in bytes: the per-ordering copying tables and the per-site matrices
// and caches (16 bytes a cell) of each of `chains` coupled chains, and, when a state dump is asked
// for, the record of every iteration that the dump will hold (the event store, kept once).
long long memoryEstimate(long long n, long long L, long long norders, long long niter, bool keepRecords,
                         long long chains = 1);

// The memory the run may use, in bytes: the physical memory, or the limit of the control group the
// process runs in where that is lower; `source` says which. 0 when neither can be found.
long long memoryAvailable(std::string& source);

// Stops, naming both figures, when the estimate exceeds the memory available. Called before anything
// of that size is allocated or printed.
void checkMemory(long long estimate);

#endif
