// What `run` answers and what a spawned child's listeners receive.

#include <gtest/gtest.h>
#include <signal.h>

#include "kiv-core/runtime/process/results.h"
#include "kiv-core/tests/process/process_host.h"

namespace kiv_core::runtime::process::testing {
namespace {

using native::Launch;

Launch run_launch(std::vector<std::string> args, const fs::path& cwd, std::optional<time::Duration> timeout = std::nullopt,
                  std::string executable = child_program()) {
    Launch launch;
    launch.executable = std::move(executable);
    launch.args = std::move(args);
    launch.cwd = cwd.string();
    launch.timeout = timeout;
    return launch;
}

// The script value `run` settles with, as JSON, or the error it rejects with.
std::string settled(const ProcessHost& host, element::module::CallResult result) {
    if (!result) return error_text(result.error().error());
    auto value = std::move(**result).to_js_value(host);
    return host.to_json(value->raw())->dump();
}

std::string run_to_end(const ProcessHost& host, element::system::Later<native::CommandOutput> later) {
    auto future = std::move(later).into_future();
    return settled(host, block_on(*future));
}

// Polls until the answer is ready. Once the child has been heard from (so its supervisor runs),
// the clock moves on by `step` whenever nothing happened for a moment, `total` in all.
std::string run_on_clock(const ProcessHost& host, element::system::Later<native::CommandOutput> later,
                         const time::Clock& clock, time::Duration step, time::Duration total) {
    auto future = std::move(later).into_future();
    WakeSignal signal;
    bool heard = false;
    time::Duration moved;
    for (;;) {
        auto cx = signal.context();
        if (auto ready = future->poll(cx)) return settled(host, std::move(*ready));
        const bool woken = signal.wait(std::chrono::milliseconds(20));
        heard = heard || woken;
        if (!woken && heard && moved < total) {
            clock.advance_by(step);
            moved = time::Instant{0, 0}.saturating_add(moved).saturating_add(step).saturating_since(time::Instant{0, 0});
        }
    }
}

TEST(ProcessRun, CollectsOutputAndHowTheChildEnded) {
    ScratchDir dir;
    ProcessHost host(linux_system({}, std::nullopt));
    EXPECT_EQ(run_to_end(host, native::run(host.system(), run_launch({"args", "x"}, dir.path()), host)),
              R"({"code":0,"signal":null,"stdout":")" + child_program() + R"(\nargs\nx\n","stderr":""})");
    EXPECT_EQ(run_to_end(host, native::run(host.system(), run_launch({"stderr", "oops"}, dir.path()), host)),
              R"({"code":0,"signal":null,"stdout":"","stderr":"oops"})");
    EXPECT_EQ(run_to_end(host, native::run(host.system(), run_launch({"exit", "7"}, dir.path()), host)),
              R"({"code":7,"signal":null,"stdout":"","stderr":""})");
    EXPECT_EQ(run_to_end(host, native::run(host.system(), run_launch({"signal", "10"}, dir.path()), host)),
              R"({"code":null,"signal":"signal 10","stdout":"","stderr":""})");
    // Its stdin is closed from the start.
    EXPECT_EQ(run_to_end(host, native::run(host.system(), run_launch({"echo"}, dir.path()), host)),
              R"({"code":0,"signal":null,"stdout":"eof\n","stderr":""})");
    // A failed start rejects when the answer is first polled, with the start's properties.
    EnvGuard path("PATH", "/nonexistent");
    EXPECT_EQ(run_to_end(host, native::run(host.system(), run_launch({}, dir.path(), std::nullopt, "ls"), host)),
              R"(Error|executable `ls` was not found in the host PATH|{"code":"ENOENT","syscall":"spawn ls","path":"ls"})");
    EXPECT_EQ(host.system().quotas.in_use("process.children"), 0u);
}

TEST(ProcessRun, KeepsEightMebibytesPerStream) {
    ScratchDir dir;
    ProcessHost host(linux_system({}, std::nullopt));
    auto exact = native::run(host.system(), run_launch({"flood", "8388608"}, dir.path()), host);
    auto future = std::move(exact).into_future();
    auto result = block_on(*future);
    ASSERT_TRUE(result);
    auto value = std::move(**result).to_js_value(host);
    Json json = *host.to_json(value->raw());
    EXPECT_EQ(json["code"], 0);
    EXPECT_EQ(json["stdout"].get<std::string>().size(), 8388608u);

    EXPECT_EQ(run_to_end(host, native::run(host.system(), run_launch({"flood", "8388609"}, dir.path()), host)),
              "RangeError|process output exceeded 8388608 bytes on one stream|"
              R"({"code":"ERR_CHILD_PROCESS_STDIO_MAXBUFFER"})");
    EXPECT_EQ(host.system().quotas.in_use("process.children"), 0u);
}

TEST(ProcessRun, TimeLimitRejectsThoughTheChildReportsItsSignal) {
    ScratchDir dir;
    time::Clock clock = time::Clock::manual();
    auto on_clock = clock.enter();
    ProcessHost host(linux_system({}, std::nullopt));
    auto later = native::run(host.system(), run_launch({"wait-line"}, dir.path(), time::Duration::from_secs(30)), host);
    // The child prints "ready" once its stdin closed, which its supervisor does after the limit began.
    EXPECT_EQ(run_on_clock(host, std::move(later), clock, time::Duration::from_secs(10), time::Duration::from_secs(30)),
              R"(Error|process timed out|{"code":"ETIMEDOUT"})");
}

TEST(ProcessRun, OwnerCleanupEndsTheChild) {
    ScratchDir dir;
    ProcessHost host(linux_system({}, std::nullopt));
    auto later = native::run(host.system(), run_launch({"wait-line"}, dir.path()), host);
    ASSERT_EQ(host.state().cleanups.size(), 1u);
    auto future = std::move(later).into_future();
    WakeSignal signal;
    auto cx = signal.context();
    EXPECT_FALSE(future->poll(cx));
    host.clean_up();
    EXPECT_EQ(settled(host, block_on(*future)), R"({"code":null,"signal":"SIGTERM","stdout":"","stderr":""})");
}

TEST(ProcessRun, SignalNames) {
    const std::vector<std::pair<int, std::string>> table = {
        {1, "SIGHUP"},  {2, "SIGINT"},   {3, "SIGQUIT"},  {6, "SIGABRT"},   {9, "SIGKILL"},
        {11, "SIGSEGV"}, {13, "SIGPIPE"}, {15, "SIGTERM"}, {10, "signal 10"}, {64, "signal 64"},
    };
    for (const auto& [number, name] : table) EXPECT_EQ(native::signal_name(number), name);
}

// A spawned child with one recorded listener on each event, its delivery task run to the end.
struct Spawned {
    std::shared_ptr<native::Child> child;
    int32_t pid = 0;
};

Spawned spawn_child_of(const ProcessHost& host, Launch launch, bool keep_stdin, bool lines) {
    auto spawned = native::spawn(host.system(), std::move(launch), keep_stdin, lines, host);
    if (!spawned) throw std::runtime_error(spawned.error().message());
    auto& [child, pid] = *spawned;
    for (auto [stream, name] : {std::pair{0, "out"}, std::pair{1, "err"}, std::pair{2, "exit"}})
        child->listeners[size_t(stream)].push_back(native::Listener(host.callback(host.value(host.function(name)))));
    return {child, pid};
}

void deliver_all(const ProcessHost& host) {
    ASSERT_EQ(host.state().tasks.size(), 1u);
    block_on(*host.state().tasks.back());
    host.state().tasks.clear();
    host.run_posted();
}

TEST(ProcessSpawn, LinesAreSplitAcrossChunksAndTheLastOneComesBeforeTheExit) {
    ScratchDir dir;
    ProcessHost host(linux_system({}, std::nullopt));
    // "ab", CR LF, "c", LF, LF, "x", CR, and no final LF.
    Spawned s = spawn_child_of(host, run_launch({"bytes", "61620D0A630A0A780D"}, dir.path()), false, true);
    EXPECT_GT(s.pid, 0);
    deliver_all(host);
    EXPECT_EQ(host.calls(), (std::vector<std::string>{R"(out("ab"))", R"(out("c"))", R"(out(""))", R"(out("x\r"))",
                                                    R"(exit({"code":0,"signal":null}))"}));
    // After the exit the lists are empty and the result stays readable.
    for (const auto& list : s.child->listeners) EXPECT_TRUE(list.empty());
    EXPECT_EQ(s.child->exit, (native::ExitResult{0, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_FALSE(s.child->stdin_open);
}

TEST(ProcessSpawn, ChunksPassAsTheyArrive) {
    ScratchDir dir;
    ProcessHost host(linux_system({}, std::nullopt));
    spawn_child_of(host, run_launch({"split"}, dir.path()), true, false)
        .child->input.sender.send(native::Input::data("\n"));
    deliver_all(host);
    std::string joined;
    for (size_t i = 0; i + 1 < host.calls().size(); ++i) {
        ASSERT_TRUE(host.calls()[i].starts_with("out(\"")) << host.calls()[i];
        joined += host.calls()[i].substr(5, host.calls()[i].size() - 7);
    }
    EXPECT_EQ(joined, "a\xE2\x82\xAC" "b");
    EXPECT_EQ(host.calls().back(), R"(exit({"code":0,"signal":null}))");
}

TEST(ProcessSpawn, AnOverlongLineEndsTheChildWithItsError) {
    ScratchDir dir;
    ProcessHost host(linux_system({}, std::nullopt));
    // Far more than the limit, so that the child is still writing when it is ended.
    spawn_child_of(host, run_launch({"flood", std::to_string(64 * 1024 * 1024)}, dir.path()), false, true);
    deliver_all(host);
    ASSERT_FALSE(host.calls().empty());
    EXPECT_EQ(host.calls().back(),
              R"(exit({"code":null,"signal":"SIGTERM","error":"a line of output exceeded 8 MiB without a newline","errorCode":"ERR_CHILD_PROCESS_STDIO_MAXBUFFER"}))");
    // What came after the overlong part is the last line; no line of 8 MiB is handed on.
    for (size_t i = 0; i + 1 < host.calls().size(); ++i) {
        EXPECT_TRUE(host.calls()[i].starts_with("out(\"")) << host.calls()[i].substr(0, 40);
        EXPECT_LT(host.calls()[i].size(), native::LINE_LIMIT);
    }
}

TEST(ProcessSpawn, ALineErrorWinsOverATimeOut) {
    ScratchDir dir;
    time::Clock clock = time::Clock::manual();
    auto on_clock = clock.enter();
    ProcessHost host(linux_system({}, std::nullopt));
    Spawned s = spawn_child_of(host, run_launch({"flood", std::to_string(9 * 1024 * 1024)}, dir.path(),
                                                time::Duration::from_secs(1)),
                               false, true);
    // The child fills the runtime's output budget and blocks; then its time runs out.
    const auto& pending = *host.system().locals.get<native::Children>()->pending();
    while (pending.load() + 8192 < native::PENDING_OUTPUT_LIMIT) std::this_thread::yield();
    clock.advance_by(time::Duration::from_secs(1));
    deliver_all(host);
    ASSERT_TRUE(s.child->exit);
    // Whichever ended the child, the line error recorded on this side is the one reported.
    EXPECT_EQ(s.child->exit->error, "a line of output exceeded 8 MiB without a newline");
    EXPECT_EQ(s.child->exit->error_code, "ERR_CHILD_PROCESS_STDIO_MAXBUFFER");
}

TEST(ProcessSpawn, OwnerCleanupEndsTheChildAndTheExitStillArrives) {
    ScratchDir dir;
    ProcessHost host(linux_system({}, std::nullopt));
    Spawned s = spawn_child_of(host, run_launch({"wait-line"}, dir.path()), true, false);
    ASSERT_EQ(host.state().cleanups.size(), 1u);
    host.clean_up();
    deliver_all(host);
    EXPECT_EQ(host.calls(), (std::vector<std::string>{R"(exit({"code":null,"signal":"SIGTERM"}))"}));
    EXPECT_EQ(host.system().quotas.in_use("process.children"), 0u);
}

}  // namespace
}  // namespace kiv_core::runtime::process::testing
