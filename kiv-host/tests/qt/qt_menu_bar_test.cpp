// The application's menu bar on the Qt desktop: shown over the content of titled windows, its items'
// shortcuts installed, editing items sent to the focused text editor and checked before a menu opens.

#include "kiv-host/qt/qt_host.h"
#include "kiv-host/qt/qt_system.h"
#include "kiv-host/testing/qt_test_support.h"
#include "kiv-host/window/native_editor.h"

#include <gtest/gtest.h>

#include <memory>

namespace kiv_host::qt {
namespace {

using namespace kiv_host::menu;
namespace t = kiv_host::qt::testing;

MenuEntry shortcut_item(std::string title, uint32_t tag, StandardAction action, std::string key) {
    MenuEntry e = MenuEntry::item(std::move(title), tag);
    e.action = action;
    e.key_equivalent = std::move(key);
    e.modifiers = MOD_COMMAND;
    return e;
}

Menu feeds_bar() {
    return {MenuEntry::submenu("Feeds", {shortcut_item("Refresh", 5, StandardAction::None, "r")}),
            MenuEntry::submenu("Edit", {shortcut_item("Undo", 0, StandardAction::Undo, "z"),
                                        shortcut_item("Copy", 0, StandardAction::Copy, "c"),
                                        shortcut_item("Paste", 0, StandardAction::Paste, "v")})};
}

// The Qt application has to exist before the host's run loop is made, so the fixture's parts come
// to life in SetUp rather than as plain members.
struct MenuBarParts {
    QtHost host;
    QtMenuHost menus{[this](uint64_t id) { return host.widget(id); }, &host};
};

class QtMenuBarTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!t::application()) GTEST_SKIP() << "no X server: " << t::problem();
        m_parts = std::make_unique<MenuBarParts>();
        menus().set_choice_listener([this](MenuChoice c) { choices.push_back(c); });
    }
    QtHost& host() { return m_parts->host; }
    QtMenuHost& menus() { return m_parts->menus; }
    std::vector<MenuChoice> choices;

private:
    std::unique_ptr<MenuBarParts> m_parts;
};

TEST_F(QtMenuBarTest, TitledWindowsShowTheBarOverTheirContentWithTheItemsShortcuts) {
    auto window = host().create_window({.content_rect = {100, 100, 320, 200}, .title = "Feeds"});
    window->order_front(true);
    QWidget* content = host().widget(window->id());
    ASSERT_TRUE(t::pump_until([&] { return window->is_visible(); }));
    EXPECT_EQ(t::menu_bar_height(content), 0);

    menus().set_menu_bar(feeds_bar());
    ASSERT_TRUE(t::pump_until([&] { return t::menu_bar_height(content) > 0; }));
    // The content keeps its size; the window grew by the bar.
    EXPECT_EQ(window->content_rect().width, 320);
    EXPECT_EQ(window->content_rect().height, 200);
    EXPECT_GE(window->frame().height, 200 + t::menu_bar_height(content));
    EXPECT_EQ(t::menu_bar_items(content),
              (std::vector<t::MenuBarItem>{{"Feeds/Refresh", "Ctrl+R", true},
                                           {"Edit/Undo", "Ctrl+Z", true},
                                           {"Edit/Copy", "Ctrl+C", true},
                                           {"Edit/Paste", "Ctrl+V", true}}));
    ASSERT_TRUE(t::choose_menu_bar_item(content, "Feeds/Refresh"));
    EXPECT_EQ(choices, (std::vector<MenuChoice>{{5, StandardAction::None}}));

    // A window opened later shows it too; a panel shows none.
    auto later = host().create_window({.content_rect = {0, 0, 200, 100}});
    auto panel = host().create_window({.content_rect = {0, 0, 200, 100}, .panel = true});
    EXPECT_EQ(t::menu_bar_items(host().widget(later->id())).size(), 4u);
    EXPECT_TRUE(t::menu_bar_items(host().widget(panel->id())).empty());
    EXPECT_EQ(later->content_rect().height, 100);

    // Another bar replaces it; an empty one puts back the first.
    menus().set_menu_bar({MenuEntry::submenu("View", {MenuEntry::item("Zoom In", 9)})});
    EXPECT_EQ(t::menu_bar_items(content), (std::vector<t::MenuBarItem>{{"View/Zoom In", "", true}}));
    menus().set_menu_bar({});
    EXPECT_EQ(t::menu_bar_items(content).size(), 4u);
    EXPECT_TRUE(t::pump_until([&] { return window->content_rect().height == 200; }))
        << window->content_rect().height;
    EXPECT_EQ(window->content_rect().width, 320);
}

