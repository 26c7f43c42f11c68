// End-to-end runs of vellaKor on control files and command lines written by the tests: every stop
// and warning of start-up that a user can reach, with its exact text and the exit status, and the
// text output file of short runs.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "support/run_program.h"
#include "support/strict_table.h"
#include "support/temp_dir.h"

namespace {

// Three sequences of four codons, no gaps, no stop codons.
const char* const kFasta =
    ">s1\nATGAAACCCGGG\n"
    ">s2\nATGAAGCCCGGA\n"
    ">s3\nATGAAACCTGGG\n";
// The same with one gap (an indel at site 1 of s2).
const char* const kFastaGap =
    ">s1\nATGAAACCCGGG\n"
    ">s2\nATG---CCCGGA\n"
    ">s3\nATGAAACCTGGG\n";
// One codon: a single site and no interval between sites, for the cases in which recombination has
// no place to act.
const char* const kFastaL1 = ">s1\nATG\n>s2\nATA\n>s3\nATG\n";
// Two codons and therefore one interval, so a variable rho model can have just one block.
const char* const kFastaL2 = ">s1\nATGAAA\n>s2\nATAAAA\n>s3\nATGAAG\n";

// Gives the 61 comma-separated values that the pi option takes, one per codon that is not a stop.
// std::to_string writes six decimals, so 1/61 becomes 0.016393 and the list sums to 0.999973; the
// exact output expected further down shows that the program takes this without a warning.
std::string uniformPi(double each) {
    std::string s;
    // The comma goes before each entry but the first. An entry below 10 has 8 characters, 9 with
    // its comma, which is why the table of warnings drops the first entry with substr(9).
    for (int c = 0; c < 61; c++) s += (c ? "," : "") + std::to_string(each);
    return s;
}

using Settings = std::vector<std::pair<std::string, std::string>>;

// A valid run: constant models, proper priors, given orderings and codon frequencies (so nothing
// random and nothing estimated is printed), no iterations.
Settings baseSettings() {
    // The orders list fits the three sequences of kFasta. There is no seed here, so a test that
    // needs repeatable rows must set one, and there is no indel prior, which alignments with gaps
    // ask for.
    return {{"FASTA", "seqs.fasta"},
            {"outfile", "out.txt"},
            {"thinning", "1"},
            {"niter", "0"},
            {"norders", "1"},
            {"orders", "0,1,2"},
            {"OMEGA_MODEL", "constant"},
            {"RHO_MODEL", "constant"},
            {"muPrior", "exponential"},
            {"muParam", "1"},
            {"kappaPrior", "exponential"},
            {"kappaParam", "1"},
            {"omegaPrior", "exponential"},
            {"omegaParam", "1"},
            {"rhoPrior", "exponential"},
            {"rhoParam", "1"},
            {"pi", uniformPi(1.0 / 61)},
            {"coutput", "false"}};
}

// Writes the settings, replacing or removing ("" removes) the given keys.
std::string controlFile(const Settings& changes) {
    // The map holds the latest value of each key and the vector the order of first appearance. A
    // replaced key therefore keeps its line, a new key goes to the end, and a key given twice
    // still yields one line, holding the last value.
    std::map<std::string, std::string> keep;
    std::vector<std::string> order;
    for (const auto& kv : baseSettings()) {
        keep[kv.first] = kv.second;
        order.push_back(kv.first);
    }
    for (const auto& kv : changes) {
        // This must come before the assignment, which creates the key; afterwards each key would
        // look known and new ones would never reach the file. Keys are compared as written, so a
        // different case makes a separate line.
        if (!keep.count(kv.first)) order.push_back(kv.first);
        keep[kv.first] = kv.second;
    }
    std::string text = "# written by the test\n";
    // An empty value leaves the whole line out, so the program sees the option as not given rather
    // than given as empty.
    for (const std::string& k : order)
        if (!keep[k].empty()) text += k + " = " + keep[k] + "\n";
    return text;
}

// WHOLE: the whole standard output; CONTAINS: a part of it (runs that print times or draws).
enum Match { WHOLE, CONTAINS };

// One row of the tables: the changes to the base run, the expected text and the exit status. Rows
// are brace lists filled in declaration order, so a row that sets args must also spell out match
// and fasta, and a new field belongs at the end with a default.
struct Case {
    const char* name;
    Settings changes;
    std::string expect;
    int status;
    Match match = WHOLE;
    // The alignment text itself, which the test writes to seqs.fasta, not a file name.
    const char* fasta = kFasta;
    // Command line words placed after the control file name, for cases about overrides.
    std::vector<std::string> args = {};
    std::vector<std::string> existing = {};  // files present before the run
};

// The usual start of a stop message. Two of the warnings print a slightly different start,
// "initialize:" or "initialize();", and their rows write it out in full instead of using W.
const std::string E = "ERROR: vellaKor::initialize(): ";
const std::string W = "WARNING: vellaKor::initialize(): ";

// Two tests use this table: one checks each row as it stands, the other repeats it with further
// outputs named and files present. A row added here goes through both, and the second expects
// status 13 whatever the row's own status field says.
std::vector<Case> stopCases() {
    // A variable model needs a block length, and 2 is above 1, so neither the stop for an absent
    // length nor the warning for a length of one gets in the way of the message under test.
    const Settings variableOmega = {{"OMEGA_MODEL", "variable"}, {"oblock", "2"}};
    const Settings variableRho = {{"RHO_MODEL", "variable"}, {"rblock", "2"}};
    // Takes the first list by value and appends the second, leaving the shared lists unchanged.
    // Later entries win in controlFile, so b can also override what a sets.
    auto with = [](Settings a, const Settings& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // An alignment with gaps stops at once unless an indel prior is given, so the cases about
    // later indel checks start from these two settings.
    const Settings gapPriors = {{"indelPrior", "exponential"}, {"indelParam", "1"}};
    // The base run is valid, so the change in a row is what causes its stop, and a WHOLE row also
    // proves that nothing was printed earlier. Rows that get past the memory estimate include that
    // line. Indices in the messages follow the program: omega counts from 1, so "1,1,-1,1" is
    // reported as omega[3], while orders and fields count from 0, so "0,1,2,2,3,0" is reported as
    // orders[4] = 3.
    return {
        // Reading.
        {"OverrideWordWithoutDash",
         {},
         "ERROR: command line: \"niter\" is not an option (options begin with '-': did you mean -niter?)\n",
         13,
         WHOLE,
         kFasta,
         {"niter", "3"}},
        // Refused before its value could be read as the next option.
        {"UnknownOption",
         {},
         "ERROR: unknown option -theads (did you mean -threads?)\n",
         13,
         WHOLE,
         kFasta,
         {"-theads", "2"}},
        {"PositiveSeed",
         {{"seed", "5"}},
         "ERROR: seed 5 is not negative: use a negative number such as -5\n",
         13,
         WHOLE},
        // Models.
        {"NoOmegaModel", {{"OMEGA_MODEL", ""}}, E + "OMEGA_MODEL is a required option\n", 13, WHOLE},
        {"VariableOmegaWithoutBlock",
         {{"OMEGA_MODEL", "VaRiAbLe"}},
         E + "for variable omega model, must give option oBlock\n",
         13,
         WHOLE},
        {"UnknownOmegaModel",
         {{"OMEGA_MODEL", "sometimes"}},
         E + "OMEGA_MODEL must equal CONSTANT, VARIABLE or INDEPENDENT\n",
         13,
         WHOLE},
        {"OverriddenOmegaModel",
         {},
         E + "OMEGA_MODEL must equal CONSTANT, VARIABLE or INDEPENDENT\n",
         13,
         WHOLE,
         kFasta,
         {"-OMEGA_MODEL", "bogus"}},
        {"NoRhoModel", {{"RHO_MODEL", ""}}, E + "RHO_MODEL is a required option\n", 13, WHOLE},
        {"VariableRhoWithoutBlock",
         {{"RHO_MODEL", "variable"}},
         E + "for variable rho model, must give option rBlock\n",
         13,
         WHOLE},
        {"UnknownRhoModel",
         {{"RHO_MODEL", "x"}},
         E + "RHO_MODEL must equal CONSTANT, VARIABLE or INDEPENDENT\n",
         13,
         WHOLE},
        // Output files.
        {"OutfileExists", {}, E + "out.txt already exists\n", 13, WHOLE, kFasta, {}, {"out.txt"}},
        {"DatafileExists",
         {{"datafile", "dump.txt"}},
         E + "dump.txt already exists\n",
         13,
         WHOLE,
         kFasta,
         {},
         {"dump.txt"}},
        {"OutfileCannotBeCreated",
         {{"outfile", "no/such/folder/out.txt"}},
         E + "no/such/folder/out.txt cannot open for writing\n",
         13,
         WHOLE},
        {"NoOutputAtAll", {{"outfile", ""}}, E + "no outfile and no datafile\n", 13, WHOLE},
        {"BadOverwriteWordStillRefuses",
         {{"overwrite", "perhaps"}},
         W + "overwrite must be TRUE or FALSE. Defaulting to false\n" + E + "out.txt already exists\n",
         13,
         WHOLE,
         kFasta,
         {},
         {"out.txt"}},
        {"NoFasta", {{"FASTA", ""}}, E + "must specify a name for FASTA file\n", 13, WHOLE},
        // Priors.
        {"UnknownPrior", {{"muPrior", "Normal"}}, E + "normal unrecognised prior distribution\n", 13, WHOLE},
        {"WrongParameterCount",
         {{"kappaParam", "1,2"}},
         E + "wrong # parameters for prior on kappa\n",
         13,
         WHOLE},
        {"NoPriorWithParameters", {{"rhoPrior", ""}}, E + "wrong # parameters for prior on rho\n", 13, WHOLE},
        {"FixedNegative",
         {{"omegaPrior", "fixed"}, {"omegaParam", "-0.5"}},
         E + "omega[1] is fixed at a negative number\n",
         13,
         WHOLE},
        {"FixedPerSiteNegative",
         {{"omegaPrior", "fixed"}, {"OMEGA_MODEL", "independent"}, {"omegaParam", "1,1,-1,1"}},
         E + "omega[3] is fixed at a negative number\n",
         13,
         WHOLE},
        {"UniformLeftNegative",
         {{"muPrior", "uniform"}, {"muParam", "-1,2"}},
         E + "mu uniform prior left bound is negative\n",
         13,
         WHOLE},
        {"UniformRightNegative",
         {{"muPrior", "uniform"}, {"muParam", "1,-2"}},
         E + "mu uniform prior right bound is negative\n",
         13,
         WHOLE},
        {"UniformReversed",
         {{"muPrior", "uniform"}, {"muParam", "2,2"}},
         E + "mu uniform right bound is less than left\n",
         13,
         WHOLE},
        {"ExponentialZero",
         {{"rhoParam", "0"}},
         E + "rho exponential parameter must be positive\n",
         13,
         WHOLE},
        {"GammaShape",
         {{"kappaPrior", "gamma"}, {"kappaParam", "0,1"}},
         E + "kappa gamma 1st (shape) parameter must be positive\n",
         13,
         WHOLE},
        {"GammaScale",
         {{"kappaPrior", "gamma"}, {"kappaParam", "1,-1"}},
         E + "kappa gamma 2nd (scale) parameter must be positive\n",
         13,
         WHOLE},
        {"InverseBounds",
         {{"muPrior", "inverse"}, {"muParam", "0,2"}},
         E + "mu inverse prior bounds must satisfy 0 < left < right\n",
         13,
         WHOLE},
        {"LogNormalSpread",
         {{"muPrior", "log_normal"}, {"muParam", "0,0"}},
         E + "mu log_normal 2nd (standard deviation) parameter must be positive\n",
         13,
         WHOLE},
        {"ImproperOmegaVariable",
         with(variableOmega, {{"omegaPrior", "improper_uniform"}, {"omegaParam", ""}}),
         E + "improper prior on omega under variable model\n", 13, WHOLE},
        {"ImproperRhoVariable", with(variableRho, {{"rhoPrior", "improper_inverse"}, {"rhoParam", ""}}),
         E + "improper prior on rho under variable model\n", 13, WHOLE},
        {"ImproperMuNeedsStart",
         {{"muPrior", "improper_inverse"}, {"muParam", ""}},
         E + "improper prior requires that muStart be set\n",
         13,
         WHOLE},
        {"ImproperIndelNeedsStart",
         {{"indelPrior", "improper_uniform"}},
         E + "improper prior requires that indelStart be set\n",
         13,
         WHOLE},
        {"ImproperOmegaNeedsStart",
         {{"omegaPrior", "improper_uniform"}, {"omegaParam", ""}},
         E + "improper prior requires that omegaStart be set\n",
         13,
         WHOLE},
        {"ImproperKappaNeedsStart",
         {{"kappaPrior", "improper_uniform"}, {"kappaParam", ""}},
         E + "improper prior requires that kappaStart be set\n",
         13},
        {"ImproperRhoNeedsStart",
         {{"rhoPrior", "improper_inverse"}, {"rhoParam", ""}},
         E + "improper prior requires that rhoStart be set\n",
         13},
        // Block lengths.
        {"OmegaBlockBelowOne",
         {{"OMEGA_MODEL", "variable"}, {"oblock", "0.5"}},
         E + "oBlock must be greater than (or equal to) one\n",
         13,
         WHOLE},
        {"RhoBlockBelowOne",
         {{"RHO_MODEL", "variable"}, {"rblock", "0"}},
         E + "rBlock must be greater than (or equal to) one\n",
         13,
         WHOLE},
        // Fixed values and start values.
        {"FixedMuZero", {{"muPrior", "fixed"}, {"muParam", "0"}}, E + "mu cannot be fixed <= 0\n", 13, WHOLE},
        {"FixedKappaZero",
         {{"kappaPrior", "fixed"}, {"kappaParam", "0"}},
         E + "kappa cannot be fixed <= 0\n",
         13,
         WHOLE},
        {"FixedIndelZero",
         {{"indelPrior", "fixed"}, {"indelParam", "0"}},
         E + "indel cannot be fixed <= 0\n",
         13,
         WHOLE},
        {"MuStartNegative", {{"muStart", "-1"}}, E + "muStart must be positive\n", 13, WHOLE},
        {"KappaStartZero", {{"kappaStart", "0"}}, E + "kappaStart must be positive\n", 13, WHOLE},
        {"OmegaStartConstantLength",
         {{"omegaStart", "1,2"}},
         E + "for constant omegaModel, omegaStart must have length 1\n",
         13,
         WHOLE},
        {"OmegaStartVariable", with(variableOmega, {{"omegaStart", "1"}}),
         E + "cannot specify omegaStart for variable omegaModel\n", 13, WHOLE},
        {"OmegaStartIndependentLength",
         {{"OMEGA_MODEL", "independent"}, {"omegaStart", "1,2"}},
         E + "for independent omegaModel, omegaStart must have length L\n",
         13,
         WHOLE},
        {"OmegaStartNegative",
         {{"OMEGA_MODEL", "independent"}, {"omegaStart", "1,2,-3,4"}},
         E + "omegaStart must be non-negative\n",
         13,
         WHOLE},
        {"RhoStartConstantLength",
         {{"rhoStart", "1,2"}},
         E + "for constant rhoModel, rhoStart must have length 1\n",
         13,
         WHOLE},
        {"RhoStartVariable", with(variableRho, {{"rhoStart", "1"}}),
         E + "cannot specify rhoStart for variable rhoModel\n", 13, WHOLE},
        {"RhoStartIndependentLength",
         {{"RHO_MODEL", "independent"}, {"rhoStart", "1,2,3,4"}},
         E + "for independent rhoModel, rhoStart must have length L-1\n",
         13,
         WHOLE},
        {"RhoStartNegative", {{"rhoStart", "-1"}}, E + "rhoStart must be non-negative\n", 13, WHOLE},
        // One site has no intervals to spread the value over; it is still checked.
        {"RhoStartNegativeOneSite",
         {{"RHO_MODEL", "independent"}, {"rhoStart", "-1"}},
         E + "rhoStart must be non-negative\n",
         13,
         WHOLE,
         kFastaL1},
        {"IndelStartZero", {{"indelStart", "0"}}, E + "indelStart must be positive\n", 13, WHOLE},
        // Move weights.
        {"NegativeWeight",
         {{"CHANGE_ORDER", "-0.1"}},
         E + "negative MCMC move probability specified\n",
         13,
         WHOLE},
        {"AllWeightsZero",
         {{"CHANGE_OBLOCK", "0"},
          {"EXTEND_OBLOCK", "0"},
          {"SPLITMERGE_OBLOCK", "0"},
          {"CHANGE_MU", "0"},
          {"CHANGE_KAPPA", "0"},
          {"CHANGE_RBLOCK", "0"},
          {"EXTEND_RBLOCK", "0"},
          {"SPLITMERGE_RBLOCK", "0"},
          {"CHANGE_INDEL", "0"}},
         E + "MCMC move probabilities sum to zero\n",
         13,
         WHOLE},
        {"NoOmegaChange",
         {{"CHANGE_OBLOCK", "0"}},
         E + "CHANGE_OBLOCK proposal probability equals zero\n",
         13,
         WHOLE},
        {"NoOmegaExtend", with(variableOmega, {{"EXTEND_OBLOCK", "0"}}),
         E + "EXTEND_OBLOCK proposal probability equals zero\n", 13, WHOLE},
        {"NoOmegaSplit", with(variableOmega, {{"SPLITMERGE_OBLOCK", "0"}}),
         E + "SPLITMERGE_OBLOCK proposal probability equals zero\n", 13, WHOLE},
        {"NoMuChange", {{"CHANGE_MU", "0"}}, E + "CHANGE_MU proposal probability equals zero\n", 13, WHOLE},
        {"NoKappaChange",
         {{"CHANGE_KAPPA", "0"}},
         E + "CHANGE_KAPPA proposal probability equals zero\n",
         13,
         WHOLE},
        {"NoRhoChange",
         {{"CHANGE_RBLOCK", "0"}},
         E + "CHANGE_RBLOCK proposal probability equals zero\n",
         13,
         WHOLE},
        {"NoRhoExtend", with(variableRho, {{"EXTEND_RBLOCK", "0"}}),
         E + "EXTEND_RBLOCK proposal probability equals zero\n", 13, WHOLE},
        {"NoRhoSplit", with(variableRho, {{"SPLITMERGE_RBLOCK", "0"}}),
         E + "SPLITMERGE_RBLOCK proposal probability equals zero\n", 13, WHOLE},
        // Codon usage and indels (the gap alignment stops before anything is estimated or printed).
        {"IndelsWithoutPrior",
         {},
         E + "indels detected, so indel is a required option\n",
         13,
         WHOLE,
         kFastaGap},
        {"PiWrongLength", {{"pi", "0.5,0.5"}}, E + "pi must be of length 61\n", 13, WHOLE},
        {"PiindelNegative", with(gapPriors, {{"piindel", "-0.1"}}), E + "piindel must be non-negative\n", 13,
         WHOLE, kFastaGap},
        {"PiindelOne", with(gapPriors, {{"piindel", "1"}}), E + "piindel must be less than one\n", 13, WHOLE,
         kFastaGap},
        {"PiindelZeroSwitchesTheMoveOff", with(gapPriors, {{"piindel", "0"}}),
         W + "piindel has been set to equal zero\n" + E +
             "CHANGE_INDEL proposal probability equals zero, but indels found\n",
         13, WHOLE, kFastaGap},
        {"NoIndelMove", with(gapPriors, {{"CHANGE_INDEL", "0"}}),
         "Estimating indel frequency from the data: 0.333333\n" + E +
             "CHANGE_INDEL proposal probability equals zero, but indels found\n",
         13, WHOLE, kFastaGap},
        // A column of gaps in every sequence makes the estimated indel frequency 1.
        {"IndelFrequencyOfOne", gapPriors,
         "Estimating indel frequency from the data: 1\n" + E +
             "piindel was estimated to be one or greater. This is an internal error\n",
         13, WHOLE, ">s1\nATGAAA---\n>s2\nATAAAA---\n>s3\nATGAAA---\n"},
        {"NothingButIndels", gapPriors, E + "every codon of the alignment is an indel\n", 13, WHOLE,
         ">s1\n---------\n>s2\n---------\n"},
        // Likelihood evaluation site, orderings and run length.
        {"EvaluateOutside",
         {{"efficient", "FALSE"}, {"evaluate", "4"}},
         E + "evaluate must lie in the interval [0,L-1]\n",
         13,
         WHOLE},
        {"NoNorders", {{"norders", ""}}, E + "norders is a required option\n", 13, WHOLE},
        {"NordersZero", {{"norders", "0"}}, E + "norders must be positive\n", 13, WHOLE},
        {"NoNiter", {{"niter", ""}}, E + "niter is a required option\n", 13, WHOLE},
        {"NegativeNiter", {{"niter", "-5"}}, E + "niter must be zero or more (niter = -5)\n", 13, WHOLE},
        {"OrdersWrongCount",
         {{"norders", "2"}, {"orders", "0,1,2,0,1"}},
         E + "number of elements of orders must equal norders*n\n",
         13,
         WHOLE},
        {"OrdersOutOfRange",
         {{"norders", "2"}, {"orders", "0,1,2,2,3,0"}},
         E + "orders[4] = 3 is not a sequence index (0..2)\n",
         13,
         WHOLE},
        {"OrdersNegative",
         {{"orders", "0,-1,2"}},
         E + "orders[1] = -1 is not a sequence index (0..2)\n",
         13,
         WHOLE},
        // A text output without a thinning interval gets no rows: with no dump the run would keep
        // nothing.
        {"NoOutputWithoutThinning",
         {{"thinning", ""}},
         "WARNING: vellaKor::initialize: thinning interval not specified. There will be no text output\n" +
             E +
             "the run would write no output: the text output out.txt gets no rows without a positive "
             "thinning interval, and there is no datafile (set thinning, e.g. thinning = 100, or name a "
             "datafile)\n",
         13,
         CONTAINS},
        {"NoOutputWithZeroThinning",
         {{"thinning", "0"}},
         W + "thinning interval must be positive. There will be no text output\n" + E +
             "the run would write no output: the text output out.txt gets no rows without a positive "
             "thinning interval, and there is no datafile (set thinning, e.g. thinning = 100, or name a "
             "datafile)\n",
         13,
         CONTAINS},
        // Binary records and text output.
        {"BinaryTrue", {{"binary", "True"}}, E + "cannot write in binary\n", 13, WHOLE},
        {"FieldOutOfRange",
         {{"fields", "0,1,25"}},
         E + "fields[2] = 25 is not a column code (-1..24)\n",
         13,
         WHOLE},
        {"FieldBelowRange",
         {{"fields", "-2"}},
         E + "fields[0] = -2 is not a column code (-1..24)\n",
         13,
         WHOLE},
        // The hyperpriors of the boundary probabilities.
        {"BlockPriorFamily", with(variableOmega, {{"oblockPrior", "gamma"}, {"oblockParam", "1,2"}}),
         E + "oblockPrior = gamma is not a hyperprior of the boundary probability: the one family is beta "
             "(oblockParam = a, b)\n",
         13, WHOLE},
        {"BlockParamCount", with(variableRho, {{"rblockPrior", "Beta"}, {"rblockParam", "1"}}),
         E + "rblockParam must hold the two parameters a, b of the beta hyperprior (it holds 1 value)\n", 13,
         WHOLE},
        {"BlockParamNotPositive", with(variableOmega, {{"oblockPrior", "beta"}, {"oblockParam", "0,2.5"}}),
         E + "oblockParam = 0, 2.5: both parameters of the beta hyperprior must be positive\n", 13, WHOLE},
        {"BlockParamWithoutPrior", with(variableOmega, {{"oblockParam", "1,9"}}),
         E + "oblockParam is set but oblockPrior is not: give oblockPrior = beta to sample the boundary "
             "probability, or leave oblockParam out\n",
         13, WHOLE},
        {"BlockWeightWithoutPrior", with(variableRho, {{"CHANGE_RBLOCKPRIOR", "0.1"}}),
         E + "CHANGE_RBLOCKPRIOR is set but rblockPrior is not: give rblockPrior = beta to sample the "
             "boundary probability, or leave CHANGE_RBLOCKPRIOR out\n",
         13, WHOLE},
        {"BlockWeightNegative",
         with(variableOmega, {{"oblockPrior", "beta"}, {"oblockParam", "1,9"}, {"CHANGE_OBLOCKPRIOR", "-1"}}),
         E + "CHANGE_OBLOCKPRIOR must not be negative (CHANGE_OBLOCKPRIOR = -1)\n", 13, WHOLE},
        {"BlockWeightZero",
         with(variableOmega, {{"oblockPrior", "beta"}, {"oblockParam", "1,9"}, {"CHANGE_OBLOCKPRIOR", "0"}}),
         E + "CHANGE_OBLOCKPRIOR proposal probability equals zero\n", 13, WHOLE},
        {"BlockPriorColumnOff",
         {{"fields", "0,-3"}},
         E + "fields[1] = -3 is not a column code (-1..24)\n",
         13,
         WHOLE},
        // No prior and no start value: nothing to draw from (after the memory estimate).
        {"NoPriorOnMu",
         {{"muPrior", ""}, {"muParam", ""}},
         "Required memory size is approximately 0.594032 Megabytes\n" + E +
             "cannot draw from the prior on mu\n",
         13},
        {"NoPriorOnKappa",
         {{"kappaPrior", ""}, {"kappaParam", ""}},
         "Required memory size is approximately 0.594032 Megabytes\n" + E +
             "cannot draw from the prior on kappa\n",
         13},
        {"NoPriorOnOmega",
         {{"omegaPrior", ""}, {"omegaParam", ""}},
         "Required memory size is approximately 0.594032 Megabytes\n" + E +
             "cannot draw from the prior on omega\n",
         13},
        {"NoPriorOnRho",
         {{"rhoPrior", ""}, {"rhoParam", ""}},
         "Required memory size is approximately 0.594032 Megabytes\n" + E +
             "cannot draw from the prior on rho\n",
         13},
    };
}

// Runs that go on after their warnings; each warning must appear as printed.
std::vector<Case> warningCases() {
    // These runs finish with status 0 and print times and sizes as well, so each row looks for its
    // text inside the output. PiSumsTooHigh drops one of 61 entries of 0.0165 and adds 0.02: 60 x
    // 0.0165 + 0.02 = 1.01. The zero entries are codons absent from kFasta; counting in the order
    // T, C, A, G, TTT to TCG are 0 to 7, TAT 8 and TAC 9, and the stops TAA and TAG are passed
    // over, so TGT is 10.
    return {
        {"IndependentOmegaIgnoresBlock",
         {{"OMEGA_MODEL", "independent"}, {"oblock", "3"}},
         W + "for independent omega model oBlock should not be set. Ignoring oBlock\n",
         0,
         CONTAINS},
        {"IndependentRhoIgnoresBlock",
         {{"RHO_MODEL", "Independent"}, {"rblock", "3"}},
         "WARNING: vellaKor::initialize(); for independent rho model rBlock should not be set. Ignoring "
         "rBlock\n",
         0,
         CONTAINS},
        {"OmegaBlockOne",
         {{"OMEGA_MODEL", "variable"}, {"oblock", "1"}},
         W + "oBlock equals one forces each site to have its own omega block.\nEquivalent to INDEPENDENT "
             "model\n",
         0,
         CONTAINS},
        {"RhoBlockOne",
         {{"RHO_MODEL", "variable"}, {"rblock", "1"}},
         W + "rBlock equals one forces each site to have its own rho block.\nEquivalent to INDEPENDENT "
             "model\n",
         0,
         CONTAINS},
        {"BlockPriorConstantModel",
         {{"oblockPrior", "beta"}, {"oblockParam", "1,9"}},
         W + "oblockPrior is ignored: the boundary probability is sampled under OMEGA_MODEL = variable "
             "only\n",
         0,
         CONTAINS},
        {"BlockPriorEveryIntervalABlock",
         {{"RHO_MODEL", "variable"}, {"rblock", "1"}, {"rblockPrior", "beta"}, {"rblockParam", "1,9"}},
         W + "rblockPrior is ignored: rblock = 1 makes every interval its own block\n",
         0,
         CONTAINS},
        {"FixedOverridesStarts",
         {{"muPrior", "fixed"},
          {"muStart", "2"},
          {"kappaPrior", "fixed"},
          {"kappaStart", "2"},
          {"omegaPrior", "fixed"},
          {"omegaStart", "2"},
          {"rhoPrior", "fixed"},
          {"rhoStart", "2"},
          {"CHANGE_ORDER", "1"}},
         W + "muPrior = fixed will override muStart\n" + W + "kappaPrior = fixed will override kappaStart\n" +
             W + "omegaPrior = fixed will override omegaStart\n" + W +
             "rhoPrior = fixed will override rhoStart\n",
         0,
         CONTAINS},
        {"SingleSite",
         {},
         W + "L=1. There will be one omega block and no recombination.\nAdjusting MCMC proposal "
             "probabilities\n",
         0,
         CONTAINS,
         kFastaL1},
        {"TwoSites",
         {{"RHO_MODEL", "variable"}, {"rblock", "2"}},
         W + "L=2. There will be one rho block.\nAdjusting MCMC proposal probabilities\n",
         0,
         CONTAINS,
         kFastaL2},
        {"PiSumsTooHigh",
         {{"pi", uniformPi(0.0165).substr(9) + ",0.02"}},
         W + "pi does not sum exactly to one (sums to 1.01)\n",
         0,
         CONTAINS},
        {"PiEstimated", {{"pi", ""}}, "Estimating codon usage from data:\n", 0, CONTAINS},
        {"PiZeroEntry", {{"pi", ""}}, W + "pi[0](TTT) = 0.0\n", 0, CONTAINS},
        {"PiZeroEntryNamesTheCodon", {{"pi", ""}}, W + "pi[10](TGT) = 0.0\n", 0, CONTAINS},
        {"PiindelZeroWithFixedIndel",
         {{"indelPrior", "fixed"}, {"indelParam", "0.5"}, {"piindel", "0"}},
         W + "piindel has been set to equal zero\n",
         0,
         CONTAINS,
         kFastaGap},
        {"IndelFrequencyEstimated",
         {{"indelPrior", "exponential"}, {"indelParam", "1"}},
         "Estimating indel frequency from the data: 0.333333\n",
         0,
         CONTAINS,
         kFastaGap},
        {"BadEfficientWord",
         {{"efficient", "sometimes"}},
         W + "efficient must be true or false. Setting to true\n",
         0,
         CONTAINS},
        {"OrderingsDrawn",
         {{"orders", ""}},
         "WARNING: Orderings not set. The following are used...\n",
         0,
         CONTAINS},
        {"BadBinaryWord",
         {{"binary", "yes"}},
         W + "binary should equal true or false. Set to false\n",
         0,
         CONTAINS},
        {"NoOutfileButThinning",
         {{"outfile", ""}, {"datafile", "dump.txt"}},
         W + "outfile not specified. There will be no text output\n",
         0,
         CONTAINS},
        {"NoThinning",
         {{"thinning", ""}, {"datafile", "dump.txt"}},
         "WARNING: vellaKor::initialize: thinning interval not specified. There will be no text output\n",
         0,
         CONTAINS},
        {"ZeroThinning",
         {{"thinning", "0"}, {"datafile", "dump.txt"}},
         W + "thinning interval must be positive. There will be no text output\n",
         0,
         CONTAINS},
        {"NegativeSeedIsUsed",
         {{"seed", "-5"}},
         "Setting seed for random number generator to -5\n",
         0,
         CONTAINS},
        {"OverwriteAllowsExistingFiles",
         {{"overwrite", "TRUE"}},
         "Required memory size is approximately 0.594032 Megabytes\n",
         0,
         CONTAINS,
         kFasta,
         {},
         {"out.txt"}},
    };
}

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// Case. Without it a failing parameter would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) {
    *os << c.name;
}

// Needs no set-up of its own: each test makes its own temporary folder, so the cases share no
// files and can run in any order.
class VellaKorRun : public ::testing::TestWithParam<Case> {};

TEST_P(VellaKorRun, PrintsTheExpectedMessages) {
    const Case& c = GetParam();
    testsupport::TempDir dir;
    dir.write("seqs.fasta", c.fasta);
    dir.write("run.ini", controlFile(c.changes));
    // The files are empty because the refusal depends on their being there, not on what they hold.
    for (const std::string& f : c.existing) dir.write(f, "");
    // The control file comes first and the overrides after it, the order the program's syntax line
    // asks for.
    std::vector<std::string> args = {"run.ini"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // The temporary folder is the working directory of the run, so the bare names in the control
    // file and on the command line mean files in it.
    const testsupport::ProgramResult r = testsupport::runProgram("vellaKor", args, dir.path());
    // A program ended by a signal has no exit status worth comparing, so the case stops here and
    // shows what was printed.
    ASSERT_FALSE(r.signaled) << r.out;
    EXPECT_EQ(r.status, c.status) << r.out;
    // WHOLE catches any extra or absent line, while CONTAINS leaves room for times and other
    // varying text around the message.
    switch (c.match) {
        case WHOLE:
            EXPECT_EQ(r.out, c.expect);
            break;
        case CONTAINS:
            EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
            break;
    }
}

// GoogleTest accepts letters and digits in these names and requires them to be distinct within one
// instantiation, which is why the rows carry names such as NoRhoModel rather than sentences.
std::string caseName(const ::testing::TestParamInfo<Case>& p) {
    return p.param.name;
}

// The table is evaluated when the tests are registered, and each row becomes a test of its own,
// for example Stops/VellaKorRun.PrintsTheExpectedMessages/NoFasta, which can be picked out with a
// filter.
INSTANTIATE_TEST_SUITE_P(Stops, VellaKorRun, ::testing::ValuesIn(stopCases()), caseName);
INSTANTIATE_TEST_SUITE_P(Warnings, VellaKorRun, ::testing::ValuesIn(warningCases()), caseName);

// Every file below `dir` with its bytes.
std::map<std::string, std::string> folderContents(const std::string& dir) {
    // Keyed by path, so two listings compare equal whatever order the directory iterator takes,
    // and a file that was added, removed or altered makes the maps differ.
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(dir))
        if (entry.is_regular_file()) files[entry.path().string()] = testsupport::TempDir::read(entry.path());
    return files;
}

// A refused start-up touches no file: every refusal above, with all four outputs named (text output,
// dump, trace and checkpoint) and in three folders: with the outputs of an earlier run and overwrite
// true, where the message is the table's; the same with overwrite false, where the first refusal
// is that they exist; and without them, where the message is the table's again. Every file keeps
// its bytes and none is created.
TEST(VellaKorStartUp, ARefusedRunTouchesNoFile) {
    const Settings outputs = {
        {"datafile", "dump.txt"}, {"tracefile", "trace.txt"}, {"checkpoint", "run.ckpt"}};
    // The names must match the outputs of the run: out.txt comes from the base settings and the
    // other three from the list above.
    const char* const earlier[] = {"out.txt", "dump.txt", "trace.txt", "run.ckpt"};
    for (const Case& c : stopCases()) {
        // The cases about existing files and the overwrite word run only as they stand; the cases
        // about the outputs themselves keep theirs (a dump would make a run without rows valid).
        bool asItStands = !c.existing.empty();
        // Stays true when the row leaves the output settings alone, so that the dump, trace and
        // checkpoint can be added without changing why the run is refused.
        bool extra = true;
        for (const auto& kv : c.changes) {
            if (kv.first == "overwrite") asItStands = true;
            if (kv.first == "outfile" || kv.first == "datafile" || kv.first == "thinning") extra = false;
        }
        // Mode 0 has earlier files and overwrite true, mode 1 earlier files and overwrite false,
        // mode 2 no files and overwrite false. Rows that bring their own files or overwrite word
        // run once, in mode 0, without the files or the setting of that mode.
        for (int mode = 0; mode < 3; mode++) {
            if (asItStands && mode > 0) continue;
            const bool present = mode < 2;
            const bool overwrite = mode == 0;
            SCOPED_TRACE(std::string(c.name) + (present ? " with earlier outputs" : " without outputs") +
                         (overwrite ? ", overwrite true" : ", overwrite false"));
            Settings changes = c.changes;
            if (extra) changes.insert(changes.end(), outputs.begin(), outputs.end());
            // Appended last, so it decides the value in controlFile. It is left out for rows that
            // test the overwrite word or existing files, whose result depends on it.
            if (!asItStands) changes.push_back({"overwrite", overwrite ? "true" : "false"});
            testsupport::TempDir dir;
            dir.write("seqs.fasta", c.fasta);
            dir.write("run.ini", controlFile(changes));
            for (const std::string& f : c.existing) dir.write(f, "");
            if (present && !asItStands)
                for (const char* f : earlier) dir.write(f, std::string("an earlier run's ") + f + "\n");
            // Taken after the last input is written and before the program starts, so every
            // difference found later comes from the run itself.
            const std::map<std::string, std::string> before = folderContents(dir.path());
            std::vector<std::string> args = {"run.ini"};
            args.insert(args.end(), c.args.begin(), c.args.end());
            const testsupport::ProgramResult r = testsupport::runProgram("vellaKor", args, dir.path());
            EXPECT_EQ(r.status, 13) << r.out;
            // In mode 1 the files already present can cause a refusal before the one the row
            // describes, so only the status and the untouched files are checked there. In the
            // other modes the row's own message is due.
            if (mode != 1 || asItStands) {
                if (c.match == WHOLE)
                    EXPECT_EQ(r.out, c.expect);
                else
                    EXPECT_NE(r.out.find(c.expect), std::string::npos) << r.out;
            }
            // The maps are compared inside EXPECT_TRUE, so a failure prints the short sentence and
            // not the bytes of all files.
            EXPECT_TRUE(folderContents(dir.path()) == before) << "a file was changed, created or removed";
        }
    }
}

// Without arguments there is no control file to read, so the syntax line must be the whole output
// and no folder has to be prepared.
TEST(VellaKorCommandLine, NoControlFileGivesTheSyntax) {
    const testsupport::ProgramResult r = testsupport::runProgram("vellaKor", {});
    EXPECT_EQ(r.status, 13);
    EXPECT_EQ(r.out, "ERROR: SYNTAX: ini-filename [options...]\n");
}

TEST(VellaKorCommandLine, OverridesReplaceControlFileValues) {
    testsupport::TempDir dir;
    dir.write("seqs.fasta", kFasta);
    // A niter of -3 is refused when it comes from the control file, as the case NegativeNiter
    // shows. Status 0 below therefore proves that the override replaced the value before it was
    // checked.
    dir.write("run.ini", controlFile({{"niter", "-3"}}));
    const testsupport::ProgramResult r = testsupport::runProgram(
        "vellaKor", {"run.ini", "-niter", "2", "-outfile", "other.txt", "-seed", "-9"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("Setting seed for random number generator to -9\n"), std::string::npos) << r.out;
    EXPECT_EQ(testsupport::TempDir::read(dir.file("out.txt")), "");  // never created
    // With thinning 1 each iteration has a row, so a row numbered 2 in other.txt shows that both
    // the new niter and the new file name were used.
    EXPECT_NE(testsupport::TempDir::read(dir.file("other.txt")).find("\n2\t"), std::string::npos);
}

// A run's whole standard output, the numbers that vary (times) replaced by "#".
std::string maskTimes(std::string out) {
    // Replaces what stands between each key and the next space, so "took 0.01 seconds" becomes
    // "took # seconds". Only the first occurrence of each key is masked, which is enough for a run
    // that prints one allocation line and one closing line.
    for (const std::string& key : {std::string("took "), std::string(" in ")}) {
        size_t p = out.find(key);
        if (p == std::string::npos) continue;
        p += key.size();
        size_t q = out.find(' ', p);
        out.replace(p, q - p, "#");
    }
    return out;
}

TEST(VellaKorOutput, NoIterationsGiveTheHeadingAndTheStartingRow) {
    testsupport::TempDir dir;
    dir.write("seqs.fasta", kFasta);
    // Fixed priors make the starting state known in advance, so the row can be compared value by
    // value. 1234567 has seven digits and 1.5e-05 needs an exponent, so the two also show how the
    // file rounds and writes numbers.
    dir.write("run.ini", controlFile({{"muPrior", "fixed"},
                                      {"muParam", "1.5e-05"},
                                      {"CHANGE_ORDER", "1"},
                                      {"kappaPrior", "fixed"},
                                      {"kappaParam", "2"},
                                      {"omegaPrior", "fixed"},
                                      {"omegaParam", "0.25"},
                                      {"rhoPrior", "fixed"},
                                      {"rhoParam", "1234567"}}));
    const testsupport::ProgramResult r = testsupport::runProgram("vellaKor", {"run.ini"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    // With coutput false and no iterations these three lines are all that is printed. The
    // comparison also shows that the base settings give no warning and that omitting the seed
    // prints nothing.
    EXPECT_EQ(maskTimes(r.out),
              "Required memory size is approximately 0.594032 Megabytes\n"
              "\rMemory allocation took # seconds.\n"
              "\rCompleted 0 of 0 in # minutes\n");
    const std::string text = testsupport::TempDir::read(dir.file("out.txt"));
    const size_t eol = text.find('\n');
    ASSERT_NE(eol, std::string::npos);
    // Under the constant models there is one omega and one rho column, whatever the number of
    // sites, which brings the heading to 15 names. The fields below are picked by position in this
    // heading.
    EXPECT_EQ(text.substr(0, eol + 1),
              "iter\tthetaS\tmu\tkappa\tphi\tmoveType\taccepted\tlikelihood\talpha\tnblocks\tnrblocks\tparam0"
              "\tparam1"
              "\tomega0\trho0\n");
    // Row 0: the starting state, in the default number format (6 significant digits).
    const std::string row = text.substr(eol + 1);
    std::vector<std::string> f;
    size_t p = 0;
    // Each field ends at a tab or at the newline, so the last one is collected only because the
    // row ends with a newline. The loop stops at the first search that finds neither.
    for (size_t q; (q = row.find_first_of("\t\n", p)) != std::string::npos; p = q + 1)
        f.push_back(row.substr(p, q - p));
    ASSERT_EQ(f.size(), 15u) << row;
    EXPECT_EQ(row.back(), '\n');
    // The first newline is also the last character, so no second row follows the starting one.
    EXPECT_EQ(row.find('\n'), row.size() - 1) << "one row only";
    // Fields 1 and 7, thetaS and the likelihood, are calculated by the program and are not
    // compared here.
    EXPECT_EQ(f[0], "0");
    EXPECT_EQ(f[2], "1.5e-05");
    EXPECT_EQ(f[3], "2");
    EXPECT_EQ(f[4], "0");                             // phi: no indels
    EXPECT_EQ(f[5] + f[6] + f[8], "110");             // moveType 1, accepted, alpha 0
    EXPECT_EQ(f[9] + f[10] + f[11] + f[12], "1100");  // one block each, param0 = param1 = 0
    EXPECT_EQ(f[13], "0.25");
    EXPECT_EQ(f[14], "1.23457e+06");
}

// Gives the first field of each line after the heading, which is the iteration number. A text
// without a newline starts at position 0, because npos + 1 wraps to 0, so an empty file gives an
// empty list.
std::vector<std::string> rowNumbers(const std::string& text) {
    std::vector<std::string> numbers;
    size_t p = text.find('\n') + 1;  // after the heading line
    while (p < text.size()) {
        numbers.push_back(text.substr(p, text.find('\t', p) - p));
        // Moves to the character after the row's newline. Each row, the last one included, must
        // end with a newline, since the walk relies on finding one.
        p = text.find('\n', p) + 1;
    }
    return numbers;
}

// The lines of standard output from the first progress line on.
std::vector<std::string> progressLines(const std::string& out) {
    std::vector<std::string> lines;
    // The search lands on the word itself, so text before it on the first line is dropped. Later
    // lines are cut at newlines and keep a leading carriage return, which the checks on the
    // closing line expect.
    size_t p = out.find("Completed ");
    while (p != std::string::npos && p < out.size()) {
        size_t q = out.find('\n', p);
        // Text after the last newline is an unfinished line and is not counted.
        if (q == std::string::npos) break;
        lines.push_back(out.substr(p, q - p));
        p = q + 1;
    }
    return lines;
}

TEST(VellaKorOutput, RowsFollowTheThinningInterval) {
    struct Run {
        int niter, thinning;
        std::vector<std::string> rows;
    };
    // Rows are written at the multiples of the interval up to niter. With 7 and 2 the last is 6,
    // not 7; with 5 and 10 only the starting state 0 is left; with 3 and 1 each iteration has a
    // row.
    for (const Run& run :
         {Run{7, 2, {"0", "2", "4", "6"}}, Run{5, 10, {"0"}}, Run{3, 1, {"0", "1", "2", "3"}}}) {
        testsupport::TempDir dir;
        dir.write("seqs.fasta", kFasta);
        // The base settings turn progress output off, so coutput has to be switched on for the
        // lines checked below.
        dir.write("run.ini", controlFile({{"niter", std::to_string(run.niter)},
                                          {"thinning", std::to_string(run.thinning)},
                                          {"seed", "-3"},
                                          {"coutput", "true"}}));
        const testsupport::ProgramResult r = testsupport::runProgram("vellaKor", {"run.ini"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_EQ(rowNumbers(testsupport::TempDir::read(dir.file("out.txt"))), run.rows) << run.niter;
        // Not on a terminal: the first line, then one line per whole percent (here every iteration,
        // each being more than 1% of the run), then the final line.
        const std::string n = std::to_string(run.niter);
        std::vector<std::string> lines = progressLines(r.out);
        // One line for the start, one per iteration and the closing one: 9 lines for 7 iterations.
        // This is an ASSERT because the loop below indexes into the list.
        ASSERT_EQ(lines.size(), static_cast<size_t>(run.niter) + 2) << r.out;
        EXPECT_EQ(lines.front(), "Completed 0 of " + n + " iterations");
        for (int i = 1; i <= run.niter; ++i) {
            EXPECT_EQ(lines[static_cast<size_t>(i)].rfind("Completed " + std::to_string(i) + " of " + n +
                                                              " iterations (" +
                                                              std::to_string(100 * i / run.niter) + "%), ",
                                                          0),
                      0u)
                << lines[static_cast<size_t>(i)];
        }
        EXPECT_EQ(lines.back().rfind("\rCompleted " + n + " of " + n + " in ", 0), 0u) << lines.back();
    }
}

// A long run that is not on a terminal prints a line per whole percent, never one per iteration, and
// each line names the iteration, the percentage, the rate, the time left and the log-likelihood; on
// a terminal one line is rewritten in place at most a few times a second.
TEST(VellaKorOutput, ProgressIsThrottled) {
    testsupport::TempDir dir;
    dir.write("seqs.fasta", kFasta);
    // With 3000 iterations one percent is 30 of them, so a line per iteration and a line per
    // percent give very different counts, unlike in the short runs above.
    dir.write("run.ini",
              controlFile({{"niter", "3000"}, {"thinning", "100"}, {"seed", "-3"}, {"coutput", "true"}}));
    const testsupport::ProgramResult r = testsupport::runProgram("vellaKor", {"run.ini"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> lines = progressLines(r.out);
    ASSERT_EQ(lines.size(), 102u) << r.out;  // the 0 line, 1% .. 100%, the final line
    // The first carriage return before the word must be the one of the closing line. If any
    // progress line had been rewritten in place, the first search would find an earlier position.
    EXPECT_EQ(r.out.find("\rCompleted "), r.out.find("\rCompleted 3000 of 3000 in ")) << "no rewritten lines";
    const std::string& half = lines[50];
    EXPECT_EQ(half.rfind("Completed 1500 of 3000 iterations (50%), ", 0), 0u) << half;
    for (const char* part : {" it/s, ", " left, log-likelihood -"})
        EXPECT_NE(half.find(part), std::string::npos) << half;

    // The second run uses the same control file, which does not set overwrite, so it would be
    // refused while the first run's out.txt is there.
    std::filesystem::remove(dir.file("out.txt"));
    const testsupport::ProgramResult t =
        testsupport::runProgramOnTerminal("vellaKor", {"run.ini"}, dir.path());
    ASSERT_EQ(t.status, 0) << t.out;
    // These two positions bound the progress display: from the starting text to the carriage
    // return of the closing line. Both must be found before substr can cut out the part between
    // them.
    const size_t first = t.out.find("Completed 0 of 3000 iterations");
    const size_t last = t.out.find("\rCompleted 3000 of 3000 in ");
    ASSERT_NE(first, std::string::npos) << t.out;
    ASSERT_NE(last, std::string::npos) << t.out;
    // No newline in that stretch means that each update went over the one before it on the same
    // terminal line.
    EXPECT_EQ(t.out.substr(first, last - first).find('\n'), std::string::npos)
        << "one line rewritten: " << t.out;
    size_t rewrites = 0;
    // Stepping p by one after a match lets the search move on to the next one. The closing line
    // begins with a carriage return too and is counted.
    for (size_t p = 0; (p = t.out.find("\rCompleted ", p)) != std::string::npos; ++p) ++rewrites;
    EXPECT_LT(rewrites, 40u) << t.out;  // a few per second, not 3000
    // The display must reach 100% even though updates are limited by time: a last state that fell
    // between two updates must still be shown.
    EXPECT_NE(t.out.find("Completed 3000 of 3000 iterations (100%), "), std::string::npos) << t.out;
    EXPECT_EQ(t.err, "");
}

// The same seed gives the same files byte for byte; a variable model, drawn orderings and a dump
// make the run use every source of randomness.
TEST(VellaKorOutput, SameSeedSameFiles) {
    std::vector<std::string> outs, dumps;
    for (int k = 0; k < 2; k++) {
        // A new folder for each run, so the second does not meet the first one's files and both
        // can use the same names.
        testsupport::TempDir dir;
        dir.write("seqs.fasta", kFasta);
        // The empty orders value removes the line, so the program draws the orderings itself, two
        // of them as norders says. The variable models bring in the block moves as well.
        dir.write("run.ini", controlFile({{"niter", "40"},
                                          {"thinning", "3"},
                                          {"seed", "-4242"},
                                          {"orders", ""},
                                          {"norders", "2"},
                                          {"CHANGE_ORDER", "0.1"},
                                          {"datafile", "dump.txt"},
                                          {"OMEGA_MODEL", "variable"},
                                          {"oblock", "2"},
                                          {"RHO_MODEL", "variable"},
                                          {"rblock", "2"}}));
        const testsupport::ProgramResult r = testsupport::runProgram("vellaKor", {"run.ini"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.out;
        outs.push_back(testsupport::TempDir::read(dir.file("out.txt")));
        dumps.push_back(testsupport::TempDir::read(dir.file("dump.txt")));
    }
    // 40 iterations at an interval of 3 give rows 0, 3, up to 39, which is 14. The count makes
    // sure that the comparison below is not between two nearly empty files.
    EXPECT_EQ(rowNumbers(outs[0]).size(), 14u);
    EXPECT_EQ(outs[0], outs[1]);
    EXPECT_FALSE(dumps[0].empty());
    // The dump records the time taken, which may differ between the runs; everything else agrees.
    auto withoutTimes = [](const std::string& s) {
        std::string kept;
        size_t p = 0;
        while (p < s.size()) {
            size_t q = s.find('\n', p);
            // A last line without a newline runs to the end of the text, and p then passes the
            // size, which ends the loop.
            if (q == std::string::npos) q = s.size();
            std::string line = s.substr(p, q - p);
            std::string lower;
            // Eight characters are enough for the longer name, comptime, and a shorter line simply
            // gives what it has. The cast to unsigned char is needed because std::tolower is
            // undefined for negative values.
            for (char ch : line.substr(0, 8))
                lower += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
            // Lower case on both sides makes the match independent of how the names are
            // capitalised. Kept lines get a newline back, the last one too, which is the same for
            // both dumps.
            if (lower.rfind("memtime", 0) != 0 && lower.rfind("comptime", 0) != 0) kept += line + "\n";
            p = q + 1;
        }
        return kept;
    };
    EXPECT_EQ(withoutTimes(dumps[0]), withoutTimes(dumps[1]));
}

// On an alignment without gaps the indel move has nothing to change; its rows say so (move type 12,
// not accepted, the current likelihood), and the text output does not depend on whether a dump is
// kept.
TEST(VellaKorOutput, GapFreeIndelRowsDoNotDependOnTheDump) {
    std::vector<std::string> outs;
    // The empty name removes the datafile line, so the first run keeps no dump and the second
    // does; the seed and all other settings are the same.
    for (const char* datafile : {"", "dump.txt"}) {
        testsupport::TempDir dir;
        dir.write("seqs.fasta", kFasta);
        // The base interval of 1 is needed here: each proposal must have its own row, or the
        // search for the last accepted one below could miss it.
        dir.write("run.ini", controlFile({{"niter", "300"}, {"seed", "-31"}, {"datafile", datafile}}));
        const testsupport::ProgramResult r = testsupport::runProgram("vellaKor", {"run.ini"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.out;
        outs.push_back(testsupport::TempDir::read(dir.file("out.txt")));
    }
    // Compared as one truth value, so a failure prints the sentence and not two texts of 300 rows.
    EXPECT_TRUE(outs[0] == outs[1]) << "the text output changes with the datafile";
    const testsupport::StrictTable t = testsupport::readStrictTable(outs[0]);
    int indel = 0;
    // Row 0 is the starting state and not a move, so the search begins at 1.
    for (std::size_t i = 1; i < t.rows.size(); ++i) {
        const std::vector<double>& row = t.rows[i];
        if (row[t.column("moveType")] != 12) continue;
        ++indel;
        EXPECT_EQ(row[t.column("accepted")], 0);
        EXPECT_EQ(row[t.column("phi")], 0);
        EXPECT_EQ(row[t.column("param0")], 0);
        EXPECT_LT(row[t.column("alpha")], -1e300);
        // The current likelihood: that of the last accepted proposal (or of the start).
        double current = t.rows[0][t.column("likelihood")];
        // A rejected row shows the likelihood of its proposal, not of the chain's state. The state
        // is therefore rebuilt from the start by taking over the values of accepted rows only, up
        // to the row before this one.
        for (std::size_t j = 1; j < i; ++j)
            if (t.rows[j][t.column("accepted")] == 1) current = t.rows[j][t.column("likelihood")];
        EXPECT_EQ(row[t.column("likelihood")], current) << "row " << i;
    }
    // Without this the test would pass when no indel move occurred. At one in 15, about 20 are
    // expected in 300 iterations, so 5 leaves a wide margin.
    EXPECT_GT(indel, 5);  // about one iteration in 15
}

// The trace file holds the current state: its likelihood moves only when a proposal is accepted (to
// the proposal's likelihood the text output shows), its prior is the sum of the prior densities
// computed here from the row's own values, and its posterior is their sum. It loads in a strict
// reader of the kind diagnostics tools have: a `state` column, then numbers only.
TEST(VellaKorTrace, ColumnsAreThoseOfTheCurrentState) {
    testsupport::TempDir dir;
    // The alignment with a gap is used so that phi takes part in the run and in the prior. The
    // prior parameters below reappear as numbers in the sum further down, so the two must be
    // changed together.
    dir.write("seqs.fasta", kFastaGap);
    dir.write("run.ini", controlFile({{"niter", "400"},
                                      {"seed", "-77"},
                                      {"tracefile", "trace.txt"},
                                      {"OMEGA_MODEL", "variable"},
                                      {"oblock", "3"},
                                      {"RHO_MODEL", "variable"},
                                      {"rblock", "4"},
                                      {"muPrior", "exponential"},
                                      {"muParam", "10"},
                                      {"kappaPrior", "gamma"},
                                      {"kappaParam", "2,1"},
                                      {"omegaPrior", "log_normal"},
                                      {"omegaParam", "0,1"},
                                      {"rhoPrior", "exponential"},
                                      {"rhoParam", "0.5"},
                                      {"indelPrior", "exponential"},
                                      {"indelParam", "1"}}));
    const testsupport::ProgramResult r = testsupport::runProgram("vellaKor", {"run.ini"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    const int L = 4;
    testsupport::StrictTable trace =
        testsupport::readStrictTable(testsupport::TempDir::read(dir.file("trace.txt")));
    std::vector<std::string> head = {"state", "posterior", "likelihood", "prior",   "mu",
                                     "kappa", "phi",       "thetaS",     "nblocks", "nrblocks"};
    // Ten columns come first, so omega fills columns 10 to 13 and rho 14 to 16 for four sites. The
    // arithmetic on t[...] below relies on these positions, which is why the heading is checked
    // before any row is read.
    for (int j = 0; j < L; ++j) head.push_back("omega" + std::to_string(j));
    for (int j = 0; j + 1 < L; ++j) head.push_back("rho" + std::to_string(j));
    ASSERT_EQ(trace.head, head);
    // The starting state and 400 iterations at the base interval of 1. The text output must have
    // as many, because row i of one file is compared with row i of the other.
    ASSERT_EQ(trace.rows.size(), 401u);
    testsupport::StrictTable out =
        testsupport::readStrictTable(testsupport::TempDir::read(dir.file("out.txt")));
    ASSERT_EQ(out.rows.size(), 401u);

    // A relative comparison measured against b. The tiny addend only matters for b = 0, where a
    // must then be practically 0 as well. The tolerance of 1e-5 used below covers the six
    // significant digits of the text output, whose rounding error is at most 5e-6 of the value.
    auto near = [](double a, double b, double rel) {
        return std::fabs(a - b) <= rel * (std::fabs(b) + 1e-300);
    };
    int accepted = 0, rejected = 0;
    for (size_t i = 0; i < trace.rows.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(i));
        const std::vector<double>& t = trace.rows[i];
        const std::vector<double>& o = out.rows[i];
        EXPECT_EQ(t[0], static_cast<double>(i));
        // The likelihood of the current state.
        if (i == 0 || o[out.column("accepted")] == 1) {
            EXPECT_TRUE(near(t[2], o[out.column("likelihood")], 1e-5))
                << t[2] << " " << o[out.column("likelihood")];
            ++accepted;
        } else {
            // Exact equality is right here: after a rejection the state is unchanged, so the same
            // number must be written again. The text output is not used, as it shows the rejected
            // proposal's likelihood.
            EXPECT_EQ(t[2], trace.rows[i - 1][2]);
            ++rejected;
        }
        for (const char* name : {"mu", "kappa", "phi", "nblocks", "nrblocks", "omega2", "rho1"})
            EXPECT_TRUE(near(t[trace.column(name)], o[out.column(name)], 1e-5)) << name;
        // The prior, from the row's values: blocks are runs of equal values, and their count is the
        // nblocks column.
        const double mu = t[4], kappa = t[5], phi = t[6];
        // The log densities of the three single parameters: exponential with rate 10 for mu, log
        // 10 - 10 mu; gamma with shape 2 and scale 1 for kappa, log kappa - kappa; exponential
        // with rate 1 for phi, which leaves just -phi.
        double prior = std::log(10.0) - 10.0 * mu + std::log(kappa) - kappa - phi;
        int nblocks = 0, nrblocks = 0;
        for (int j = 0; j < L; ++j) {
            const double w = t[10 + static_cast<size_t>(j)];
            // The value one column to the left belongs to the site before. If it is equal, the
            // site continues that block and adds no density, because a block's value is drawn
            // once. For j = 0 that column would be nrblocks, hence the guard.
            if (j > 0 && w == t[9 + static_cast<size_t>(j)]) continue;
            ++nblocks;
            // The log-normal density with mean 0 and standard deviation 1 on the log scale: -(log
            // w)^2 / 2 - log(w sqrt(2 pi)).
            prior += -std::log(w) * std::log(w) / 2.0 - std::log(w * std::sqrt(2.0 * M_PI));
        }
        for (int j = 0; j + 1 < L; ++j) {
            // Rho starts after the ten leading columns and the L omegas, at column 14, and has one
            // value per interval, L - 1 of them.
            const double rho = t[10 + L + static_cast<size_t>(j)];
            if (j > 0 && rho == t[9 + L + static_cast<size_t>(j)]) continue;
            ++nrblocks;
            prior += std::log(0.5) - 0.5 * rho;
        }
        // The counts found from runs of equal values must agree with the columns, which also
        // confirms that neighbouring blocks do not share a value in these rows.
        EXPECT_EQ(nblocks, t[8]);
        EXPECT_EQ(nrblocks, t[9]);
        // A block length of 3 means a boundary with probability 1/3 at each of the L - 1 = 3
        // places between sites. With 2 blocks that is one boundary and two places without:
        // log(1/3) + 2 log(2/3).
        prior += (nblocks - 1) * std::log(1.0 / 3) + (L - nblocks) * std::log(2.0 / 3);
        // The same for rho with a block length of 4, so 1/4. Three intervals have two places
        // between them, and the exponents nrblocks - 1 and L - 1 - nrblocks add up to 2.
        prior += (nrblocks - 1) * std::log(0.25) + (L - 1 - nrblocks) * std::log(0.75);
        // An absolute 1e-6 is much finer than six digits would allow, so the trace must write its
        // numbers with more digits than the text output does.
        EXPECT_NEAR(t[3], prior, 1e-6);
        EXPECT_NEAR(t[1], t[2] + t[3], 1e-6 * std::fabs(t[1]));
    }
    // Both branches above must have been taken often enough for the checks in them to mean
    // something.
    EXPECT_GT(accepted, 20);
    EXPECT_GT(rejected, 20);
}

// `orders = $(makeorders 3 2)` in a control file: the captured line is the list the sampler reads.
TEST(VellaKorCommandLine, OrdersCapturedFromMakeorders) {
    // Three sequences and two orderings, so the line must hold six indices to agree with norders =
    // 2 and the three sequences of kFasta.
    testsupport::ProgramResult m = testsupport::runProgram("makeorders", {"3", "2"});
    ASSERT_EQ(m.status, 0);
    ASSERT_EQ(m.out.back(), '\n');
    testsupport::TempDir dir;
    dir.write("seqs.fasta", kFasta);
    // The shell strips the final newline in $(...), and cutting the last character does the same
    // here. Left in, it would end the value early and add an empty line to the control file.
    dir.write("run.ini",
              controlFile({{"norders", "2"}, {"orders", m.out.substr(0, m.out.size() - 1)}, {"niter", "3"}}));
    const testsupport::ProgramResult r = testsupport::runProgram("vellaKor", {"run.ini"}, dir.path());
    EXPECT_EQ(r.status, 0) << m.out << r.out;
}

// Rows every `thinning` iterations from the starting state 0; the trace needs a thinning interval
// and never takes the place of another file of the run.
TEST(VellaKorTrace, ThinningAndClashes) {
    testsupport::TempDir dir;
    dir.write("seqs.fasta", kFasta);
    // Seven iterations at an interval of 3 give the rows 0, 3 and 6; iteration 7 has none. The
    // files this run leaves, t.txt and out.txt, matter for the cases below.
    dir.write("run.ini", controlFile({{"niter", "7"}, {"thinning", "3"}, {"tracefile", "t.txt"}}));
    testsupport::ProgramResult r = testsupport::runProgram("vellaKor", {"run.ini"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.out;
    testsupport::StrictTable t = testsupport::readStrictTable(testsupport::TempDir::read(dir.file("t.txt")));
    ASSERT_EQ(t.rows.size(), 3u);
    EXPECT_EQ(t.rows[2][0], 6);
    // 17 columns although the base models are constant: the trace repeats the shared value for
    // each site and interval, where the text output has only omega0 and rho0.
    EXPECT_EQ(t.head.size(), 10u + 4 + 3);  // every site's omega and every interval's rho

    struct Clash {
        Settings settings;
        std::string error;
    };
    // The cases share the folder of the first run. Its out.txt is still there, so each case names
    // another outfile or none, and the case on t.txt depends on the trace that run wrote.
    const std::vector<Clash> cases = {
        {{{"tracefile", "seqs.fasta"}, {"outfile", "o.txt"}},
         "tracefile and FASTA are the same file (seqs.fasta): the output would destroy the input"},
        {{{"tracefile", "o.txt"}, {"outfile", "o.txt"}},
         "outfile and tracefile are the same file (o.txt): one output would destroy the other"},
        {{{"tracefile", "run2.ini"}, {"outfile", "o.txt"}},
         "tracefile and control file are the same file (run2.ini): the output would destroy the input"},
        {{{"tracefile", "t.txt"}, {"outfile", "o.txt"}}, "t.txt already exists"},
        {{{"tracefile", "n.txt"}, {"outfile", ""}, {"thinning", ""}, {"datafile", "d.dump"}},
         "tracefile needs a positive thinning interval"},
        {{{"tracefile", "n.txt"}, {"outfile", "o.txt"}, {"heatedChains", "2"}},
         "tracefile cannot be combined with heatedChains above 1"},
    };
    const std::string fasta = testsupport::TempDir::read(dir.file("seqs.fasta"));
    for (const Clash& c : cases) {
        SCOPED_TRACE(c.error);
        // Takes away any text output left by the case before, so that an existing o.txt cannot
        // become the reason for a refusal.
        std::filesystem::remove(dir.file("o.txt"));
        dir.write("run2.ini", controlFile(c.settings));
        // Read back after writing because one case names run2.ini as its trace file. The
        // comparison after the run shows that the refusal came before the file was opened for
        // writing.
        const std::string control = testsupport::TempDir::read(dir.file("run2.ini"));
        r = testsupport::runProgram("vellaKor", {"run2.ini"}, dir.path());
        EXPECT_EQ(r.status, 13);
        // The message must be followed directly by a newline, so a case that ends with a file name
        // cannot match a longer one.
        EXPECT_NE(r.out.find("ERROR: vellaKor::initialize(): " + c.error + "\n"), std::string::npos) << r.out;
        EXPECT_EQ(testsupport::TempDir::read(dir.file("seqs.fasta")), fasta);
        EXPECT_EQ(testsupport::TempDir::read(dir.file("run2.ini")), control);
    }
}

}  // namespace
