#include "myutils/outputSet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace myutils {

OutputSet::~OutputSet() {
    for (const Pending& p : pending_) {
        if (p.held != nullptr) std::fclose(p.held);
        if (!p.temporary.empty()) std::remove(p.temporary.c_str());
    }
}

bool OutputSet::add(const std::string& path, const std::function<void(std::FILE*)>& print) {
    Pending p;
    p.name = p.target = path;
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        // A device, a FIFO or a socket (/dev/null, /dev/stdout) is written into, not replaced: its
        // text waits in an anonymous file until commit().
        p.held = std::tmpfile();
        if (p.held == nullptr) return false;
        pending_.push_back(p);
        print(p.held);
        return std::ferror(p.held) == 0;
    }
    if (stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
        // A symbolic link keeps pointing where it did: the file it leads to is replaced.
        if (char* real = realpath(path.c_str(), nullptr)) {
            p.target = real;
            std::free(real);
        }
    }
    std::string temporary = p.target + ".tmp.XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    p.temporary = temporary;
    pending_.push_back(p);
    std::FILE* out = fdopen(fd, "w");
    if (out == nullptr) {
        close(fd);
        return false;
    }
    // Readable as a file made by fopen would be (mkstemp gives the owner alone access).
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    print(out);
    const bool failed = std::ferror(out) != 0;
    return std::fclose(out) == 0 && !failed;
}

namespace {

// Copies the whole of `from` (rewound) into a fresh opening of `path`.
bool copyInto(std::FILE* from, const std::string& path) {
    std::FILE* to = std::fopen(path.c_str(), "w");
    if (to == nullptr) return false;
    std::rewind(from);
    char buffer[1 << 16];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, from)) > 0;) {
        if (std::fwrite(buffer, 1, n, to) != n) break;
    }
    const bool failed = std::ferror(from) != 0 || std::ferror(to) != 0;
    return std::fclose(to) == 0 && !failed;
}

}  // namespace

std::string OutputSet::commit() {
    // A name taken by a folder cannot be replaced: found before anything is renamed.
    for (const Pending& p : pending_) {
        struct stat st;
        if (stat(p.name.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return p.name;
    }
    for (std::size_t k = 0; k < pending_.size(); ++k) {
        Pending& p = pending_[k];
        const bool done = p.held != nullptr ? copyInto(p.held, p.name)
                                            : std::rename(p.temporary.c_str(), p.target.c_str()) == 0;
        if (!done) {
            const std::string name = p.name;
            for (std::size_t j = 0; j < k; ++j) {
                if (pending_[j].held != nullptr) std::fclose(pending_[j].held);
            }
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(k));
            return name;
        }
        if (p.held != nullptr) std::fclose(p.held);
        p.held = nullptr;
        p.temporary.clear();
    }
    pending_.clear();
    return "";
}

}  // namespace myutils
