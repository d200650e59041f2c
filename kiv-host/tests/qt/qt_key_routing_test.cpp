// Where a key goes in a Qt window: the key monitors hear it first, wherever the focus is inside the
// window (a native editor included), before the menus' shortcuts and before the focused widget; a key
// they take goes nowhere else, one they leave goes on to the menu, then the widget, then the window.

#include "kiv-host/qt/qt_host.h"
#include "kiv-host/qt/qt_system.h"
#include "kiv-host/testing/qt_test_support.h"
#include "kiv-host/window/native_editor.h"
#include "kiv-host/window/keys.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kiv_host::qt {
namespace {

using namespace kiv_host::menu;
using window::Event;
using window::EventType;
namespace key = window::key;
namespace t = kiv_host::qt::testing;

// The US layout's key codes of J and K.
constexpr uint16_t KEY_J = 0x26, KEY_K = 0x28;

struct KeysDelegate final : window::WindowDelegate {
    std::vector<Event> keys;
    bool input(const Event& event) override {
        if (event.type == EventType::KeyDown) keys.push_back(event);
        return false;
    }
};

MenuEntry keyed(std::string title, uint32_t tag, StandardAction action, std::string key, uint32_t modifiers) {
    MenuEntry e = MenuEntry::item(std::move(title), tag);
    e.action = action;
    e.key_equivalent = std::move(key);
    e.modifiers = modifiers;
    return e;
}

struct Parts {
    QtHost host;
    QtMenuHost menus{[this](uint64_t id) { return host.widget(id); }, &host};
};

class QtKeyRoutingTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!t::application()) GTEST_SKIP() << "no X server: " << t::problem();
        m_parts = std::make_unique<Parts>();
        menus().set_choice_listener([this](MenuChoice c) { choices.push_back(c); });
        menus().set_menu_bar(
            {MenuEntry::submenu("Tools", {keyed("Kick", 7, StandardAction::None, "k", MOD_COMMAND),
                                          keyed("Jump", 8, StandardAction::None, "j", MOD_CONTROL)}),
             MenuEntry::submenu("Edit", {keyed("Undo", 0, StandardAction::Undo, "z", MOD_COMMAND),
                                         keyed("Redo", 0, StandardAction::Redo, "Z", MOD_COMMAND)})});
        win = host().create_window({.content_rect = {60, 60, 320, 200}, .title = "keys"});
        win->set_delegate(&delegate);
        win->order_front(true);
        ASSERT_TRUE(t::pump_until([&] { return win->is_key(); }));
        content = host().widget(win->id());
        monitor = host().key_monitor().add_key_monitor([this](window::HostWindow* w, const Event& e) {
            if (e.type != EventType::KeyDown) return false;
            heard.push_back(e);
            EXPECT_EQ(w, win.get());
            return take;
        });
    }
    void TearDown() override {
        if (!m_parts) return;
        host().key_monitor().remove_monitor(monitor);
        editor.reset();
        win->set_delegate(nullptr);
        win->close();
    }
    QtHost& host() { return m_parts->host; }
    QtMenuHost& menus() { return m_parts->menus; }
    void clear() {
        heard.clear();
        choices.clear();
        delegate.keys.clear();
        commands.clear();
    }

    std::unique_ptr<Parts> m_parts;
    std::shared_ptr<window::HostWindow> win;
    std::shared_ptr<window::NativeEditor> editor;
    QWidget* content = nullptr;
    KeysDelegate delegate;
    window::MonitorId monitor = 0;
    bool take = false;
    std::vector<Event> heard;
    std::vector<MenuChoice> choices;
    std::vector<std::string> commands;
};

