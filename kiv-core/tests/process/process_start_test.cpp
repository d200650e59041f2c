// Starting children and supervising them: what a child is given, how it is ended, what it leaves.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>

#include "kiv-core/log/log.h"
#include "kiv-core/runtime/process/native.h"
#include "kiv-core/tests/process/process_fixture.h"

namespace kiv_core::runtime::process::testing {
namespace {

using native::Control;
using native::Launch;

// A launch of the test child built directly, as `Launch::make` would after its checks.
Launch child_launch(std::vector<std::string> args, const std::string& cwd, std::string executable = child_program(),
                    std::optional<time::Duration> timeout = std::nullopt) {
    Launch launch;
    launch.executable = std::move(executable);
    launch.args = std::move(args);
    launch.cwd = cwd;
    launch.env = {{"PATH", "/usr/bin:/bin"}, {"LC_ALL", "C"}, {"ONLY", "this"}};
    launch.timeout = timeout;
    return launch;
}

Control started(const System& system, Launch launch, bool keep_stdin = false) {
    auto control = native::start(system, std::move(launch), keep_stdin);
    if (!control) throw std::runtime_error(control.error().message());
    return std::move(*control);
}

// Waits (boundedly) for a process that is not our child to end.
bool process_ends(pid_t pid) {
    const long fd = ::syscall(SYS_pidfd_open, pid, 0);
    if (fd < 0) return errno == ESRCH;
    pollfd p{int(fd), POLLIN, 0};
    const bool ended = ::poll(&p, 1, 10000) == 1;
    ::close(int(fd));
    return ended;
}

pid_t grandchild_of(const std::string& output) {
    const size_t at = output.find("grandchild ");
    return at == std::string::npos ? 0 : pid_t(std::stol(output.substr(at + 11)));
}

TEST(ProcessStart, ChildGetsItsArgumentsEnvironmentAndDirectory) {
    ScratchDir dir;
    System system = linux_system({}, std::nullopt);
    fs::create_symlink(child_program(), dir.path() / "alias");

    // argv[0] is the text as passed, also when it names a link; the link's target runs.
    Control args = started(system, child_launch({"args", "two words", "", "\xC3\xA9"}, dir.path(), dir / "alias"));
    EventReader args_events(args);
    native::Exit args_exit = args_events.exit();
    EXPECT_EQ(args_events.seen(), dir / "alias" + "\nargs\ntwo words\n\n\xC3\xA9\n");
    EXPECT_TRUE(args_exit.exited);
    EXPECT_EQ(args_exit.code, 0);
    EXPECT_FALSE(args_exit.error);

    Control env = started(system, child_launch({"env"}, dir.path()));
    EventReader env_events(env);
    env_events.exit();
    EXPECT_EQ(env_events.seen(), "PATH=/usr/bin:/bin\nLC_ALL=C\nONLY=this\n");

    Control cwd = started(system, child_launch({"cwd"}, dir.path()));
    EventReader cwd_events(cwd);
    cwd_events.exit();
    EXPECT_EQ(cwd_events.seen(), dir.path().string() + "\n");
}

TEST(ProcessStart, BareNamesAreSearchedInTheAbsoluteEntriesOfThePath) {
    ScratchDir dir;
    System system = linux_system({}, std::nullopt);
    const std::string folder = fs::path(child_program()).parent_path().string();
    fs::create_directory(dir.path() / "tools");
    // A relative entry would find this one first if it were not skipped.
    fs::copy_file("/bin/true", dir.path() / "tools/kiv_process_child");
    const fs::path previous = fs::current_path();
    fs::current_path(dir.path());
    {
        EnvGuard path("PATH", "/nonexistent:tools::" + folder + ":/bin");
        Control found = started(system, child_launch({"args"}, dir.path(), "kiv_process_child"));
        EventReader events(found);
        events.exit();
        EXPECT_EQ(events.seen(), "kiv_process_child\nargs\n");
    }
    fs::current_path(previous);

    struct Row {
        std::optional<std::string> path;
        std::string name;
        std::string expected;
    };
    const std::vector<Row> table = {
        {"", "kiv_process_child",
         R"(Error|executable `kiv_process_child` was not found in the host PATH|{"code":"ENOENT","syscall":"spawn kiv_process_child","path":"kiv_process_child"})"},
        {"tools:relative", "ls",
         R"(Error|executable `ls` was not found in the host PATH|{"code":"ENOENT","syscall":"spawn ls","path":"ls"})"},
        {std::nullopt, "ls", R"(Error|host PATH is unset|{"code":"ENOENT","syscall":"spawn ls","path":"ls"})"},
        {"/bin", "bin/ls",
         R"(TypeError|use a bare executable name or an absolute path|{"syscall":"spawn bin/ls","path":"bin/ls"})"},
        {"/bin", "tools\\ls",
         R"(TypeError|use a bare executable name or an absolute path|{"syscall":"spawn tools\\ls","path":"tools\\ls"})"},
        {"/bin", dir / "missing",
         R"(Error|No such file or directory (os error 2)|{"code":"ENOENT","syscall":"spawn )" + (dir / "missing") +
             R"(","path":")" + (dir / "missing") + "\"}"},
        {"/bin", dir.path().string(),
         R"(Error|executable is not a file|{"code":"EACCES","syscall":"spawn )" + dir.path().string() +
             R"(","path":")" + dir.path().string() + "\"}"},
    };
    for (const Row& row : table) {
        SCOPED_TRACE(row.name);
        EnvGuard path("PATH", row.path);
        auto control = native::start(system, child_launch({}, dir.path(), row.name), false);
        ASSERT_FALSE(control);
        EXPECT_EQ(error_text(control.error()), row.expected);
        // A failed start leaves no slot taken and nothing registered.
        EXPECT_EQ(system.quotas.in_use("process.children"), 0u);
        EXPECT_EQ(system.locals.get<native::Children>()->size(), 0u);
    }
}

