#include "kiv-platform-macos/chrome/desktop.h"
#include "kiv-platform-macos/chrome/menus.h"
#include "kiv-platform-macos/chrome/title_bar.h"
#include "kiv-platform-macos/tray/tray.h"

#include "kiv-platform-macos/tests/shell_fixture.h"

#include "kiv-host/canvas/image.h"
#include "kiv-core/log/log.h"
#include "kiv-host/testing/loopback_server.h"
#include "kiv-platform-macos/image/icon.h"

#include <cmath>
#include <filesystem>

namespace kiv_platform_macos::chrome {
namespace {

using kiv_core::ops::EventKind;
using kiv_host::menu::MenuChoice;
using kiv_host::menu::MenuEntry;
using kiv_host::menu::StandardAction;
namespace hmenu = kiv_host::menu;

MenuItem action(uint32_t id, std::string label) { return MenuAction{.id = id, .label = std::move(label)}; }

std::vector<std::string> titles(const hmenu::Menu& menu) {
    std::vector<std::string> out;
    for (const auto& e : menu) out.push_back(e.kind == MenuEntry::Kind::Separator ? "-" : e.title);
    return out;
}

TEST(MenuBuildTest, LeadingAndRepeatedSeparatorsGoATrailingOneStays) {
    auto menu = build_menu({Separator{}, action(1, "A"), Separator{}, Separator{}, action(2, "B"), Separator{}}, "Tidings");
    EXPECT_EQ(titles(menu), (std::vector<std::string>{"A", "-", "B", "-"}));
}

TEST(MenuBuildTest, ItemsCarryTitlesRolesShortcutsAndStates) {
    struct Case {
        const char* name;
        MenuAction action;
        std::string title;
        uint32_t tag;
        StandardAction standard;
        std::string key;
        uint32_t modifiers;
        bool enabled, checked;
    };
    std::vector<Case> cases = {
        {"quit role", MenuAction{.role = MenuRole::Quit}, "Quit Tidings", 0, StandardAction::Quit, "", 0, true, false},
        // Ctrl, the desktop's primary modifier, is the menus' Command; Super (meta) their Control.
        {"save", MenuAction{.id = 7, .label = "Save", .shortcut = Shortcut{.key = {Key::Kind::Char, U's'}, .ctrl = true}},
         "Save", 7, StandardAction::None, "s", hmenu::MOD_COMMAND, true, false},
        {"disabled", MenuAction{.id = 8, .label = "Export", .shortcut = Shortcut{.key = {Key::Kind::Char, U'e'}, .ctrl = true, .shift = true},
                                .enabled = false},
         "Export", 8, StandardAction::None, "e", hmenu::MOD_SHIFT | hmenu::MOD_COMMAND, false, false},
        {"checked f5", MenuAction{.id = 9, .label = "Reader", .shortcut = Shortcut{.key = {Key::Kind::F, 0, 5}, .alt = true, .meta = true},
                                  .checked = true},
         "Reader", 9, StandardAction::None, "\xef\x9c\x88", hmenu::MOD_CONTROL | hmenu::MOD_OPTION, true, true},
        {"labelled role", MenuAction{.label = "Tidy", .role = MenuRole::ToggleFullScreen}, "Tidy", 0,
         StandardAction::ToggleFullScreen, "", 0, true, false},
        {"no label no role", MenuAction{.id = 3}, "", 3, StandardAction::None, "", 0, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto menu = build_menu({c.action}, "Tidings");
        ASSERT_EQ(menu.size(), 1u);
        const auto& e = menu[0];
        EXPECT_EQ(e.title, c.title);
        EXPECT_EQ(e.tag, c.tag);
        EXPECT_EQ(e.action, c.standard);
        EXPECT_EQ(e.key_equivalent, c.key);
        EXPECT_EQ(e.modifiers, c.modifiers);
        EXPECT_EQ(e.enabled, c.enabled);
        EXPECT_EQ(e.checked, c.checked);
    }
}

TEST(MenuBuildTest, KeysMapToTheirCharacters) {
    struct Case {
        Key key;
        char32_t character;
    };
    for (const Case& c : {Case{{Key::Kind::Enter}, 0x0d}, Case{{Key::Kind::Escape}, 0x1b}, Case{{Key::Kind::Tab}, 0x09},
                          Case{{Key::Kind::Backspace}, 0x08}, Case{{Key::Kind::Delete}, 0xf728}, Case{{Key::Kind::Insert}, 0xf727},
                          Case{{Key::Kind::Space}, 0x20}, Case{{Key::Kind::Up}, 0xf700}, Case{{Key::Kind::Right}, 0xf703},
                          Case{{Key::Kind::Home}, 0xf729}, Case{{Key::Kind::End}, 0xf72b}, Case{{Key::Kind::PageDown}, 0xf72d},
                          Case{{Key::Kind::F, 0, 1}, 0xf704}, Case{{Key::Kind::F, 0, 12}, 0xf70f}, Case{{Key::Kind::Char, U'é'}, U'é'}}) {
        auto expected = build_menu({MenuAction{.label = "x", .shortcut = Shortcut{.key = {Key::Kind::Char, c.character}}}}, "");
        EXPECT_EQ(key_equivalent(c.key), expected[0].key_equivalent) << uint32_t(c.character);
    }
}

TEST(MenuBuildTest, TheStartUpMenuHasTheStandardShortcuts) {
    auto bar = main_menu("Tidings");
    EXPECT_EQ(titles(bar), (std::vector<std::string>{"Tidings", "Edit", "Window"}));
    EXPECT_EQ(titles(bar[0].items), (std::vector<std::string>{"About Tidings", "-", "Hide Tidings", "Hide Others", "-", "Quit Tidings"}));
    const auto& hide_others = bar[0].items[3];
    EXPECT_EQ(hide_others.key_equivalent, "h");
    EXPECT_EQ(hide_others.modifiers, hmenu::MOD_COMMAND | hmenu::MOD_OPTION);
    const auto& full_screen = bar[2].items[2];
    EXPECT_EQ(full_screen.title, "Enter Full Screen");
    EXPECT_EQ(full_screen.key_equivalent, "f");
    EXPECT_EQ(full_screen.modifiers, hmenu::MOD_COMMAND | hmenu::MOD_CONTROL);
    EXPECT_EQ(bar[1].items[1].key_equivalent, "Z");
    EXPECT_EQ(bar[2].items[1].key_equivalent, "");
}

class ChromeTest : public testing::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        menus.set_choice_listener([this](MenuChoice choice) { chosen(*shell, choice); });
    }
    bool command_tray(const tray::Tray& t) {
        command(*shell, desktop::SetTray{t});
        return this->tray.item().has_value();
    }
};

TEST_F(ChromeTest, TheMenuBarReportsChosenItemsAndComesBackEmpty) {
    command(*shell, desktop::SetMenu{{Submenu{.label = "File", .items = {action(7, "Refresh"), Separator{}, action(8, "Close feed")}},
                                      Separator{}, action(9, "Help")}});
    EXPECT_EQ(titles(menus.bar()), (std::vector<std::string>{"File", "Help"}));
    EXPECT_EQ(titles(menus.bar()[1].items), (std::vector<std::string>{"Help"}));
    EXPECT_TRUE(menus.choose(7));
    EXPECT_TRUE(menus.choose(9));
    EXPECT_EQ(answers(EventKind::Menu), (std::vector<std::string>{"id=7", "id=9"}));
    command(*shell, desktop::SetMenu{});
    EXPECT_TRUE(menus.bar().empty());
    EXPECT_FALSE(shell->menu_installed);
}

TEST_F(ChromeTest, StandardActionsOfTheBarActOnTheWindowInFront) {
    int quits = 0;
    shell->hooks.quit = [&] { ++quits; };
    menus.set_menu_bar(main_menu("Tidings"));
    menus.choose(0);  // nothing has tag 0
    chosen(*shell, {0, StandardAction::Quit});
    EXPECT_EQ(quits, 1);
    chosen(*shell, {0, StandardAction::Minimize});
    EXPECT_EQ(main_window->state(), kiv_host::window::WindowState::Minimized);
    main_window->deminiaturize();
    main_window->make_key();
    chosen(*shell, {0, StandardAction::Close});
    EXPECT_EQ(link.close_questions.size(), 1u);
}

TEST_F(ChromeTest, APopupRunsAfterTheBatchAndReportsItsChoiceThenItsEnd) {
    menus.script_popup(MenuChoice{5, StandardAction::None});
    menus.script_popup(std::nullopt);
    command(*shell, desktop::PopupMenu{{action(5, "Mark read"), action(6, "Delete")}, PopupPoint{40, 60}});
    EXPECT_TRUE(menus.popups().empty());
    host.loop().drain();
    ASSERT_EQ(menus.popups().size(), 1u);
    EXPECT_EQ(menus.popups()[0].at, (hmenu::MenuAnchor{main_window->id(), 40, 60}));
    command(*shell, desktop::PopupMenu{{action(5, "Mark read")}, std::nullopt});
    host.loop().drain();
    EXPECT_EQ(answers(EventKind::Menu), (std::vector<std::string>{"id=5", "id=0 closed=true", "id=0 closed=true"}));
}

TEST_F(ChromeTest, QuitAndRestartRunAfterTheCurrentWork) {
    std::vector<std::string> calls;
    shell->hooks.quit = [&] { calls.push_back("quit"); };
    shell->hooks.restart = [&] { calls.push_back("restart"); };
    command(*shell, desktop::Restart{});
    command(*shell, desktop::Quit{});
    EXPECT_TRUE(calls.empty());
    host.loop().drain();
    EXPECT_EQ(calls, (std::vector<std::string>{"restart", "quit"}));
}

TEST_F(ChromeTest, WindowCommandsForTheMainWindowReachIt) {
    command(*shell, desktop::SetAttributes{window::MAIN, {.title = std::string("Tidings — 3 unread")}});
    EXPECT_EQ(main_window->title(), "Tidings — 3 unread");
    command(*shell, desktop::Request{window::MAIN, window::request::SetBounds{{.x = 10.f, .width = 900.f}}});
    EXPECT_EQ(main_window->frame().x, 10);
    EXPECT_EQ(main_window->frame().width, 900);
    command(*shell, desktop::OpenWindow{12, kiv_host::layer::Layer::create(), {}});
    EXPECT_TRUE(shell->windows().is_window(12));
}

TEST_F(ChromeTest, TrayClicksGoToTheEngineOrOpenTheMenu) {
    tray::Tray with_click{.tooltip = "", .menu = {action(4, "Refresh all")}, .click = 11};
    ASSERT_TRUE(command_tray(with_click));
    EXPECT_EQ(this->tray.item()->tooltip, "Tidings");
    EXPECT_FALSE(this->tray.click(hmenu::TrayClick::Primary));
    EXPECT_TRUE(this->tray.click(hmenu::TrayClick::Secondary));
    EXPECT_TRUE(this->tray.choose(4));
    EXPECT_EQ(answers(EventKind::Menu), (std::vector<std::string>{"id=11 bounds=bounds", "id=4"}));

    link.events.clear();
    tray::Tray without_click{.tooltip = "Feeds", .menu = {action(4, "Refresh all")}};
    command_tray(without_click);
    EXPECT_EQ(this->tray.item()->tooltip, "Feeds");
    EXPECT_TRUE(this->tray.click(hmenu::TrayClick::Primary));
    EXPECT_TRUE(link.events.empty());

    tray::shell_stopped(shell->id(), this->tray);
    EXPECT_FALSE(this->tray.item());
}

TEST_F(ChromeTest, TitleRunsKeepTheirColoursAndPlacement) {
    tray::Tray t{.title = {{"3", 0xff0000ffu}, {" unread", std::nullopt}}, .placement = tray::TitlePlacement::Left};
    auto item = tray::tray_item(t, "Tidings");
    EXPECT_EQ(item.title, (std::vector<hmenu::TrayTitleRun>{{"3", 0xff0000ffu}, {" unread", std::nullopt}}));
    EXPECT_TRUE(item.title_left);
}

TEST_F(ChromeTest, TheEnginesDesktopCommandsReachTheShell) {
    namespace dc = kiv_core::desktop::command;
    namespace req = kiv_core::desktop::window::request;
    using kiv_core::geometry::Points;
    auto send = [&](uint32_t id, auto c, std::shared_ptr<kiv_host::layer::Layer> root = nullptr) {
        command(*shell, id, std::move(root), kiv_core::desktop::DesktopCommand{c});
    };
    // Options for the main window, which is open already, set its attributes and its size.
    kiv_core::desktop::window::OpenWindow main;
    main.options.attributes.title = "Tidings — 2 unread";
    main.options.default_size = kiv_core::geometry::Size<Points>{Points(640), Points(480)};
    send(window::MAIN, dc::OpenWindow{main});
    EXPECT_EQ(main_window->title(), "Tidings — 2 unread");
    EXPECT_EQ(main_window->content_rect().width, 640);
    EXPECT_EQ(main_window->content_rect().height, 480);
    // Fitting the content on one axis keeps the other.
    send(window::MAIN, dc::Request{req::SetContentSize{700.f, std::nullopt}});
    EXPECT_EQ(main_window->content_rect().width, 700);
    EXPECT_EQ(main_window->content_rect().height, 480);
    send(window::MAIN, dc::SetAttributes{{.title = std::string("Tidings")}});
    EXPECT_EQ(main_window->title(), "Tidings");
    // Another window opens over its node's view.
    send(12, dc::OpenWindow{}, kiv_host::layer::Layer::create());
    EXPECT_TRUE(shell->windows().is_window(12));

    kiv_core::desktop::Tray t;
    t.tooltip = "Feeds";
    t.title = {{"3", kiv_core::color::Hsla{0, 1, 0.5f, 1}}, {" unread", std::nullopt}};
    t.placement = kiv_core::desktop::TitlePlacement::Left;
    t.menu = std::make_shared<const std::vector<MenuItem>>(std::vector<MenuItem>{action(4, "Refresh all")});
    send(window::MAIN, dc::SetTray{t});
    ASSERT_TRUE(this->tray.item());
    EXPECT_EQ(this->tray.item()->tooltip, "Feeds");
    EXPECT_EQ(this->tray.item()->title,
              (std::vector<hmenu::TrayTitleRun>{{"3", 0xff0000ffu}, {" unread", std::nullopt}}));
    EXPECT_TRUE(this->tray.item()->title_left);
    EXPECT_TRUE(this->tray.click(hmenu::TrayClick::Primary));
    EXPECT_TRUE(this->tray.choose(4));
    EXPECT_EQ(answers(EventKind::Menu), (std::vector<std::string>{"id=4"}));
    send(window::MAIN, dc::SetTray{});
    EXPECT_FALSE(this->tray.item());
}

TEST(TrayWithoutDesktopTrayTest, NothingShowsAndNoSuccessIsReported) {
    kiv_host::headless::HeadlessHost host;
    kiv_host::headless::HeadlessSystemInfo system;
    kiv_host::headless::HeadlessClipboard clipboard;
    kiv_host::headless::HeadlessAlertHost alerts;
    kiv_host::headless::HeadlessMenuHost menus;
    kiv_host::headless::HeadlessTrayHost tray(false);
    window::RecordingSurfaceLink link;
    auto shell = app::Shell::make({host, system, clipboard, alerts, menus, tray}, link, 1);
    EXPECT_FALSE(tray::set(*shell, tray::Tray{.tooltip = "x"}));
    EXPECT_FALSE(tray.item());
}

TEST(TitleBarTest, AHiddenBarReportsItsInsetsOutsideFullScreen) {
    using Edges = kiv_core::geometry::Edges<kiv_core::geometry::Points>;
    using kiv_core::geometry::Points;
    kiv_host::headless::HeadlessHost host;
    auto window = host.create_window({.content_rect = {0, 0, 400, 300}});
    TitleBar bar;
    EXPECT_EQ(title_bar_area(bar, *window), Edges{});
    bar.set_options(kiv_core::desktop::window::TitleBarOptions{.style = kiv_core::desktop::TitleBarStyle::Hidden, .height = 52.f});
    apply_title_bar(bar, *window);
    EXPECT_TRUE(window->style_mask() & kiv_host::window::style::FULL_SIZE_CONTENT);
    // The buttons are centred in the requested height; the left inset reaches past the zoom button.
    auto buttons = standard_buttons(bar, *window);
    ASSERT_TRUE(buttons);
    EXPECT_EQ((*buttons)[0], (kiv_host::geometry::Rect{7, 18, 14, 16}));
    EXPECT_EQ((*buttons)[2], (kiv_host::geometry::Rect{47, 18, 14, 16}));
    EXPECT_EQ(title_bar_area(bar, *window), (Edges{Points(52), Points(0), Points(0), Points(47 + 14 + 8)}));
    // Moved buttons keep their spacing; the bar is at least twice their offset plus a button tall.
    bar.controls_offset = kiv_core::geometry::Point<Points>{Points(20), Points(16)};
    buttons = standard_buttons(bar, *window);
    EXPECT_EQ((*buttons)[0], (kiv_host::geometry::Rect{20, 16, 14, 16}));
    EXPECT_EQ((*buttons)[1], (kiv_host::geometry::Rect{40, 16, 14, 16}));
    EXPECT_EQ(title_bar_area(bar, *window), (Edges{Points(52), Points(0), Points(0), Points(60 + 14 + 8)}));
    bar.height = 20.f;
    EXPECT_EQ(title_bar_area(bar, *window).top.value, 2 * 16 + 16);
    // Without a requested height the standard bar's (28 here, where the frame has no decorations).
    bar.height.reset();
    bar.controls_offset.reset();
    EXPECT_EQ(title_bar_area(bar, *window), (Edges{Points(STANDARD_BAR), Points(0), Points(0), Points(69)}));
    window->order_front(true);
    window->toggle_full_screen();
    EXPECT_EQ(title_bar_area(bar, *window), Edges{});
    window->toggle_full_screen();
    bar.set_options(std::nullopt);
    apply_title_bar(bar, *window);
    EXPECT_FALSE(window->style_mask() & kiv_host::window::style::FULL_SIZE_CONTENT);
}

TEST(TitleBarTest, AWindowWithoutButtonsReportsTheStandardRoom) {
    kiv_host::headless::HeadlessHost host;
    auto window = host.create_window({.content_rect = {0, 0, 400, 300}, .style_mask = kiv_host::window::style::CLOSABLE});
    TitleBar bar;
    bar.set_options(kiv_core::desktop::window::TitleBarOptions{.style = kiv_core::desktop::TitleBarStyle::Hidden, .height = 52.f});
    EXPECT_FALSE(standard_buttons(bar, *window));
    auto area = title_bar_area(bar, *window);
    EXPECT_EQ(area.left.value, BUTTONS_WIDTH);
    EXPECT_EQ(area.top.value, STANDARD_BAR);
}

TEST(TitleBarTest, FrameRequestsKeepWhatTheyDoNotName) {
    kiv_host::headless::HeadlessHost host;
    auto window = host.create_window({.content_rect = {50, 80, 400, 300}});
    const auto before = window->frame();
    set_frame(*window, {.y = 100.f});
    EXPECT_EQ(window->frame(), (kiv_host::geometry::Rect{before.x, 100, before.width, before.height}));
    set_frame(*window, {.width = 500.f});
    EXPECT_EQ(window->frame(), (kiv_host::geometry::Rect{before.x, 100, 500, before.height}));

    struct Case {
        int clicks;
        DoubleClickAction action;
        kiv_host::window::WindowState state;
        int moves;
    };
    auto* headless = static_cast<kiv_host::headless::HeadlessWindow*>(window.get());
    window->order_front(true);
    int moves = 0;
    for (const Case& c : {Case{1, DoubleClickAction::Zoom, kiv_host::window::WindowState::Normal, 1},
                          Case{2, DoubleClickAction::None, kiv_host::window::WindowState::Normal, 0},
                          Case{2, DoubleClickAction::Zoom, kiv_host::window::WindowState::Maximized, 0},
                          Case{2, DoubleClickAction::Zoom, kiv_host::window::WindowState::Normal, 0},
                          Case{2, DoubleClickAction::Minimize, kiv_host::window::WindowState::Minimized, 0}}) {
        drag_region_press(*window, kiv_host::window::Event{}, c.clicks, c.action);
        moves += c.moves;
        EXPECT_EQ(window->state(), c.state);
        EXPECT_EQ(headless->system_moves(), moves);
    }
}

// A PNG file of one colour for icons, removed afterwards.
struct IconFile {
    std::filesystem::path path;
    explicit IconFile(int w = 36, int h = 18, const std::string& name = "icon", uint32_t argb = 0xff2060e0u)
        : path(std::filesystem::temp_directory_path() /
               ("kiv-tray-" + std::to_string(::getpid()) + "-" + name + ".png")) {
        kiv_host::canvas::Image pixels(w, h);
        pixels.fill(argb);
        (void)pixels.write_png(path.string());
    }
    ~IconFile() { std::filesystem::remove(path); }
};

TEST_F(ChromeTest, TheTrayIconIsFetchedOnceAndShownWhenItArrives) {
    IconFile file;
    tray::Tray t{.icon_source = kiv_core::ops::ImageSource::of(file.path.string()), .tooltip = "Feeds"};
    ASSERT_TRUE(command_tray(t));
    EXPECT_FALSE(this->tray.item()->icon);
    EXPECT_EQ(image::waiting_count(), 1u);
    image::loader::Loader::shared().wait_idle();
    host.loop().drain();
    ASSERT_TRUE(this->tray.item()->icon);
    // A 2:1 picture fitted into the 18-point square at the screens' scale.
    const float scale = image::menu_icon_scale(host.screens());
    const auto& icon = *this->tray.item()->icon;
    EXPECT_EQ(icon.width, uint32_t(std::lround(18 * scale)));
    EXPECT_EQ(icon.height, uint32_t(std::lround(9 * scale)));
    EXPECT_EQ(icon.pixels.size(), size_t(icon.width) * icon.height);
    EXPECT_EQ(icon.pixels[icon.pixels.size() / 2], 0xff2060e0u);

    // The same source again keeps the icon without fetching; another title changes only the title.
    t.title = {{"3", std::nullopt}};
    ASSERT_TRUE(command_tray(t));
    EXPECT_EQ(image::waiting_count(), 0u);
    ASSERT_TRUE(this->tray.item()->icon);
    EXPECT_EQ(this->tray.item()->title.size(), 1u);

    // Taking the icon away shows none.
    t.icon_source.reset();
    ASSERT_TRUE(command_tray(t));
    EXPECT_FALSE(this->tray.item()->icon);
}

TEST_F(ChromeTest, AFailedTrayIconKeepsThePictureShownOrTheApplicationsIcon) {
    kiv_core::log::Capture capture;
    IconFile file;
    const std::string missing = (std::filesystem::temp_directory_path() / "kiv-tray-no-such-icon.png").string();
    tray::Tray t{.icon_source = kiv_core::ops::ImageSource::of(file.path.string()), .tooltip = "Feeds"};
    ASSERT_TRUE(command_tray(t));
    image::loader::Loader::shared().wait_idle();
    host.loop().drain();
    ASSERT_TRUE(this->tray.item()->icon);
    const auto first = *this->tray.item()->icon;

    // Another source: the picture shown stays while it loads, and after it failed.
    t.icon_source = kiv_core::ops::ImageSource::of(missing);
    ASSERT_TRUE(command_tray(t));
    EXPECT_EQ(this->tray.item()->icon, first);
    image::loader::Loader::shared().wait_idle();
    host.loop().drain();
    EXPECT_EQ(this->tray.item()->icon, first);
    EXPECT_EQ(this->tray.item()->tooltip, "Feeds");

    // An item that never had a picture shows the application's icon (none of its own) and stands.
    command(*shell, desktop::SetTray{std::nullopt});
    ASSERT_TRUE(command_tray(t));
    image::loader::Loader::shared().wait_idle();
    host.loop().drain();
    ASSERT_TRUE(this->tray.item());
    EXPECT_FALSE(this->tray.item()->icon);
    const auto warnings = capture.messages("kiv_platform_macos::tray");
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0].rfind("tray icon " + missing + ": ", 0), 0u) << warnings[0];
}

