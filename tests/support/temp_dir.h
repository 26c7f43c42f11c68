#ifndef TESTS_SUPPORT_TEMP_DIR_H
#define TESTS_SUPPORT_TEMP_DIR_H

#include <string>

namespace testsupport {

// A fresh folder under the system's temporary folder, removed with everything in it on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::string& path() const { return path_; }
    // Path of a file inside the folder.
    std::string file(const std::string& name) const { return path_ + "/" + name; }
    // Writes `content` byte for byte to the named file and returns its path.
    std::string write(const std::string& name, const std::string& content) const;
    // Reads a whole file (empty string when it cannot be read).
    static std::string read(const std::string& path);

private:
    std::string path_;
};

}  // namespace testsupport

#endif
