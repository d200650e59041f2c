#include "kiv-platform-macos/app/app.h"
#include "kiv-platform-macos/app/options.h"

#include "kiv-core/access/access.h"
#include "kiv-core/core/windows/windows.h"
#include "kiv-core/fatal.h"
#include "kiv-core/log/log.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-host/headless/system.h"
#include "kiv-engine/storage/file_storage.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace kiv_platform_macos::app {
namespace {

using kiv_core::desktop::window::MainWindowOptions;
using kiv_core::geometry::Points;
using kiv_host::headless::HeadlessWindow;

class AppTest : public ::testing::Test {
protected:
    std::unique_ptr<App> make(AppOptions options = {}) {
        options.name = options.name == "kiv" ? "Tidings" : options.name;
        auto app = std::make_unique<App>(HostServices{host, system, clipboard, alerts, menus, tray}, options, link,
                                         SurfaceSeam{[this](Shell&) { calls.push_back("load"); },
                                                     [this](Shell&) { calls.push_back("stop"); }});
        app->relaunch = [this]() -> tl::expected<void, std::string> {
            calls.push_back("relaunch");
            if (relaunch_error.empty()) return {};
            return tl::make_unexpected(relaunch_error);
        };
        return app;
    }
    HeadlessWindow* main_window() {
        for (auto& w : host.windows())
            if (w->title() == "Tidings" || w->title() == "Feeds") return static_cast<HeadlessWindow*>(w.get());
        return nullptr;
    }

    kiv_host::headless::HeadlessHost host;
    kiv_host::headless::HeadlessSystemInfo system;
    kiv_host::headless::HeadlessClipboard clipboard;
    kiv_host::headless::HeadlessAlertHost alerts;
    kiv_host::headless::HeadlessMenuHost menus;
    kiv_host::headless::HeadlessTrayHost tray;
    window::RecordingSurfaceLink link;
    std::vector<std::string> calls;
    std::string relaunch_error;
};

TEST_F(AppTest, TheMainWindowOpensAtTheDefaultSizeTitledShownAndKey) {
    auto app = make();
    HeadlessWindow* seen = nullptr;
    host.loop().post([&] {
        seen = main_window();
        ASSERT_NE(seen, nullptr);
        EXPECT_EQ(seen->content_rect().width, 1200);
        EXPECT_EQ(seen->content_rect().height, 800);
        EXPECT_TRUE(seen->is_visible());
        EXPECT_TRUE(seen->is_key());
        EXPECT_EQ(menus.bar().size(), 3u);
        app->quit();
    });
    EXPECT_EQ(app->run(), 0);
    EXPECT_NE(seen, nullptr);
    // Loading started once the loop ran; the stop ran once, and no restart.
    EXPECT_EQ(calls, (std::vector<std::string>{"load", "stop"}));
}

TEST_F(AppTest, QuittingTwiceStopsOnceAndClosesTheMainWindowWithoutAsking) {
    auto app = make();
    host.loop().post([&] {
        app->quit();
        app->quit();
    });
    app->run();
    EXPECT_EQ(calls, (std::vector<std::string>{"load", "stop"}));
    EXPECT_FALSE(app->running());
    EXPECT_TRUE(host.windows().empty());
    EXPECT_TRUE(link.close_questions.empty());
}

TEST_F(AppTest, ARestartStartsTheProgramAgainOnlyAfterTheLoopReturned) {
    auto app = make();
    host.loop().post([&] { app->restart(); });
    app->run();
    EXPECT_EQ(calls, (std::vector<std::string>{"load", "stop", "relaunch"}));

    kiv_core::log::Capture capture;
    relaunch_error = "no fork";
    calls.clear();
    auto again = make();
    host.loop().post([&] { again->restart(); });
    again->run();
    EXPECT_EQ(capture.messages("kiv_platform_macos::app"), (std::vector<std::string>{"cannot restart the app: no fork"}));
}

TEST_F(AppTest, AQuitDuringAModalSessionStopsOnlyAfterIt) {
    auto app = make();
    host.loop().post([&] {
        host.loop().post([&] {
            app->quit();
            host.loop().post_after(kiv_core::time::Duration::from_millis(100), [&] {
                calls.push_back("modal ends");
                host.loop().stop_modal(0);
            });
        });
        host.loop().run_modal();
        calls.push_back("after modal");
    });
    app->run();
    EXPECT_EQ(calls, (std::vector<std::string>{"load", "stop", "modal ends", "after modal"}));
}

TEST_F(AppTest, TheMainWindowsCloseButtonStopsTheAppOnceTheEngineAgrees) {
    auto app = make();
    host.loop().post([&] {
        main_window()->perform_close();
        ASSERT_EQ(link.close_questions.size(), 1u);
        link.close_questions[0]();
    });
    app->run();
    EXPECT_EQ(calls, (std::vector<std::string>{"load", "stop"}));
    EXPECT_TRUE(host.windows().empty());
}

TEST_F(AppTest, HideOnCloseHidesTheMainWindowAndKeepsRunning) {
    AppOptions options;
    options.hide_on_close = true;
    auto app = make(options);
    host.loop().post([&] {
        EXPECT_TRUE(app->close_main_window(*app->shell()));
        EXPECT_FALSE(main_window()->is_visible());
        EXPECT_TRUE(app->running());
        // Reopening brings it back.
        app->reopen();
        EXPECT_TRUE(main_window()->is_visible());
        app->quit();
    });
    app->run();
}

TEST_F(AppTest, WindowOptionsSizeAndHideTheMainWindowAndAMissingDisplayIsReported) {
    kiv_core::log::Capture capture;
    AppOptions options;
    options.display = DisplayIndex{3};
    auto app = make(options);
    MainWindowOptions window;
    window.default_size = kiv_core::geometry::Size<Points>{Points(0.5f), Points(0.5f)};
    window.default_visible = false;
    window.default_mode = window_state::WindowMode::Maximized;
    host.loop().post([&] {
        auto* w = main_window();
        EXPECT_EQ(w->content_rect().width, 1);
        EXPECT_EQ(w->content_rect().height, 1);
        EXPECT_FALSE(w->is_visible());
        // The pending mode waits for the window to be shown.
        app->reopen();
        EXPECT_EQ(w->state(), kiv_host::window::WindowState::Maximized);
        app->quit();
    });
    app->run(window);
    std::vector<std::string> lines;
    for (const auto& line : capture.lines()) lines.push_back(line.message);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "the main window starts hidden (kiv.json window.defaultVisible: false)"),
              lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "there is no display 4 (1 connected): the window opens on the main one"),
              lines.end());
}

