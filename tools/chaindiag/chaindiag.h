#ifndef CHAINDIAG_CHAINDIAG_H
#define CHAINDIAG_CHAINDIAG_H

#include <cstdio>
#include <string>
#include <vector>

#include "tools/chaindiag/estimators.h"

// chaindiag: convergence diagnostics of several chains of the sampler, read from their text output
// files. After a burn-in (rows whose "iter" is below it are dropped, as hpdsummary does), it reports
// for the likelihood, mu, kappa, phi, nblocks, nrblocks and every omega<j> and rho<j> column the
// rank-normalised split R-hat and the bulk effective sample size, the acceptance rate of every move
// type, and a verdict against the thresholds.
//
// The copying-model likelihood depends on the orderings of the sequences, so chains run on different
// orderings sample slightly different posteriors. Chains that share their orderings form a group:
// the diagnostics are computed within each group (has each group's MCMC converged?), and the groups
// are compared with each other site by site (do the orderings change the answer?).
namespace chaindiag {

// Chains that share their orderings. Without --group, every file is in one group named "all".
struct Group {
    std::string name;
    std::vector<std::size_t> chains;  // indices into Options::files and Run::chains
};

struct Options {
    // How the verdict is reached: by the Monte Carlo error of what users read, over all chains
    // together (MCSE, the default), or by R-hat and ESS of every column within every group.
    enum Rule { MCSE, PER_COLUMN };
    Rule rule = MCSE;
    // The burn-in: rows whose iter is below burnIn are dropped, or, when burnFraction is not
    // negative, those whose iter is below burnFraction times the chain's last iter.
    int burnIn = 0;
    double burnFraction = -1.0;
    double maxRhat = 1.01;  // per-column rule: converged when R-hat < maxRhat ...
    double minEss = 400.0;  // ... and ESS > minEss, for every varying column; MCSE rule: the target
    // MCSE rule: the chance that stationary chains are found to disagree somewhere (shared out over
    // every test), and the flags of the comparison between groups: a difference above diffMcse
    // combined Monte Carlo standard errors, and above diffP in P(omega > 1) or diffLn in a median of
    // ln omega or ln rho.
    double alpha = 0.01;
    double diffMcse = 4.0, diffP = 0.05, diffLn = 0.1;
    // Rows of every file whose values are kept for the diagnostics (every s-th row, s a power of
    // two); 0 keeps every row.
    std::size_t keep = 1000;
    std::string stateDir;  // folder of the per-chain records ("" for none)
    std::string jsonFile;  // the JSON results ("" for none)
    // The likelihood is that of each chain's own orderings of the sequences: chains with different
    // orderings settle at different levels while sampling the same posterior, so its R-hat says
    // nothing about their agreement. It is reported but judged only when asked for (chains that
    // share their orderings).
    bool judgeLikelihood = false;
    // An ordering-sensitive selection call: P(omega > 1) above pHigh in one group, below pLow in
    // another.
    double pHigh = 0.95, pLow = 0.5;
    std::string tsvFile;  // machine-readable table, one row per column and group ("" for none)
    bool help = false, version = false;
    bool grouped = false;  // --group was given (the report then names the groups)
    std::vector<std::string> files;
    std::vector<Group> groups;  // every file in exactly one, in the order named
};

// "chaindiag [options] file1 file2 ..." or "chaindiag [options] --group A a1 a2 --group B b1 b2":
// options with a value may also be written --name=value; options may stand anywhere; "--" ends them
// (a later word is a file even when it begins with "--"). Stops on an unknown option, a missing or
// malformed value (the burn-in must be an integer, R-hat above 1, ESS positive, 0 <= pLow < pHigh <= 1),
// a file named before the first --group, an empty or repeated group, and when no file is named.
// --help and --version set their flags and need no file.
Options parseOptions(int argc, char** argv);

// The usage text of --help.
std::string usage();

// The rows of one chain after the burn-in, for the columns the report uses.
struct Chain {
    std::string file;
    std::size_t rows = 0;                     // rows after the burn-in
    double firstIter = 0.0, lastIter = 0.0;   // of those rows
    double burnIn = 0.0;                      // the burn-in as an iteration
    std::size_t stride = 1;                   // every stride-th row of the file is kept
    std::vector<double> iter;                 // iter of the kept rows after the burn-in
    std::vector<std::vector<double>> values;  // per diagnosed column, in the order of `columns`
    std::vector<double> moveType, accepted;  // of every row after the burn-in; empty when the file lacks them
};

// The chains of a run: the same diagnosed columns in every file.
struct Run {
    std::vector<std::string> columns;  // names as the first file's heading line writes them
    std::vector<Chain> chains;
};

// The number j of a column named `word` followed by j ("omega12", "rho0"), or -1 for any other name.
int indexedColumn(const std::string& name, const char* word);

// Reads every file (with --state, only what the files added since the last call, the rest from the
// records); stops when one cannot be opened, the headings are duplicated or differ between files,
// "iter" is missing, no column is to be diagnosed, or a chain keeps fewer than 4 rows.
Run readRun(const Options& options);

// The first line of the report: "CONVERGED: ..." or "NOT CONVERGED: ..." and why.
std::string headline(const Run& run, const Options& options);

// Diagnosis of every column over the first `rows` rows of each of the given chains.
std::vector<Diagnosis> diagnoseChains(const Run& run, const std::vector<std::size_t>& chains,
                                      std::size_t rows);

// Rows that every one of the given chains keeps after the burn-in (the fewest of them).
std::size_t commonRows(const Run& run, const std::vector<std::size_t>& chains);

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

// Whether every judged varying column passes both thresholds (and none holds NaN values).
bool converged(const Run& run, const std::vector<Diagnosis>& diagnoses, const Options& options);

// The verdict of one group, without its line end: the worst R-hat and ESS, then "MCMC converged" or
// "MCMC not converged: " and what fails.
std::string verdict(const Run& run, const std::vector<Diagnosis>& diagnoses, const Options& options);

// A value as the report prints it: with `decimals` decimals, or more where fewer would make a value
// that fails `value < limit` (below = true) or `value > limit` (below = false) read as passing, or
// the reverse (ESS 400.3 against "ESS > 400" prints as 400.3, never as 400).
std::string shown(double value, int decimals, double limit, bool below);

// The whole report (chains, diagnostics of every group, acceptance table, the ordering sensitivity
// between groups, verdicts) on `out`.
void printReport(const Run& run, const Options& options, std::FILE* out);

// The machine-readable table of --tsv on `out` (docs/workflow.md): a heading line, then one row per
// group and column (per-column rule) or per column over all chains (MCSE rule), and with two groups
// or more one row per omega and rho column for the comparison between groups (group "between").
// Missing values are NA.
void writeTable(const Run& run, const Options& options, std::FILE* out);

// The JSON results of --json on `out` (docs/output-formats.md).
void writeJson(const Run& run, const Options& options, std::FILE* out);

// Whether this build can write JSON (nlohmann-json was found when it was configured).
bool jsonAvailable();

int run(int argc, char** argv);

}  // namespace chaindiag

#endif
