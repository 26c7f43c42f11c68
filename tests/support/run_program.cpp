/*
 * Runs a program as a child process and collects its two output streams and how it ended. Both
 * entry points take the same path: open the output channel and an error file, let start() fork and
 * exec, drain the output until it ends, then let finish() reap the child and read the errors. The
 * draining must come before the wait, since a child blocked on a full pipe or terminal would never
 * exit.
 */
#include "support/run_program.h"

#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

namespace testsupport {

std::string programPath(const std::string& program) {
    return std::string(SUITE_BIN_DIR) + "/" + program;
}

std::string sourcePath(const std::string& relative) {
    return std::string(SUITE_SOURCE_DIR) + "/" + relative;
}

namespace {

// Standard error goes to an unnamed temporary file, read once the program has ended, so that the
// two streams never block each other.
std::string readAll(int fd) {
    std::string text;
    char buffer[65536];
    ssize_t got;
    while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
    return text;
}

// Forks and runs the program with standard output on `outFd` (closed in the parent afterwards),
// standard error on `errFd` and standard input from /dev/null; `parentFd` is closed in the child.
pid_t start(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
            int outFd, int errFd, int parentFd) {
    // A name without a slash is looked up in the bin folder; a relative path with one is resolved
    // after the chdir, so from `cwd`.
    std::string path = program.find('/') == std::string::npos ? programPath(program) : program;
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(outFd, STDOUT_FILENO);
        dup2(errFd, STDERR_FILENO);
        close(outFd);
        close(errFd);
        close(parentFd);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, STDIN_FILENO);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        // 127 also stands for a failed chdir; _exit keeps the child from flushing stdio buffers
        // copied from the parent.
        _exit(127);
    }
    // A write end left open here would keep the parent's reading from ever ending.
    close(outFd);
    return pid;
}

void finish(pid_t pid, int errFd, ProgramResult& result) {
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) {
        result.signaled = true;
        result.signal = WTERMSIG(wstatus);
    }
    // The child wrote through the same file offset, which now stands after its last byte.
    lseek(errFd, 0, SEEK_SET);
    result.err = readAll(errFd);
    close(errFd);
}

int errorFile() {
    std::FILE* f = std::tmpfile();
    if (f == nullptr) throw std::runtime_error("tmpfile failed");
    // The duplicate descriptor keeps the unnamed file alive past fclose, which gives up the
    // stream.
    int fd = dup(fileno(f));
    std::fclose(f);
    return fd;
}

}  // namespace

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd) {
    int pipefd[2];
    if (pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
    const int errFd = errorFile();
    pid_t pid = start(program, args, cwd, pipefd[1], errFd, pipefd[0]);
    ProgramResult result;
    result.out = readAll(pipefd[0]);
    close(pipefd[0]);
    finish(pid, errFd, result);
    return result;
}

ProgramResult runProgramOnTerminal(const std::string& program, const std::vector<std::string>& args,
                                   const std::string& cwd) {
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) throw std::runtime_error("openpty failed");
    termios raw{};
    tcgetattr(slave, &raw);
    // Set before the child starts, so that not even its first "\n" comes out as "\r\n".
    cfmakeraw(&raw);
    tcsetattr(slave, TCSANOW, &raw);
    const int errFd = errorFile();
    pid_t pid = start(program, args, cwd, slave, errFd, master);
    ProgramResult result;
    // Once the program has ended and the terminal's last user is gone, reading gives EIO.
    char buffer[65536];
    for (;;) {
        ssize_t got = read(master, buffer, sizeof buffer);
        if (got > 0)
            result.out.append(buffer, static_cast<size_t>(got));
        else if (got < 0 && errno == EINTR)
            continue;
        else
            break;
    }
    close(master);
    finish(pid, errFd, result);
    return result;
}

}  // namespace testsupport
