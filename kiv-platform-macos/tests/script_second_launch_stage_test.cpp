// A later launch of an application, as the user starts it again: the running application (on the
// stage) holds the application's socket; a second process of the same application (this test
// program, started again and running the production launcher on a private X display) hands it its
// arguments and working directory and ends. A script application's "secondInstance" listener hears
// both and the link among the arguments reaches its "open" listener; a native one's component hears
// them from the engine. What is no launch is dropped with a log line and no event.

#include "kiv-core/element/component/root.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-platform-macos/tests/script_services_support.h"

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/single_instance/launch.h"
#include "kiv-host/testing/xvfb_server.h"
#include "kiv-platform-macos/app/runner.h"
#include "kiv-platform-macos/app/second_launch.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>

extern char** environ;

namespace kiv_platform_macos::testing {
namespace {

namespace component = kiv_core::element::component;
namespace ks = kiv_core::single_instance;
using services::AppDir;

constexpr const char* LATER_LAUNCH_ENV = "KIV_TEST_LATER_LAUNCH";
constexpr const char* LATER_LAUNCH_CASE = "ScriptSecondLaunchProcess.RunsTheLauncherAsALaterLaunch";

constexpr std::string_view SECOND_LAUNCH_BUNDLE = R"js(
import { Application } from "kiv/desktop";
import { UrlScheme } from "kiv";

Application.on("secondInstance", (launch) => log("second", JSON.stringify(launch)));
UrlScheme.on("open", (link) => log("open", link.url));
Application.on("openFiles", (opened) => log("files", JSON.stringify(opened.paths)));
log("ready");
)js";

// This program's own command line, as the system started it.
std::vector<std::string> own_command_line() {
    std::ifstream file("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::vector<std::string> out;
    std::string part;
    for (char c : all) {
        if (c == '\0') {
            out.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    return out;
}

// The later launch: this program started again with the one case that runs the production launcher
// with the program's own command line. It ends with the launcher's exit status; an application it
// would run itself ends it with 7.
TEST(ScriptSecondLaunchProcess, RunsTheLauncherAsALaterLaunch) {
    if (!std::getenv(LATER_LAUNCH_ENV)) GTEST_SKIP() << "only run as the later launch of another test";
    const int status = app::run_backed(
        [](app::HostServices, const app::AppOptions&, app::Desktop) -> app::Backing { std::_Exit(7); },
        own_command_line());
    std::_Exit(status);
}

struct LaterLaunch {
    int status = -1;
    std::string output;
};

// Starts this program as the later launch in `cwd` with `extra` arguments and the environment
// changed by `env`, and waits for it to end.
LaterLaunch start_later_launch(const std::filesystem::path& cwd, const std::vector<std::string>& extra,
                               const std::vector<std::pair<std::string, std::string>>& env,
                               const std::filesystem::path& output) {
    std::vector<std::string> args = {"/proc/self/exe", std::string("--gtest_filter=") + LATER_LAUNCH_CASE};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
        std::string entry = *e;
        bool replaced = false;
        for (const auto& [name, value] : env) replaced = replaced || entry.rfind(name + "=", 0) == 0;
        if (!replaced) environment.push_back(entry);
    }
    for (const auto& [name, value] : env) environment.push_back(name + "=" + value);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : environment) envp.push_back(e.data());
    envp.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    LaterLaunch launch;
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        launch.output = std::strerror(spawned);
        return launch;
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    launch.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream file(output);
    launch.output.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
    return launch;
}

// Raw bytes to the application's socket from a peer that speaks no launch; answers what came back.
std::string raw_second_launch(const std::filesystem::path& path, std::string_view bytes) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return "<no connection>";
    }
    (void)::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown(fd, SHUT_WR);
    std::string answer;
    char buffer[16];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, size_t(n));
    ::close(fd);
    return answer;
}

// The application's directory (its "app.json" names the id both launches read), a private runtime
// directory for the socket and the directory the later launch starts in.
struct SecondLaunchDirs {
    SecondLaunchDirs() {
        dir.write("app.json", R"({"id": "org.example.SecondLaunch", "name": "Second launch"})");
        std::filesystem::create_directory(runtime);
        ::chmod(runtime.c_str(), 0700);
        std::filesystem::create_directory(work);
        std::ofstream(work / "notes.txt") << "notes";
    }
    // Starts the later launch with `extra` arguments on display `display`.
    LaterLaunch launch_again(const std::vector<std::string>& extra, const std::string& display) const {
        return start_later_launch(work, extra,
                                  {{LATER_LAUNCH_ENV, "1"},
                                   {"KIV_APP_DIR", dir.root.string()},
                                   {"XDG_RUNTIME_DIR", runtime.string()},
                                   {"DISPLAY", display}},
                                  dir.root / "later.log");
    }
    AppDir dir;
    std::filesystem::path runtime = dir.root / "runtime";
    std::filesystem::path work = dir.root / "work dir";
};