TEST_F(QtMenuBarTest, EditingItemsGoToTheFocusedEditorAndAreCheckedBeforeTheMenuOpens) {
    menus().set_menu_bar(feeds_bar());
    auto window = host().create_window({.content_rect = {100, 100, 320, 200}});
    window->order_front(true);
    QWidget* content = host().widget(window->id());
    ASSERT_TRUE(t::pump_until([&] { return window->is_key(); }));
    // Outside an editor, the application decides what can act.
    menus().set_validator([](StandardAction a) { return a == StandardAction::Paste; });
    auto enabled = [&] {
        std::vector<bool> out;
        for (const auto& item : t::open_menu_bar_menu(content, "Edit")) out.push_back(item.enabled);
        return out;
    };
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, true}));
    // Closed again, the items take their shortcuts as they were made.
    EXPECT_TRUE(t::menu_bar_items(content)[1].enabled);
    ASSERT_TRUE(t::choose_menu_bar_item(content, "Edit/Copy"));
    EXPECT_EQ(choices, (std::vector<MenuChoice>{{0, StandardAction::Copy}}));
    choices.clear();

    auto editor = window->create_editor(false);
    editor->set_frame({10, 10, 200, 24});
    editor->set_text(u"hello");
    editor->focus();
    ASSERT_TRUE(t::pump_until([&] { return editor->focused(); }));
    editor->set_selection({0, 5});
    QtClipboard clipboard;
    clipboard.set_text("before");
    EXPECT_EQ(enabled(), (std::vector<bool>{false, true, true}));
    ASSERT_TRUE(t::choose_menu_bar_item(content, "Edit/Copy"));
    EXPECT_EQ(clipboard.text(), "hello");
    EXPECT_TRUE(choices.empty()) << "the editor took the copy";

    // Nothing selected: the copy handler may copy the text around the input instead.
    editor->set_selection({5, 0});
    bool around = false;
    int copied_around = 0;
    editor->copies_around = [&] { return around; };
    editor->on_copy = [&] {
        ++copied_around;
        return around;
    };
    EXPECT_EQ(enabled(), (std::vector<bool>{false, false, true}));
    around = true;
    EXPECT_EQ(enabled(), (std::vector<bool>{false, true, true}));
    clipboard.set_text("before");
    ASSERT_TRUE(t::choose_menu_bar_item(content, "Edit/Copy"));
    EXPECT_EQ(copied_around, 1);
    EXPECT_EQ(clipboard.text(), "before");

    // A paste asks the paste handler first; refused, the text stays.
    int pastes = 0;
    editor->on_paste = [&] {
        ++pastes;
        return false;
    };
    ASSERT_TRUE(t::choose_menu_bar_item(content, "Edit/Paste"));
    EXPECT_EQ(pastes, 1);
    EXPECT_EQ(editor->text(), u"hello");
    EXPECT_TRUE(choices.empty());
}

TEST_F(QtMenuBarTest, SelectAllGoesToTheApplicationEvenWithAnEditorFocused) {
    Menu bar = feeds_bar();
    bar[1].items.push_back(shortcut_item("Select All", 0, StandardAction::SelectAll, "a"));
    menus().set_menu_bar(bar);
    auto window = host().create_window({.content_rect = {100, 100, 320, 200}});
    window->order_front(true);
    QWidget* content = host().widget(window->id());
    ASSERT_TRUE(t::pump_until([&] { return window->is_key(); }));
    auto editor = window->create_editor(true);
    editor->set_frame({10, 10, 200, 60});
    editor->set_text(u"part of a longer text");
    editor->focus();
    ASSERT_TRUE(t::pump_until([&] { return editor->focused(); }));
    editor->set_selection({4, 0});
    // The application hands it to the input being edited: an editor component's hidden input holds
    // only part of its text, so the widget does not select its own text first.
    ASSERT_TRUE(t::choose_menu_bar_item(content, "Edit/Select All"));
    EXPECT_EQ(choices, (std::vector<MenuChoice>{{0, StandardAction::SelectAll}}));
    EXPECT_EQ(editor->selection().start, 4u);
    EXPECT_EQ(editor->selection().length, 0u);
}

}  // namespace
}  // namespace kiv_host::qt
