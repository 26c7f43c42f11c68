#include "support/run_program.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <stdexcept>

namespace testsupport {

std::string programPath(const std::string& program) { return std::string(SUITE_BIN_DIR) + "/" + program; }

std::string sourcePath(const std::string& relative) { return std::string(SUITE_SOURCE_DIR) + "/" + relative; }

ProgramResult runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& cwd) {
    std::string path = program.find('/') == std::string::npos ? programPath(program) : program;
    int pipefd[2];
    if (pipe(pipefd) != 0) throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        dup2(pipefd[1], STDOUT_FILENO);
        close(pipefd[0]);
        close(pipefd[1]);
        int devnull = open("/dev/null", O_RDONLY);
        if (devnull >= 0) dup2(devnull, STDIN_FILENO);
        if (!cwd.empty() && chdir(cwd.c_str()) != 0) _exit(127);
        std::vector<char*> argv;
        argv.push_back(const_cast<char*>(path.c_str()));
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(127);
    }
    close(pipefd[1]);
    ProgramResult result;
    char buffer[65536];
    ssize_t got;
    while ((got = read(pipefd[0], buffer, sizeof buffer)) > 0) result.out.append(buffer, static_cast<size_t>(got));
    close(pipefd[0]);
    int wstatus = 0;
    waitpid(pid, &wstatus, 0);
    if (WIFEXITED(wstatus)) result.status = WEXITSTATUS(wstatus);
    if (WIFSIGNALED(wstatus)) {
        result.signaled = true;
        result.signal = WTERMSIG(wstatus);
    }
    return result;
}

}  // namespace testsupport