TEST(ProcessStart, StdinIsClosedAtOnceOrFedInOrder) {
    ScratchDir dir;
    System system = linux_system({}, std::nullopt);
    Control closed = started(system, child_launch({"echo"}, dir.path()), false);
    EventReader closed_events(closed);
    closed_events.exit();
    EXPECT_EQ(closed_events.seen(), "eof\n");

    Control fed = started(system, child_launch({"echo"}, dir.path()), true);
    native::InputEnd input{fed.input, fed.stdin_queued};
    ASSERT_TRUE(native::write(input, "one "));
    ASSERT_TRUE(native::write(input, "two\n"));
    fed.input.send(native::Input::end());
    EventReader fed_events(fed);
    fed_events.exit();
    EXPECT_EQ(fed_events.seen(), "one two\neof\n");
    EXPECT_EQ(fed.stdin_queued->load(), 0u);
}

TEST(ProcessStart, StdinQueueHoldsOneMegabyteAndRefusesAClosedInput) {
    auto [sender, receiver] = channel<native::Input>();
    native::InputEnd input{sender, std::make_shared<std::atomic<uint64_t>>(0)};
    ASSERT_TRUE(native::write(input, std::string(1048575, 'a')));
    ASSERT_TRUE(native::write(input, "b"));
    EXPECT_EQ(input.queued->load(), 1048576u);
    auto over = native::write(input, "c");
    ASSERT_FALSE(over);
    EXPECT_EQ(error_text(over.error()), R"(Error|stdin queue exceeded 1 MB|{"code":"ERR_KIV_QUOTA_EXCEEDED"})");
    EXPECT_EQ(input.queued->load(), 1048576u);

    { [[maybe_unused]] auto gone = std::move(receiver); }
    input.queued->store(0);
    auto closed = native::write(input, "d");
    ASSERT_FALSE(closed);
    EXPECT_EQ(error_text(closed.error()), R"(Error|process input is closed|{"code":"EPIPE"})");
}

