/*
 * Streams a file through Digest in blocks, so memory use does not grow with file size.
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
        // The last, short read sets the fail state yet still delivers bytes, so the count decides.
        const std::streamsize got = in.gcount();
        if (got <= 0) break;
        d.add(buffer, static_cast<std::size_t>(got));
        bytes += got;
    }
    if (in.bad()) return false;
    digest = d.value();
    return true;
}

}  // namespace myutils
