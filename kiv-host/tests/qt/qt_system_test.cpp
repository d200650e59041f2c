#include "kiv-host/qt/qt_system.h"

#include "kiv-host/qt/layer_window.h"
#include "kiv-host/testing/qt_test_support.h"

#include <gtest/gtest.h>

#include <memory>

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

// Escape presses the button that holds it; otherwise Escape and the close control end only a
// cancelable box, without a choice, and leave another up for a button to answer.
TEST_F(QtSystemTest, EscapeAndTheCloseControlAnswerAsTheAlertAllows) {
    QtAlertHost host(nullptr);
    struct Case {
        const char* name;
        bool cancelable;
        const char* escape_key;
        bool use_escape;
        int32_t answer;
    };
    const Case cases[] = {
        {"cancelable, Escape", true, "", true, AlertHost::ABORTED},
        {"cancelable, close", true, "", false, AlertHost::ABORTED},
        {"cancelable, Escape on a button", true, "\x1b", true, 1},
        {"cancelable, close with an Escape button", true, "\x1b", false, AlertHost::ABORTED},
        {"not cancelable, Escape", false, "", true, 0},
        {"not cancelable, close", false, "", false, 0},
        {"not cancelable, Escape on a button", false, "\x1b", true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Alert alert{"Leave?", "", {{"Stay", "", false}, {"Leave", c.escape_key, false}}};
        alert.cancelable = c.cancelable;
        // The user first tries Escape or the close control; what it leaves up, "Stay" answers.
        auto tried = std::make_shared<bool>(false);
        const bool first_answers = c.answer != 0;
        testing::retry_from_event_loop([tried, first_answers, escape = c.use_escape] {
            if (!*tried) {
                if (!(escape ? testing::escape_in_open_modal() : testing::close_open_modal())) return false;
                *tried = true;
                return first_answers;
            }
            return testing::click_in_open_modal("Stay");
        });
        EXPECT_EQ(host.run_modal(alert), c.answer);
    }
}

// A sheet whose window goes away goes without a choice; an action sheet stands its buttons in a
// column.
TEST_F(QtSystemTest, ASheetGoesWithItsWindowAndAnActionSheetStandsInAColumn) {
    auto window = std::make_unique<LayerWindow>(geometry::Size{300, 200}, "sheet test");
    window->show();
    QtAlertHost host([&](uint64_t id) { return id == 4 && window ? window->widget() : nullptr; });
    Alert alert{"Share", "", {{"Copy link", "", false}, {"Mail", "", false}, {"Cancel", "\x1b", false}}};
    alert.column = true;
    std::vector<int32_t> answers;
    host.begin_sheet(4, alert, [&](int32_t r) { answers.push_back(r); });
    std::vector<testing::ModalButton> buttons;
    ASSERT_TRUE(testing::pump_until([&] {
        buttons = testing::open_modal_buttons();
        return buttons.size() == 3;
    }));
    EXPECT_EQ(buttons[0].title, "Copy link");
    EXPECT_EQ(buttons[2].title, "Cancel");
    EXPECT_EQ(buttons[0].x, buttons[1].x);
    EXPECT_LT(buttons[0].y, buttons[1].y);
    EXPECT_LT(buttons[1].y, buttons[2].y);

    window.reset();
    ASSERT_TRUE(testing::pump_until([&] { return !answers.empty(); }));
    EXPECT_EQ(answers, (std::vector<int32_t>{AlertHost::ABORTED}));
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
