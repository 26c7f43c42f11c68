#ifndef MYUTILS_OUTPUTSET_H
#define MYUTILS_OUTPUTSET_H

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace myutils {

// The output files of one run, all or none: each is written whole to a temporary file beside it
// ("NAME.tmp.XXXXXX") and the temporaries are renamed to their names only by commit(), once every
// output is complete. Whatever ends the run before that (a failed write, a fatal error, an exception)
// removes the temporaries on destruction, so a failed run leaves no part of its output set behind
// and no file it was to replace changed. A name that is a symbolic link to a file replaces the file
// it leads to; one that is a device, a FIFO or a socket (/dev/null, /dev/stdout) is written into at
// commit(), never replaced.
class OutputSet {
  public:
    OutputSet() = default;
    ~OutputSet();
    OutputSet(const OutputSet&) = delete;
    OutputSet& operator=(const OutputSet&) = delete;

    // Writes the temporary file of `path` with `print`. False when it cannot be created or written
    // (the caller reports it, naming `path`).
    bool add(const std::string& path, const std::function<void(std::FILE*)>& print);
    // Renames every temporary file to its name, in the order added. Returns the path that could not
    // be renamed (a name taken by a folder is found before any is renamed; the temporaries left are
    // removed), or an empty string when all were.
    std::string commit();

  private:
    struct Pending {
        std::string name;           // as given
        std::string target;         // the file replaced: the name, or where its link leads
        std::string temporary;      // empty when written in place
        std::FILE* held = nullptr;  // the text for a device, FIFO or socket, until commit()
    };
    std::vector<Pending> pending_;
};

}  // namespace myutils

#endif
