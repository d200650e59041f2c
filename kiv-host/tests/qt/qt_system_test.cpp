#include "kiv-host/qt/qt_system.h"

#include "kiv-host/qt/layer_window.h"
#include "kiv-host/qt/qt_test_support.h"

#include <gtest/gtest.h>

namespace kiv_host::qt {
namespace {

using namespace kiv_host::menu;
using namespace kiv_host::system;

class QtSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing::application()) GTEST_SKIP() << "no X server: " << testing::problem();
    }
};

TEST_F(QtSystemTest, ClipboardKeepsEveryTypeAndOffersPlainText) {
    QtClipboard clipboard;
    clipboard.set_text("grüße");
    EXPECT_EQ(clipboard.text(), "grüße");
    EXPECT_TRUE(clipboard.has("text/plain"));
    clipboard.write({{"image/png", {0x89, 'P', 'N', 'G'}}, {"text/html", {'<', 'b', '>'}}});
    EXPECT_EQ(clipboard.read("image/png"), (std::vector<uint8_t>{0x89, 'P', 'N', 'G'}));
    EXPECT_EQ(clipboard.read("text/html"), (std::vector<uint8_t>{'<', 'b', '>'}));
    EXPECT_FALSE(clipboard.text());
    clipboard.write({});
    EXPECT_FALSE(clipboard.read("image/png"));
}

TEST_F(QtSystemTest, WithoutATrayManagerTheTrayShowsNothing) {
    // The test's X server runs no tray manager, as a desktop without a tray does.
    QtTrayHost tray;
    EXPECT_FALSE(tray.available());
    EXPECT_FALSE(tray.show(TrayItem{.tooltip = "feeds", .menu = {MenuEntry::item("Refresh", 1)}}));
    EXPECT_FALSE(tray.frame());
}

TEST_F(QtSystemTest, PopupBlocksUntilAnItemIsChosen) {
    LayerWindow window({200, 150}, "popup test");
    window.show();
    QtMenuHost host([&](uint64_t id) { return id == 5 ? window.widget() : nullptr; });
    MenuEntry copy = MenuEntry::item("Copy", 0);
    copy.action = StandardAction::Copy;
    copy.key_equivalent = "c";
    copy.modifiers = MOD_COMMAND;
    Menu menu = {MenuEntry::item("Open", 1), MenuEntry::separator(), copy, MenuEntry::item("Close", 2)};

    // Actions count the separator: index 3 is "Close".
    testing::retry_from_event_loop([] { return testing::choose_in_open_popup(3); });
    EXPECT_EQ(host.popup(menu, {5, 20, 20}), (MenuChoice{2, StandardAction::None}));
    testing::retry_from_event_loop([] { return testing::choose_in_open_popup(2); });
    EXPECT_EQ(host.popup(menu, {5, 20, 20}), (MenuChoice{0, StandardAction::Copy}));
    // No window to hang on: nothing shows and nothing is chosen.
    EXPECT_EQ(host.popup(menu, {6, 0, 0}), std::nullopt);
}

TEST_F(QtSystemTest, AlertsAnswerWithTheButtonsIndex) {
    LayerWindow window({300, 200}, "alert test");
    window.show();
    QtAlertHost host([&](uint64_t id) { return id == 9 ? window.widget() : nullptr; });
    Alert alert{
        "Delete the feed?", "Its articles go too.", {{"Delete", "", true}, {"Cancel", "\x1b", false}}};

    testing::retry_from_event_loop([] { return testing::click_in_open_modal("Cancel"); });
    EXPECT_EQ(host.run_modal(alert), 1);
    testing::retry_from_event_loop([&] { return host.abort_modal(); });
    EXPECT_EQ(host.run_modal(alert), AlertHost::ABORTED);
    EXPECT_FALSE(host.abort_modal());

    std::vector<int32_t> answers;
    host.begin_sheet(9, alert, [&](int32_t r) { answers.push_back(r); });
    ASSERT_TRUE(testing::pump_until([] { return testing::click_in_open_modal("Delete"); }));
    ASSERT_TRUE(testing::pump_until([&] { return !answers.empty(); }));
    host.begin_sheet(9, alert, [&](int32_t r) { answers.push_back(10 + r); });
    host.end_sheet(9);
    host.end_sheet(9);
    ASSERT_TRUE(testing::pump_until([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers, (std::vector<int32_t>{0, 10 + AlertHost::ABORTED}));
}

TEST_F(QtSystemTest, SystemInfoHearsNoMoreOnceGone) {
    int changes = 0;
    {
        QtSystemInfo info;
        info.set_change_listener([&](SystemChange) { ++changes; });
        info.beep();
    }
    // Qt's state notices after this (at the latest when the application ends) find no receiver.
    LayerWindow window({50, 50}, "state test");
    window.show();
    ASSERT_TRUE(testing::pump_until([&] { return window.frames_shown() > 0; }));
    EXPECT_EQ(changes, 0);
}

}  // namespace
}  // namespace kiv_host::qt
