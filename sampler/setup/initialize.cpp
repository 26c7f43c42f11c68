// Start-up, first half: the control keys, the control file and the command-line overrides, and the
// checks that turn them into the sampler's settings. The checks run in a fixed order and stop at the
// first fatal problem; tolerated problems print a warning. The alignment is read part way through,
// because several checks need the number of codon sites L. The derivations of the starting state
// (startup.cpp) are called from here at the points where their checks belong.

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "myutils/ArgumentWizard.h"
#include "myutils/ControlWizard.h"
#include "myutils/DataType.h"
#include "myutils/error.h"
#include "sampler/heatedChains.h"
#include "sampler/output/checkpoint.h"
#include "sampler/output/outputFile.h"
#include "sampler/setup/blockHyperSetup.h"
#include "sampler/setup/memory.h"
#include "sampler/setup/rateModel.h"
#include "sampler/setup/startSupport.h"
#include "sampler/vellaKor.h"

using myutils::error;
using myutils::warning;

namespace {

const std::string kWhere = "vellaKor::initialize(): ";
constexpr int kMaxThreads = 1024;

std::string lowerCase(std::string s) {
    for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return s;
}

bool given(int v) {
    return v != kUnset;
}
bool given(double v) {
    return v != kUnsetDouble;
}

// Registers one key with both readers, with the same type and target.
struct KeyRegister {
    myutils::ControlWizard& file;
    myutils::ArgumentWizard& line;
    void operator()(const char* key, myutils::DATA_TYPE type, void* target) {
        file.add_item(key, type, target);
        line.add_item(key, type, target);
    }
};

bool isImproper(Model::Priors p) {
    return p == Model::improper_uniform || p == Model::improper_inverse;
}

// One parameter's prior: the name read from the control file, the values of its parameter key, and
// where the resolved family and its two parameters go.
struct PriorSetting {
    const char* name;  // "mu", "kappa", ...
    std::string* word;
    std::vector<double>* values;
    Model::Priors* prior;
    double* param;
    int perPosition;  // a fixed prior may give one value per site (omega) or interval (rho); else -1
};

// Resolves a prior and checks its parameters.
void resolvePrior(vellaKor& vk, const PriorSetting& s) {
    const std::string name = s.name;
    *s.prior = vk.model.stringToEnumPriors(*s.word);
    const int required = Model::reqParams[*s.prior];
    const int count = static_cast<int>(s.values->size());
    const bool perPosition = *s.prior == Model::fixed && s.perPosition >= 1 && count == s.perPosition;
    if (count != required && !perPosition) error(kWhere + "wrong # parameters for prior on " + name);
    const std::vector<double>& v = *s.values;
    switch (*s.prior) {
        case Model::fixed:
            for (int k = 0; k < count; k++)
                if (v[k] < 0.0)
                    error(kWhere + name + "[" + std::to_string(k + 1) + "] is fixed at a negative number");
            break;
        case Model::uniform:
            if (v[0] < 0.0) error(kWhere + name + " uniform prior left bound is negative");
            if (v[1] < 0.0) error(kWhere + name + " uniform prior right bound is negative");
            if (!(v[0] < v[1])) error(kWhere + name + " uniform right bound is less than left");
            break;
        case Model::exponential:
            if (!(v[0] > 0.0)) error(kWhere + name + " exponential parameter must be positive");
            break;
        case Model::gamma_prior:
            if (!(v[0] > 0.0)) error(kWhere + name + " gamma 1st (shape) parameter must be positive");
            if (!(v[1] > 0.0)) error(kWhere + name + " gamma 2nd (scale) parameter must be positive");
            break;
        case Model::inverse:
            // The density 1/(x (ln b - ln a)) exists only for 0 < a < b; anything else would give NaN
            // ratios in every move.
            if (!(v[0] > 0.0 && v[0] < v[1]))
                error(kWhere + name + " inverse prior bounds must satisfy 0 < left < right");
            break;
        case Model::log_normal:
            if (!(v[1] > 0.0))
                error(kWhere + name + " log_normal 2nd (standard deviation) parameter must be positive");
            break;
        default:
            break;
    }
    for (int k = 0; k < required; k++) s.param[k] = v[k];
}

// The block model of omega or rho (the two are handled alike).
struct BlockModel {
    const char* key;    // "OMEGA_MODEL"
    const char* block;  // "oBlock"
    const char* what;   // "omega"
    std::string* model;
    double blockLength;  // the oblock / rblock setting
    double* prior;       // oBlockPrior / rBlockPrior
    int extend;          // index of the extend move; split-merge and merge follow it
    const char* independentWarning;
};

void checkModel(vellaKor& vk, const BlockModel& m) {
    const std::string key = m.key;
    *m.model = lowerCase(*m.model);
    if (m.model->empty()) error(kWhere + key + " is a required option");
    if (*m.model == "constant") {
        for (int k = m.extend; k <= m.extend + 2; k++) vk.prMOVE[k] = 0.0;
    } else if (*m.model == "variable") {
        if (!given(m.blockLength))
            error(kWhere + "for variable " + m.what + " model, must give option " + m.block);
    } else if (*m.model == "independent") {
        if (given(m.blockLength) && m.blockLength != 1.0) warning(m.independentWarning);
        *m.prior = 1.0;
    } else {
        error(kWhere + key + " must equal CONSTANT, VARIABLE or INDEPENDENT");
    }
}

// The expected block length of the variable model becomes the probability of a boundary between
// two adjacent sites (intervals).
void checkBlockLength(vellaKor& vk, const BlockModel& m, bool* switchedOff) {
    if (*m.model != "variable") {
        vk.prMOVE[m.extend] = 0.0;
        vk.prMOVE[m.extend + 1] = 0.0;
        return;
    }
    const std::string block = m.block;
    if (m.blockLength < 1.0) error(kWhere + block + " must be greater than (or equal to) one");
    if (m.blockLength == 1.0) {
        warning(kWhere + block + " equals one forces each site to have its own " + m.what +
                " block.\nEquivalent to INDEPENDENT model");
        vk.prMOVE[m.extend] = 0.0;
        vk.prMOVE[m.extend + 1] = 0.0;
        switchedOff[m.extend] = switchedOff[m.extend + 1] = true;
        *m.prior = 1.0;
    } else {
        *m.prior = 1.0 / m.blockLength;
    }
}

// A start value list of omega (per site) or rho (per interval).
void checkStartList(std::vector<double>& start, const std::string& model, int length, const char* what,
                    const char* lengthName) {
    if (start.empty()) return;
    const std::string w = what;
    if (model == "constant") {
        if (start.size() != 1)
            error(kWhere + "for constant " + w + "Model, " + w + "Start must have length 1");
    } else if (model == "variable") {
        error(kWhere + "cannot specify " + w + "Start for variable " + w + "Model");
    } else if (start.size() != 1 && static_cast<int>(start.size()) != length) {
        error(kWhere + "for independent " + w + "Model, " + w + "Start must have length " + lengthName);
    }
    // The values as given are checked, before a single value is spread over the positions (with one
    // site there are no intervals to spread a rho over).
    for (double v : start)
        if (v < 0.0) error(kWhere + w + "Start must be non-negative");
    if (model == "independent" && start.size() == 1) start.assign(length > 0 ? length : 0, start[0]);
}

// More threads than a few per hardware thread only slow the passes down, and a typing slip such as
// 100000 would ask the system for that many stacks.
void checkThreadBound(int threads) {
    const unsigned hardware = std::thread::hardware_concurrency();
    const int bound = hardware == 0 ? kMaxThreads : std::min(kMaxThreads, 4 * static_cast<int>(hardware));
    if (threads > bound)
        error(kWhere + "threads = " + std::to_string(threads) + " is more than " + std::to_string(bound) +
              " (4 per hardware thread, of which there are " + std::to_string(hardware) + ", and at most " +
              std::to_string(kMaxThreads) + ")");
}

// Both look at the file without opening it: opening a named pipe to find out would wait for its
// other end.
long long fileLength(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0 && S_ISREG(st.st_mode) ? static_cast<long long>(st.st_size) : 0;
}

bool exists(const std::string& name) {
    struct stat st;
    return ::stat(name.c_str(), &st) == 0;
}

BlockModel omegaBlockModel(vellaKor& vk) {
    RunSettings& st = vk.settings;
    return BlockModel{
        "OMEGA_MODEL",
        "oBlock",
        "omega",
        &vk.model.omegaModel,
        st.oblock,
        &vk.model.oBlockPrior,
        EXTEND_OBLOCK,
        "vellaKor::initialize(): for independent omega model oBlock should not be set. Ignoring oBlock"};
}

BlockModel rhoBlockModel(vellaKor& vk) {
    RunSettings& st = vk.settings;
    return BlockModel{
        "RHO_MODEL",
        "rBlock",
        "rho",
        &vk.model.rhoModel,
        st.rblock,
        &vk.model.rBlockPrior,
        EXTEND_RBLOCK,
        "vellaKor::initialize(); for independent rho model rBlock should not be set. Ignoring rBlock"};
}

// Every control key, bound to its work value, with both readers.
void registerKeys(vellaKor& vk, KeyRegister& key) {
    RunSettings& st = vk.settings;
    key("FASTA", myutils::TP_STRING, &vk.hapfile);
    key("pi", myutils::TP_VEC_DOUBLE, &st.pi);
    key("piindel", myutils::TP_DOUBLE, &st.piindel);
    key("norders", myutils::TP_INT, &st.norders);
    key("orders", myutils::TP_VEC_INT, &st.orders);
    key("seed", myutils::TP_INT, &st.seed);
    key("muPrior", myutils::TP_STRING, &st.muPriorName);
    key("kappaPrior", myutils::TP_STRING, &st.kappaPriorName);
    key("omegaPrior", myutils::TP_STRING, &st.omegaPriorName);
    key("rhoPrior", myutils::TP_STRING, &st.rhoPriorName);
    key("indelPrior", myutils::TP_STRING, &st.indelPriorName);
    key("muParam", myutils::TP_VEC_DOUBLE, &st.muParam);
    key("kappaParam", myutils::TP_VEC_DOUBLE, &st.kappaParam);
    key("omegaParam", myutils::TP_VEC_DOUBLE, &st.omegaParam);
    key("rhoParam", myutils::TP_VEC_DOUBLE, &st.rhoParam);
    key("indelParam", myutils::TP_VEC_DOUBLE, &st.indelParam);
    key("muStart", myutils::TP_DOUBLE, &st.muStart);
    key("kappaStart", myutils::TP_DOUBLE, &st.kappaStart);
    key("omegaStart", myutils::TP_VEC_DOUBLE, &st.omegaStart);
    key("rhoStart", myutils::TP_VEC_DOUBLE, &st.rhoStart);
    key("indelStart", myutils::TP_DOUBLE, &st.indelStart);
    key("oblock", myutils::TP_DOUBLE, &st.oblock);
    key("rblock", myutils::TP_DOUBLE, &st.rblock);
    key("niter", myutils::TP_INT, &st.niter);
    key("OMEGA_MODEL", myutils::TP_STRING, &st.omegaModel);
    key("RHO_MODEL", myutils::TP_STRING, &st.rhoModel);
    key("binary", myutils::TP_STRING, &st.binary);
    key("CHANGE_OBLOCK", myutils::TP_DOUBLE, &vk.prMOVE[CHANGE_OBLOCK]);
    key("EXTEND_OBLOCK", myutils::TP_DOUBLE, &vk.prMOVE[EXTEND_OBLOCK]);
    key("SPLITMERGE_OBLOCK", myutils::TP_DOUBLE, &vk.prMOVE[SPLIT_OBLOCK]);
    key("CHANGE_MU", myutils::TP_DOUBLE, &vk.prMOVE[CHANGE_MU]);
    key("CHANGE_KAPPA", myutils::TP_DOUBLE, &vk.prMOVE[CHANGE_KAPPA]);
    key("CHANGE_RBLOCK", myutils::TP_DOUBLE, &vk.prMOVE[CHANGE_RBLOCK]);
    key("EXTEND_RBLOCK", myutils::TP_DOUBLE, &vk.prMOVE[EXTEND_RBLOCK]);
    key("SPLITMERGE_RBLOCK", myutils::TP_DOUBLE, &vk.prMOVE[SPLIT_RBLOCK]);
    key("CHANGE_INDEL", myutils::TP_DOUBLE, &vk.prMOVE[CHANGE_INDEL]);
    key("CHANGE_ORDER", myutils::TP_DOUBLE, &vk.prMOVE[CHANGE_ORDER]);
    key("datafile", myutils::TP_STRING, &vk.datafile);
    key("outfile", myutils::TP_STRING, &vk.outfile);
    key("fields", myutils::TP_VEC_INT, &st.fields);
    key("thinning", myutils::TP_INT, &st.thinning);
    key("efficient", myutils::TP_STRING, &st.efficient);
    key("fast", myutils::TP_STRING, &st.fast);
    key("evaluate", myutils::TP_INT, &st.evaluate);
    key("threads", myutils::TP_INT, &st.threads);
    key("heatedChains", myutils::TP_INT, &vk.heatedChains);
    key("heat", myutils::TP_DOUBLE, &vk.heat);
    key("swapEvery", myutils::TP_INT, &vk.swapEvery);
    key("coutput", myutils::TP_STRING, &st.coutput);
    key("overwrite", myutils::TP_STRING, &st.overwrite);
    key("checkpoint", myutils::TP_STRING, &st.checkpoint);
    key("checkpointEvery", myutils::TP_INT, &st.checkpointEvery);
    key("tracefile", myutils::TP_STRING, &st.tracefile);
    key("geneticCode", myutils::TP_INT, &st.geneticCode);
    key("oblockPrior", myutils::TP_STRING, &st.oblockPriorName);
    key("oblockParam", myutils::TP_VEC_DOUBLE, &st.oblockParam);
    key("CHANGE_OBLOCKPRIOR", myutils::TP_DOUBLE, &st.oblockPriorWeight);
    key("rblockPrior", myutils::TP_STRING, &st.rblockPriorName);
    key("rblockParam", myutils::TP_VEC_DOUBLE, &st.rblockParam);
    key("CHANGE_RBLOCKPRIOR", myutils::TP_DOUBLE, &st.rblockPriorWeight);
    key("MU_MODEL", myutils::TP_STRING, &st.muModel);
    key("RATE_SHAPE", myutils::TP_DOUBLE, &st.rateShape);
    key("CHANGE_RATE", myutils::TP_DOUBLE, &st.rateWeight);
}

}  // namespace

