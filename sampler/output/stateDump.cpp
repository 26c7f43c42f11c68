// The state dump: a key block that the control-file reader can read back, the end mark '*', and every
// record of the run (the starting record first) in the tab-terminated text form of records.cpp.

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "myutils/ControlWizard.h"
#include "myutils/DataType.h"
#include "myutils/error.h"
#include "sampler/output/records.h"
#include "sampler/state/vellaKorBase.h"

namespace {

const char* const kDumpVersion = "vellaKor0.5";
const char* const kWriteFailure = "ostream& operator<<(ostream&, vellaKorBase&): write failure";
const char* const kReader = "istream& operator>>(istream&, vellaKorBase&): ";

// Lists are written as their elements separated by ", ", with nothing at all for an empty list.
template <class T>
void writeList(std::ostream& out, const T* values, int count) {
    for (int i = 0; i < count; i++) {
        if (i > 0) out << ", ";
        out << values[i];
    }
}

template <class T>
void writeKey(std::ostream& out, const char* key, const T& value) {
    out << key << " = " << value << '\n';
}

void writeListKey(std::ostream& out, const char* key, const double* values, int count) {
    out << key << " = ";
    writeList(out, values, count);
    out << '\n';
}

// One list element as the control-file reader would convert it (the leading number of the text, 0 when
// there is none), except that a value printed at 16 digits just beyond the largest double, as
// -DBL_MAX is, comes back as that largest double rather than as an infinity.
double listElement(const std::string& text) {
    errno = 0;
    const double value = std::strtod(text.c_str(), nullptr);
    if (errno == ERANGE && std::isinf(value)) return std::copysign(DBL_MAX, value);
    return value;
}

// A list line read as words. The writer prints an empty list as nothing after the " = ", which the
// reader sees as one empty word; that is read back as the empty list it was.
std::vector<double> listValues(const std::vector<std::string>& words) {
    std::vector<double> values;
    if (words.size() == 1 && words[0].empty()) return values;
    for (const std::string& w : words) values.push_back(listElement(w));
    return values;
}

// A boundary probability's hyperprior, when on: its beta parameters, the starting p and the normalised
// weight of its move (the p of the dump's oBlockPrior / rBlockPrior is the one at the end).
void writeHyperKeys(std::ostream& out, const std::string& block, const BoundaryHyperprior& h) {
    if (!h.on) return;
    const double param[2] = {h.a, h.b};
    writeListKey(out, (block + "HyperParam").c_str(), param, 2);
    writeKey(out, (block + "PriorStart").c_str(), h.start);
    writeKey(out, (block + "PriorMove").c_str(), h.weight);
}

bool wasRead(const myutils::ControlWizard& wizard, const std::string& label) {
    return std::find(wizard.required_labels.begin(), wizard.required_labels.end(), label) ==
           wizard.required_labels.end();
}

}  // namespace

