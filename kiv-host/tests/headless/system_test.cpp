#include "kiv-host/headless/system.h"

#include <gtest/gtest.h>

namespace kiv_host::headless {
namespace {

using namespace kiv_host::menu;
using namespace kiv_host::system;

TEST(HeadlessSystemInfo, SettingsChangeWithOneNotificationEach) {
    HeadlessSystemInfo info;
    std::vector<SystemChange> changes;
    info.set_change_listener([&](SystemChange c) { changes.push_back(c); });
    info.set_dark(true);
    info.set_screen_reader(true);
    auto facts = info.locale();
    facts.time_zone = "Asia/Tokyo";
    info.set_locale(facts);
    facts.locale = "ja-JP";
    info.set_locale(facts);
    info.set_app_state(AppState::Hidden);
    EXPECT_EQ(changes, (std::vector<SystemChange>{SystemChange::Appearance, SystemChange::Accessibility,
                                                  SystemChange::TimeZone, SystemChange::Locale,
                                                  SystemChange::AppState}));
    EXPECT_TRUE(info.dark());
    EXPECT_EQ(info.locale().time_zone, "Asia/Tokyo");
    EXPECT_EQ(info.app_state(), AppState::Hidden);
}

TEST(HeadlessSystemInfo, WithoutADisplayNoUrlOpens) {
    HeadlessSystemInfo info;
    EXPECT_FALSE(info.open_url("https://example.org"));
    EXPECT_FALSE(info.open_url("not a url"));
    EXPECT_EQ(info.asked_urls(), std::vector<std::string>{"https://example.org"});
}

TEST(HeadlessClipboard, WriteReplacesEveryType) {
    HeadlessClipboard clipboard;
    EXPECT_FALSE(clipboard.text());
    clipboard.write({{"image/png", {1, 2}}, {"image/tiff", {3}}});
    EXPECT_EQ(clipboard.types(), (std::vector<std::string>{"image/png", "image/tiff"}));
    EXPECT_EQ(clipboard.read("image/tiff"), std::vector<uint8_t>{3});
    clipboard.set_text("héllo");
    EXPECT_EQ(clipboard.text(), "héllo");
    EXPECT_FALSE(clipboard.has("image/png"));
    clipboard.write({});
    EXPECT_TRUE(clipboard.types().empty());
}

TEST(HeadlessMenuHost, PopupsAnswerFromTheScriptInOrder) {
    HeadlessMenuHost host;
    Menu menu = {MenuEntry::item("Open", 1), MenuEntry::separator(), MenuEntry::item("Close", 2)};
    host.script_popup(MenuChoice{2});
    host.script_popup(std::nullopt);
    EXPECT_EQ(host.popup(menu, {7, 10, 20}), MenuChoice{2});
    EXPECT_EQ(host.popup(menu, {7, 10, 20}), std::nullopt);
    // Nothing scripted: the menu closes without a choice.
    EXPECT_EQ(host.popup(menu, {7, 0, 0}), std::nullopt);
    ASSERT_EQ(host.popups().size(), 3u);
    EXPECT_EQ(host.popups()[0].at, (MenuAnchor{7, 10, 20}));
}

TEST(HeadlessMenuHost, OnlyEnabledItemsOfTheBarCanBeChosen) {
    HeadlessMenuHost host;
    std::vector<MenuChoice> chosen;
    host.set_choice_listener([&](MenuChoice c) { chosen.push_back(c); });
    MenuEntry disabled = MenuEntry::item("Gone", 3);
    disabled.enabled = false;
    MenuEntry copy = MenuEntry::item("Copy", 4);
    copy.action = StandardAction::Copy;
    MenuEntry closed_menu = MenuEntry::submenu("Hidden", {MenuEntry::item("Inner", 5)});
    closed_menu.enabled = false;
    host.set_menu_bar({MenuEntry::submenu(
                           "File", {MenuEntry::item("New", 1),
                                    MenuEntry::submenu("Recent", {MenuEntry::item("a", 2)}), disabled, copy}),
                       closed_menu});
    EXPECT_TRUE(host.choose(2));
    EXPECT_TRUE(host.choose(4));
    EXPECT_FALSE(host.choose(3));
    EXPECT_FALSE(host.choose(5));
    EXPECT_FALSE(host.choose(0));
    EXPECT_EQ(chosen, (std::vector<MenuChoice>{{2, StandardAction::None}, {4, StandardAction::Copy}}));
}

TEST(HeadlessTrayHost, WithoutATrayNothingIsShown) {
    HeadlessTrayHost tray(false);
    EXPECT_FALSE(tray.available());
    EXPECT_FALSE(tray.show(TrayItem{.tooltip = "feeds"}));
    EXPECT_FALSE(tray.item());
    EXPECT_FALSE(tray.frame());
    EXPECT_FALSE(tray.click(TrayClick::Primary));
}

TEST(HeadlessTrayHost, ClicksGoToTheListenerOrOpenTheMenu) {
    HeadlessTrayHost tray;
    std::vector<TrayClick> clicks;
    std::vector<uint32_t> chosen;
    tray.set_choice_listener([&](uint32_t tag) { chosen.push_back(tag); });
    ASSERT_TRUE(tray.show(TrayItem{.tooltip = "feeds", .menu = {MenuEntry::item("Refresh", 9)}}));
    // Without a click listener a click opens the menu.
    EXPECT_TRUE(tray.click(TrayClick::Primary));
    EXPECT_TRUE(tray.choose(9));
    EXPECT_FALSE(tray.choose(9));  // the menu closed with the choice
    tray.set_click_listener([&](TrayClick c) { clicks.push_back(c); });
    EXPECT_FALSE(tray.click(TrayClick::Primary));
    EXPECT_TRUE(tray.click(TrayClick::Secondary));
    EXPECT_EQ(clicks, std::vector<TrayClick>{TrayClick::Primary});
    EXPECT_EQ(chosen, std::vector<uint32_t>{9});
    tray.remove();
    EXPECT_FALSE(tray.item());
}

TEST(HeadlessAlertHost, SheetsAnswerOnceAndModalsFromTheScript) {
    HeadlessAlertHost host;
    Alert alert{"Delete?", "It cannot be undone.", {{"Delete", "", true}, {"Cancel", "\x1b", false}}};
    std::vector<int32_t> answers;
    host.begin_sheet(1, alert, [&](int32_t r) { answers.push_back(r); });
    host.begin_sheet(1, alert, [&](int32_t r) { answers.push_back(10 + r); });
    EXPECT_EQ(host.sheet(1), alert);
    EXPECT_TRUE(host.answer_sheet(1, 1));
    host.end_sheet(1);
    EXPECT_FALSE(host.answer_sheet(1, 0));
    // A response past the buttons is no choice.
    host.begin_sheet(2, alert, [&](int32_t r) { answers.push_back(20 + r); });
    EXPECT_TRUE(host.answer_sheet(2, 5));
    EXPECT_EQ(answers, (std::vector<int32_t>{1, 10 + AlertHost::ABORTED, 20 + AlertHost::ABORTED}));

    host.script_modal(0);
    EXPECT_EQ(host.run_modal(alert), 0);
    EXPECT_EQ(host.run_modal(alert), AlertHost::ABORTED);
    EXPECT_EQ(host.modals().size(), 2u);
}

// Escape presses the button that holds it; otherwise Escape and the close control dismiss only a
// cancelable sheet, which then goes without a choice.
TEST(HeadlessAlertHost, EscapeAndTheCloseControlAnswerAsTheSheetAllows) {
    struct Case {
        const char* name;
        bool cancelable;
        bool escape_button;
        std::vector<int32_t> escape;  // what Escape answers, if anything
        std::vector<int32_t> close;   // what the close control answers, if anything
    };
    const Case cases[] = {
        {"cancelable, no Escape button", true, false, {AlertHost::ABORTED}, {AlertHost::ABORTED}},
        {"cancelable, Escape button", true, true, {1}, {AlertHost::ABORTED}},
        {"not cancelable, no Escape button", false, false, {}, {}},
        {"not cancelable, Escape button", false, true, {1}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Alert alert{"Leave?", "", {{"Stay", "", false}, {"Leave", c.escape_button ? "\x1b" : "", false}}};
        alert.cancelable = c.cancelable;
        for (const bool escape : {true, false}) {
            HeadlessAlertHost host;
            std::vector<int32_t> answers;
            host.begin_sheet(3, alert, [&](int32_t r) { answers.push_back(r); });
            const bool answered = escape ? host.escape_sheet(3) : host.close_sheet(3);
            const auto& expected = escape ? c.escape : c.close;
            EXPECT_EQ(answered, !expected.empty()) << (escape ? "escape" : "close");
            EXPECT_EQ(answers, expected) << (escape ? "escape" : "close");
            // What did not answer leaves the sheet up.
            EXPECT_EQ(host.sheet(3).has_value(), expected.empty());
        }
    }
}

TEST(HeadlessHotKeys, WithoutADisplayNoKeyIsGrabbed) {
    HeadlessHotKeys keys;
    for (HotKey key : {HotKey{0x28, MOD_COMMAND}, HotKey{0x7A, 0}, HotKey{0x80, 0}})
        EXPECT_EQ(keys.register_key(1, key), tl::make_unexpected(std::string("no display: a hot key cannot be grabbed")));
}

}  // namespace
}  // namespace kiv_host::headless