void vellaKor::initialize(const char* filename, myutils::Random& r) {
    initialize(0, nullptr, filename, r);
}

void vellaKor::initialize(int argc, const char** argv, const char* filename, myutils::Random& r) {
    if (initialized) error(kWhere + "already initialized");
    ran = &r;
    // Read the settings (control file and overrides, or a checkpoint's) and check them in their
    // fixed order; read the alignment; check what depends on it; derive; allocate. Nothing is opened
    // here: openOutputs comes after every check.
    setDefaults();
    readSettings(argc, argv, filename);
    checkCodeSeedAndModels();
    checkOutputs(filename);
    readAlignment();
    bool switchedOff[NUMBER_OF_MOVE_CODES] = {};  // moves the model leaves nothing to do
    checkPriors(switchedOff);
    checkStartValues();
    checkMoveWeights(switchedOff);
    deriveRunSettings();
    chooseColumns();
    if (engine.fastLikelihood) engine.allocateFastTables();
    prepareStartingState();
}

// Defaults and unset markers.
void vellaKor::setDefaults() {
    settings = RunSettings();
    prMOVE = myutils::Vector<double>(NUMBER_OF_MOVE_CODES);
    for (int k = 0; k < NUMBER_OF_MOVE_CODES; k++) prMOVE[k] = 0.0;
    prMOVE[CHANGE_OBLOCK] = 0.1;
    prMOVE[EXTEND_OBLOCK] = 0.1;
    prMOVE[SPLIT_OBLOCK] = 0.2;
    prMOVE[CHANGE_MU] = 1.0 / 15.0;
    prMOVE[CHANGE_KAPPA] = 1.0 / 15.0;
    prMOVE[CHANGE_RBLOCK] = 0.1;
    prMOVE[EXTEND_RBLOCK] = 0.1;
    prMOVE[SPLIT_RBLOCK] = 0.2;
    prMOVE[CHANGE_INDEL] = 1.0 / 15.0;
    prMOVE[CHANGE_ORDER] = 0.0;
    engine.setGeneticCode(codons::standardGeneticCode());
    engine.maxCodon = engine.senseCodons;
    writeBinary = false;
    model.muPrior = model.kaPrior = model.omPrior = model.rhPrior = model.inPrior = Model::none;
    model.oBlockPrior = model.rBlockPrior = kUnsetDouble;
    niter = engine.norders = thinning = kUnset;
    model.omegaModel.clear();
    model.rhoModel.clear();
}

