#include "kiv-host/testing/dbus_daemon.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kiv_host::testing {

namespace {

std::string bus_config(const std::string& directory) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" + directory + "/bus</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
}

}  // namespace

DbusDaemon::DbusDaemon() {
    std::string pattern = (std::filesystem::temp_directory_path() / "kiv-bus-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) {
        m_problem = "no directory for the bus";
        return;
    }
    m_directory = pattern;
    const std::string config_path = m_directory + "/bus.conf";
    std::ofstream(config_path) << bus_config(m_directory);
    const std::string config_option = "--config-file=" + config_path;

    int fds[2];
    if (::pipe(fds) != 0) {
        m_problem = "no pipe for dbus-daemon";
        return;
    }
    ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
    const std::string print_option = "--print-address=" + std::to_string(fds[1]);
    const char* argv[] = {"dbus-daemon", config_option.c_str(), "--nofork", "--nopidfile", print_option.c_str(),
                          nullptr};
    int error_pipe[2];
    if (::pipe2(error_pipe, O_CLOEXEC) != 0) {
        ::close(fds[0]);
        ::close(fds[1]);
        m_problem = "no pipe for dbus-daemon";
        return;
    }
    pid_t parent = ::getpid();
    m_pid = ::fork();
    if (m_pid == 0) {
        // Only async-signal-safe calls here; the daemon dies with the test program.
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (::getppid() != parent) ::_exit(127);
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execvp("dbus-daemon", const_cast<char* const*>(argv));
        int error = errno;
        (void)!::write(error_pipe[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(fds[1]);
    ::close(error_pipe[1]);
    int exec_error = 0;
    const bool exec_failed =
        m_pid < 0 || ::read(error_pipe[0], &exec_error, sizeof exec_error) == sizeof exec_error;
    ::close(error_pipe[0]);
    if (exec_failed) {
        if (m_pid > 0) ::waitpid(m_pid, nullptr, 0);
        m_pid = 0;
        ::close(fds[0]);
        m_problem = "dbus-daemon is not installed";
        return;
    }
    // The daemon writes its address and a line feed once it accepts clients.
    std::string address;
    for (;;) {
        pollfd p{fds[0], POLLIN, 0};
        if (::poll(&p, 1, 20000) <= 0) break;
        char c;
        if (::read(fds[0], &c, 1) != 1 || c == '\n') break;
        address += c;
    }
    ::close(fds[0]);
    if (address.empty()) {
        m_problem = "dbus-daemon did not come up";
        return;
    }
    m_address = address;
}

DbusDaemon::~DbusDaemon() {
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
    }
    if (!m_directory.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_directory, ignored);
    }
}

}  // namespace kiv_host::testing
