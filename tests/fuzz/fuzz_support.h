#ifndef TESTS_FUZZ_FUZZ_SUPPORT_H
#define TESTS_FUZZ_FUZZ_SUPPORT_H

// Shared pieces of the fuzz targets. The readers take file names, so every input is written to a
// file in a private folder under /dev/shm (or /tmp) first.

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace fuzzsupport {

// The files the targets write; removed with the folder when the fuzzer exits.
inline const char* const kFileNames[] = {"input.fasta", "control.ini", "ext.txt", "first.txt",
                                         "second.txt",  "dump.txt",    "out.txt"};

inline std::string& folderPath() {
    static std::string path;
    return path;
}

inline void removeWorkFolder() {
    for (const char* name : kFileNames) unlink((folderPath() + "/" + name).c_str());
    rmdir(folderPath().c_str());
}

// The private folder, created on first use.
inline const std::string& workFolder() {
    static const std::string folder = [] {
        const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        std::string pattern = std::string(base) + "/vk-fuzz-XXXXXX";
        if (mkdtemp(&pattern[0]) == nullptr) std::abort();
        folderPath() = pattern;
        std::atexit(removeWorkFolder);
        return pattern;
    }();
    return folder;
}

// Writes bytes to a file of the work folder and returns its name.
inline std::string writeFile(const std::string& name, const uint8_t* data, std::size_t size) {
    std::string path = workFolder() + "/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr) std::abort();
    if (size > 0 && std::fwrite(data, 1, size, f) != size) std::abort();
    std::fclose(f);
    return path;
}

// Works inside the private folder for its lifetime, so that a file name written in an input (an
// external vector file, say) resolves to a file the target wrote. libFuzzer's own paths are relative
// to the folder it was started in, so the previous folder is restored at once.
class InWorkFolder {
  public:
    InWorkFolder() {
        char buffer[4096];
        if (getcwd(buffer, sizeof buffer) == nullptr) std::abort();
        previous_ = buffer;
        if (chdir(workFolder().c_str()) != 0) std::abort();
    }
    ~InWorkFolder() {
        if (chdir(previous_.c_str()) != 0) std::abort();
    }
    InWorkFolder(const InWorkFolder&) = delete;
    InWorkFolder& operator=(const InWorkFolder&) = delete;

  private:
    std::string previous_;
};

// Splits an input at the first occurrence of `mark`: the part before it and the part after it (empty
// when there is none).
struct Split {
    const uint8_t* first;
    std::size_t firstSize;
    const uint8_t* second;
    std::size_t secondSize;
};
inline Split splitAt(const uint8_t* data, std::size_t size, uint8_t mark) {
    for (std::size_t i = 0; i < size; ++i)
        if (data[i] == mark) return {data, i, data + i + 1, size - i - 1};
    return {data, size, data + size, 0};
}

}  // namespace fuzzsupport

#endif
