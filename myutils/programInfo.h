#ifndef MYUTILS_PROGRAMINFO_H
#define MYUTILS_PROGRAMINFO_H

// The two standard options of every program of the suite: --help (or -h) prints the usage and
// --version the suite's version, both on standard output, and the program ends with status 0. They
// are recognised as the first word of the command line only, so the usual argument handling of
// each program (a control file, a burn-in, a sample size ...) is otherwise unchanged.
namespace myutils {

// The suite's version, e.g. "1.0.0".
const char* suiteVersion();

// When argv[1] is --help, -h or --version: prints the help or "<program> (vellaKor suite)
// <version>" and returns true; the caller then ends with 0. The help is `usage` (the usage line and
// the description, each line ended), then "Options:" with the program's own `options` lines, the
// lines of --help and --version, and the exit status every program of the suite shares.
bool standardOption(int argc, char** argv, const char* program, const char* usage, const char* options = "");

}  // namespace myutils

#endif