void vellaKor::readSettings(int argc, const char** argv, const char* filename) {
    RunSettings& st = settings;
    myutils::ControlWizard fileReader;
    myutils::ArgumentWizard lineReader;
    fileReader.verbose = false;
    lineReader.verbose = false;
    // A misspelt key would otherwise be skipped without a word and its default used.
    // On the command line, where a misspelt option would also take its value for the next option,
    // it stops the run.
    fileReader.warn_unknown = true;
    lineReader.refuse_unknown = true;
    KeyRegister key{fileReader, lineReader};
    registerKeys(*this, key);

    // A continued run takes its settings from the checkpoint (checkpointState.cpp); either way they
    // are kept as read, before any check changes them, for the checkpoints this run writes.
    if (resumeData) {
        readResumeSettings(fileReader, lineReader, filename, argc, argv);
    } else {
        fileReader.read_input(filename);
        if (argc > 0 && argv != nullptr) lineReader.read_input(argc, argv);
    }
    settingsAsRead = settingsText(fileReader);
    if (heatedCopy) {  // a heated chain of a coupled run writes nothing (heatedChains.cpp)
        outfile.clear();
        datafile.clear();
        st.tracefile.clear();
        st.checkpoint.clear();  // the cold chain's checkpoints hold every chain
    }
    niter = st.niter;
    engine.norders = st.norders;
    thinning = st.thinning;
    model.omegaModel = st.omegaModel;
    model.rhoModel = st.rhoModel;
    model.oBlockPrior = st.oblock;
    model.rBlockPrior = st.rblock;

    // Every number of the settings must be finite: "nan" and "inf" (also the control file's special
    // words) slip past the range checks below, which compare, and would poison the whole chain.
    for (const auto& entry : fileReader.label_types) {
        const std::string& label = entry.first;
        void* target = fileReader.label_targets[label];
        std::vector<double> values;
        if (entry.second == myutils::TP_DOUBLE) values.push_back(*static_cast<double*>(target));
        if (entry.second == myutils::TP_VEC_DOUBLE) values = *static_cast<std::vector<double>*>(target);
        for (double v : values)
            if (!std::isfinite(v))
                error(kWhere + "setting " + label + " holds " + std::to_string(v) + ", not a finite number");
    }
}