TEST(LaunchUrlsTest, UrlsAndExistingFilesAmongTheArgumentsAreOpened) {
    const auto dir = std::filesystem::temp_directory_path() / "kiv-launch-urls";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "a feed.xml") << "<rss/>";
    const std::vector<std::string> arguments = {"/usr/bin/tidings",
                                                "--fps",
                                                "tidings://feed/1",
                                                "https://example.com/x?y=1",
                                                "a feed.xml",
                                                (dir / "a feed.xml").string(),
                                                "missing.xml",
                                                "https://example.com/a b",
                                                "-e",
                                                "c:relative"};
    EXPECT_EQ(launch_urls(arguments, dir),
              (std::vector<std::string>{"tidings://feed/1", "https://example.com/x?y=1",
                                        "file://" + dir.string() + "/a%20feed.xml",
                                        "file://" + dir.string() + "/a%20feed.xml"}));
    std::vector<std::string> many(MAX_LAUNCH_URLS + 50, "tidings://x");
    many.insert(many.begin(), "tidings");
    EXPECT_EQ(launch_urls(many, dir).size(), MAX_LAUNCH_URLS);
    std::filesystem::remove_all(dir);
}

TEST_F(AppTest, UrlsOpenedEarlyReachTheEngineAfterItStartsThenLaterOnesAtOnce) {
    auto app = make();
    app->open_urls({"tidings://feed/1"});
    // Runs after launching has finished.
    host.loop().post([&] { host.loop().post([&] {
        app->open_urls({"tidings://feed/2", "tidings://feed/3"});
        std::vector<std::string> urls;
        for (const auto& e : link.events)
            if (e.kind == kiv_core::ops::EventKind::UrlScheme) urls.push_back(*e.payload.field("url")->as_text());
        EXPECT_EQ(urls, (std::vector<std::string>{"tidings://feed/1", "tidings://feed/2", "tidings://feed/3"}));
        app->quit();
    }); });
    app->run();
}

TEST_F(AppTest, RunningOffTheMainThreadStopsAtOnce) {
    auto app = make();
    std::string message;
    std::thread([&] {
        try {
            app->run();
        } catch (const kiv_core::Fatal& fatal) {
            message = fatal.message();
        }
    }).join();
    EXPECT_EQ(message, "run_app must be called on the main thread");
    EXPECT_TRUE(host.windows().empty());
}

