/*
 * Runs file bytes through a Digest in pieces of at most 65536, either a whole file from a fresh
 * state or a byte range on top of the caller's running state.
 */
#include "myutils/digest.h"

#include <fstream>

namespace myutils {

bool fileDigest(const std::string& path, std::uint64_t& digest, long long& bytes) {
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in.is_open()) return false;
    Digest d;
    bytes = 0;
    char buffer[65536];
    while (in) {
        in.read(buffer, sizeof buffer);
        // The last read usually comes up short and sets the fail state, yet its bytes still count:
        // 70000 bytes arrive as 65536, then 4464.
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        d.add(buffer, static_cast<std::size_t>(got));
        bytes += got;
    }
    if (in.bad()) return false;
    digest = d.value();
    return true;
}

bool addFileBytes(const std::string& path, long long from, long long to, Digest& d) {
    if (to <= from) return to == from;
    std::ifstream in(path.c_str(), std::ios::binary);
    if (!in.is_open()) return false;
    in.seekg(from);
    char buffer[65536];
    long long left = to - from;
    while (left > 0) {
        const std::streamsize want = left < static_cast<long long>(sizeof buffer)
                                         ? static_cast<std::streamsize>(left)
                                         : static_cast<std::streamsize>(sizeof buffer);
        in.read(buffer, want);
        const std::streamsize got = in.gcount();
        // Nothing more came before `to` was reached; `d` keeps the bytes already added, so its
        // earlier value is gone.
        if (got <= 0) return false;
        d.add(buffer, static_cast<std::size_t>(got));
        left -= got;
    }
    return true;
}

}  // namespace myutils