void vellaKor::checkCodeSeedAndModels() {
    RunSettings& st = settings;
    // The genetic code sets the codon states, before any output is made or the alignment read.
    engine.setGeneticCode(codons::geneticCodeOrError(st.geneticCode, kWhere, "geneticCode"));
    engine.maxCodon = engine.senseCodons;
    if (!engine.geneticCode->isStandard() && !heatedCopy)
        std::cout << "Codons are read under " << engine.geneticCode->label() << ": " << engine.senseCodons
                  << " sense codons" << std::endl;

    // Seed.
    if (given(st.seed) && !heatedCopy) {  // a heated chain's generator is seeded by the coupler
        // The generator takes only seeds that are not positive.
        if (st.seed > 0)
            error("seed " + std::to_string(st.seed) + " is not negative: use a negative number such as -" +
                  std::to_string(st.seed));
        std::cout << "Setting seed for random number generator to " << st.seed << std::endl;
        ran->setseed(st.seed);
    }

    // Block models.
    const BlockModel om = omegaBlockModel(*this);
    const BlockModel rm = rhoBlockModel(*this);
    checkModel(*this, om);
    checkModel(*this, rm);
    checkRateModel(*this);

    if (given(st.piindel) && st.piindel == 0.0) {
        prMOVE[CHANGE_INDEL] = 0.0;
        engine.maxCodon = engine.senseCodons;
    }
}

