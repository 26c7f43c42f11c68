#ifndef MYUTILS_ERROR_H
#define MYUTILS_ERROR_H

#include <exception>
#include <string>

namespace myutils {

// The one failure status of the whole suite.
constexpr int kFatalExitStatus = 13;

// Thrown by every fatal report after its message has been printed. Each program's main turns it into
// exit status 13; unit tests and fuzz targets catch it to observe the fatal path.
class FatalError : public std::exception {
public:
    const char* what() const noexcept override { return "fatal error (message already printed)"; }
};

// Prints "ERROR: " + message + newline on standard output and ends the program (throws FatalError).
[[noreturn]] void error(const char* message);
[[noreturn]] void error(const std::string& message);

// Prints "WARNING: " + message + newline on standard output and returns.
void warning(const char* message);
void warning(const std::string& message);

// The library's older fatal form: "Run-time error in " + className + "::" + reason, newline,
// "Exiting to system...", newline; then ends the program like error().
[[noreturn]] void runtimeError(const char* className, const char* reason);

// Runs a program body and maps a fatal error to exit status 13. Standard output is flushed either way.
int runMain(int (*body)(int, char**), int argc, char** argv);

}  // namespace myutils

#endif
