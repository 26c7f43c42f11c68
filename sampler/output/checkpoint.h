#ifndef SAMPLER_CHECKPOINT_H
#define SAMPLER_CHECKPOINT_H

// The checkpoint file: everything a run needs to go on from where it stopped, so that the continued
// run writes the very bytes an uninterrupted one would have written. The layout is described in
// docs/output-formats.md; this file knows the format only, checkpointState.cpp what goes into it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "myutils/Random.h"
#include "myutils/digest.h"
#include "sampler/output/records.h"
#include "sampler/state/chainState.h"

// The whole checkpoint: the run and its first chain (sampler/state/chainState.h) (the chain of a plain run;
// in a coupled run the object that started cold, which holds the program's generator), and in a coupled run
// the others.
struct Checkpoint : ChainState {
    static const int kFormatVersion;

    // The control keys as read (control file and overrides), lower-case key and value text.
    std::vector<std::pair<std::string, std::string>> settings;
    // The alignment file as named in the settings, with the digest and length of its bytes.
    std::string alignment;
    std::uint64_t alignmentDigest = 0;
    long long alignmentBytes = 0;

    long long iteration = 0;        // iterations done
    long long textBytes = 0;        // length of the text output after them
    long long traceBytes = 0;       // length of the trace file after them
    std::uint64_t textDigest = 0;   // digest of those bytes of the text output
    std::uint64_t traceDigest = 0;  // and of the trace file
    double processorMinutes = 0.0;  // processor time spent on them

    int n = 0;
    int L = 0;
    int norders = 0;
    oEventStart start;
    std::vector<oEvent> records;  // filled by the reader; the writer takes them from the run

    // A coupled run of K chains (empty otherwise): the chains of objects 1 .. K - 1, the object at
    // each heat (K entries, 0 the cold one), and the exchanges proposed and accepted between the chains
    // at heats s and s + 1 (K - 1 each).
    std::vector<ChainState> coupled;
    std::vector<int> chainAt;
    std::vector<long long> swapsProposed, swapsAccepted;
};

// The whole file: the first line, the body, and the checksum line. `records` points at the
// `recordCount` records kept for the dump (the writer does not copy them).
std::string checkpointText(const Checkpoint& c, const oEvent* records, long long recordCount);

class LockedOutput;

// Writes the checkpoint atomically: a temporary file `path`.tmp in the same folder, flushed and
// fsync'ed, then renamed over `path` and the folder fsync'ed, so that a kill or a crash at any
// moment leaves either the previous checkpoint or the new one, whole. A file already at the
// temporary name (left by a run killed while writing) is removed first, never written through. The
// new file is locked before the rename and handed to `held` (when given), which holds the lock of
// the name, so that the name is never unlocked. With `exclusive` (the first checkpoint of a run that
// may not replace files) an existing file at `path` is refused with "<existsWhere><path> already
// exists". A failure is fatal and removes the temporary file.
void writeCheckpointFile(const std::string& path, const std::string& text, LockedOutput* held = nullptr,
                         bool exclusive = false, const std::string& existsWhere = "");

// Reads and checks a checkpoint: a file that is not a checkpoint, one of another format version, a
// cut one and one whose checksum does not match are each refused with their own message.
Checkpoint readCheckpointFile(const std::string& path);

// The text output or trace file (`what`) of a continued run must begin with the `length` bytes the
// checkpoint recorded, of digest `digest` (it is then cut back to them); a shorter or missing file, or
// one whose bytes differ, was changed after the checkpoint and is refused. Returns the digest state
// of those bytes, to which the continued run adds what it writes.
myutils::Digest checkResumableText(const std::string& what, const std::string& path, long long length,
                                   std::uint64_t digest);

#endif