void vellaKor::checkOutputs(const char* filename) {
    RunSettings& st = settings;
    // Output files: the overwrite rule, then creation.
    st.overwrite = lowerCase(st.overwrite);
    if (st.overwrite != "true" && st.overwrite != "false") {
        warning(kWhere + "overwrite must be TRUE or FALSE. Defaulting to false");
        st.overwrite = "false";
    }
    // No output may be the same file as an input or another output: `-outfile` naming the alignment
    // would empty it before it is read. A new output is one more line of the table. The checkpoint
    // is written as NAME.tmp and renamed, so that name is an output too.
    const std::string checkpointName = resumeData ? checkpointFile : st.checkpoint;
    const std::vector<NamedPath> inputs = {{"control file", filename != nullptr ? filename : ""},
                                           {"FASTA", hapfile}};
    const std::vector<NamedPath> outputs = {
        {"outfile", outfile},
        {"datafile", datafile},
        {"checkpoint", checkpointName},
        {"tracefile", st.tracefile},
        {"temporary checkpoint", checkpointName.empty() ? "" : checkpointName + ".tmp"}};
    checkNoClash(kWhere, inputs, outputs);
    // The trace file is written every `thinning` iterations; a continued run cuts it back to the
    // checkpoint's length like the text output.
    if (!st.tracefile.empty() && (!given(thinning) || thinning < 1))
        error(kWhere + "tracefile needs a positive thinning interval");
    if (!st.tracefile.empty() && heatedChains > 1)
        error(kWhere + "tracefile cannot be combined with heatedChains above 1");
    // A continued run keeps its outputs: the text output is cut back to the checkpoint's length (rows
    // after it are written again), and the dump is written at the end as always.
    if (st.overwrite != "true" && !resumeData) {
        if (!outfile.empty() && exists(outfile)) error(kWhere + outfile + " already exists");
        if (!datafile.empty() && exists(datafile)) error(kWhere + datafile + " already exists");
        if (!st.tracefile.empty() && exists(st.tracefile)) error(kWhere + st.tracefile + " already exists");
    }
    // Nothing is created, emptied or locked before every check has passed (openOutputs, at the end):
    // here the outputs are only tried. A continued run's text output and trace file must still hold
    // the bytes the checkpoint recorded.
    const NamedPath written[3] = {{"outfile", outfile}, {"datafile", datafile}, {"tracefile", st.tracefile}};
    for (const NamedPath& o : written) {
        if (o.path.empty()) continue;
        if (resumeData && o.key == "outfile")
            textDigest =
                checkResumableText("text output", outfile, resumeData->textBytes, resumeData->textDigest);
        if (resumeData && o.key == "tracefile")
            traceDigest =
                checkResumableText("trace file", o.path, resumeData->traceBytes, resumeData->traceDigest);
        const WriteProbe probe = probeWritable(o.path);
        if (probe.problem == WriteProbe::cannotOpen) error(kWhere + o.path + " cannot open for writing");
        if (probe.problem == WriteProbe::inUse)
            error(kWhere + o.key + " " + o.path + " is in use by another run");
    }
    if (outfile.empty() && datafile.empty() && !heatedCopy) error(kWhere + "no outfile and no datafile");
}

void vellaKor::readAlignment() {
    RunSettings& st = settings;
    // The alignment.
    if (hapfile.empty()) error(kWhere + "must specify a name for FASTA file");
    dna.readFASTA(hapfile.c_str());
    dnaToCodons();
    checkCheckpointSettings(st.overwrite == "true");
}

