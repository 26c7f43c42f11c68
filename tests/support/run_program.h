#ifndef TESTS_SUPPORT_RUN_PROGRAM_H
#define TESTS_SUPPORT_RUN_PROGRAM_H

#include <string>
#include <vector>

namespace testsupport {

// What a finished program left behind: its standard output and error, and how it ended.
struct ProgramResult {
    std::string out;        // everything written to standard output
    std::string err;        // everything written to standard error
    int status = -1;        // exit status, when it exited
    bool signaled = false;  // true when a signal ended it (never acceptable in this suite)
    int signal = 0;
};

// Runs one of the suite's programs from the build's bin folder (e.g. "makeorders") with the given
// arguments, in the folder `cwd` (empty: the current folder), with standard input from /dev/null.
// Standard output is a pipe (not a terminal).
ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd = "");

// The same with standard output on a pseudo-terminal in raw mode (no line-end translation), as a
// user at a terminal sees it. Standard error is still captured on its own.
ProgramResult runProgramOnTerminal(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& cwd = "");

// Full path of a program of the suite in the build's bin folder.
std::string programPath(const std::string& program);

// Full path of a file below the source tree, e.g. "examples/demo/demo.fasta".
std::string sourcePath(const std::string& relative);

}  // namespace testsupport

#endif
