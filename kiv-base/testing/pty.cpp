#include "kiv-base/testing/pty.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace kiv_base::testing {

Pty::Pty(std::vector<std::string> argv, uint16_t cols, uint16_t rows, std::string term, std::string home,
         std::string cwd) {
    winsize size{};
    size.ws_col = cols;
    size.ws_row = rows;
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) return;
    if (pid == 0) {
        if (chdir(cwd.c_str()) != 0) _exit(126);
        setenv("TERM", term.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        setenv("LANG", "C.UTF-8", 1);
        setenv("LC_ALL", "C.UTF-8", 1);
        unsetenv("COLUMNS");
        unsetenv("LINES");
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    m_master = master;
    m_pid = pid;
    m_reader = std::thread([this] { read_loop(); });
}

Pty::~Pty() {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_stop = true;
    }
    m_changed.notify_all();
    if (m_pid > 0) {
        kill(m_pid, SIGKILL);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    if (m_reader.joinable()) m_reader.join();
    if (m_master >= 0) close(m_master);
}

void Pty::read_loop() {
    char buffer[65536];
    while (true) {
        {
            std::unique_lock<std::mutex> guard(m_lock);
            // While 4 MiB wait, the program's writes block on the full pseudo-terminal.
            m_changed.wait(guard, [this] { return m_stop || m_waiting.size() < MAX_WAITING; });
            if (m_stop) return;
        }
        pollfd fd{m_master, POLLIN, 0};
        const int ready = poll(&fd, 1, 50);
        if (ready < 0 && errno == EINTR) continue;
        if (ready <= 0) {
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_stop) return;
            continue;
        }
        const ssize_t n = read(m_master, buffer, sizeof buffer);
        std::lock_guard<std::mutex> guard(m_lock);
        if (n <= 0) {
            m_eof = true;
            m_changed.notify_all();
            return;
        }
        m_waiting.append(buffer, size_t(n));
        m_changed.notify_all();
    }
}

bool Pty::child_running(std::string_view name) const {
    if (m_pid <= 0) return false;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
        std::ifstream in(entry.path() / "stat");
        std::string line;
        if (!std::getline(in, line)) continue;
        // pid (comm) state ppid ...
        const size_t open = line.find('(');
        const size_t close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 2));
        char state = 0;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == m_pid && line.substr(open + 1, close - open - 1) == name) return true;
    }
    return false;
}

std::string Pty::take() {
    std::string out;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        out.swap(m_waiting);
    }
    m_changed.notify_all();
    return out;
}

bool Pty::wait_output(int timeout_ms) {
    std::unique_lock<std::mutex> guard(m_lock);
    m_changed.wait_for(guard, std::chrono::milliseconds(timeout_ms), [this] { return !m_waiting.empty() || m_eof; });
    return !m_waiting.empty();
}

void Pty::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(m_master, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        bytes.remove_prefix(size_t(n));
    }
}

void Pty::resize(uint16_t cols, uint16_t rows) {
    winsize size{};
    size.ws_col = cols;
    size.ws_row = rows;
    ioctl(m_master, TIOCSWINSZ, &size);
}

bool Pty::ended() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_eof && m_waiting.empty();
}

int Pty::wait_exit(int timeout_ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (std::chrono::steady_clock::now() < until) {
        int status = 0;
        const pid_t done = waitpid(m_pid, &status, WNOHANG);
        if (done == m_pid) {
            m_pid = -1;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        std::unique_lock<std::mutex> guard(m_lock);
        m_changed.wait_for(guard, std::chrono::milliseconds(20));
    }
    return -1;
}

}  // namespace kiv_base::testing
