// What goes into a checkpoint and how a continued run is set up from one: the settings, the lengths
// and digests of the outputs, the records, and the chain as a value (sampler/state/chainState.h,
// which says why the tables and caches are not stored).

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

#include "myutils/ArgumentWizard.h"
#include "myutils/ControlWizard.h"
#include "myutils/DataType.h"
#include "myutils/digest.h"
#include "myutils/error.h"
#include "sampler/output/checkpoint.h"
#include "sampler/output/outputFile.h"
#include "sampler/vellaKor.h"

using myutils::error;

namespace {

const std::string kWhere = "vellaKor::initialize(): ";

// The keys a continued run may give new values; lower case, as the readers keep them.
const char* const kMayChange[] = {"niter", "threads", "coutput", "checkpointevery"};

bool mayChange(const std::string& key) {
    for (const char* k : kMayChange)
        if (key == k) return true;
    return false;
}

// Keys that came after the checkpoints, with the value that runs the sampler as before them: at that
// value a key is left out of the checkpoint, so the checkpoints of such runs stay as they were, and a
// checkpoint without it (also one of an earlier build) holds that value.
struct QuietKey {
    const char* key;  // lower case
    const char* value;
};
// The hyperpriors of the boundary probabilities and the variable rate model are off while their keys
// are unset (the weights' unset marker is kUnsetDouble, written exactly).
const QuietKey kQuietKeys[] = {{"geneticcode", "1"},
                               {"oblockprior", ""},
                               {"oblockparam", ""},
                               {"change_oblockprior", "-28091980"},
                               {"rblockprior", ""},
                               {"rblockparam", ""},
                               {"change_rblockprior", "-28091980"},
                               {"mu_model", ""},
                               {"rate_shape", "-28091980"},
                               {"change_rate", "-28091980"}};

const char* quietValue(const std::string& key) {
    for (const QuietKey& q : kQuietKeys)
        if (key == q.key) return q.value;
    return nullptr;
}

// The keys that name a file: another spelling of the same file ("./demo.fasta" for "demo.fasta") is
// the same setting.
const char* const kFileKeys[] = {"fasta", "outfile", "datafile", "tracefile", "checkpoint"};

bool isFileKey(const std::string& key) {
    for (const char* k : kFileKeys)
        if (key == k) return true;
    return false;
}

std::string exact(double v) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", v);
    return buffer;
}

template <class T>
std::string listText(const std::vector<T>& values) {
    std::string s;
    for (std::size_t k = 0; k < values.size(); k++) {
        if (k > 0) s += ",";
        if constexpr (std::is_same<T, double>::value)
            s += exact(values[k]);
        else
            s += std::to_string(values[k]);
    }
    return s;
}

