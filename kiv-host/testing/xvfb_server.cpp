#include "kiv-host/testing/xvfb_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

extern char** environ;

namespace kiv_host::testing {

XvfbServer::XvfbServer() {
    int fds[2];
    if (::pipe(fds) != 0) {
        m_problem = "no pipe for Xvfb";
        return;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    std::string program = "Xvfb", displayfd = "-displayfd", fd = std::to_string(fds[1]), nolisten = "-nolisten",
                tcp = "tcp", noreset = "-noreset", screen = "-screen", zero = "0", size = "1280x800x24";
    char* argv[] = {program.data(), displayfd.data(), fd.data(), nolisten.data(), tcp.data(),
                    noreset.data(), screen.data(), zero.data(), size.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Its chatter about missing fonts and keymaps is not the test's output.
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    int spawned = posix_spawnp(&m_pid, program.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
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