void vellaKor::checkPriors(bool* switchedOff) {
    RunSettings& st = settings;
    // Priors.
    const PriorSetting priors[5] = {
        {"mu", &st.muPriorName, &st.muParam, &model.muPrior, model.muPriorParam, -1},
        {"kappa", &st.kappaPriorName, &st.kappaParam, &model.kaPrior, model.kaPriorParam, -1},
        {"omega", &st.omegaPriorName, &st.omegaParam, &model.omPrior, model.omPriorParam, engine.L},
        {"rho", &st.rhoPriorName, &st.rhoParam, &model.rhPrior, model.rhPriorParam, engine.L - 1},
        {"indel", &st.indelPriorName, &st.indelParam, &model.inPrior, model.inPriorParam, -1}};
    for (const PriorSetting& p : priors) resolvePrior(*this, p);

    if (model.omegaModel == "variable" && isImproper(model.omPrior))
        error(kWhere + "improper prior on omega under variable model");
    if (model.rhoModel == "variable" && isImproper(model.rhPrior))
        error(kWhere + "improper prior on rho under variable model");

    if (isImproper(model.muPrior) && !given(st.muStart))
        error(kWhere + "improper prior requires that muStart be set");
    if (isImproper(model.kaPrior) && !given(st.kappaStart))
        error(kWhere + "improper prior requires that kappaStart be set");
    if (isImproper(model.inPrior) && !given(st.indelStart))
        error(kWhere + "improper prior requires that indelStart be set");
    if (isImproper(model.omPrior) && st.omegaStart.empty())
        error(kWhere + "improper prior requires that omegaStart be set");
    if (isImproper(model.rhPrior) && st.rhoStart.empty())
        error(kWhere + "improper prior requires that rhoStart be set");

    // Moves switched off because the model leaves them nothing to do (a block length of one, one or
    // two sites) need not be proposable.
    checkBlockLength(*this, omegaBlockModel(*this), switchedOff);
    checkBlockLength(*this, rhoBlockModel(*this), switchedOff);
    checkBlockHyperpriors(*this);

    if (model.muPrior == Model::fixed)
        for (double v : st.muParam)
            if (v <= 0.0) error(kWhere + "mu cannot be fixed <= 0");
    if (model.kaPrior == Model::fixed)
        for (double v : st.kappaParam)
            if (v <= 0.0) error(kWhere + "kappa cannot be fixed <= 0");
    if (model.inPrior == Model::fixed)
        for (double v : st.indelParam)
            if (v <= 0.0) error(kWhere + "indel cannot be fixed <= 0");

    if (model.muPrior == Model::fixed && given(st.muStart))
        warning(kWhere + "muPrior = fixed will override muStart");
    if (model.kaPrior == Model::fixed && given(st.kappaStart))
        warning(kWhere + "kappaPrior = fixed will override kappaStart");
    if (model.omPrior == Model::fixed && !st.omegaStart.empty())
        warning(kWhere + "omegaPrior = fixed will override omegaStart");
    if (model.rhPrior == Model::fixed && !st.rhoStart.empty())
        warning(kWhere + "rhoPrior = fixed will override rhoStart");
    if (model.inPrior == Model::fixed && given(st.indelStart))
        warning(kWhere + "indelPrior = fixed will override indelStart");

    if (model.muPrior == Model::fixed) prMOVE[CHANGE_MU] = 0.0;
    if (model.kaPrior == Model::fixed) prMOVE[CHANGE_KAPPA] = 0.0;
    if (model.omPrior == Model::fixed)
        prMOVE[CHANGE_OBLOCK] = prMOVE[EXTEND_OBLOCK] = prMOVE[SPLIT_OBLOCK] = 0.0;
    if (model.rhPrior == Model::fixed)
        prMOVE[CHANGE_RBLOCK] = prMOVE[EXTEND_RBLOCK] = prMOVE[SPLIT_RBLOCK] = 0.0;
    if (model.inPrior == Model::fixed) prMOVE[CHANGE_INDEL] = 0.0;
}

void vellaKor::checkStartValues() {
    RunSettings& st = settings;
    // Start values.
    if (given(st.muStart) && !(st.muStart > 0.0)) error(kWhere + "muStart must be positive");
    if (given(st.kappaStart) && !(st.kappaStart > 0.0)) error(kWhere + "kappaStart must be positive");
    checkStartList(st.omegaStart, model.omegaModel, engine.L, "omega", "L");
    checkStartList(st.rhoStart, model.rhoModel, engine.L - 1, "rho", "L-1");
    if (given(st.indelStart) && !(st.indelStart > 0.0)) error(kWhere + "indelStart must be positive");
    if (given(st.muStart)) checkStartInSupport("muStart", st.muStart, model.muPrior, model.muPriorParam);
    if (given(st.kappaStart))
        checkStartInSupport("kappaStart", st.kappaStart, model.kaPrior, model.kaPriorParam);
    checkStartListInSupport("omegaStart", st.omegaStart, model.omPrior, model.omPriorParam);
    checkStartListInSupport("rhoStart", st.rhoStart, model.rhPrior, model.rhPriorParam);
    if (given(st.indelStart))
        checkStartInSupport("indelStart", st.indelStart, model.inPrior, model.inPriorParam);
}

