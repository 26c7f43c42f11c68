#include "sampler/output/outputFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "myutils/error.h"

namespace {

// The absolute form of a path without "." and ".." steps and repeated slashes; the folder part is
// resolved through the file system where it exists, so that "out.txt" and "./sub/../out.txt" and a
// symbolic link to the folder all give one name.
std::string normalised(const std::string& path) {
    std::string absolute = path;
    if (absolute.empty() || absolute[0] != '/') {
        char cwd[PATH_MAX];
        if (getcwd(cwd, sizeof cwd) != nullptr) absolute = std::string(cwd) + "/" + path;
    }
    std::vector<std::string> parts;
    std::size_t from = 0;
    while (from <= absolute.size()) {
        std::size_t to = absolute.find('/', from);
        if (to == std::string::npos) to = absolute.size();
        const std::string part = absolute.substr(from, to - from);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        from = to + 1;
    }
    std::string folder;
    for (std::size_t k = 0; k + 1 < parts.size(); ++k) folder += "/" + parts[k];
    const std::string name = parts.empty() ? "" : parts.back();
    char resolved[PATH_MAX];
    if (realpath(folder.empty() ? "/" : folder.c_str(), resolved) != nullptr) folder = resolved;
    if (folder == "/") folder.clear();
    return folder + "/" + name;
}

struct Identity {
    bool regular = false;  // an existing regular file: compared by device and inode
    dev_t device = 0;
    ino_t inode = 0;
    std::string name;  // the normalised path, for the rest
};

Identity identify(const std::string& path) {
    Identity id;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        id.regular = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
    }
    id.name = normalised(path);
    return id;
}

bool same(const Identity& a, const Identity& b) {
    if (a.regular && b.regular) return a.device == b.device && a.inode == b.inode;
    return a.name == b.name;
}

}  // namespace

bool namesSameFile(const std::string& a, const std::string& b) {
    return same(identify(a), identify(b));
}

void checkNoClash(const std::string& where, const std::vector<NamedPath>& inputs,
                  const std::vector<NamedPath>& outputs) {
    std::vector<Identity> outputIds;
    for (const NamedPath& o : outputs) outputIds.push_back(identify(o.path));
    for (std::size_t k = 0; k < outputs.size(); ++k) {
        if (outputs[k].path.empty()) continue;
        for (const NamedPath& in : inputs)
            if (!in.path.empty() && same(outputIds[k], identify(in.path)))
                myutils::error(where + outputs[k].key + " and " + in.key + " are the same file (" +
                               outputs[k].path + "): the output would destroy the input");
        for (std::size_t j = 0; j < k; ++j)
            if (!outputs[j].path.empty() && same(outputIds[k], outputIds[j]))
                myutils::error(where + outputs[j].key + " and " + outputs[k].key + " are the same file (" +
                               outputs[k].path + "): one output would destroy the other");
    }
}

namespace {

std::string folderOf(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

WriteProbe probeWritable(const std::string& path) {
    WriteProbe probe;
    auto fail = [&](const std::string& reason) {
        probe.problem = WriteProbe::cannotOpen;
        probe.reason = reason;
        return probe;
    };
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return fail("it is a folder");
        if (::access(path.c_str(), W_OK) != 0) return fail("it may not be written");
        if (!S_ISREG(st.st_mode)) return probe;  // a device such as /dev/null serves any run
        // A lock taken and given back at once: the file is opened for reading only, so nothing in
        // it changes.
        const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            if (flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) probe.problem = WriteProbe::inUse;
            ::close(fd);
        }
        return probe;
    }
    const std::string folder = folderOf(path);
    if (::stat(folder.c_str(), &st) != 0) return fail("its folder " + folder + " does not exist");
    if (!S_ISDIR(st.st_mode)) return fail(folder + " is not a folder");
    if (::access(folder.c_str(), W_OK | X_OK) != 0)
        return fail("its folder " + folder + " may not be written");
    return probe;
}

LockedOutput::~LockedOutput() {
    close();
}

void LockedOutput::open(const std::string& where, const std::string& key, const std::string& path,
                        OutputMode mode, long long keepBytes) {
    openFile(where, key, path, mode, keepBytes, true);
}

void LockedOutput::openLockOnly(const std::string& where, const std::string& key, const std::string& path,
                                OutputMode mode) {
    openFile(where, key, path, mode, -1, false);
}

void LockedOutput::openFile(const std::string& where, const std::string& key, const std::string& path,
                            OutputMode mode, long long keepBytes, bool stream) {
    close();
    path_ = path;
    int flags = O_WRONLY | O_CLOEXEC;
    if (mode == OutputMode::createNew) flags |= O_CREAT | O_EXCL;
    if (mode == OutputMode::overwrite) flags |= O_CREAT;
    const int fd = ::open(path.c_str(), flags, 0666);
    if (fd < 0) {
        if (errno == EEXIST) myutils::error(where + path + " already exists");
        myutils::error(where + path + " cannot open for writing");
    }
    created_ = mode == OutputMode::createNew;
    fd_ = fd;
    // Only a regular file is locked and cut: a device such as /dev/null may serve any number of runs
    // at once, and cannot be cut.
    struct stat st;
    const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (regular && flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int cause = errno;
        if (cause == EWOULDBLOCK) {
            close();  // the file is the other run's now, even one this run just created
            myutils::error(where + key + " " + path + " is in use by another run");
        }
        // A file system without locks (some network mounts) must not stop the run; the guard is lost.
        myutils::warning(where + key + " " + path + " cannot be locked (" + std::strerror(cause) +
                         "): nothing keeps another run from writing it");
    }
    // A file renamed over the name between the open and the lock (a checkpoint replaced by the run
    // that holds it) leaves this lock on a file no longer there: the name is the other run's.
    struct stat now;
    if (regular && (::stat(path.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino)) {
        close();
        myutils::error(where + key + " " + path + " is in use by another run");
    }
    // Only now, with the lock held, may the file lose what it holds.
    const long long length = mode == OutputMode::reopenForResume ? keepBytes : 0;
    if (regular && mode != OutputMode::createNew && keepBytes >= 0 &&
        ftruncate(fd, static_cast<off_t>(length)) != 0)
        myutils::error(where + path + " cannot open for writing");
    if (!stream) return;
    // The stream writes through a second descriptor of the same file: opening for reading and
    // writing neither creates nor empties it. The lock stays with the first descriptor.
    out_.open(path.c_str(), std::ios::in | std::ios::out);
    if (!out_.is_open()) out_.open(path.c_str(), std::ios::out | std::ios::app);  // write-only devices
    if (!out_.is_open()) myutils::error(where + path + " cannot open for writing");
    if (mode == OutputMode::reopenForResume) out_.seekp(0, std::ios::end);
}

void LockedOutput::adopt(int fd) {
    if (out_.is_open()) out_.close();
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
    created_ = false;  // the file is a finished checkpoint now, kept when the run fails
}

void LockedOutput::empty() {
    out_.flush();
    struct stat st;
    if (fd_ >= 0 && fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && ftruncate(fd_, 0) != 0)
        myutils::error(path_ + " cannot open for writing");
    out_.seekp(0);
}

void LockedOutput::close() {
    if (out_.is_open()) out_.close();
    if (fd_ >= 0) ::close(fd_);  // releases the lock
    fd_ = -1;
    created_ = false;
}

void LockedOutput::discard() {
    const bool remove = created_;
    close();
    if (remove) unlink(path_.c_str());
}
