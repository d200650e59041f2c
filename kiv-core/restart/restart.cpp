#include "kiv-core/restart/restart.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <mutex>
#include <optional>

extern char** environ;

namespace kiv_core::restart {

namespace {

// Polls every 0.1 s whether the old process ($0) is still there, at most 100 times, then replaces
// itself with the start command ("$@") whether or not it has gone.
constexpr const char* WAIT_SCRIPT =
    "i=0; while kill -0 \"$0\" 2>/dev/null && [ $i -lt 100 ]; do sleep 0.1; i=$((i+1)); done; exec \"$@\"";

struct Program {
    std::mutex lock;
    std::optional<std::string> path;
};

Program& program_cell() {
    static Program cell;
    return cell;
}

tl::expected<std::string, std::string> running_program() {
    char path[4096];
    ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0)
        return tl::unexpected(fmt::format("the program's own path is unknown: {}", std::strerror(errno)));
    return std::string(path, static_cast<size_t>(n));
}

// This process's arguments as the system gave them, without the program's name.
std::vector<std::string> own_arguments() {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string raw((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    size_t start = 0;
    for (size_t i = 0; i < raw.size(); ++i) {
        if (raw[i] != '\0') continue;
        arguments.emplace_back(raw, start, i - start);
        start = i + 1;
    }
    if (!arguments.empty()) arguments.erase(arguments.begin());
    return arguments;
}

}  // namespace

void remember_program() {
    auto path = running_program();
    if (!path) return;
    Program& cell = program_cell();
    std::lock_guard guard(cell.lock);
    cell.path = std::move(*path);
}

std::vector<std::string> relaunch_command(const std::string& program, long pid,
                                          const std::vector<std::string>& arguments) {
    std::vector<std::string> command = {"/bin/sh", "-c", WAIT_SCRIPT, std::to_string(pid), program};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

tl::expected<void, std::string> spawn_after_exit(const std::string& program,
                                                 const std::vector<std::string>& arguments) {
    std::vector<std::string> command = relaunch_command(program, static_cast<long>(::getpid()), arguments);
    std::vector<char*> argv;
    for (std::string& item : command) argv.push_back(item.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (int fd : {0, 1, 2})
        posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A session of its own: the relaunch does not end with this process's terminal or group.
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t child = 0;
    int error = ::posix_spawn(&child, "/bin/sh", &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) return tl::unexpected(fmt::format("cannot start /bin/sh: {}", std::strerror(error)));
    return {};
}

tl::expected<void, std::string> spawn_after_exit() {
    std::optional<std::string> remembered;
    {
        Program& cell = program_cell();
        std::lock_guard guard(cell.lock);
        remembered = cell.path;
    }
    if (!remembered) {
        auto running = running_program();
        if (!running) return tl::unexpected(running.error());
        remembered = std::move(*running);
    }
    return spawn_after_exit(*remembered, own_arguments());
}

}  // namespace kiv_core::restart
