// Keys: activating the focused pressable node, which keys scroll, key stops and the key tables.

#include "input_support.h"

#include "kiv-host/window/keys.h"
#include "kiv-platform-macos/input/keyboard.h"

#include <gtest/gtest.h>

namespace kiv_platform_macos::testing {
namespace {

using input::ScrollKey;
using kiv_core::ops::EventKind;
using kiv_host::window::EventType;
namespace key = kiv_host::window::key;
namespace modifier = kiv_host::window::modifier;
using Strings = std::vector<std::string>;

class KeyTest : public InputTest {
protected:
    bool press_key(uint16_t code, uint32_t flags = 0, bool down = true, bool repeat = false) {
        kiv_host::window::Event e;
        e.type = down ? EventType::KeyDown : EventType::KeyUp;
        e.key_code = code;
        e.modifier_flags = flags;
        e.is_repeat = repeat;
        return surface->host.inject(*surface->window, e);
    }
};

TEST_F(KeyTest, ActivationKeysPressTheFocusedPressableNode) {
    auto button =
        add(2, *surface->root, 10, 10, 100, 40, {EventKind::Press, EventKind::PressDown, EventKind::PressUp});
    surface->root->make_first_responder(button);
    struct Case {
        const char* name;
        uint16_t code;
        uint32_t flags;
        bool down, repeat;
        bool handled;
        Strings expected;
    };
    const Case cases[] = {
        {"Return", key::RETURN, 0, true, false, true, {"2 onPressIn", "2 onPressOut", "2 onPress"}},
        {"Space", key::SPACE, 0, true, false, true, {"2 onPressIn", "2 onPressOut", "2 onPress"}},
        {"keypad Enter with Shift",
         key::KEYPAD_ENTER,
         modifier::SHIFT,
         true,
         false,
         true,
         {"2 onPressIn", "2 onPressOut", "2 onPress"}},
        {"a repeat is taken but presses nothing", key::RETURN, 0, true, true, true, {}},
        {"the release is swallowed", key::RETURN, 0, false, false, true, {}},
        {"Command-Return is no activation", key::RETURN, modifier::COMMAND, true, false, false, {}},
        {"another key", key::A, 0, true, false, false, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(press_key(c.code, c.flags, c.down, c.repeat), c.handled) << c.name;
        EXPECT_EQ(posted(), c.expected) << c.name;
    }

    // A focused node that cannot take focus now is not activated.
    button->state().props.edit().accessibility.state.disabled = true;
    EXPECT_FALSE(press_key(key::RETURN));
    EXPECT_EQ(posted(), Strings{});
}

TEST_F(KeyTest, AClickFocusesAKeyStopAndTheBackgroundTakesTheKeysBack) {
    show_focus = true;
    auto button = add(2, *surface->root, 10, 10, 100, 40, {EventKind::Press});
    auto label = add(3, *surface->root, 10, 100, 100, 40, {EventKind::MouseEnter});
    struct Case {
        const char* name;
        double x, y;
        view::NativeView* responder;
        Strings expected;
    };
    const Case cases[] = {
        {"a pressable node takes the keys", 20, 20, button.get(), {"2 onFocus", "2 onPress"}},
        {"a second click keeps them", 20, 20, button.get(), {"2 onPress"}},
        {"a node that is no key stop leaves them", 20, 110, button.get(), {}},
        {"the background takes them", 300, 250, surface->root.get(), {"2 onBlur"}},
    };
    for (const auto& c : cases) {
        send(EventType::LeftMouseDown, c.x, c.y);
        send(EventType::LeftMouseUp, c.x, c.y);
        EXPECT_EQ(surface->root->first_responder().get(), c.responder) << c.name;
        EXPECT_EQ(posted(), c.expected) << c.name;
    }
    (void)label;
}

TEST_F(KeyTest, AFocusedNodeThatStopsTakingPressesGivesUpTheKeys) {
    show_focus = true;
    auto button = add(2, *surface->root, 10, 10, 100, 40, {EventKind::Press});
    input::focus_control(*surface, *button);
    EXPECT_EQ(surface->root->first_responder(), button);
    button->state().listeners.set(EventKind::Press, false);
    input->events_changed(*button);
    EXPECT_EQ(surface->root->first_responder(), surface->root);
    EXPECT_EQ(posted(), (Strings{"2 onFocus", "2 onBlur"}));
    // The engine cannot focus what is no key stop.
    input::focus_control(*surface, *button);
    EXPECT_EQ(surface->root->first_responder(), surface->root);
}

// The menu key, or Shift-F10, opens the focused node's context menu at its bottom-left corner, or
// the menu of the nearest node around it that has one; a list keeps the request to its rows.
TEST_F(KeyTest, TheMenuKeyOpensTheFocusedNodesContextMenuAtItsBottomLeft) {
    auto card = add(2, *surface->root, 100, 50, 200, 100);
    auto menu = add(3, *card, 10, 20, 80, 30, {EventKind::ContextMenu, EventKind::Press});
    auto inner = add(4, *menu, 5, 5, 20, 10, {EventKind::Press});
    auto outer = add(5, *card, 10, 60, 150, 30, {EventKind::ContextMenu});
    auto list = add(6, *outer, 0, 0, 150, 30, {}, kiv_core::ops::Tag::List);
    auto row = add(7, *list, 0, 0, 150, 30, {EventKind::Press});
    const Strings opened{"3 onContextMenu at (0,30) page (110,100)"};
    struct Case {
        const char* name;
        std::shared_ptr<view::KivView> focused;
        uint16_t code;
        uint32_t flags;
        bool down, repeat;
        bool handled;
        Strings expected;
    };
    const Case cases[] = {
        {"Shift-F10", menu, key::F10, modifier::SHIFT, true, false, true, opened},
        {"the menu key", menu, key::CONTEXT_MENU, 0, true, false, true, opened},
        {"the menu key with Shift", menu, key::CONTEXT_MENU, modifier::SHIFT, true, false, true, opened},
        {"a repeat is taken but opens nothing", menu, key::CONTEXT_MENU, 0, true, true, true, {}},
        {"the release is swallowed", menu, key::CONTEXT_MENU, 0, false, false, true, {}},
        {"F10 alone is no menu key", menu, key::F10, 0, true, false, false, {}},
        {"Control-Shift-F10 is not taken", menu, key::F10, modifier::SHIFT | modifier::CONTROL, true, false, false, {}},
        {"Command and the menu key is not taken", menu, key::CONTEXT_MENU, modifier::COMMAND, true, false, false, {}},
        {"a focused child opens the menu around it", inner, key::CONTEXT_MENU, 0, true, false, true, opened},
        {"a row does not reach past its list", row, key::CONTEXT_MENU, 0, true, false, false, {}},
        {"with nothing focused nothing opens", surface->root, key::CONTEXT_MENU, 0, true, false, false, {}},
    };
    for (const auto& c : cases) {
        surface->root->make_first_responder(c.focused);
        EXPECT_EQ(press_key(c.code, c.flags, c.down, c.repeat), c.handled) << c.name;
        EXPECT_EQ(posted(true), c.expected) << c.name;
    }
    // The focused node without a menu around it: the key is not taken.
    surface->root->make_first_responder(card);
    EXPECT_FALSE(press_key(key::CONTEXT_MENU));
    EXPECT_EQ(posted(), Strings{});
}

TEST_F(KeyTest, KeyStopsAreFocusableEnabledShownNodes) {
    struct Case {
        const char* name;
        std::function<void(view::KivView&)> change;
        bool expected;
    };
    const Case cases[] = {
        {"a pressable node", [](view::KivView&) {}, true},
        {"focusable off", [](view::KivView& v) { v.state().props.edit().focusable = false; }, false},
        {"focusable on without a press listener",
         [](view::KivView& v) {
             v.state().listeners = {};
             v.state().props.edit().focusable = true;
         },
         true},
        {"no press listener", [](view::KivView& v) { v.state().listeners = {}; }, false},
        {"disabled", [](view::KivView& v) { v.state().props.edit().accessibility.state.disabled = true; }, false},
        {"pointer events none", [](view::KivView& v) { v.state().props.edit().pointer_events = 1; }, false},
        {"hidden", [](view::KivView& v) { v.set_hidden(true); }, false},
        {"leaving", [](view::KivView& v) { v.state().extras_mut().transition = view::LiveTransition{.removing = true}; },
         false},
    };
    for (const auto& c : cases) {
        auto v = add(2, *surface->root, 0, 0, 50, 20, {EventKind::Press});
        c.change(*v);
        EXPECT_EQ(input::is_key_stop(*v), c.expected) << c.name;
        v->unparent();
    }
    auto list = add(3, *surface->root, 0, 0, 50, 20, {EventKind::Press}, kiv_core::ops::Tag::List);
    EXPECT_FALSE(input::is_key_stop(*list));
}

TEST_F(KeyTest, AssistiveTechnologyPressesEnabledShownPressableNodes) {
    struct Case {
        const char* name;
        std::function<void(view::KivView&)> change;
        Strings expected;
    };
    const Case cases[] = {
        {"a button", [](view::KivView&) {}, {"2 onPressIn", "2 onPressOut", "2 onPress"}},
        {"disabled", [](view::KivView& v) { v.state().props.edit().accessibility.state.disabled = true; }, {}},
        {"hidden", [](view::KivView& v) { v.set_hidden(true); }, {}},
        {"no press listener", [](view::KivView& v) { v.state().listeners.set(EventKind::Press, false); }, {}},
    };
    for (const auto& c : cases) {
        auto v = add(2, *surface->root, 0, 0, 50, 20,
                     {EventKind::Press, EventKind::PressDown, EventKind::PressUp});
        c.change(*v);
        EXPECT_EQ(input::accessibility_press(*surface, *v), !c.expected.empty()) << c.name;
        EXPECT_EQ(posted(), c.expected) << c.name;
        v->unparent();
    }
}

TEST(ScrollKeys, EachKeyAndModifierScrollsItsWay) {
    struct Case {
        uint16_t code;
        uint32_t flags;
        std::optional<ScrollKey> expected;
    };
    const Case cases[] = {
        {key::UP, 0, ScrollKey{false, 0, -40}},
        {key::DOWN, modifier::SHIFT, ScrollKey{false, 0, 40}},
        {key::LEFT, 0, ScrollKey{true, 0, -40}},
        {key::RIGHT, 0, ScrollKey{true, 0, 40}},
        {key::UP, modifier::OPTION, ScrollKey{false, 1, -1}},
        {key::DOWN, modifier::OPTION, ScrollKey{false, 1, 1}},
        // The desktop's primary modifier (Ctrl here) with Up or Down goes to the start or the end.
        {key::UP, modifier::PRIMARY, ScrollKey{false, 2, 0}},
        {key::DOWN, modifier::PRIMARY, ScrollKey{false, 3, 0}},
        {key::PAGE_UP, 0, ScrollKey{false, 1, -1}},
        {key::PAGE_DOWN, modifier::SHIFT, ScrollKey{false, 1, 1}},
        {key::SPACE, 0, ScrollKey{false, 1, 1}},
        {key::SPACE, modifier::SHIFT, ScrollKey{false, 1, -1}},
        {key::HOME, 0, ScrollKey{false, 2, 0}},
        {key::END, modifier::SHIFT, ScrollKey{false, 3, 0}},
        {key::UP, modifier::COMMAND, std::nullopt},
        {key::LEFT, modifier::OPTION, std::nullopt},
        {key::PAGE_DOWN, modifier::COMMAND, std::nullopt},
        {key::SPACE, modifier::OPTION, std::nullopt},
        {key::A, 0, std::nullopt},
        // Caps Lock is no modifier the user holds for a key.
        {key::UP, modifier::CAPS_LOCK, ScrollKey{false, 0, -40}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(input::scroll_key(c.code, c.flags), c.expected) << c.code << " " << c.flags;
}

TEST(KeyTables, USKeyCodesAndShortcutCharacters) {
    struct Code {
        char32_t c;
        std::optional<uint16_t> expected;
    };
    for (auto c : {Code{'a', 0x00}, Code{'S', 0x01}, Code{'0', 0x1D}, Code{'`', 0x32}, Code{'/', 0x2C},
                   Code{'\\', 0x2A}, Code{'!', std::nullopt}, Code{' ', std::nullopt}, Code{0, std::nullopt},
                   Code{U'é', std::nullopt}, Code{U'ж', std::nullopt}})
        EXPECT_EQ(input::us_key_code(c.c), c.expected) << uint32_t(c.c);

    struct Shortcut {
        const char* text;
        uint16_t code;
        std::optional<char> expected;
    };
    for (auto c : {Shortcut{"K", 0x28, 'k'}, Shortcut{"]", 0x1E, ']'}, Shortcut{"", 0x00, std::nullopt},
                   Shortcut{"ф", 0x00, 'a'}, Shortcut{"ö", 0x29, ';'}, Shortcut{"ж", 0x31, std::nullopt},
                   Shortcut{"ж", 0x0A, std::nullopt}, Shortcut{"ж", 0x7E, std::nullopt}}) {
        kiv_host::window::Event e;
        e.type = EventType::KeyDown;
        e.characters_ignoring_modifiers = c.text;
        e.key_code = c.code;
        EXPECT_EQ(input::shortcut_key(e), c.expected) << c.text << " " << c.code;
    }
}

}  // namespace
}  // namespace kiv_platform_macos::testing

namespace kiv_platform_macos::testing {
namespace {

// Tab walks the window's key stops in tree order from the focused one (Shift walks back, wrapping);
// Option-Tab and Command-Tab are not ours.
TEST_F(KeyTest, TabMovesTheKeysBetweenKeyStopsInTreeOrder) {
    show_focus = true;
    auto first = add(2, *surface->root, 10, 10, 100, 40, {EventKind::Press});
    auto second = add(3, *surface->root, 10, 60, 100, 40, {EventKind::Press});
    struct Case {
        const char* name;
        uint32_t flags;
        bool handled;
        std::shared_ptr<view::KivView> focused;
    };
    const Case cases[] = {
        {"Tab from the window starts at the first key stop", 0, true, first},
        {"Tab moves on", 0, true, second},
        {"Shift-Tab moves back", modifier::SHIFT, true, first},
        {"Shift-Tab from the first wraps to the last", modifier::SHIFT, true, second},
        {"Option-Tab is not taken", modifier::OPTION, false, second},
        {"Command-Tab is not taken", modifier::COMMAND, false, second},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(press_key(key::TAB, c.flags), c.handled) << c.name;
        EXPECT_EQ(surface->root->first_responder(), c.focused) << c.name;
    }
}

}  // namespace
}  // namespace kiv_platform_macos::testing
