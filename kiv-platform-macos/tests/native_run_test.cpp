// A native application's whole path to its window: a component tree built with the element builder
// goes through the engine thread, the surface's sink and the mounter into the main window, and the
// window's pixels match a committed picture — on the headless host and in a Qt window on a private
// X server.

#include "kiv-core/element/ambient_tasks.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/element/style/adaptive_color.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/component/root.h"
#include "kiv-core/style/parse.h"
#include "kiv-core/testing/fixed_text_engine.h"
#include "kiv-host/headless/headless_host.h"
#include "kiv-host/headless/system.h"
#include "kiv-host/qt/qt_host.h"
#include "kiv-host/qt/qt_system.h"
#include "kiv-host/testing/qt_test_support.h"
#include "kiv-host/testing/pixel_diff.h"
#include "kiv-host/testing/xvfb_server.h"
#include "kiv_macos_app/root/native_root.h"
#include "kiv-platform-macos/image/assets.h"
#include "kiv-platform-macos/image/loader.h"
#include "kiv-platform-macos/net/url_session_network.h"
#include "kiv-platform-macos/testing/headless_services.h"
#include "x_screen.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>

namespace kiv_platform_macos::app {
namespace {

namespace builder = kiv_core::element::builder;
namespace component = kiv_core::element::component;
using kiv_core::style::StyleKey;
using kiv_core::style::StyleValue;

constexpr const char* REFERENCE = "kiv-platform-macos/tests/reference/native_root.png";

// One declaration from its CSS text, as an application's inline style gives it.
kiv_core::style::StyleDecl decl(StyleKey key, std::string_view text) {
    auto value = kiv_core::style::parse_value(key, StyleValue::str(text));
    EXPECT_TRUE(value) << text;
    return kiv_core::style::StyleDecl::value_of(key, *value);
}

kiv_core::style::StyleDecl num(StyleKey key, float n) {
    auto value = kiv_core::style::parse_value(key, StyleValue::num(n));
    EXPECT_TRUE(value) << n;
    return kiv_core::style::StyleDecl::value_of(key, *value);
}

builder::View styled(std::vector<kiv_core::style::StyleDecl> decls) {
    return builder::View().inline_style(builder::Style::from_decls(decls));
}

// A small screen: a header bar over a row of three tiles (one rounded, one see-through) and a footer.
struct Board {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::Board";
    static builder::ElNode view(Props&, uint32_t) {
        auto tile = [](std::string_view colour, std::vector<kiv_core::style::StyleDecl> more = {}) {
            more.push_back(num(StyleKey::Width, 100));
            more.push_back(num(StyleKey::Height, 100));
            more.push_back(decl(StyleKey::BackgroundColor, colour));
            return styled(std::move(more));
        };
        return styled({num(StyleKey::Width, 400), num(StyleKey::Height, 300),
                       decl(StyleKey::FlexDirection, "column"), decl(StyleKey::BackgroundColor, "#f4f4f8")})
            .child(styled({num(StyleKey::Height, 60), decl(StyleKey::BackgroundColor, "#285ac8")}))
            .child(styled({decl(StyleKey::FlexDirection, "row"), num(StyleKey::Gap, 20),
                           num(StyleKey::PaddingHorizontal, 30), num(StyleKey::PaddingVertical, 30)})
                       .child(tile("#e6503c"))
                       .child(tile("#28a05a", {num(StyleKey::BorderRadius, 24)}))
                       .child(tile("#285ac8", {num(StyleKey::Opacity, 0.5f)})))
            .child(styled({num(StyleKey::Height, 80), decl(StyleKey::BackgroundColor, "#1e1e28")}));
    }
};

std::shared_ptr<const component::Root> board_root() {
    auto root = component::Root::of<Board>([] { return component::NoProps{}; });
    return std::make_shared<const component::Root>(std::move(root));
}

AppOptions board_options() {
    AppOptions options;
    options.name = "Board";
    options.default_width = 400;
    options.default_height = 300;
    return options;
}

// Runs the board's application on `services` until its first batch is mounted, and answers the
// main window's pixels as they were then.
std::shared_ptr<kiv_host::canvas::Image> first_picture(
    HostServices services,
    const std::function<std::shared_ptr<kiv_host::canvas::Image>(kiv_host::window::HostWindow&)>& picture) {
    std::shared_ptr<kiv_host::canvas::Image> shot;
    NativeSurface how;
    how.text_engine = [] { return std::make_shared<kiv_core::testing::FixedTextEngine>(); };
    how.mounted = [&](surface::Surface& surface, Shell& shell) {
        if (shot) return;
        EXPECT_TRUE(surface.engine_running());
        shot = picture(*shell.windows().main());
        shell.hooks.quit();
    };
    auto options = board_options();
    Backing backing = native_backing(services, options, Desktop::Display, board_root(), how);
    App app(services, options, *backing.link, std::move(backing.seam));
    EXPECT_EQ(app.run(backing.main_window), 0);
    // Quitting stopped the engine behind the window.
    EXPECT_FALSE(backing.link->engine_running());
    return shot;
}

TEST(NativeRun, AComponentTreeReachesTheHeadlessMainWindowThroughTheEngineThread) {
    kiv_host::headless::HeadlessHost host;
    kiv_host::headless::HeadlessSystemInfo system;
    kiv_host::headless::HeadlessClipboard clipboard;
    kiv_host::headless::HeadlessAlertHost alerts;
    kiv_host::headless::HeadlessMenuHost menus;
    kiv_host::headless::HeadlessTrayHost tray(false);
    auto shot =
        first_picture({host, system, clipboard, alerts, menus, tray},
                      [&](kiv_host::window::HostWindow& window) { return host.window_image(window); });
    ASSERT_TRUE(shot);
    auto match =
        kiv_host::testing::compare_to_reference(*shot, REFERENCE, {.channel = 2, .pixel_share = 0.001});
    EXPECT_TRUE(match) << match.message;
}

TEST(NativeRun, ARestartStopsTheRunningEngineAndMountsTheTreeAfresh) {
    kiv_host::headless::HeadlessHost host;
    auto window = host.create_window({.content_rect = {0, 0, 400, 300}});
    auto surface = surface::Surface::create(host);
    surface->set_text_engine([] { return std::make_shared<kiv_core::testing::FixedTextEngine>(); });
    surface->attach(*window);
    surface->set_mounted_observer([&] { host.loop().stop(); });
    const auto run_until_mounted = [&] {
        surface->start(native_config(board_root(), board_options()));
        ASSERT_TRUE(surface->engine_running());
        host.loop().run();
    };
    run_until_mounted();
    const size_t views = surface->mount().views().size();
    EXPECT_EQ(views, 8u);  // the root, the component's host and its six views
    auto first = host.window_image(*window);

    run_until_mounted();
    // The first engine's tree was cleared with it; the second mounted the same tree once.
    EXPECT_EQ(surface->mount().views().size(), views);
    auto match =
        kiv_host::testing::compare_images(*host.window_image(*window), *first, "native_root_restarted");
    EXPECT_TRUE(match) << match.message;
    surface->stop();
    EXPECT_FALSE(surface->engine_running());
    EXPECT_EQ(surface->mount().views().size(), 1u);
}

TEST(NativeRun, AComponentTreeShowsInAQtWindowOnTheDesktop) {
    if (!kiv_host::qt::testing::application())
        GTEST_SKIP() << "no X server: " << kiv_host::qt::testing::problem();
    const std::string display = kiv_host::testing::XvfbServer::shared().display();
    const char* source = std::getenv("KIV_SOURCE_DIR");
    auto expected = kiv_host::canvas::Image::read_png(std::string(source ? source : ".") + "/" + REFERENCE);
    ASSERT_TRUE(expected) << expected.error();
    kiv_host::qt::QtHost host;
    kiv_host::qt::QtSystemInfo system;
    kiv_host::qt::QtClipboard clipboard;
    auto widget = [&host](uint64_t id) { return host.widget(id); };
    kiv_host::qt::QtAlertHost alerts(widget);
    kiv_host::qt::QtMenuHost menus(widget);
    kiv_host::qt::QtTrayHost tray;

    // Once the first batch is mounted, the loop turns until the X server shows the window's content
    // as the reference has it (or 500 turns have passed), then the application quits.
    std::shared_ptr<kiv_host::canvas::Image> on_screen;
    bool matched = false;
    int turns = 0;
    std::function<void(Shell&)> look = [&](Shell& shell) {
        auto* window = shell.windows().main();
        on_screen = window ? testing::read_screen(display, window->content_rect()) : nullptr;
        // Only the last look keeps a failure copy, below.
        matched = on_screen &&
                  kiv_host::testing::images_match(*on_screen, **expected, {.channel = 2, .pixel_share = 0.001});
        if (matched || ++turns >= 500) return shell.hooks.quit();
        std::weak_ptr<Shell> weak = shell.weak_from_this();
        shell.run_loop().post_after(kiv_core::time::Duration::from_millis(10), [weak, &look] {
            if (auto s = weak.lock()) look(*s);
        });
    };
    NativeSurface how;
    how.text_engine = [] { return std::make_shared<kiv_core::testing::FixedTextEngine>(); };
    bool started = false;
    how.mounted = [&](surface::Surface&, Shell& shell) {
        if (std::exchange(started, true)) return;
        look(shell);
    };
    auto options = board_options();
    HostServices services{host, system, clipboard, alerts, menus, tray};
    Backing backing = native_backing(services, options, Desktop::Display, board_root(), how);
    App app(services, options, *backing.link, std::move(backing.seam));
    EXPECT_EQ(app.run(backing.main_window), 0);
    ASSERT_TRUE(on_screen) << "the window's pixels could not be read from the X server";
    auto match = kiv_host::testing::compare_images(*on_screen, **expected, "native_root_on_screen",
                                                   {.channel = 2, .pixel_share = 0.001});
    EXPECT_TRUE(match) << match.message;
}

// Whether the window's layers hold the performance overlay's panel.
bool shows_overlay(const kiv_host::layer::Layer& layer) {
    if (layer.name() == "fps panel") return true;
    for (const auto& sub : layer.sublayers())
        if (shows_overlay(*sub)) return true;
    return false;
}

TEST(NativeRun, ThePerformanceOverlayShowsFromTheStartAndGoesWhenSwitchedOff) {
    struct Case {
        bool fps;
        bool expected;
    };
    for (const Case c : {Case{true, true}, Case{false, false}}) {
        SCOPED_TRACE(c.fps);
        kiv_host::headless::HeadlessHost host;
        kiv_host::headless::HeadlessSystemInfo system;
        kiv_host::headless::HeadlessClipboard clipboard;
        kiv_host::headless::HeadlessAlertHost alerts;
        kiv_host::headless::HeadlessMenuHost menus;
        kiv_host::headless::HeadlessTrayHost tray(false);
        HostServices services{host, system, clipboard, alerts, menus, tray};
        std::optional<bool> at_start, switched_off, switched_on;
        NativeSurface how;
        how.text_engine = [] { return std::make_shared<kiv_core::testing::FixedTextEngine>(); };
        how.mounted = [&](surface::Surface&, Shell& shell) {
            if (at_start) return;
            auto root = shell.windows().main()->root_layer();
            at_start = shows_overlay(*root);
            // The application's switch, as its "fps" system command gives it.
            shell.hooks.fps(false);
            switched_off = shows_overlay(*root);
            shell.hooks.fps(true);
            switched_on = shows_overlay(*root);
            shell.hooks.quit();
        };
        auto options = board_options();
        options.fps = c.fps;
        Backing backing = native_backing(services, options, Desktop::Display, board_root(), how);
        App app(services, options, *backing.link, std::move(backing.seam));
        EXPECT_EQ(app.run(backing.main_window), 0);
        ASSERT_TRUE(at_start);
        EXPECT_EQ(*at_start, c.expected);
        EXPECT_FALSE(*switched_off);
        EXPECT_TRUE(*switched_on);
    }
}

TEST(NativeRun, TheConfigurationCarriesTheStoredSetsOrTheLibrarysAndTheOneNetwork) {
    forget_ui_sets();
    auto config = native_config(board_root(), board_options());
    ASSERT_EQ(config.registries.size(), 1u);
    EXPECT_EQ(config.registries[0].ui_specifier(), "kiv/base");

    set_ui_sets({component::Registry::ui_set("app/one"), component::Registry::ui_set("app/two")});
    config = native_config(board_root(), board_options());
    ASSERT_EQ(config.registries.size(), 2u);
    EXPECT_EQ(config.registries[1].ui_specifier(), "app/two");
    forget_ui_sets();

    // Every engine fetches through the process's one network while its limits stay.
    const auto network = native_config(board_root(), board_options()).network;
    ASSERT_TRUE(network);
    EXPECT_EQ(native_config(board_root(), board_options()).network, network);
    EXPECT_EQ(process_network(), network);
    const auto before = network_options();
    auto limits = before;
    limits.max_body_bytes = 1024;
    set_network_options(limits);
    EXPECT_NE(process_network(), network);
    set_network_options(before);
}

TEST(NativeRun, TheApplicationsAssetLocationReachesTheSurfacesImages) {
    namespace fs = std::filesystem;
    const fs::path dir = fs::temp_directory_path() / ("kiv-native-assets-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    std::ofstream(dir / "logo.png") << "x";
    auto options = board_options();
    options.assets = dir;
    auto config = native_config(board_root(), options);
    ASSERT_TRUE(std::dynamic_pointer_cast<image::AssetReader>(config.assets));

    kiv_host::headless::HeadlessHost host;
    auto window = host.create_window({.content_rect = {0, 0, 400, 300}});
    auto surface = surface::Surface::create(host);
    surface->set_text_engine([] { return std::make_shared<kiv_core::testing::FixedTextEngine>(); });
    surface->attach(*window);
    EXPECT_EQ(surface->surface_images(), nullptr);
    surface->start(std::move(config));
    const auto* images = surface->surface_images();
    ASSERT_TRUE(images);
    EXPECT_EQ(images->context.asset_base, image::loader::asset_base(image::AssetBase::directory(dir)));
    auto found = images->context.resolve("asset:/logo.png");
    ASSERT_TRUE(found);
    const auto* file = std::get_if<kiv_core::image::loader::Location::File>(&found->form);
    ASSERT_TRUE(file);
    EXPECT_TRUE(fs::equivalent(file->path, dir / "logo.png"));
    EXPECT_FALSE(images->context.resolve("asset:/../escape.png"));
    surface->stop();
    fs::remove_all(dir);
}

// A screen that loads for a while: its view says busy, red, until a timer of the engine ends the
// loading and turns it green; no request runs and no batch comes in between, so only the busy
// state tells that the content is not ready yet.
constexpr uint32_t LOADING_RED = 0xe6503c, LOADED_GREEN = 0x28a05a;

struct Loading {
    using Props = component::NoProps;
    using Event = component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "test::Loading";
    static builder::ElNode view(Props&, uint32_t) {
        auto busy = kiv_core::element::reactive::signal(true);
        kiv_core::element::ambient::set_timeout(kiv_core::time::Duration::from_millis(1500),
                                                [busy] { busy.set(false); });
        return styled({num(StyleKey::Width, 400), num(StyleKey::Height, 300)})
            .accessibility_state([busy] {
                kiv_core::ops::AccessibilityState state;
                state.busy = busy.get();
                return state;
            })
            .bg([busy] {
                const uint32_t rgb = busy.get() ? LOADING_RED : LOADED_GREEN;
                return kiv_core::element::style::AdaptiveColor::rgb(rgb, rgb);
            });
    }
};

TEST(NativeRun, AHeadlessRunPicturesTheFirstFrameAfterItsContentStopsBeingBusy) {
    const auto path = std::filesystem::temp_directory_path() / ("kiv-busy-" + std::to_string(::getpid()) + ".png");
    std::filesystem::remove(path);
    testing::HeadlessServices headless(kiv_core::time::Clock::system());
    NativeSurface how;
    how.text_engine = [] { return std::make_shared<kiv_core::testing::FixedTextEngine>(); };
    how.screenshot = path;
    int batches = 0;
    how.mounted = [&](surface::Surface&, Shell&) { ++batches; };
    auto options = board_options();
    auto root = std::make_shared<const component::Root>(component::Root::of<Loading>([] { return component::NoProps{}; }));
    Backing backing = native_backing(headless.services(), options, Desktop::Headless, root, how);
    App app(headless.services(), options, *backing.link, std::move(backing.seam));
    EXPECT_EQ(app.run(backing.main_window), 0);
    auto picture = kiv_host::canvas::Image::read_png(path.string());
    std::filesystem::remove(path);
    ASSERT_TRUE(picture) << picture.error();
    // The loaded screen, not the one a quiet moment after the first batch showed.
    EXPECT_EQ((*picture)->pixel(200, 150) & 0xffffffu, LOADED_GREEN);
    EXPECT_EQ(batches, 2) << "the first batch, and the one that ended the loading";
}

TEST(NativeRun, AHeadlessRunNamesItsPictureAfterTheProgramUnlessTheEnvironmentNamesOne) {
    struct Case {
        std::vector<std::string> arguments;
        const char* env;
        std::string expected;
    };
    const Case cases[] = {
        {{"/work/build/tidings/tidings"}, nullptr, "tidings.png"},
        {{"./tidings", "--fps"}, "", "tidings.png"},
        {{"tidings"}, "/tmp/shot.png", "/tmp/shot.png"},
        {{}, nullptr, "screenshot.png"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(headless_picture_path(c.arguments, c.env), std::filesystem::path(c.expected)) << c.expected;
    }
}

}  // namespace
}  // namespace kiv_platform_macos::app
