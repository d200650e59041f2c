#include "kiv-host/testing/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace kiv_host::testing {

XvfbServer::XvfbServer() {
    int fds[2];
    if (::pipe(fds) != 0) {
        m_problem = "no pipe for Xvfb";
        return;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::string fd = std::to_string(fds[1]);
    const char* argv[] = {"Xvfb",     "-displayfd", fd.c_str(), "-nolisten",   "tcp",
                          "-noreset", "-screen",    "0",        "1280x800x24", nullptr};
    int error_pipe[2];
    if (::pipe2(error_pipe, O_CLOEXEC) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        m_problem = "no pipe for Xvfb";
        return;
    }
    pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        // In the child only async-signal-safe calls: the server must not outlive a test program that
        // crashes or is killed, so it dies with it.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp("Xvfb", const_cast<char* const*>(argv));
        int error = errno;
        (void)!::write(error_pipe[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(fds[1]);
    ::close(error_pipe[1]);
    int exec_error = 0;
    bool exec_failed =
        m_pid < 0 || ::read(error_pipe[0], &exec_error, sizeof exec_error) == sizeof exec_error;
    ::close(error_pipe[0]);
    if (exec_failed) {
        if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
        ::close(fds[0]);
        m_problem = "Xvfb is not installed";
        return;
    }
    // Xvfb writes its display number and a line feed once it accepts clients.
    std::string number;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) break;
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    ::close(fds[0]);
    if (number.empty()) {
        m_problem = "Xvfb did not come up";
        return;
    }
    m_display = ":" + number;
}

XvfbServer& XvfbServer::shared() {
    static XvfbServer instance;
    return instance;
}

XvfbServer::~XvfbServer() {
    if (m_pid <= 0) return;
    ::kill(m_pid, SIGTERM);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
}

}  // namespace kiv_host::testing