TEST(IconNameTest, TemplatePicturesAreNamedSo) {
    struct Case {
        const char* uri;
        bool template_image;
    };
    const Case cases[] = {
        {"asset:/icons/StatusTemplate.png", true},
        {"asset:/icons/StatusTemplate@2x.png", true},
        {"asset:/icons/StatusTemplate@1.5x.png", true},
        {"https://example.com/tray/BellTemplate.png?v=3#top", true},
        {"/home/me/StatusTemplate", true},
        {"asset:/icons/Status.png", false},
        {"asset:/icons/TemplateStatus.png", false},
        {"asset:/Template/status.png", false},
        {"asset:/icons/Statustemplate.png", false},
        {"data:image/png;base64,AAAATemplate", false},
        {"", false},
    };
    for (const auto& c : cases) EXPECT_EQ(image::template_name(c.uri), c.template_image) << c.uri;
}

TEST_F(ChromeTest, TemplateIconsAreMarkedForTheTrayAndMenus) {
    drop_icons();
    // A dark picture: the desktop draws it in its text colour by its alpha alone.
    IconFile marked(16, 16, "StatusTemplate", 0xff000000u);
    IconFile plain(16, 16, "Status");
    MenuAction open{.id = 3, .label = "Open", .icon = kiv_core::ops::ImageSource::of(marked.path.string())};
    MenuAction quit{.id = 4, .label = "Quit", .icon = kiv_core::ops::ImageSource::of(plain.path.string())};
    tray::Tray t{.icon_source = kiv_core::ops::ImageSource::of(marked.path.string()), .menu = {open, quit}};
    ASSERT_TRUE(command_tray(t));
    image::loader::Loader::shared().wait_idle();
    host.loop().drain();
    ASSERT_TRUE(this->tray.item()->icon);
    EXPECT_TRUE(this->tray.item()->icon->template_image);
    ASSERT_EQ(this->tray.item()->menu.size(), 2u);
    ASSERT_TRUE(this->tray.item()->menu[0].icon);
    ASSERT_TRUE(this->tray.item()->menu[1].icon);
    EXPECT_TRUE(this->tray.item()->menu[0].icon->template_image);
    EXPECT_FALSE(this->tray.item()->menu[1].icon->template_image);
    drop_icons();
}

