#include "kiv-platform-macos/app/relaunch.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

namespace kiv_platform_macos::app {

tl::expected<void, std::string> spawn_after_exit(const std::string& program, const std::vector<std::string>& arguments) {
    if (arguments.empty()) return tl::make_unexpected(std::string("no arguments to start the program with"));
    // The watcher learns of this process's exit when the pipe's last writer, held only here, goes.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return tl::make_unexpected(std::string(std::strerror(errno)));
    // Everything the child needs is made before the fork: after it, only calls safe in a forked child.
    std::vector<std::string> copies = arguments;
    std::vector<char*> argv;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::string path = program;

    pid_t pid = ::fork();
    if (pid < 0) {
        int error = errno;
        ::close(ends[0]);
        ::close(ends[1]);
        return tl::make_unexpected(std::string(std::strerror(error)));
    }
    if (pid == 0) {
        ::close(ends[1]);
        // A second fork leaves the watcher to the system, so this process never has to reap it.
        pid_t watcher = ::fork();
        if (watcher != 0) ::_exit(watcher < 0 ? 1 : 0);
        ::setsid();
        char byte;
        for (;;) {
            ssize_t got = ::read(ends[0], &byte, 1);
            if (got == 0 || (got < 0 && errno != EINTR)) break;
        }
        ::close(ends[0]);
        ::execv(path.c_str(), argv.data());
        ::_exit(127);
    }
    ::close(ends[0]);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The write end stays open, unseen by other children (close-on-exec), until this process exits.
    (void)ends[1];
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return tl::make_unexpected(std::string("the watcher process could not be started"));
    return {};
}

tl::expected<void, std::string> spawn_after_exit() {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    size_t start = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\0') continue;
        arguments.emplace_back(raw, start, i - start);
        start = i + 1;
    }
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) return tl::make_unexpected(std::string("the program's own path is unknown"));
    return spawn_after_exit(std::string(exe, size_t(n)), arguments);
}

}  // namespace kiv_platform_macos::app