std::ostream& operator<<(std::ostream& out, vellaKorBase& vk) {
    out.precision(16);
    writeKey(out, "omegaVersion", vk.omegaVersion);
    writeKey(out, "initialized", vk.initialized ? 1 : 0);
    writeKey(out, "coutput", vk.coutput ? 1 : 0);
    writeKey(out, "hapfile", vk.hapfile);
    writeKey(out, "efficientLikelihood", vk.engine.efficientLikelihood ? 1 : 0);
    writeKey(out, "stickyDebugEval", vk.engine.stickyDebugEval);
    writeKey(out, "oBlockPrior", vk.model.oBlockPrior);
    writeKey(out, "oBlockPriorRatio", vk.model.oBlockPriorRatio);
    writeKey(out, "rBlockPrior", vk.model.rBlockPrior);
    writeKey(out, "rBlockPriorRatio", vk.model.rBlockPriorRatio);
    writeHyperKeys(out, "oBlock", vk.model.oBlockHyper);
    writeHyperKeys(out, "rBlock", vk.model.rBlockHyper);
    writeKey(out, "writeBinary", vk.writeBinary ? 1 : 0);
    writeListKey(out, "prMOVE", vk.prMOVE.data(), vk.prMOVE.size());
    writeKey(out, "omegaModel", vk.model.omegaModel);
    writeKey(out, "rhoModel", vk.model.rhoModel);
    writeKey(out, "muPrior", static_cast<int>(vk.model.muPrior));
    writeKey(out, "kaPrior", static_cast<int>(vk.model.kaPrior));
    writeKey(out, "omPrior", static_cast<int>(vk.model.omPrior));
    writeKey(out, "rhPrior", static_cast<int>(vk.model.rhPrior));
    writeKey(out, "inPrior", static_cast<int>(vk.model.inPrior));
    writeListKey(out, "muPriorParam", vk.model.muPriorParam, 2);
    writeListKey(out, "kaPriorParam", vk.model.kaPriorParam, 2);
    writeListKey(out, "omPriorParam", vk.model.omPriorParam, 2);
    writeListKey(out, "rhPriorParam", vk.model.rhPriorParam, 2);
    writeListKey(out, "inPriorParam", vk.model.inPriorParam, 2);
    writeKey(out, "n", vk.engine.n);
    writeKey(out, "L", vk.engine.L);
    writeKey(out, "norders", vk.engine.norders);
    writeListKey(out, "pi", vk.engine.pi.data(), vk.engine.pi.size());
    writeKey(out, "niter", vk.niter);
    writeKey(out, "seed", vk.ran != nullptr ? vk.ran->seed() : 0);
    writeKey(out, "maxCodon", vk.engine.maxCodon);
    // The standard code is not named, so that its dumps stay as they were before codes were chosen.
    if (!vk.engine.geneticCode->isStandard()) writeKey(out, "geneticCode", vk.engine.geneticCode->table());
    // The variable rate model's settings, only under it (the multipliers start at 1 and change by the
    // records of CHANGE_RATE, code 16, and by the omega moves).
    if (vk.model.variableRate) {
        writeKey(out, "muModel", "variable");
        writeKey(out, "rateShape", vk.model.rateShape);
        writeKey(out, "prChangeRate", vk.prChangeRate);
    }
    writeKey(out, "memTime", vk.memTime);
    writeKey(out, "compTime", vk.compTime);
    out << myutils::ENDCONTROLWIZARD;

    if (vk.niter > vk.events.size())
        myutils::error("internal error at " __FILE__ ": the dump needs niter = " + std::to_string(vk.niter) +
                       " records but the event store holds " + std::to_string(vk.events.size()));
    if (!vk.writeBinary) {
        out << '\n' << vk.start;
        for (int i = 0; i < vk.niter; i++) {
            out << vk.events[i];
            if (out.fail()) myutils::error(kWriteFailure);
        }
    } else {
        out << oEventStartBinary(vk.start);
        for (int i = 0; i < vk.niter; i++) {
            out << oEventBinary(vk.events[i]);
            if (out.fail()) myutils::error(kWriteFailure);
        }
        out << '\n';
    }
    // The stream's buffer still holds the tail of the dump, and a dump that is short of its last
    // records must not pass as complete: push it out and test once more. This also covers a dump of
    // no iterations, which the loop above never tests.
    out.flush();
    if (out.fail()) myutils::error(kWriteFailure);
    return out;
}

namespace {

// The starting record and the niter records after the key block, which must be all the stream holds.
void readRecords(std::istream& in, vellaKorBase& vk) {
    in >> vk.start;
    // A dump holds exactly the records its key block announces, each whole: a dump cut short (or
    // damaged) must not read back with the missing records left as zeros. The records are collected
    // as they are read, so that the niter of a damaged key block never allocates more than the file
    // holds.
    if (in.eof()) myutils::error(std::string(kReader) + "the starting record is cut short");
    std::vector<oEvent> records;
    records.reserve(static_cast<std::size_t>(std::min(vk.niter, 1 << 16)));
    for (int k = 0; k < vk.niter; k++) {
        oEvent ev;
        if (!readWholeRecord(in, ev))
            myutils::error(std::string(kReader) + "record " + std::to_string(k + 1) + " of the " +
                           std::to_string(vk.niter) + " that niter announces is " +
                           (in.eof() ? "missing or cut short" : "malformed"));
        records.push_back(ev);
    }
    in >> std::ws;
    if (!in.eof())
        myutils::error(std::string(kReader) + "the dump holds more than the " + std::to_string(vk.niter) +
                       " records that niter announces");
    vk.events.resize(vk.niter);
    for (int k = 0; k < vk.niter; k++) vk.events[k] = records[static_cast<std::size_t>(k)];
}

}  // namespace

