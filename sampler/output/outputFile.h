#ifndef SAMPLER_OUTPUT_OUTPUTFILE_H
#define SAMPLER_OUTPUT_OUTPUTFILE_H

// The run's output files: the check that no output is the same file as an input or as another
// output, and the opening of an output that is atomic and locked for the run's whole life.

#include <fstream>
#include <string>
#include <vector>

// A file the run reads or writes, with the key (or name) that gave it, for messages.
struct NamedPath {
    std::string key;   // "outfile", "FASTA", "control file", ...
    std::string path;  // empty: not given, skipped
};

// Stops (with `where` before the message) when an output is the same file as an input or as another
// output. Existing files are compared by device and inode (so a hard link or a symbolic link is
// caught); a file that does not exist yet by its normalised absolute path. Only regular files are
// compared by inode: devices such as /dev/null may serve several outputs.
void checkNoClash(const std::string& where, const std::vector<NamedPath>& inputs,
                  const std::vector<NamedPath>& outputs);

// What keeps an output from being written, found without creating, emptying or locking anything
// (start-up checks every output this way and opens them only once every check has passed).
struct WriteProbe {
    enum Problem { none, cannotOpen, inUse } problem = none;
    std::string reason;  // for cannotOpen: "its folder x does not exist", "it is a folder", ...
};
// An existing file must be writable, not a folder and not locked by another run; a new one needs an
// existing folder that may be written.
WriteProbe probeWritable(const std::string& path);

// True when two names lead to one file: the same existing regular file, or the same normalised
// path (the rules of checkNoClash).
bool namesSameFile(const std::string& a, const std::string& b);

// How an output is opened.
enum class OutputMode {
    createNew,        // the file must not exist: created with O_CREAT | O_EXCL
    overwrite,        // created or, once locked, emptied
    reopenForResume,  // must exist; once locked, cut to a given length and written after it
};

// An output file held for the run's whole life with an exclusive advisory lock (flock), so that a
// second run on the same file is refused instead of mixing its rows with the first one's. The lock
// is taken before anything is emptied or cut: a refused run leaves the file as it was.
class LockedOutput {
  public:
    LockedOutput() = default;
    ~LockedOutput();
    LockedOutput(const LockedOutput&) = delete;
    LockedOutput& operator=(const LockedOutput&) = delete;

    // Opens `path` (given by `key`) in `mode`; every failure stops with `where` before the message:
    // "<path> already exists" (createNew), "<key> <path> is in use by another run", "<path> cannot
    // open for writing". For reopenForResume the file is cut to `keepBytes` and the stream is placed
    // at its end.
    void open(const std::string& where, const std::string& key, const std::string& path, OutputMode mode,
              long long keepBytes = 0);
    // The lock alone, for a file that is never written through a stream here and never cut (the
    // checkpoint, which is replaced whole by a rename).
    void openLockOnly(const std::string& where, const std::string& key, const std::string& path,
                      OutputMode mode);
    // Takes over `fd`, an open descriptor of the file that has just been renamed over this output's
    // path, with its lock already held; the old descriptor (and its lock) go. So the name stays
    // locked across the rename.
    void adopt(int fd);
    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // The stream that writes the file (open while the output is).
    std::ofstream& stream() { return out_; }
    // Cuts the file to nothing and places the stream at its start, keeping the lock (a continued run
    // keeps the previous dump until it writes its own).
    void empty();
    // Flushes and closes the stream and releases the lock.
    void close();
    // Closes and removes a file that this run created (a start-up that fails after creating it).
    void discard();

  private:
    void openFile(const std::string& where, const std::string& key, const std::string& path, OutputMode mode,
                  long long keepBytes, bool stream);
    int fd_ = -1;
    bool created_ = false;
    std::string path_;
    std::ofstream out_;
};

#endif