TEST_F(QtKeyRoutingTest, TheMonitorsHearAFocusedEditorsKeysOnceBeforeTheMenusAndTheEditor) {
    editor = win->create_editor(false);
    editor->set_frame({10, 10, 200, 24});
    editor->on_command = [this](const std::string& c) {
        commands.push_back(c);
        return true;
    };
    editor->focus();
    ASSERT_TRUE(t::pump_until([&] { return editor->focused(); }));
    QWidget* field = t::focus_widget();
    ASSERT_NE(field, content);

    struct Case {
        const char* name;
        uint32_t key, held;
        bool take;
        uint16_t heard_code;
        std::u16string text;
        window::TextRange selection;
        std::vector<MenuChoice> chosen;
        std::vector<std::string> commands;
        size_t window_keys;
    };
    const std::vector<Case> cases = {
        {"a taken letter types nothing", 'x', 0, true, key::X, u"abc", {1, 0}, {}, {}, 0},
        {"a letter left to the editor types", 'x', 0, false, key::X, u"axbc", {2, 0}, {}, {}, 0},
        {"a taken Right leaves the caret", t::RIGHT, 0, true, key::RIGHT, u"abc", {1, 0}, {}, {}, 0},
        {"Right left to the editor moves the caret", t::RIGHT, 0, false, key::RIGHT, u"abc", {2, 0}, {}, {}, 0},
        {"a taken Backspace deletes nothing", t::BACKSPACE, 0, true, key::DELETE, u"abc", {1, 0}, {}, {}, 0},
        {"Backspace left to the editor deletes", t::BACKSPACE, 0, false, key::DELETE, u"bc", {0, 0}, {}, {}, 0},
        {"a taken Shift+Left selects nothing", t::LEFT, t::HELD_SHIFT, true, key::LEFT, u"abc", {1, 0}, {}, {}, 0},
        {"a taken Return runs no command", t::RETURN, 0, true, key::RETURN, u"abc", {1, 0}, {}, {}, 0},
        {"Return left to the editor is its command", t::RETURN, 0, false, key::RETURN, u"abc", {1, 0}, {}, {"insertNewline:"}, 0},
        {"a taken Tab runs no command", t::TAB, 0, true, key::TAB, u"abc", {1, 0}, {}, {}, 0},
        {"a taken Control+A selects nothing", 'a', t::HELD_CONTROL, true, key::A, u"abc", {1, 0}, {}, {}, 0},
        {"Control+A left to the editor selects all", 'a', t::HELD_CONTROL, false, key::A, u"abc", {0, 3}, {}, {}, 0},
        {"a taken Control+K fires no menu item", 'k', t::HELD_CONTROL, true, KEY_K, u"abc", {1, 0}, {}, {}, 0},
        {"Control+K left goes to the menu", 'k', t::HELD_CONTROL, false, KEY_K, u"abc", {1, 0}, {{7, StandardAction::None}}, {}, 0},
        {"Super+J left goes to the menu's Control item", 'j', t::HELD_SUPER, false, KEY_J, u"abc", {1, 0}, {{8, StandardAction::None}}, {}, 0},
        {"Super+B left types nothing and reaches the window", 'b', t::HELD_SUPER, false, key::B, u"abc", {1, 0}, {}, {}, 1},
        {"Super+B over a selection keeps it", 'b', t::HELD_SUPER, false, key::B, u"abc", {1, 0}, {}, {}, 1},
        {"a key the editor leaves reaches the window once", t::F5, 0, false, key::F5, u"abc", {1, 0}, {}, {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        editor->set_text(u"abc");
        editor->set_selection({1, 0});
        ASSERT_EQ(t::focus_widget(), field);
        take = c.take;
        clear();
        t::press_chord(field, c.key, c.held);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].key_code, c.heard_code);
        EXPECT_EQ(editor->text(), c.text);
        EXPECT_EQ(editor->selection().start, c.selection.start);
        EXPECT_EQ(editor->selection().length, c.selection.length);
        EXPECT_EQ(choices, c.chosen);
        EXPECT_EQ(commands, c.commands);
        EXPECT_EQ(delegate.keys.size(), c.window_keys);
        EXPECT_EQ(t::focus_widget(), field);
    }
    // Over a selection, Super+B replaces nothing either.
    editor->set_text(u"abc");
    editor->set_selection({0, 3});
    take = false;
    t::press_chord(field, 'b', t::HELD_SUPER);
    EXPECT_EQ(editor->text(), u"abc");
}

TEST_F(QtKeyRoutingTest, KeysOfTheWindowItselfAreHeardFirstToo) {
    // The active window's keys go to its content.
    ASSERT_TRUE(t::pump_until([&] { return t::focus_widget() == content; }));
    struct Case {
        const char* name;
        uint32_t key, held;
        bool take;
        std::vector<MenuChoice> chosen;
        size_t window_keys;
    };
    const std::vector<Case> cases = {
        {"a taken shortcut fires no item", 'k', t::HELD_CONTROL, true, {}, 0},
        {"a shortcut left fires its item", 'k', t::HELD_CONTROL, false, {{7, StandardAction::None}}, 0},
        {"a taken key is the window's no more", t::RIGHT, 0, true, {}, 0},
        {"a key left is the window's", t::RIGHT, 0, false, {}, 1},
        // Undo and Redo are two shortcuts, not one that Qt finds ambiguous and fires neither of.
        {"Control+Z is Undo", 'z', t::HELD_CONTROL, false, {{0, StandardAction::Undo}}, 0},
        {"Control+Shift+Z is Redo", 'z', t::HELD_CONTROL | t::HELD_SHIFT, false, {{0, StandardAction::Redo}}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        take = c.take;
        clear();
        t::press_chord(content, c.key, c.held);
        EXPECT_EQ(heard.size(), 1u);
        EXPECT_EQ(choices, c.chosen);
        EXPECT_EQ(delegate.keys.size(), c.window_keys);
    }
}

TEST_F(QtKeyRoutingTest, TheMenusShortcutsReadAsTheDesktopWritesThem) {
    EXPECT_EQ(t::menu_bar_items(content), (std::vector<t::MenuBarItem>{{"Tools/Kick", "Ctrl+K", true},
                                                                       {"Tools/Jump", "Meta+J", true},
                                                                       {"Edit/Undo", "Ctrl+Z", true},
                                                                       {"Edit/Redo", "Ctrl+Shift+Z", true}}));
}

}  // namespace
}  // namespace kiv_host::qt