std::istream& operator>>(std::istream& in, vellaKorBase& vk) {
    // The key block goes through the control-file reader, which reads from file streams only.
    auto* file = dynamic_cast<std::ifstream*>(&in);
    if (file == nullptr)
        myutils::error(std::string(kReader) + "a state dump can only be read from a file stream");

    myutils::ControlWizard wizard;
    wizard.verbose = false;
    wizard.terminator_chars.push_back('*');

    // Work values: a key missing from the block leaves its flag false and the seed unset (the
    // generator is then left as it is); every other missing key leaves the sampler's value alone.
    int initialized = 0, coutput = 0, efficient = 0, writeBinary = 0, seed = 0;
    int priorCode[5] = {0, 0, 0, 0, 0};
    std::vector<std::string> prMOVE, pi, priorParam[5];
    const char* priorKey[5] = {"muPrior", "kaPrior", "omPrior", "rhPrior", "inPrior"};
    const char* paramKey[5] = {"muPriorParam", "kaPriorParam", "omPriorParam", "rhPriorParam",
                               "inPriorParam"};
    Model::Priors* prior[5] = {&vk.model.muPrior, &vk.model.kaPrior, &vk.model.omPrior, &vk.model.rhPrior,
                               &vk.model.inPrior};
    double* param[5] = {vk.model.muPriorParam, vk.model.kaPriorParam, vk.model.omPriorParam,
                        vk.model.rhPriorParam, vk.model.inPriorParam};

    using myutils::TP_DOUBLE;
    using myutils::TP_INT;
    using myutils::TP_STRING;
    using myutils::TP_VEC_STRING;
    wizard.add_ITEM("omegaVersion", TP_STRING, &vk.omegaVersion);
    wizard.add_ITEM("initialized", TP_INT, &initialized);
    wizard.add_ITEM("coutput", TP_INT, &coutput);
    wizard.add_ITEM("hapfile", TP_STRING, &vk.hapfile);
    wizard.add_ITEM("efficientLikelihood", TP_INT, &efficient);
    wizard.add_ITEM("stickyDebugEval", TP_INT, &vk.engine.stickyDebugEval);
    wizard.add_ITEM("oBlockPrior", TP_DOUBLE, &vk.model.oBlockPrior);
    wizard.add_ITEM("oBlockPriorRatio", TP_DOUBLE, &vk.model.oBlockPriorRatio);
    wizard.add_ITEM("rBlockPrior", TP_DOUBLE, &vk.model.rBlockPrior);
    wizard.add_ITEM("rBlockPriorRatio", TP_DOUBLE, &vk.model.rBlockPriorRatio);
    wizard.add_ITEM("writeBinary", TP_INT, &writeBinary);
    std::vector<std::string> hyperParam[2];
    BoundaryHyperprior* hyper[2] = {&vk.model.oBlockHyper, &vk.model.rBlockHyper};
    const char* hyperBlock[2] = {"oBlock", "rBlock"};
    for (int h = 0; h < 2; h++) {
        const std::string block = hyperBlock[h];
        wizard.add_ITEM(block + "HyperParam", TP_VEC_STRING, &hyperParam[h]);
        wizard.add_ITEM(block + "PriorStart", TP_DOUBLE, &hyper[h]->start);
        wizard.add_ITEM(block + "PriorMove", TP_DOUBLE, &hyper[h]->weight);
    }
    // Lists are taken as words and converted here, so that an empty list reads back as empty.
    wizard.add_ITEM("prMOVE", TP_VEC_STRING, &prMOVE);
    wizard.add_ITEM("omegaModel", TP_STRING, &vk.model.omegaModel);
    wizard.add_ITEM("rhoModel", TP_STRING, &vk.model.rhoModel);
    for (int p = 0; p < 5; p++) wizard.add_ITEM(priorKey[p], TP_INT, &priorCode[p]);
    for (int p = 0; p < 5; p++) wizard.add_ITEM(paramKey[p], TP_VEC_STRING, &priorParam[p]);
    wizard.add_ITEM("n", TP_INT, &vk.engine.n);
    wizard.add_ITEM("L", TP_INT, &vk.engine.L);
    wizard.add_ITEM("norders", TP_INT, &vk.engine.norders);
    wizard.add_ITEM("pi", TP_VEC_STRING, &pi);
    wizard.add_ITEM("niter", TP_INT, &vk.niter);
    wizard.add_ITEM("seed", TP_INT, &seed);
    wizard.add_ITEM("maxCodon", TP_INT, &vk.engine.maxCodon);
    int geneticCode = 1;
    wizard.add_ITEM("geneticCode", TP_INT, &geneticCode);
    std::string muModel;
    wizard.add_ITEM("muModel", TP_STRING, &muModel);
    wizard.add_ITEM("rateShape", TP_DOUBLE, &vk.model.rateShape);
    wizard.add_ITEM("prChangeRate", TP_DOUBLE, &vk.prChangeRate);
    wizard.add_ITEM("memTime", TP_DOUBLE, &vk.memTime);
    wizard.add_ITEM("compTime", TP_DOUBLE, &vk.compTime);

    wizard.read_input(*file);  // stops just after the '*'
    if (!wizard.stopped) myutils::error(std::string(kReader) + "the key block has no end mark '*'");

    if (vk.omegaVersion != kDumpVersion)
        myutils::warning(std::string("vellaKorData::inputFromText(): expecting ") + kDumpVersion +
                         " data but received " + vk.omegaVersion);

    vk.initialized = initialized != 0;
    vk.coutput = coutput != 0;
    vk.engine.efficientLikelihood = efficient != 0;
    vk.writeBinary = writeBinary != 0;
    vk.model.variableRate = muModel == "variable";
    if (vk.model.variableRate) {
        if (!(vk.model.rateShape > 0.0)) myutils::error(std::string(kReader) + "rateShape must be positive");
        vk.model.ratePrior = Model::gamma_prior;
        vk.model.ratePriorParam[0] = vk.model.rateShape;
        vk.model.ratePriorParam[1] = 1.0 / vk.model.rateShape;
    }
    vk.engine.setGeneticCode(codons::geneticCodeOrError(geneticCode, kReader, "geneticCode"));

    if (wasRead(wizard, "prmove")) {
        const std::vector<double> values = listValues(prMOVE);
        vk.prMOVE.resize(static_cast<int>(values.size()));
        for (int i = 0; i < vk.prMOVE.size(); i++) vk.prMOVE[i] = values[static_cast<std::size_t>(i)];
    }
    if (wasRead(wizard, "pi")) {
        const std::vector<double> values = listValues(pi);
        vk.engine.pi.resize(static_cast<int>(values.size()));
        for (int i = 0; i < vk.engine.pi.size(); i++) vk.engine.pi[i] = values[static_cast<std::size_t>(i)];
    }

    // A hyperprior is on when its parameters are in the dump.
    for (int h = 0; h < 2; h++) {
        if (!wasRead(wizard, h == 0 ? "oblockhyperparam" : "rblockhyperparam")) continue;
        const std::vector<double> values = listValues(hyperParam[h]);
        if (values.size() != 2)
            myutils::error(std::string(kReader) + hyperBlock[h] + "HyperParam must hold two values");
        hyper[h]->on = true;
        hyper[h]->a = values[0];
        hyper[h]->b = values[1];
    }

    // The seed restarts the generator, so that the run can be repeated from the dump.
    if (vk.ran != nullptr && wasRead(wizard, "seed")) vk.ran->setseed(seed);

    for (int p = 0; p < 5; p++) {
        if (priorCode[p] < Model::none || priorCode[p] > Model::log_normal)
            myutils::error(std::string(kReader) + "unrecognised prior");
        const std::vector<double> values = listValues(priorParam[p]);
        if (values.size() != 2) myutils::error(std::string(kReader) + "PriorParam not found");
        *prior[p] = static_cast<Model::Priors>(priorCode[p]);
        param[p][0] = values[0];
        param[p][1] = values[1];
    }

    if (vk.niter < 0)
        myutils::error(std::string(kReader) + "niter = " + std::to_string(vk.niter) + " is negative");
    if (vk.writeBinary) myutils::error("Binary representation currently not programmed");

    readRecords(in, vk);
    return in;
}
