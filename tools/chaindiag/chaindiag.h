#ifndef CHAINDIAG_CHAINDIAG_H
#define CHAINDIAG_CHAINDIAG_H

#include <cstdio>
#include <string>
#include <vector>

#include "tools/chaindiag/estimators.h"

// chaindiag: convergence diagnostics of several chains of the sampler, read from their text output
// files. After a burn-in (rows whose "iter" is below it are dropped, as hpdsummary does), it reports
// for the likelihood, mu, kappa, phi, nblocks, nrblocks and every omega<j> and rho<j> column the
// rank-normalised split R-hat and the bulk effective sample size over all chains, the acceptance rate
// of every move type, and a verdict against the thresholds.
namespace chaindiag {

struct Options {
    int burnIn = 0;
    double maxRhat = 1.01;  // converged when R-hat < maxRhat ...
    double minEss = 400.0;  // ... and ESS > minEss, for every varying column
    // The likelihood is that of each chain's own orderings of the sequences: chains with different
    // orderings settle at different levels while sampling the same posterior, so its R-hat says
    // nothing about their agreement. It is reported but judged only when asked for (chains that
    // share their orderings).
    bool judgeLikelihood = false;
    std::vector<std::string> files;
};

// "chaindiag [--burnin N] [--rhat X] [--ess N] [--judge-likelihood] file1 file2 ...": options with a
// value may also be written --name=value; options may stand anywhere; "--" ends them. Stops on an unknown
// option, a missing or malformed value (the burn-in must be an integer, R-hat above 1, ESS positive) and when
// no file is named.
Options parseOptions(int argc, char** argv);

// The rows of one chain after the burn-in, for the columns the report uses.
struct Chain {
    std::string file;
    std::vector<double> iter;
    std::vector<std::vector<double>> values;  // per diagnosed column, in the order of `columns`
    std::vector<double> moveType, accepted;   // empty when the file lacks the column
};

// The chains of a run: the same diagnosed columns in every file.
struct Run {
    std::vector<std::string> columns;  // names as the first file's heading line writes them
    std::vector<Chain> chains;
};

// Reads every file; stops when one cannot be opened, the headings are duplicated or differ between
// files, "iter" is missing, no column is to be diagnosed, or a chain keeps fewer than 4 rows.
Run readRun(const Options& options);

// Diagnosis of every column, over the first `rows` rows of each chain.
std::vector<Diagnosis> diagnoseRun(const Run& run, std::size_t rows);

// Rows, accepted rows and acceptance rate of one move type, pooled and per chain.
struct MoveTally {
    int code = 0;
    long rows = 0, accepted = 0;
    std::vector<long> chainRows, chainAccepted;
};
// Tallies over the rows of moves 2 to 13 (the starting state's code 1 is left out), in code order,
// only for the codes that occur.
std::vector<MoveTally> tallyMoves(const Run& run, std::size_t rows);

// Name of a move code, e.g. "change_mu" for 6.
const char* moveName(int code);

// Whether the verdict takes column `name` into account.
bool judged(const std::string& name, const Options& options);

// The verdict line, without its line end.
std::string verdict(const Run& run, const std::vector<Diagnosis>& diagnoses, const Options& options);

// The whole report (chains, diagnostics table, acceptance table, verdict) on `out`.
void printReport(const Run& run, const Options& options, std::FILE* out);

int run(int argc, char** argv);

}  // namespace chaindiag

#endif