TEST_F(ChromeTest, ATrayIconStillLoadingIsCancelledWithTheTray) {
    kiv_host::testing::LoopbackServer server;
    server.route("/icon.png", [](const kiv_host::testing::LoopbackRequest&, kiv_host::testing::Reply& reply) {
        reply.wait("go");
        reply.head(404);
    });
    tray::Tray t{.icon_source = kiv_core::ops::ImageSource::of(server.url("/icon.png"))};
    ASSERT_TRUE(command_tray(t));
    EXPECT_EQ(image::waiting_count(), 1u);
    command(*shell, desktop::SetTray{std::nullopt});
    EXPECT_EQ(image::waiting_count(), 0u);
    server.open("go");
    image::loader::Loader::shared().wait_idle();
    host.loop().drain();
    EXPECT_FALSE(this->tray.item());
}

TEST_F(ChromeTest, MenuIconsShowInTheBarAndTheTrayMenuOnceTheyArrive) {
    drop_icons();
    IconFile file(16, 16);
    const auto icon = kiv_core::ops::ImageSource::of(file.path.string());
    MenuAction refresh{.id = 7, .label = "Refresh", .icon = icon};
    command(*shell, desktop::SetMenu{{Submenu{.label = "File", .items = {refresh}, .icon = icon}}});
    ASSERT_EQ(menus.bar().size(), 1u);
    EXPECT_FALSE(menus.bar()[0].icon);
    image::loader::Loader::shared().wait_idle();
    host.loop().drain();
    ASSERT_EQ(menus.bar().size(), 1u);
    ASSERT_TRUE(menus.bar()[0].icon);
    ASSERT_EQ(menus.bar()[0].items.size(), 1u);
    ASSERT_TRUE(menus.bar()[0].items[0].icon);
    const float scale = image::menu_icon_scale(host.screens());
    EXPECT_EQ(menus.bar()[0].items[0].icon->width, uint32_t(std::lround(16 * scale)));

    // The tray's menu shows an icon that already arrived at once, and starts no fetch for it.
    ASSERT_TRUE(command_tray(tray::Tray{.menu = {refresh}}));
    EXPECT_EQ(image::waiting_count(), 0u);
    ASSERT_EQ(this->tray.item()->menu.size(), 1u);
    EXPECT_TRUE(this->tray.item()->menu[0].icon);
    drop_icons();
}

}  // namespace
}  // namespace kiv_platform_macos::chrome