// Short alignments, then the weights of the moves, normalised, and every move the model needs must be
// proposable.
void vellaKor::checkMoveWeights(bool* switchedOff) {
    // Short alignments.
    if (engine.L == 1) {
        model.oBlockPrior = model.rBlockPrior = 1.0;
        for (int k : {CHANGE_RBLOCK, EXTEND_RBLOCK, SPLIT_RBLOCK, EXTEND_OBLOCK, SPLIT_OBLOCK}) {
            prMOVE[k] = 0.0;
            switchedOff[k] = true;
        }
        warning(kWhere +
                "L=1. There will be one omega block and no recombination.\n"
                "Adjusting MCMC proposal probabilities");
    } else if (engine.L == 2) {
        for (int k : {EXTEND_RBLOCK, SPLIT_RBLOCK}) {
            prMOVE[k] = 0.0;
            switchedOff[k] = true;
        }
        warning(kWhere + "L=2. There will be one rho block.\nAdjusting MCMC proposal probabilities");
    }
    model.oBlockPriorRatio = Model::blockPriorRatio(model.omegaModel, model.oBlockPrior, engine.L);
    model.rBlockPriorRatio = Model::blockPriorRatio(model.rhoModel, model.rBlockPrior, engine.L);

    // Move weights.
    double sum = 0.0;
    for (int k = CHANGE_OBLOCK; k < NUMBER_OF_MOVE_CODES; k++) {
        if (prMOVE[k] < 0.0) error(kWhere + "negative MCMC move probability specified");
        sum += prMOVE[k];
    }
    // The moves of the opt-in models share the normalisation (0 when off).
    sum += model.oBlockHyper.weight;
    sum += model.rBlockHyper.weight;
    if (model.variableRate) sum += prChangeRate;
    if (sum == 0.0) error(kWhere + "MCMC move probabilities sum to zero");
    if (sum != 1.0) {
        for (int k = CHANGE_OBLOCK; k < NUMBER_OF_MOVE_CODES; k++) prMOVE[k] /= sum;
        model.oBlockHyper.weight /= sum;
        model.rBlockHyper.weight /= sum;
        prChangeRate /= sum;
    }

    auto required = [&](int k, const char* name) {
        if (prMOVE[k] == 0.0 && !switchedOff[k]) error(kWhere + name + " proposal probability equals zero");
    };
    if (model.omPrior != Model::fixed) {
        required(CHANGE_OBLOCK, "CHANGE_OBLOCK");
        if (model.omegaModel == "variable") {
            required(EXTEND_OBLOCK, "EXTEND_OBLOCK");
            required(SPLIT_OBLOCK, "SPLITMERGE_OBLOCK");
        }
    }
    if (model.muPrior != Model::fixed) required(CHANGE_MU, "CHANGE_MU");
    if (model.kaPrior != Model::fixed) required(CHANGE_KAPPA, "CHANGE_KAPPA");
    if (model.rhPrior != Model::fixed) {
        required(CHANGE_RBLOCK, "CHANGE_RBLOCK");
        if (model.rhoModel == "variable") {
            required(EXTEND_RBLOCK, "EXTEND_RBLOCK");
            required(SPLIT_RBLOCK, "SPLITMERGE_RBLOCK");
        }
    }
}

void vellaKor::deriveRunSettings() {
    RunSettings& st = settings;
    // Codon usage and the indel frequency.
    setCodonUsage();

    // Likelihood evaluation. The evaluation site is kept whatever the mode (the state dump reports
    // it); it is checked only where it is used.
    engine.stickyDebugEval = st.evaluate;
    const std::string efficient = lowerCase(st.efficient);
    if (efficient.empty() || efficient == "true") {
        engine.efficientLikelihood = true;
    } else if (efficient == "false") {
        engine.efficientLikelihood = false;
        if (engine.stickyDebugEval < 0 || engine.stickyDebugEval > engine.L - 1)
            error(kWhere + "evaluate must lie in the interval [0,L-1]");
    } else {
        warning(kWhere + "efficient must be true or false. Setting to true");
        engine.efficientLikelihood = true;
    }
    const std::string fast = lowerCase(st.fast);
    engine.fastLikelihood = fast == "true";
    if (!fast.empty() && fast != "true" && fast != "false")
        warning(kWhere + "fast must be true or false. Setting to false");

    // Threads of the likelihood passes (the results do not depend on their number).
    if (st.threads < 1)
        error(kWhere + "threads must be at least 1 (threads = " + std::to_string(st.threads) + ")");
    checkThreadBound(st.threads);
    engine.passSupport.threads = st.threads;
    checkHeatedChains(*this);  // with K > 1 the threads go to the chains, one each

    // Orderings, and the run length (the unset marker is a large negative number, so a missing niter
    // would otherwise pass for a negative one).
    if (!given(engine.norders)) error(kWhere + "norders is a required option");
    if (engine.norders < 1) error(kWhere + "norders must be positive");
    if (!given(niter)) error(kWhere + "niter is a required option");
    if (niter < 0) error(kWhere + "niter must be zero or more (niter = " + std::to_string(niter) + ")");
    // Before the orderings are drawn and printed, and before the tables are allocated; the cold chain
    // of a coupled run answers for all its chains.
    if (!heatedCopy)
        checkMemory(
            memoryEstimate(engine.n, engine.L, engine.norders, niter, !datafile.empty(), heatedChains));
    setOrderings();

    // Binary records and progress output.
    st.binary = lowerCase(st.binary);
    if (st.binary == "true") {
        writeBinary = true;
    } else if (st.binary == "false" || st.binary.empty()) {
        writeBinary = false;
    } else {
        warning(kWhere + "binary should equal true or false. Set to false");
        writeBinary = false;
    }
    if (writeBinary) error(kWhere + "cannot write in binary");
    st.coutput = lowerCase(st.coutput);
    coutput = !(st.coutput == "false" || st.coutput.empty());
}