// One value back from its text; false when the text is not of the type.
bool parseValue(myutils::DATA_TYPE type, const std::string& text, void* target) {
    auto number = [](const std::string& w, double& v) {
        char* stop = nullptr;
        v = std::strtod(w.c_str(), &stop);
        return stop != w.c_str() && *stop == '\0';
    };
    auto integer = [](const std::string& w, int& v) {
        char* stop = nullptr;
        errno = 0;
        const long x = std::strtol(w.c_str(), &stop, 10);
        v = static_cast<int>(x);
        return errno == 0 && stop != w.c_str() && *stop == '\0' && x >= INT32_MIN && x <= INT32_MAX;
    };
    auto words = [](const std::string& t) {
        std::vector<std::string> w;
        if (t.empty()) return w;
        std::size_t from = 0;
        for (;;) {
            const std::size_t comma = t.find(',', from);
            w.push_back(t.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
            if (comma == std::string::npos) break;
            from = comma + 1;
        }
        return w;
    };
    switch (type) {
        case myutils::TP_INT:
            return integer(text, *static_cast<int*>(target));
        case myutils::TP_DOUBLE:
            return number(text, *static_cast<double*>(target));
        case myutils::TP_STRING:
            *static_cast<std::string*>(target) = text;
            return true;
        case myutils::TP_VEC_INT: {
            auto& list = *static_cast<std::vector<int>*>(target);
            list.clear();
            for (const std::string& w : words(text)) {
                int v;
                if (!integer(w, v)) return false;
                list.push_back(v);
            }
            return true;
        }
        case myutils::TP_VEC_DOUBLE: {
            auto& list = *static_cast<std::vector<double>*>(target);
            list.clear();
            for (const std::string& w : words(text)) {
                double v;
                if (!number(w, v)) return false;
                list.push_back(v);
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace

vellaKor::SettingsText vellaKor::settingsText(const myutils::ControlWizard& fileReader) {
    SettingsText text;
    for (const auto& entry : fileReader.label_types) {
        const void* target = fileReader.label_targets.at(entry.first);
        std::string value;
        switch (entry.second) {
            case myutils::TP_INT:
                value = std::to_string(*static_cast<const int*>(target));
                break;
            case myutils::TP_DOUBLE:
                value = exact(*static_cast<const double*>(target));
                break;
            case myutils::TP_STRING:
                value = *static_cast<const std::string*>(target);
                break;
            case myutils::TP_VEC_INT:
                value = listText(*static_cast<const std::vector<int>*>(target));
                break;
            case myutils::TP_VEC_DOUBLE:
                value = listText(*static_cast<const std::vector<double>*>(target));
                break;
            default:
                continue;
        }
        const char* quiet = quietValue(entry.first);
        if (quiet != nullptr && value == quiet) continue;
        text.emplace_back(entry.first, value);
    }
    return text;
}

void vellaKor::readResumeSettings(myutils::ControlWizard& fileReader, myutils::ArgumentWizard& lineReader,
                                  const char* filename, int argc, const char** argv) {
    const Checkpoint& c = *resumeData;
    // The checkpoint's values first; a control file, when one is given, and the command line then
    // give theirs over them.
    for (const auto& kv : c.settings) {
        const auto type = fileReader.label_types.find(kv.first);
        if (type == fileReader.label_types.end())
            error("checkpoint " + checkpointFile + " holds the setting " + kv.first +
                  ", which this vellaKor does not know");
        if (!parseValue(type->second, kv.second, fileReader.label_targets[kv.first]))
            error("checkpoint " + checkpointFile + " holds \"" + kv.second + "\" for " + kv.first +
                  ", which is not a value of that setting");
    }
    if (filename != nullptr) fileReader.read_input(filename);
    if (argc > 0 && argv != nullptr) lineReader.read_input(argc, argv);

    // Every key but the four that may change must have the value it had.
    const SettingsText now = settingsText(fileReader);
    for (const auto& kv : now) {
        if (mayChange(kv.first)) continue;
        const std::string* before = nullptr;
        for (const auto& old : c.settings)
            if (old.first == kv.first) before = &old.second;
        const std::string quiet = quietValue(kv.first) != nullptr ? quietValue(kv.first) : "";
        if (before == nullptr && quietValue(kv.first) != nullptr) before = &quiet;
        if (before == nullptr)
            error("checkpoint " + checkpointFile + " does not hold the setting " + kv.first +
                  "; it was written by another version of vellaKor");
        // The run goes on with the checkpoint's spelling, so that it writes what the first run would.
        if (*before != kv.second && isFileKey(kv.first) && !before->empty() && !kv.second.empty() &&
            namesSameFile(*before, kv.second)) {
            *static_cast<std::string*>(fileReader.label_targets[kv.first]) = *before;
            continue;
        }
        if (*before != kv.second)
            error("setting " + kv.first + " is \"" + kv.second + "\" but the checkpoint " + checkpointFile +
                  " was written with \"" + *before +
                  "\"; a continued run may change only niter, threads, coutput and checkpointEvery");
    }
    // A quiet key now at its usual value is not in `now`: the checkpoint must not hold another.
    for (const QuietKey& q : kQuietKeys) {
        bool inNow = false;
        for (const auto& kv : now) inNow = inNow || kv.first == q.key;
        for (const auto& old : c.settings)
            if (!inNow && old.first == q.key)
                error(std::string("setting ") + q.key + " is \"" + q.value + "\" but the checkpoint " +
                      checkpointFile + " was written with \"" + old.second +
                      "\"; a continued run may change only niter, threads, coutput and checkpointEvery");
    }

    // The alignment must be the very file the run started from.
    std::uint64_t digest = 0;
    long long bytes = 0;
    if (!myutils::fileDigest(hapfile, digest, bytes))
        error("cannot read the alignment " + hapfile + " of checkpoint " + checkpointFile + ": " +
              std::strerror(errno));
    if (digest != c.alignmentDigest || bytes != c.alignmentBytes)
        error("alignment " + hapfile + " is not the file checkpoint " + checkpointFile +
              " was written for: its bytes have changed since");

    if (settings.niter != kUnset && settings.niter < c.iteration)
        error("niter = " + std::to_string(settings.niter) + " is less than the " +
              std::to_string(c.iteration) + " iterations checkpoint " + checkpointFile + " has already done");
}

void vellaKor::checkCheckpointSettings(bool overwrite) {
    const RunSettings& st = settings;
    if (!resumeData) checkpointFile = st.checkpoint;
    if (st.checkpointEvery != kUnset) {
        if (st.checkpointEvery < 1)
            error(kWhere + "checkpointEvery must be at least 1 (checkpointEvery = " +
                  std::to_string(st.checkpointEvery) + ")");
        if (checkpointFile.empty() && !heatedCopy)
            myutils::warning(kWhere +
                             "checkpointEvery is set but checkpoint is not. No checkpoint is written");
    }
    checkpointEvery = st.checkpointEvery != kUnset ? st.checkpointEvery : 10000;
    if (checkpointFile.empty()) return;
    struct stat info;
    if (!resumeData && !overwrite && ::stat(checkpointFile.c_str(), &info) == 0)
        error(kWhere + checkpointFile + " already exists");
    // The first checkpoint comes after checkpointEvery iterations: what would stop it is found now.
    // It is written as NAME.tmp in the same folder and renamed, so the folder must take new files.
    const std::string cannot = kWhere + "checkpoint " + checkpointFile + " cannot be written: ";
    const WriteProbe probe = probeWritable(checkpointFile);
    if (probe.problem == WriteProbe::cannotOpen) error(cannot + probe.reason);
    if (probe.problem == WriteProbe::inUse)
        error(kWhere + "checkpoint " + checkpointFile + " is in use by another run");
    const std::string temporary = checkpointFile + ".tmp";
    if (::lstat(temporary.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        error(cannot + temporary + " is a folder");
    const std::size_t slash = checkpointFile.rfind('/');
    const std::string folder =
        slash == std::string::npos ? "." : (slash == 0 ? "/" : checkpointFile.substr(0, slash));
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        error(cannot + "its folder " + folder + " may not be written");
    if (!myutils::fileDigest(hapfile, alignmentDigest, alignmentBytes))
        error(kWhere + "cannot read the alignment " + hapfile + ": " + std::strerror(errno));
}

void vellaKor::captureCheckpoint(Checkpoint& c, int done, double processorMinutes) const {
    c.settings = settingsAsRead;
    c.alignment = hapfile;
    c.alignmentDigest = alignmentDigest;
    c.alignmentBytes = alignmentBytes;
    c.iteration = done;
    c.textBytes = textBytes;
    c.traceBytes = traceBytes;
    c.textDigest = textDigest.value();
    c.traceDigest = traceDigest.value();
    c.processorMinutes = processorMinutes;
    ChainState& chain = c;
    chain = chainState();
    c.n = engine.n;
    c.L = engine.L;
    c.norders = engine.norders;
    c.start = start;
}

void vellaKor::restoreCheckpoint(const Checkpoint& c) {
    const std::string where = "checkpoint " + checkpointFile + " ";
    if (c.n != engine.n || c.L != engine.L || c.norders != engine.norders)
        error(where + "does not fit the run: it holds " + std::to_string(c.n) + " sequences, " +
              std::to_string(c.L) + " sites and " + std::to_string(c.norders) + " orderings");
    checkChainState(c, where);
    if (keepEvents && static_cast<long long>(c.records.size()) != c.iteration)
        error(where + "is damaged: it holds " + std::to_string(c.records.size()) + " records for " +
              std::to_string(c.iteration) + " iterations");
    setChainState(c);
    start = c.start;
    if (keepEvents)
        for (long long k = 0; k < c.iteration; k++)
            events[static_cast<int>(k)] = c.records[static_cast<size_t>(k)];
    iter = static_cast<int>(c.iteration);
    textBytes = c.textBytes;
    traceBytes = c.traceBytes;
    earlierMinutes = c.processorMinutes;
}

void vellaKor::writeCheckpoint(int done, double processorMinutes, bool first) {
    Checkpoint c;
    captureCheckpoint(c, done, processorMinutes);
    if (addCoupledChains) addCoupledChains(c);
    // The first checkpoint of a new run creates the file, exclusively unless overwrite is true. The
    // records of the dump are this object's in a plain run; in a coupled run this object (the one that
    // started cold) keeps the cold chain's records for the dump.
    const bool records = keepEvents || (heatedChains > 1 && !datafile.empty());
    const bool exclusive = first && settings.overwrite != "true";
    writeCheckpointFile(checkpointFile,
                        checkpointText(c, records ? events.data() : nullptr, records ? done : 0),
                        &checkpointOutput, exclusive, kWhere);
}

myutils::Digest checkResumableText(const std::string& what, const std::string& path, long long length,
                                   std::uint64_t digest) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0)
        error("cannot continue the " + what + " " + path + ": " + std::strerror(errno));
    if (static_cast<long long>(info.st_size) < length)
        error(what + " " + path + " holds " + std::to_string(info.st_size) + " bytes, fewer than the " +
              std::to_string(length) +
              " the checkpoint recorded; it was changed after the checkpoint was written");
    myutils::Digest d;
    if (!myutils::addFileBytes(path, 0, length, d))
        error("cannot continue the " + what + " " + path + ": " + std::strerror(errno));
    if (d.value() != digest)
        error(what + " " + path + " is not the one the checkpoint was written with: its first " +
              std::to_string(length) +
              " bytes differ from those the checkpoint recorded (it was rewritten after the checkpoint)");
    return d;
}