TEST(ScriptSecondLaunch, ALaterLaunchOfTheAppReachesTheRunningOnesListenerWithItsArgumentsAndDirectory) {
    auto& x = kiv_host::testing::XvfbServer::shared();
    if (!x.running()) GTEST_SKIP() << "no X server: " << x.problem();
    SecondLaunchDirs dirs;
    const auto& dir = dirs.dir;
    const auto& runtime = dirs.runtime;
    const auto& work = dirs.work;

    kiv_core::log::Capture capture;
    AppStage stage(component::Root{},
                   services::bundle_app(std::string(services::BUNDLE_PRELUDE) + std::string(SECOND_LAUNCH_BUNDLE), dir,
                                        R"({"schemes": ["feed", "file"], "capabilities": {}})"));
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(services::console_reaches(stage, capture, "ready")) << services::console_text(capture);
    ASSERT_EQ(stage.app().options().id, "org.example.SecondLaunch");

    // The running application holds the socket as its launch would have claimed it.
    auto claim = ks::Claim::take(stage.app().options().id, runtime);
    ASSERT_EQ(claim.role(), ks::Claim::Role::First) << claim.problem();
    app::SecondLaunches later(claim, stage.app(), stage.host().run_loop());
    capture.clear();

    const auto launched = dirs.launch_again({"feed://item/7", "notes.txt", "--fresh"}, x.display());
    ASSERT_EQ(launched.status, 0) << launched.output;
    EXPECT_NE(launched.output.find("the running instance took this launch"), std::string::npos) << launched.output;

    const std::string heard = std::string("second {\"args\":[\"/proc/self/exe\",\"--gtest_filter=") +
                              LATER_LAUNCH_CASE + "\",\"feed://item/7\",\"notes.txt\",\"--fresh\"],\"cwd\":\"" +
                              work.string() + "\"}";
    // The link and the file among the arguments are opened as the launch would have opened them; the
    // relative path names a file in the launch's working directory.
    const std::string files = "files [\"" + (work / "notes.txt").string() + "\"]";
    ASSERT_TRUE(services::console_reaches(stage, capture, heard)) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, "open feed://item/7")) << services::console_text(capture);
    ASSERT_TRUE(services::console_reaches(stage, capture, files)) << services::console_text(capture);
    EXPECT_EQ(services::console_lines(capture).size(), 3u) << services::console_text(capture);

    // What is no launch never reaches the listener; a launch without a working directory has an
    // empty one.
    capture.clear();
    EXPECT_EQ(raw_second_launch(claim.path(), R"({"args":["x",1],"cwd":"/"})"), "");
    EXPECT_EQ(raw_second_launch(claim.path(), R"({"args":[]})"), "ok");
    ASSERT_TRUE(services::console_reaches(stage, capture, R"(second {"args":[],"cwd":""})"))
        << services::console_text(capture);
    EXPECT_EQ(services::console_lines(capture), (std::vector<std::string>{R"(second {"args":[],"cwd":""})"}));
    EXPECT_EQ(capture.messages(ks::LAUNCH_LOG),
              std::vector<std::string>{"a second launch was dropped: the message has no \"args\" list of strings"});
}


// A native application's component that shows the last launch the engine handed it.
kiv_core::element::task::Async<kiv_core::element::task::Unit> hear_second_launches(
    kiv_core::element::reactive::Signal<std::string> shown) {
    for (;;) {
        auto launched = co_await kiv_core::element::ambient::next_second_instance();
        if (!launched || !*launched) continue;
        shown.set(fmt::format("launch [{}] in {}", fmt::join((*launched)->args, " "), (*launched)->cwd));
    }
}

struct SecondLaunchPage {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::SecondLaunchPage";
    static kiv_core::element::builder::ElNode view(Props&, uint32_t) {
        auto shown = kiv_core::element::reactive::signal(std::string("no launch"));
        kiv_core::element::ambient::spawn<kiv_core::element::task::Unit>(hear_second_launches(shown));
        return kiv_core::element::builder::View().child(kiv_core::element::builder::Text(
            [shown] { return kiv_core::element::SharedString(shown.get()); }));
    }
};

TEST(NativeSecondLaunch, ALaterLaunchReachesTheRunningApplicationsComponent) {
    auto& x = kiv_host::testing::XvfbServer::shared();
    if (!x.running()) GTEST_SKIP() << "no X server: " << x.problem();
    SecondLaunchDirs dirs;
    StageOptions options;
    options.width = 400;
    options.height = 120;
    options.app_dir = dirs.dir.root;
    AppStage stage(component::Root::of<SecondLaunchPage>([] { return component::NoProps{}; }), options);
    ASSERT_TRUE(stage.started()) << stage.listing();
    ASSERT_TRUE(stage.find_text("no launch")) << stage.listing();
    auto claim = ks::Claim::take(stage.app().options().id, dirs.runtime);
    ASSERT_EQ(claim.role(), ks::Claim::Role::First) << claim.problem();
    app::SecondLaunches later(claim, stage.app(), stage.host().run_loop());

    const auto launched = dirs.launch_again({"a", "b c"}, x.display());
    ASSERT_EQ(launched.status, 0) << launched.output;
    const std::string shown = std::string("launch [/proc/self/exe --gtest_filter=") + LATER_LAUNCH_CASE + " a b c] in " +
                              dirs.work.string();
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!stage.find_text(shown) && std::chrono::steady_clock::now() < give_up) ASSERT_TRUE(stage.settle());
    EXPECT_TRUE(stage.find_text(shown)) << stage.listing();
}

}  // namespace
}  // namespace kiv_platform_macos::testing
