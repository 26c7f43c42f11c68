#include "myutils/outputSet.h"

#include <sys/stat.h>
#include <unistd.h>

namespace myutils {

OutputSet::~OutputSet() {
    for (const Pending& p : pending_) std::remove(p.temporary.c_str());
}

bool OutputSet::add(const std::string& path, const std::function<void(std::FILE*)>& print) {
    std::string temporary = path + ".tmp.XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    pending_.push_back({path, temporary});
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

std::string OutputSet::commit() {
    // A name taken by a folder cannot be replaced: found before anything is renamed.
    for (const Pending& p : pending_) {
        struct stat st;
        if (stat(p.path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return p.path;
    }
    for (std::size_t k = 0; k < pending_.size(); ++k) {
        if (std::rename(pending_[k].temporary.c_str(), pending_[k].path.c_str()) != 0) {
            pending_.erase(pending_.begin(), pending_.begin() + static_cast<long>(k));
            return pending_.front().path;
        }
    }
    pending_.clear();
    return "";
}

}  // namespace myutils
