#ifndef MYUTILS_DIGEST_H
#define MYUTILS_DIGEST_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace myutils {

// 64-bit FNV-1a: a digest that tells apart two byte sequences that differ anywhere (a changed,
// cut or extended file), not a protection against deliberate forgery. Feed it in pieces with
// `add`; the value after all pieces is the same as for the whole at once.
class Digest {
  public:
    void add(const char* data, std::size_t size) {
        std::uint64_t h = hash_;
        for (std::size_t i = 0; i < size; i++) {
            h ^= static_cast<unsigned char>(data[i]);
            h *= 1099511628211ULL;
        }
        hash_ = h;
    }
    void add(const std::string& text) { add(text.data(), text.size()); }
    std::uint64_t value() const { return hash_; }

  private:
    std::uint64_t hash_ = 14695981039346656037ULL;
};

// The digest of a file's bytes and their number; false when the file cannot be read.
bool fileDigest(const std::string& path, std::uint64_t& digest, long long& bytes);

// Adds the bytes `from` .. `to` - 1 of a file to `d` (a file that grows is digested a piece at a
// time); false when the file cannot be read or holds fewer bytes.
bool addFileBytes(const std::string& path, long long from, long long to, Digest& d);

}  // namespace myutils

#endif
