// Key maps: key presses injected into a headless window and the key commands they raise.

#include "surface_support.h"

#include "kiv-host/window/event.h"
#include "kiv-core/mount/records.h"
#include "kiv-host/headless/headless_window.h"
#include "kiv-platform-macos/keymap/keymap.h"
#include "kiv-platform-macos/text_input/state.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace kiv_platform_macos::testing {
namespace {

using kiv_core::keymap::KeyBinding;
using kiv_core::keymap::Keystroke;
namespace mod = kiv_host::window::modifier;

KeyBinding bound(std::string_view stroke, uint32_t command) {
    return KeyBinding{.keystroke = *Keystroke::parse_with(stroke, true), .command = command};
}

struct KeymapTest : ::testing::Test {
    void SetUp() override { keys = keymap::KeyMap::create(s->host.key_monitor(), s); }
    void bind(std::vector<KeyBinding> list) {
        keys->set(std::make_shared<const std::vector<KeyBinding>>(std::move(list)));
    }
    // Presses a key; answers whether a key monitor swallowed it.
    bool press(uint16_t code, std::string chars, uint32_t flags = 0, bool repeat = false) {
        kiv_host::window::Event e;
        e.type = kiv_host::window::EventType::KeyDown;
        e.key_code = code;
        e.characters = chars;
        e.characters_ignoring_modifiers = chars;
        e.modifier_flags = flags;
        e.is_repeat = repeat;
        return s->host.headless_keys().offer(s->window.get(), e);
    }
    // The key commands raised since the last call.
    std::vector<uint32_t> commands() {
        std::vector<uint32_t> out;
        for (size_t i = 0; i < s->events.size(); ++i) {
            EXPECT_EQ(s->events[i], std::make_pair(1u, kiv_core::ops::EventKind::KeyCommand));
            auto* v = s->payloads[i].get_if<kiv_core::ops::payload::Value>();
            out.push_back(v ? uint32_t(*v->value.as_number()) : 0);
        }
        s->events.clear();
        s->payloads.clear();
        return out;
    }