TEST(AppOptionsTest, TheManifestSetsOnlyItsStringMembers) {
    struct Case {
        const char* json;
        std::string id, name;
        Appearance appearance;
        bool accessory;
    };
    for (const Case& c : {
             Case{R"({"appearance":"light","activationPolicy":"accessory","name":5})", std::string(DEFAULT_ID), "kiv",
                  Appearance::Light, true},
             Case{R"({"id":"","name":"Tidings","appearance":"Dark"})", "", "Tidings", Appearance::System, false},
             Case{R"({"appearance":"dark","activationPolicy":"regular"})", std::string(DEFAULT_ID), "kiv", Appearance::Dark,
                  false},
             Case{"not json", std::string(DEFAULT_ID), "kiv", Appearance::System, false},
             Case{"[1,2]", std::string(DEFAULT_ID), "kiv", Appearance::System, false},
         }) {
        AppOptions options;
        apply_manifest(options, c.json);
        EXPECT_EQ(options.id, c.id) << c.json;
        EXPECT_EQ(options.name, c.name) << c.json;
        EXPECT_EQ(options.appearance, c.appearance) << c.json;
        EXPECT_EQ(options.accessory, c.accessory) << c.json;
    }
}

TEST(AppOptionsTest, TheRunnerReadsTheDirectoryTheArgumentsAndTheEnvironment) {
    auto dir = std::filesystem::temp_directory_path() / ("kiv-app-options-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "app.json") << R"({"name":"Tidings"})";
    auto options = runner_options(dir, {"/usr/bin/tidings", "--fps-later", "--fps"}, std::string("chunks"));
    EXPECT_EQ(options.name, "Tidings");
    EXPECT_TRUE(options.fps);
    EXPECT_EQ(options.heap_limit, 0u);
    EXPECT_EQ(options.stack_limit, 4'194'304u);
    EXPECT_EQ(options.assets, dir / "assets");
    EXPECT_EQ(options.chunk_dir, std::filesystem::path("chunks"));
    EXPECT_FALSE(runner_options(dir, {"--fps-later"}, std::nullopt).fps);
    // Without a kiv.json the application declares nothing; with one, its capabilities are what
    // the file grants.
    EXPECT_EQ(options.app_dir, dir);
    EXPECT_EQ(options.capabilities, nullptr);
    EXPECT_EQ(options.manifest_error, std::nullopt);
    std::ofstream(dir / "kiv.json") << R"({"capabilities": {"clipboard": true}})";
    options = runner_options(dir, {}, std::nullopt);
    ASSERT_NE(options.capabilities, nullptr);
    kiv_core::access::Capabilities clipboard_only;
    clipboard_only.clipboard = true;
    EXPECT_EQ(*options.capabilities, clipboard_only);
    std::ofstream(dir / "kiv.json") << R"({"capabilities": {"clipboard": "yes"}})";
    options = runner_options(dir, {}, std::nullopt);
    EXPECT_EQ(options.capabilities, nullptr);
    EXPECT_EQ(options.manifest_error, (dir / "kiv.json").string() + ": capabilities.clipboard: expected true or false, not a text");
    // A socket host that is neither a name nor a bracketed IPv6 address refuses the whole file.
    std::ofstream(dir / "kiv.json") << R"({"capabilities": {"network": {"sockets": ["![:5"]}}})";
    options = runner_options(dir, {}, std::nullopt);
    EXPECT_EQ(options.capabilities, nullptr);
    EXPECT_EQ(options.manifest_error,
              (dir / "kiv.json").string() +
                  ": capabilities.network.sockets[0]: `![:5` is not a socket: write the host, `:` and the port, an "
                  "IPv6 address in brackets ([::1]:8080)");
    // No application directory: no kiv.json is looked for where the program happens to run.
    EXPECT_EQ(runner_options({}, {}, std::nullopt).app_dir, std::nullopt);
    std::filesystem::remove_all(dir);

    EXPECT_EQ(application_directory(std::string("rel/app"), std::nullopt), std::filesystem::path("rel/app"));
    EXPECT_EQ(application_directory(std::nullopt, std::nullopt), std::filesystem::path());
    EXPECT_EQ(application_directory(std::nullopt, std::filesystem::path("/no/such/program")), std::filesystem::path());
}

}  // namespace
}  // namespace kiv_platform_macos::app
