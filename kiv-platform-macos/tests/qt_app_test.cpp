#include "kiv-platform-macos/app/app.h"

#include "kiv-host/qt/qt_host.h"
#include "kiv-host/qt/qt_system.h"
#include "kiv-host/qt/qt_test_support.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos::app {
namespace {

// One run on a real desktop (a private X server): the main window opens, shows, and the close button
// ends the application.
TEST(QtShellTest, TheMainWindowOpensOnTheDesktopAndItsCloseButtonEndsTheApp) {
    if (!kiv_host::qt::testing::application()) GTEST_SKIP() << "no X server: " << kiv_host::qt::testing::problem();
    kiv_host::qt::QtHost host;
    kiv_host::qt::QtSystemInfo system;
    kiv_host::qt::QtClipboard clipboard;
    auto widget = [&host](uint64_t id) { return host.widget(id); };
    kiv_host::qt::QtAlertHost alerts(widget);
    kiv_host::qt::QtMenuHost menus(widget);
    kiv_host::qt::QtTrayHost tray;
    window::RecordingSurfaceLink link;
    // No engine runs: the close press completes at once.
    link.running = false;
    AppOptions options;
    options.name = "Tidings";
    App app({host, system, clipboard, alerts, menus, tray}, options, link);

    std::string title;
    bool visible = false;
    kiv_host::geometry::Rect content;
    bool has_widget = false;
    host.run_loop().post([&] {
        ASSERT_EQ(host.windows().size(), 1u);
        auto window = host.windows()[0];
        title = window->title();
        visible = window->is_visible();
        content = window->content_rect();
        has_widget = host.widget(window->id()) != nullptr;
        window->perform_close();
    });
    EXPECT_EQ(app.run(), 0);
    EXPECT_EQ(title, "Tidings");
    EXPECT_TRUE(visible);
    EXPECT_EQ(content.width, 1200);
    EXPECT_EQ(content.height, 800);
    EXPECT_TRUE(has_widget);
    EXPECT_FALSE(app.running());
    EXPECT_TRUE(host.windows().empty());
}

}  // namespace
}  // namespace kiv_platform_macos::app