void vellaKor::chooseColumns() {
    RunSettings& st = settings;
    // Text output.
    fields = myutils::Vector<int>(static_cast<int>(st.fields.size()));
    for (int k = 0; k < fields.size(); k++) fields[k] = st.fields[k];
    if (outfile.empty() && !heatedCopy && (given(thinning) || !st.fields.empty()))
        warning(kWhere + "outfile not specified. There will be no text output");
    if (!outfile.empty()) {
        if (st.fields.empty()) {
            std::vector<int> list;
            for (int c = -1; c <= 10; c++) list.push_back(c);
            if (model.omegaModel == "constant") {
                list.push_back(engine.L + 11);
            } else {
                for (int c = 11; c <= 2 * engine.L + 10; c++) list.push_back(c);
            }
            // With one site there is no interval, so the constant model has no rho column to show.
            if (model.rhoModel == "constant") {
                if (engine.L > 1) list.push_back(3 * engine.L + 10);
            } else {
                for (int c = 2 * engine.L + 11; c <= 4 * engine.L + 8; c++) list.push_back(c);
            }
            // The rate multipliers, after rho: one column for the one block of a constant omega model.
            if (model.variableRate) {
                if (model.omegaModel == "constant")
                    list.push_back(4 * engine.L + 9);
                else
                    for (int c = 4 * engine.L + 9; c <= 5 * engine.L + 8; c++) list.push_back(c);
            }
            // The boundary probabilities, when their hyperpriors make them parameters.
            if (model.oBlockHyper.on) list.push_back(kOBlockPriorColumn);
            if (model.rBlockHyper.on) list.push_back(kRBlockPriorColumn);
            fields = myutils::Vector<int>(static_cast<int>(list.size()));
            for (int k = 0; k < fields.size(); k++) fields[k] = list[k];
        } else {
            const int last = model.variableRate ? 5 * engine.L + 8
                                                : 4 * engine.L + 8;  // the rate columns with their model
            for (int k = 0; k < fields.size(); k++) {
                // The boundary probabilities' codes are columns only while their hyperprior is on.
                const bool hyper = (fields[k] == kOBlockPriorColumn && model.oBlockHyper.on) ||
                                   (fields[k] == kRBlockPriorColumn && model.rBlockHyper.on);
                if (!hyper && (fields[k] < -1 || fields[k] > last))
                    error(kWhere + "fields[" + std::to_string(k) + "] = " + std::to_string(fields[k]) +
                          " is not a column code (-1.." + std::to_string(last) + ")");
            }
        }
        const std::string named = outfile;
        if (!given(thinning)) {
            warning("vellaKor::initialize: thinning interval not specified. There will be no text output");
            outfile.clear();
        } else if (thinning < 1) {
            warning(kWhere + "thinning interval must be positive. There will be no text output");
            outfile.clear();
        }
        // Without rows, a dump or a trace the run would keep nothing of its iterations (a trace
        // needs a positive thinning interval, so it cannot be there).
        if (outfile.empty() && datafile.empty() && !heatedCopy)
            error(kWhere + "the run would write no output: the text output " + named +
                  " gets no rows without a positive thinning interval, and there is no datafile (set "
                  "thinning, e.g. thinning = 100, or name a datafile)");
    }
}

void vellaKor::openOutputs() {
    const RunSettings& st = settings;
    const bool resume = resumeData != nullptr;
    // Created atomically (a file made since the checks is still refused) and locked until the run
    // ends, so that two runs never write one file. A heated chain has none: only the cold chain writes.
    const OutputMode mode = st.overwrite == "true" || resume ? OutputMode::overwrite : OutputMode::createNew;
    try {
        if (!outfile.empty()) {
            if (resume)
                textOutput.open(kWhere, "outfile", outfile, OutputMode::reopenForResume,
                                resumeData->textBytes);
            else
                textOutput.open(kWhere, "outfile", outfile, mode);
        }
        // A continued run leaves the dump as it is until it writes the new one at the end.
        if (!datafile.empty() && resume && exists(datafile))
            dumpOutput.open(kWhere, "datafile", datafile, OutputMode::reopenForResume, fileLength(datafile));
        else if (!datafile.empty())
            dumpOutput.open(kWhere, "datafile", datafile, mode);
        if (!st.tracefile.empty() && resume)
            traceOutput.open(kWhere, "tracefile", st.tracefile, OutputMode::reopenForResume,
                             resumeData->traceBytes);
        else if (!st.tracefile.empty())
            traceOutput.open(kWhere, "tracefile", st.tracefile, mode);
        // The checkpoint of a new run is created by its first write (run.cpp), which comes next; an
        // existing one that may be replaced, and a continued run's, are locked now.
        if (!checkpointFile.empty() && (resume || (st.overwrite == "true" && exists(checkpointFile))))
            checkpointOutput.openLockOnly(kWhere, "checkpoint", checkpointFile,
                                          resume ? OutputMode::reopenForResume : OutputMode::overwrite);
    } catch (const myutils::FatalError&) {
        discardOutputs();
        throw;
    }
}

void vellaKor::discardOutputs() {
    textOutput.discard();
    dumpOutput.discard();
    traceOutput.discard();
    checkpointOutput.close();
}