TEST(ProcessStart, ExitCodesAndSignalsAreReported) {
    ScratchDir dir;
    System system = linux_system({}, std::nullopt);
    Control three = started(system, child_launch({"exit", "3"}, dir.path()));
    native::Exit exited = EventReader(three).exit();
    EXPECT_TRUE(exited.exited);
    EXPECT_FALSE(exited.signaled);
    EXPECT_EQ(exited.code, 3);

    Control signaled = started(system, child_launch({"signal", "10"}, dir.path()));
    native::Exit by_signal = EventReader(signaled).exit();
    EXPECT_FALSE(by_signal.exited);
    EXPECT_TRUE(by_signal.signaled);
    EXPECT_EQ(by_signal.signal, 10);
    EXPECT_FALSE(by_signal.error);
    // Ids count up within the runtime.
    EXPECT_EQ(three.id + 1, signaled.id);
}

TEST(ProcessStart, TimeLimitEndsTheChildOnTheRuntimesClock) {
    ScratchDir dir;
    time::Clock clock = time::Clock::manual();
    auto on_clock = clock.enter();
    System system = linux_system({}, std::nullopt);
    Control control =
        started(system, child_launch({"wait-line"}, dir.path(), child_program(), time::Duration::from_secs(1)), true);
    EventReader events(control);
    // The child answers only after its supervisor passed its input on, so the limit runs by then.
    control.input.send(native::Input::data("go\n"));
    events.until("ready\n");
    clock.advance_by(time::Duration::from_secs(1));
    native::Exit exit = events.exit();
    ASSERT_TRUE(exit.error);
    EXPECT_EQ(error_text(*exit.error), R"(Error|process timed out|{"code":"ETIMEDOUT"})");
    EXPECT_TRUE(exit.signaled);
    EXPECT_EQ(exit.signal, SIGTERM);
}

TEST(ProcessStart, KillSendsTermThenKillAfterTheGrace) {
    ScratchDir dir;
    time::Clock clock = time::Clock::manual();
    auto on_clock = clock.enter();
    System system = linux_system({}, std::nullopt);
    Control control = started(system, child_launch({"ignore-term"}, dir.path()));
    EventReader events(control);
    events.until("ready\n");
    control.input.send(native::Input::kill());
    events.until("term\n");
    // A second request changes nothing; only the grace period brings SIGKILL.
    control.input.send(native::Input::kill());
    clock.advance_by(time::Duration::from_millis(250));
    native::Exit exit = events.exit();
    EXPECT_TRUE(exit.signaled);
    EXPECT_EQ(exit.signal, SIGKILL);
    EXPECT_FALSE(exit.error);
}

TEST(ProcessStart, GrandchildrenInTheGroupAreSweptWithTheChild) {
    ScratchDir dir;
    System system = linux_system({}, std::nullopt);
    Control control = started(system, child_launch({"group"}, dir.path()));
    EventReader events(control);
    // The grandchild holds stdout open: the exit arrives only because the sweep ended it.
    native::Exit exit = events.exit();
    EXPECT_TRUE(exit.exited);
    EXPECT_EQ(exit.code, 0);
    const pid_t grandchild = grandchild_of(events.seen());
    ASSERT_GT(grandchild, 0);
    EXPECT_TRUE(process_ends(grandchild));
}

TEST(ProcessStart, ADescendantOutsideTheGroupDoesNotHoldTheExitBack) {
    ScratchDir dir;
    time::Clock clock = time::Clock::manual();
    auto on_clock = clock.enter();
    System system = linux_system({}, std::nullopt);
    Control control = started(system, child_launch({"detached"}, dir.path()));
    EventReader events(control);
    events.until("grandchild ");
    const pid_t grandchild = grandchild_of(events.until("\n"));
    ASSERT_GT(grandchild, 0);
    // The supervisor waits for the pipe threads on the runtime's clock, then stops them.
    std::optional<native::Exit> exit;
    while (!exit) {
        clock.advance_by(time::Duration::from_millis(100));
        auto event = events.next(std::chrono::milliseconds(20));
        if (event && std::holds_alternative<native::Exit>(*event)) exit = std::get<native::Exit>(std::move(*event));
    }
    control.children->finished(control.id);
    EXPECT_TRUE(exit->exited);
    EXPECT_EQ(exit->code, 0);
    ::kill(grandchild, SIGKILL);
    EXPECT_TRUE(process_ends(grandchild));
}

