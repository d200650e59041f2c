#include "kiv-platform-macos/app/app.h"

#include "kiv-host/qt/qt_host.h"
#include "kiv-host/qt/qt_system.h"
#include "kiv-host/testing/qt_test_support.h"

#include <gtest/gtest.h>

#include <algorithm>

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

// The start-up menu shows over the main window with its shortcuts; Hide hides the application until
// it is asked for again, and About shows the application's panel.
TEST(QtShellTest, TheStartUpMenuShowsOverTheMainWindowAndItsHideAndAboutAct) {
    namespace t = kiv_host::qt::testing;
    if (!t::application()) GTEST_SKIP() << "no X server: " << t::problem();
    kiv_host::qt::QtHost host;
    kiv_host::qt::QtSystemInfo system;
    kiv_host::qt::QtClipboard clipboard;
    auto widget = [&host](uint64_t id) { return host.widget(id); };
    kiv_host::qt::QtAlertHost alerts(widget);
    kiv_host::qt::QtMenuHost menus(widget, &host);
    kiv_host::qt::QtTrayHost tray;
    window::RecordingSurfaceLink link;
    link.running = false;
    AppOptions options;
    options.name = "Tidings";
    options.default_width = 400;
    options.default_height = 300;
    App app({host, system, clipboard, alerts, menus, tray}, options, link);

    std::vector<t::MenuBarItem> items;
    bool hidden_after_hide = false, shown_after_reopen = false, about_answered = false;
    kiv_host::system::AppState state_hidden{}, state_back{};
    kiv_host::geometry::Rect content;
    host.run_loop().post([&] {
        auto window = host.windows().at(0);
        QWidget* main = host.widget(window->id());
        items = t::menu_bar_items(main);
        content = window->content_rect();
        EXPECT_TRUE(t::choose_menu_bar_item(main, "Tidings/Hide Tidings"));
        hidden_after_hide = !window->is_visible();
        state_hidden = system.app_state();
        app.reopen();
        shown_after_reopen = window->is_visible();
        state_back = system.app_state();
        EXPECT_TRUE(t::choose_menu_bar_item(main, "Tidings/About Tidings"));
        t::retry_from_event_loop([&, window] {
            if (!t::click_in_open_modal("OK")) return false;
            about_answered = true;
            window->perform_close();
            return true;
        });
    });
    EXPECT_EQ(app.run(), 0);
    auto has = [&](const t::MenuBarItem& item) { return std::find(items.begin(), items.end(), item) != items.end(); };
    EXPECT_TRUE(has({"Tidings/About Tidings", "", true}));
    EXPECT_TRUE(has({"Tidings/Hide Tidings", "Ctrl+H", true}));
    EXPECT_TRUE(has({"Tidings/Quit Tidings", "Ctrl+Q", true}));
    EXPECT_TRUE(has({"Edit/Copy", "Ctrl+C", true}));
    EXPECT_TRUE(has({"Window/Minimize", "Ctrl+M", true}));
    // Undo and Redo are two shortcuts; full screen holds the primary modifier and Super.
    EXPECT_TRUE(has({"Edit/Undo", "Ctrl+Z", true}));
    EXPECT_TRUE(has({"Edit/Redo", "Ctrl+Shift+Z", true}));
    EXPECT_TRUE(has({"Window/Enter Full Screen", "Meta+Ctrl+F", true}));
    EXPECT_EQ(content.width, 400);
    EXPECT_EQ(content.height, 300);
    EXPECT_TRUE(hidden_after_hide);
    EXPECT_EQ(state_hidden, kiv_host::system::AppState::Hidden);
    EXPECT_TRUE(shown_after_reopen);
    EXPECT_NE(state_back, kiv_host::system::AppState::Hidden);
    EXPECT_TRUE(about_answered);
}

}  // namespace
}  // namespace kiv_platform_macos::app
