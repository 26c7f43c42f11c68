#ifndef SAMPLER_ESTIMATE_H
#define SAMPLER_ESTIMATE_H

#include <string>
#include <vector>

#include "myutils/Random.h"

class vellaKor;

// `vellaKor --estimate control-file [-label value ...]` (or `--estimate -resume FILE`): the whole
// start-up of the run with every check, then a few hundred iterations of the chain in memory, timed;
// no output file is created, opened for writing or locked. Standard output receives only the lines
// "name value" described in docs/control-file.md; whatever the start-up prints (its messages,
// warnings, and the ERROR line of a refusal) goes to standard error.

// Removes the word "--estimate" from the words of the command line; whether it was there.
bool takeEstimateFlag(std::vector<const char*>& words);

// The dry start-up and the timing. `words` and `control` as vellaKor::go takes them; `resume` the
// checkpoint of -resume, or empty. Returns 0; a refusal of the start-up ends it as it ends a run
// (myutils::error, exit status 13).
int runEstimate(vellaKor& sampler, std::vector<const char*>& words, myutils::Random& r, const char* control,
                const std::string& resume);

// The iterations timed: at most kEstimateMaxIterations, fewer when kEstimateMinIterations of them
// have taken more than kEstimateBudgetSeconds of wall-clock time.
constexpr int kEstimateMaxIterations = 300;
constexpr int kEstimateMinIterations = 20;
constexpr double kEstimateBudgetSeconds = 30.0;

#endif