    std::shared_ptr<TestSurface> s = TestSurface::make(400, 300);
    std::shared_ptr<keymap::KeyMap> keys;
};

TEST_F(KeymapTest, ChordsMatchTheirBindings) {
    bind({bound("mod+k", 1), bound("shift+1", 2), bound("f5", 3), bound("enter", 4), bound("ctrl+space", 5),
          bound("mod+shift+/", 6), bound("alt+left", 7), bound("f20", 8), bound("mod+a", 9), bound("ctrl+a", 10)});
    struct Chord {
        std::string name;
        uint16_t code;
        std::string chars;
        uint32_t flags;
        std::optional<uint32_t> command;
    };
    std::vector<Chord> chords = {
        {"command k", 40, "k", mod::COMMAND, 1},
        {"command K with caps lock", 40, "K", mod::COMMAND, 1},
        {"command k on a Cyrillic layout", 40, "\xd0\xbb", mod::COMMAND, 1},
        {"plain k", 40, "k", 0, std::nullopt},
        {"shift 1 types ! but is shift+1", 18, "!", mod::SHIFT, 2},
        {"F5", 0x60, "", 0, 3},
        {"Return", 0x24, "\r", 0, 4},
        {"keypad Enter", 0x4C, "\x03", 0, 4},
        {"control space", 0x31, " ", mod::CONTROL, 5},
        {"command shift ?", 44, "?", mod::COMMAND | mod::SHIFT, 6},
        {"option left", 0x7B, "", mod::OPTION, 7},
        {"F20", 0x5A, "", 0, 8},
        {"a key with nothing to name it", 0x3F, "", 0, std::nullopt},
        // The A key has key code 0: it is a letter like any other, not a named key.
        {"command a", 0x00, "a", mod::COMMAND, 9},
        {"control a", 0x00, "a", mod::CONTROL, 10},
        {"command a on a Cyrillic layout", 0x00, "\xd1\x84", mod::COMMAND, 9},
        {"control a with no characters", 0x00, "", mod::CONTROL, 10},
        {"plain a", 0x00, "a", 0, std::nullopt},
    };
    for (const auto& c : chords) {
        bool consumed = press(c.code, c.chars, c.flags);
        EXPECT_EQ(consumed, c.command.has_value()) << c.name;
        EXPECT_EQ(commands(), c.command ? std::vector<uint32_t>{*c.command} : std::vector<uint32_t>{})
            << c.name;
    }
}

TEST_F(KeymapTest, HeldKeysRepeatOnlyBindingsThatAcceptRepeats) {
    auto once = bound("mod+j", 1);
    auto repeating = bound("mod+r", 2);
    repeating.repeat = true;
    auto passing = bound("mod+p", 3);
    passing.pass_through = true;
    bind({once, repeating, passing});
    struct Step {
        uint16_t code;
        std::string chars;
        bool repeat;
        bool consumed;
        std::vector<uint32_t> commands;
    };
    std::vector<Step> steps = {
        {38, "j", false, true, {1}},  {38, "j", true, true, {}},   // swallowed
        {15, "r", false, true, {2}},  {15, "r", true, true, {2}},  // repeats
        {35, "p", false, false, {3}}, {35, "p", true, false, {}},  // passed on, repeat unmatched
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        const auto& st = steps[i];
        EXPECT_EQ(press(st.code, st.chars, mod::COMMAND, st.repeat), st.consumed) << i;
        EXPECT_EQ(commands(), st.commands) << i;
    }
}

TEST_F(KeymapTest, TheNewestBindingWinsAndBindingsOfOtherWindowsDoNotApply) {
    auto other = bound("mod+o", 9);
    other.window = 5;
    bind({bound("mod+n", 1), bound("mod+n", 2), other});
    EXPECT_TRUE(press(45, "n", mod::COMMAND));
    EXPECT_EQ(commands(), std::vector<uint32_t>{2});
    EXPECT_FALSE(press(31, "o", mod::COMMAND));
    EXPECT_TRUE(commands().empty());
}

TEST_F(KeymapTest, InAForeignEditorOnlyBindingsForEditingFireAndNoneWhileComposing) {
    auto editing = bound("mod+e", 2);
    editing.while_editing = true;
    bind({bound("mod+b", 1), editing});
    auto field = std::make_shared<view::NativeView>(view::ViewClass::Foreign);
    s->root->add_subview(field);
    s->root->make_first_responder(field);
    EXPECT_FALSE(press(11, "b", mod::COMMAND));
    EXPECT_TRUE(press(14, "e", mod::COMMAND));
    EXPECT_EQ(commands(), std::vector<uint32_t>{2});
    keys->set_composition_probe([&](const view::NativeView& v) { return &v == field.get(); });
    EXPECT_FALSE(press(14, "e", mod::COMMAND));
    EXPECT_TRUE(commands().empty());
    // A responder outside the surface's root gets nothing from the key map.
    auto stray = std::make_shared<view::NativeView>(view::ViewClass::Foreign);
    s->root->make_first_responder(stray);
    EXPECT_FALSE(press(14, "e", mod::COMMAND));
    EXPECT_TRUE(commands().empty());
}

TEST_F(KeymapTest, ABlockedWindowsKeysPassThroughUnmatched) {
    bind({bound("mod+k", 1)});
    int keyboard_reports = 0;
    keys->set_keyboard_report([&] { ++keyboard_reports; });
    keys->set_blocked([](kiv_host::window::HostWindow*) { return true; });
    EXPECT_FALSE(press(40, "k", mod::COMMAND));
    EXPECT_TRUE(commands().empty());
    // The keyboard was still used: the modality follows it even when the window is blocked.
    EXPECT_EQ(keyboard_reports, 1);
}

TEST_F(KeymapTest, AnEmptyMapRemovesTheMonitorAndANewOneInstallsItOnce) {
    bind({bound("mod+k", 1)});
    EXPECT_TRUE(keys->installed());
    bind({});
    EXPECT_FALSE(keys->installed());
    EXPECT_FALSE(press(40, "k", mod::COMMAND));
    bind({bound("mod+k", 1)});
    bind({bound("mod+k", 2)});
    EXPECT_TRUE(press(40, "k", mod::COMMAND));
    // One monitor only: the command is raised once.
    EXPECT_EQ(commands(), std::vector<uint32_t>{2});
    // A map that goes away leaves nothing behind.
    keys.reset();
    EXPECT_FALSE(press(40, "k", mod::COMMAND));
}

TEST_F(KeymapTest, AnInputsOpenCompositionKeepsItsKeys) {
    namespace item = kiv_core::mount::item;
    auto editing = bound("mod+e", 2);
    editing.while_editing = true;
    bind({editing});
    keys->set_composition_probe(text_input::composing);
    s->apply({{item::Create{2, uint8_t(view::ViewKind::Input), kiv_core::ops::Tag::Input},
               item::Insert{std::nullopt, 1, 2}, item::Frame{10, 20, 200, 40, 2},
               item::InputConfig{std::make_shared<const kiv_core::mount::InputConfig>(), 2}}});
    text_input::focus(*s->view(2));
    s->events.clear();
    s->payloads.clear();
    auto& editor = static_cast<kiv_host::headless::HeadlessEditor&>(*text_input::state_of(*s->view(2))->editor.view->host());
    EXPECT_TRUE(press(14, "e", mod::COMMAND));
    EXPECT_EQ(commands(), std::vector<uint32_t>{2});
    editor.compose(u"\u304b");
    s->events.clear();
    s->payloads.clear();
    EXPECT_FALSE(press(14, "e", mod::COMMAND));
    EXPECT_TRUE(commands().empty());
    editor.commit_marked();
    s->events.clear();
    s->payloads.clear();
    EXPECT_TRUE(press(14, "e", mod::COMMAND));
    EXPECT_EQ(commands(), std::vector<uint32_t>{2});
}

}  // namespace
}  // namespace kiv_platform_macos::testing
