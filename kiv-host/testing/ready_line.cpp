#include "kiv-host/testing/ready_line.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

namespace kiv_host::testing {

ReadyServer start_ready_server(const std::string& program, const std::vector<std::string>& arguments) {
    ReadyServer server;
    int fds[2];
    if (::pipe(fds) != 0) {
        server.problem = "no pipe for " + program;
        return server;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string fd = std::to_string(fds[1]);
    std::vector<std::string> words{program};
    for (std::string argument : arguments) {
        if (auto at = argument.find("{fd}"); at != std::string::npos) argument.replace(at, 4, fd);
        words.push_back(std::move(argument));
    }
    std::vector<char*> argv;
    for (auto& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);

    int error_pipe[2];
    if (::pipe2(error_pipe, O_CLOEXEC) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        server.problem = "no pipe for " + program;
        return server;
    }
    const pid_t parent = ::getpid();
    server.pid = ::fork();
    if (server.pid == 0) {
        // In the child only async-signal-safe calls: the server must not outlive a test program that
        // crashes or is killed, so it dies with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp(argv[0], argv.data());
        int error = errno;
        (void)!::write(error_pipe[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(fds[1]);
    ::close(error_pipe[1]);
    int exec_error = 0;
    const bool exec_failed =
        server.pid < 0 || ::read(error_pipe[0], &exec_error, sizeof exec_error) == sizeof exec_error;
    ::close(error_pipe[0]);
    if (exec_failed) {
        if (server.pid > 0) ::waitpid(server.pid, nullptr, 0);
        server.pid = 0;
        ::close(fds[0]);
        server.problem = program + " is not installed";
        return server;
    }
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) break;
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        server.line += c;
    }
    ::close(fds[0]);
    if (server.line.empty()) server.problem = program + " did not come up";
    return server;
}

void stop_ready_server(pid_t pid) {
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
}

}  // namespace kiv_host::testing