TEST(ProcessStart, OutputIsValidUtf8AndCharactersArriveWhole) {
    ScratchDir dir;
    System system = linux_system({}, std::nullopt);
    Control invalid = started(system, child_launch({"bytes", "61FF62E282"}, dir.path()));
    EventReader invalid_events(invalid);
    invalid_events.exit();
    // Each invalid sequence becomes one U+FFFD; a cut-off one at the end too.
    EXPECT_EQ(invalid_events.seen(), "a\xEF\xBF\xBD" "b\xEF\xBF\xBD");

    Control split = started(system, child_launch({"split"}, dir.path()), true);
    EventReader split_events(split);
    split_events.until("a");
    split.input.send(native::Input::data("\n"));
    split_events.exit();
    EXPECT_EQ(split_events.seen(), "a\xE2\x82\xAC" "b");
    for (const std::string& chunk : split_events.chunks()) EXPECT_TRUE(native::check_utf8(chunk).valid);
}

TEST(ProcessStart, OutputWaitsWhileTheRuntimesBudgetIsFull) {
    ScratchDir dir;
    System system = linux_system({}, std::nullopt);
    const size_t total = 9 * 1024 * 1024;
    Control control = started(system, child_launch({"flood", std::to_string(total)}, dir.path()));
    const auto& pending = *control.children->pending();
    // Nobody takes events: the reader fills the budget and then waits.
    while (pending.load() + 8192 < native::PENDING_OUTPUT_LIMIT) std::this_thread::yield();
    EventReader events(control);
    std::string all;
    for (;;) {
        EXPECT_LE(pending.load(), native::PENDING_OUTPUT_LIMIT);
        auto event = events.next();
        ASSERT_TRUE(event);
        if (std::holds_alternative<native::Exit>(*event)) break;
        const auto& out = std::get<native::Output>(*event);
        all += out.text;
        if (all.size() == total) {
            std::string expected;
            while (expected.size() < total) expected += "0123456789";
            EXPECT_EQ(all.substr(0, 65540), expected.substr(0, 65540));
            EXPECT_EQ(all.size(), total);
        }
    }
    control.children->finished(control.id);
    EXPECT_EQ(pending.load(), 0u);
}

TEST(ProcessStart, ChildrenQuotaAndTeardown) {
    ScratchDir dir;
    System system = linux_system({}, std::nullopt);
    std::vector<Control> running;
    for (int i = 0; i < 32; ++i) running.push_back(started(system, child_launch({"wait-line"}, dir.path()), true));
    EXPECT_EQ(system.quotas.in_use("process.children"), 32u);
    auto refused = native::start(system, child_launch({"exit", "0"}, dir.path()), false);
    ASSERT_FALSE(refused);
    EXPECT_EQ(error_text(refused.error()), R"(Error|a VM may run at most 32 children|{"code":"ERR_KIV_QUOTA_EXCEEDED","syscall":"spawn )" +
                                               child_program() + R"(","path":")" + child_program() + "\"}");
    // One child ends and its exit is taken: its slot is free again.
    running[0].input.send(native::Input::kill());
    native::Exit first = EventReader(running[0]).exit();
    EXPECT_EQ(first.signal, SIGTERM);
    EXPECT_EQ(system.quotas.in_use("process.children"), 31u);
    running.push_back(started(system, child_launch({"wait-line"}, dir.path()), true));

    // Closing the runtime ends every child at once: no grace, and the exits still come.
    auto children = system.locals.get<native::Children>();
    system.locals.close_all();
    EXPECT_EQ(children->size(), 0u);
    EXPECT_EQ(system.quotas.in_use("process.children"), 0u);
    for (size_t i = 1; i < running.size(); ++i) {
        auto event = EventReader(running[i]).next();
        ASSERT_TRUE(event);
        ASSERT_TRUE(std::holds_alternative<native::Exit>(*event));
        EXPECT_TRUE(std::get<native::Exit>(*event).signaled);
    }
}

}  // namespace
}  // namespace kiv_core::runtime::process::testing
