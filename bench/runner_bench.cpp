// The runner's start as a user meets it: the kiv-run program started on the small script application
// of examples/script-hello without a display (headless), from the process's start to the line its
// development run logs when the first frame is mounted; and the whole headless run, which after that
// frame waits for the application to go quiet, writes the picture and exits.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

extern char** environ;

namespace {

// No run takes this long; one that does is reported as failed rather than waited for.
constexpr int RUN_WAIT_MS = 30'000;
const std::string PICTURE = "/tmp/kiv-runner-bench-" + std::to_string(::getpid()) + ".png";

struct Child {
    pid_t pid = -1;
    int output = -1;
};

// kiv-run on the example, headless, its stderr on a pipe.
Child start_runner() {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string_view entry = *e;
        const auto name = entry.substr(0, entry.find('='));
        if (name == "DISPLAY" || name == "WAYLAND_DISPLAY" || name == "KIV_APP_DIR" ||
            name == "KIV_SCREENSHOT")
            continue;
        environment.emplace_back(entry);
    }
    environment.push_back("KIV_SCREENSHOT=" + PICTURE);
    std::vector<char*> envp;
    for (auto& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);
    std::string program = KIV_RUN_PROGRAM;
    std::string dir = std::string(KIV_SOURCE_DIR) + "/examples/script-hello";
    char* argv[] = {program.data(), dir.data(), nullptr};
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 2);
        ::execve(argv[0], argv, envp.data());
        ::_exit(127);
    }
    ::close(out[1]);
    return {pid, out[0]};
}

// Reads the child's output until `line` shows (true) or the output ends or the wait runs out.
bool read_until(const Child& child, std::string_view line, std::string& seen) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(RUN_WAIT_MS);
    for (;;) {
        if (!line.empty() && seen.find(line) != std::string::npos) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
                .count();
        if (left <= 0) return false;
        pollfd ready{child.output, POLLIN, 0};
        if (::poll(&ready, 1, int(left)) <= 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(child.output, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return line.empty();
        seen.append(buffer, size_t(n));
    }
}

int end_child(const Child& child, bool kill_it) {
    if (kill_it) ::kill(child.pid, SIGKILL);
    ::close(child.output);
    int status = 0;
    while (::waitpid(child.pid, &status, 0) < 0 && errno == EINTR) {
    }
    return status;
}

// From the fork to the mounted first frame: the program's loading, the host, the window, the
// application directory, the bundle read and evaluated, the first batch laid out and mounted.
void BM_RunnerStartToFirstFrame(benchmark::State& state) {
    for (auto _ : state) {
        const Child child = start_runner();
        std::string seen;
        const bool shown = read_until(child, "first frame:", seen);
        state.PauseTiming();
        end_child(child, true);
        if (!shown) {
            state.SkipWithError(("no first frame: " + seen).c_str());
            break;
        }
        state.ResumeTiming();
    }
}
BENCHMARK(BM_RunnerStartToFirstFrame)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The whole headless run to its exit: the first frame, the quiet wait that lets a loading application
// finish, the picture written.
void BM_RunnerHeadlessRunToExit(benchmark::State& state) {
    for (auto _ : state) {
        const Child child = start_runner();
        std::string seen;
        read_until(child, "", seen);
        const int status = end_child(child, false);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError(("the run failed: " + seen).c_str());
            break;
        }
    }
    ::unlink(PICTURE.c_str());
}
BENCHMARK(BM_RunnerHeadlessRunToExit)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
