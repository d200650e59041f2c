// The keystroke grammar (both forms), reserved keystrokes, labels and key-map lookups.

#include "kiv-core/desktop/menu.h"
#include "kiv-core/keymap/keymap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv_core::keymap {
namespace {

using platform::OsKind;

Keystroke parsed(const char* text, bool apple = false) {
    auto k = Keystroke::parse_with(text, apple);
    EXPECT_TRUE(k) << text << ": " << (k ? "" : k.error());
    return k ? *k : Keystroke{};
}

Keystroke stroke(Modifiers m, KeyKind kind, char32_t c = 0, uint8_t f = 0) { return {m, Key{kind, c, f}}; }

constexpr Modifiers NONE{};
constexpr Modifiers CONTROL{true, false, false, false};
constexpr Modifiers SHIFT{false, false, true, false};
constexpr Modifiers PLATFORM{false, false, false, true};

TEST(KeystrokeGrammar, BindingsThatRead) {
    struct Case {
        const char* text;
        bool apple;
        Keystroke want;
    };
    const Case cases[] = {
        {"Mod+Shift+K", true, stroke({false, false, true, true}, KeyKind::Char, U'k')},
        {"Mod+Shift+K", false, stroke({true, false, true, false}, KeyKind::Char, U'k')},
        {"shift+1", false, stroke(SHIFT, KeyKind::Char, U'1')},
        {"mod+plus", true, stroke(PLATFORM, KeyKind::Char, U'=')},
        {"mod+plus", false, stroke(CONTROL, KeyKind::Char, U'=')},
        {"ctrl+minus", false, stroke(CONTROL, KeyKind::Char, U'-')},
        {"cmd+mod+k", false, stroke({true, false, false, true}, KeyKind::Char, U'k')},
        {"CmdOrCtrl+o", true, stroke(PLATFORM, KeyKind::Char, U'o')},
        {"f12", false, stroke(NONE, KeyKind::F, 0, 12)},
        {"f1", false, stroke(NONE, KeyKind::F, 0, 1)},
        {"f24", false, stroke(NONE, KeyKind::F, 0, 24)},
        {"f", false, stroke(NONE, KeyKind::Char, U'f')},
        {"Space", false, stroke(NONE, KeyKind::Char, U' ')},
        {"return", false, stroke(NONE, KeyKind::Enter)},
        {"esc", false, stroke(NONE, KeyKind::Escape)},
        {"alt+ArrowLeft", false, stroke({false, true, false, false}, KeyKind::Left)},
        {"del", false, stroke(NONE, KeyKind::Delete)},
        {"super+pagedown", false, stroke(PLATFORM, KeyKind::PageDown)},
        {"win+insert", false, stroke(PLATFORM, KeyKind::Insert)},
        {"ctrl+/", false, stroke(CONTROL, KeyKind::Char, U'/')},
        {"ctrl+\\", false, stroke(CONTROL, KeyKind::Char, U'\\')},
        {"-", false, stroke(NONE, KeyKind::Char, U'-')},
        {"shift+`", false, stroke(SHIFT, KeyKind::Char, U'`')},
    };
    for (const Case& c : cases) EXPECT_EQ(parsed(c.text, c.apple), c.want) << c.text << (c.apple ? " (apple)" : "");
}

// Every reason and hint, with the exact message.
TEST(KeystrokeGrammar, EveryFailureHasItsMessage) {
    struct Case {
        const char* text;
        bool apple;
        const char* message;
    };
    const Case cases[] = {
        {"", false, R"(invalid keystroke "": empty)"},
        {"mod+k mod+s", false,
         R"(invalid keystroke "mod+k mod+s": one keystroke per binding (key sequences such as "mod+k mod+s" are not supported))"},
        {"mod+\tk", false,
         "invalid keystroke \"mod+\\tk\": one keystroke per binding (key sequences such as \"mod+k mod+s\" are not "
         "supported)"},
        {"ctrl+\xc2\xa0k", false,
         "invalid keystroke \"ctrl+\xc2\xa0k\": one keystroke per binding (key sequences such as \"mod+k mod+s\" are "
         "not supported)"},
        {"ctrl+\xe3\x80\x80", false,
         "invalid keystroke \"ctrl+\xe3\x80\x80\": one keystroke per binding (key sequences such as \"mod+k mod+s\" "
         "are not supported)"},
        {"+", false, R"(invalid keystroke "+": write the plus key as "plus": "plus")"},
        {"++", false, R"(invalid keystroke "++": write the plus key as "plus": "plus")"},
        {"mod++", false, R"(invalid keystroke "mod++": write the plus key as "plus": "mod+plus")"},
        {"Ctrl++", false, R"(invalid keystroke "Ctrl++": write the plus key as "plus": "ctrl+plus")"},
        {"ctrl+", false, R"(invalid keystroke "ctrl+": no key after the modifiers)"},
        {"+k", false, R"(invalid keystroke "+k": an empty modifier)"},
        {"ctrl++k", false, R"(invalid keystroke "ctrl++k": an empty modifier)"},
        {"hyper+k", false, R"(invalid keystroke "hyper+k": unknown modifier "hyper" (ctrl, alt, shift, cmd or mod))"},
        {"Hyper+k", false, R"(invalid keystroke "Hyper+k": unknown modifier "hyper" (ctrl, alt, shift, cmd or mod))"},
        {"ctrl+control+k", false, R"(invalid keystroke "ctrl+control+k": "control" twice)"},
        {"shift+shift+k", false, R"(invalid keystroke "shift+shift+k": "shift" twice)"},
        {"cmd+mod+k", true, R"(invalid keystroke "cmd+mod+k": "mod" twice)"},
        {"opt+option+x", false, R"(invalid keystroke "opt+option+x": "option" twice)"},
        {"!", false, R"(invalid keystroke "!": '!' is typed with Shift: write "shift+1")"},
        {"shift+!", false, R"(invalid keystroke "shift+!": '!' is typed with Shift: write "shift+1")"},
        {"ctrl+|", false, R"(invalid keystroke "ctrl+|": '|' is typed with Shift: write "shift+\")"},
        {"ctrl+\"", false, R"(invalid keystroke "ctrl+\"": '"' is typed with Shift: write "shift+'")"},
        {"ctrl+~", false, R"(invalid keystroke "ctrl+~": '~' is typed with Shift: write "shift+`")"},
        {"ctrl+\xc3\xa9", false,
         "invalid keystroke \"ctrl+\xc3\xa9\": keys are named by the US layout's characters (they match on any "
         "layout)"},
        {"ctrl+\x01", false,
         "invalid keystroke \"ctrl+\\u{1}\": keys are named by the US layout's characters (they match on any "
         "layout)"},
        {"ctrl-k", false, R"(invalid keystroke "ctrl-k": unknown key "ctrl-k" (join modifiers and the key with "+": "ctrl+k"))"},
        {"Ctrl-Shift-K", false,
         R"(invalid keystroke "Ctrl-Shift-K": unknown key "ctrl-shift-k" (join modifiers and the key with "+": "ctrl+shift+k"))"},
        {"ctrl--", false, R"(invalid keystroke "ctrl--": unknown key "ctrl--" (join modifiers and the key with "+": "ctrl+-"))"},
        {"mod-k", true, R"(invalid keystroke "mod-k": unknown key "mod-k" (join modifiers and the key with "+": "mod+k"))"},
        {"foo-bar", false, R"(invalid keystroke "foo-bar": unknown key "foo-bar")"},
        {"f0", false, R"(invalid keystroke "f0": unknown key "f0")"},
        {"f05", false, R"(invalid keystroke "f05": unknown key "f05")"},
        {"f25", false, R"(invalid keystroke "f25": unknown key "f25")"},
        {"f100", false, R"(invalid keystroke "f100": unknown key "f100")"},
        {"ctrl+kk", false, R"(invalid keystroke "ctrl+kk": unknown key "kk")"},
        {"say \"hi\"", false,
         R"(invalid keystroke "say \"hi\"": one keystroke per binding (key sequences such as "mod+k mod+s" are not supported))"},
    };
    for (const Case& c : cases) {
        auto k = Keystroke::parse_with(c.text, c.apple);
        ASSERT_FALSE(k) << c.text;
        EXPECT_EQ(k.error(), c.message) << c.text;
        // The shortcut form reads with the same rules and the same messages.
        auto s = desktop::Shortcut::parse(c.text, c.apple);
        ASSERT_FALSE(s) << c.text;
        EXPECT_EQ(s.error().message(), c.message) << c.text;
    }
}

TEST(KeystrokeGrammar, AVeryLongBindingFailsWithoutTrouble) {
    const std::string text = std::string(100'000, 'a') + "+k";
    auto k = Keystroke::parse_with(text, false);
    ASSERT_FALSE(k);
    EXPECT_TRUE(k.error().ends_with(" (ctrl, alt, shift, cmd or mod)"));
}

TEST(ShortcutGrammar, KeysOfShortcuts) {
    using desktop::Key;
    using desktop::Shortcut;
    struct Case {
        const char* text;
        bool apple;
        Shortcut want;
    };
    const Case cases[] = {
        {"space", false, Shortcut{Key{Key::Kind::Space, 0, 0}}},
        {"mod+s", true, Shortcut{Key{Key::Kind::Char, U's', 0}, false, false, false, true}},
        {"mod+s", false, Shortcut{Key{Key::Kind::Char, U's', 0}, true}},
        {"alt+shift+f5", false, Shortcut{Key{Key::Kind::F, 0, 5}, false, true, true}},
        {"insert", false, Shortcut{Key{Key::Kind::Insert}}},
        {"up", false, Shortcut{Key{Key::Kind::Up}}},
        {"pagedown", false, Shortcut{Key{Key::Kind::PageDown}}},
        {"enter", false, Shortcut{Key{Key::Kind::Enter}}},
        {"ctrl+plus", false, Shortcut{Key{Key::Kind::Char, U'=', 0}, true}},
    };
    for (const Case& c : cases) {
        auto s = Shortcut::parse(c.text, c.apple);
        ASSERT_TRUE(s) << c.text;
        EXPECT_EQ(*s, c.want) << c.text;
    }
}

TEST(KeystrokeGrammar, ModifierNamesAndShiftedCharacters) {
    Modifiers m;
    auto flag = modifier("mod", m, true);
    ASSERT_TRUE(flag);
    EXPECT_EQ(*flag, &m.platform);
    EXPECT_EQ(*modifier("commandorcontrol", m, false), &m.control);
    EXPECT_EQ(*modifier("option", m, false), &m.alt);
    EXPECT_EQ(modifier("", m, false).error(), "an empty modifier");
    EXPECT_EQ(modifier("fn", m, false).error(), R"(unknown modifier "fn" (ctrl, alt, shift, cmd or mod))");
    desktop::Shortcut s;
    EXPECT_EQ(*desktop::modifier("win", s, false), &s.meta);
    EXPECT_EQ(*desktop::modifier("mod", s, false), &s.ctrl);

    const std::pair<char32_t, char32_t> pairs[] = {{U'1', U'!'}, {U'0', U')'}, {U'-', U'_'}, {U'=', U'+'},
                                                   {U'/', U'?'}, {U'`', U'~'}, {U'\\', U'|'}, {U'\'', U'"'},
                                                   {U'a', U'A'}, {U'z', U'Z'}, {U'A', U'A'}, {U'\u00e9', U'\u00e9'}};
    for (auto [key, typed] : pairs) EXPECT_EQ(shifted(key), typed) << uint32_t(key);
}

TEST(ReservedKeystrokes, PerSystem) {
    struct Case {
        const char* text;
        bool apple;
        OsKind os;
        std::optional<std::string_view> reason;
    };
    const Case cases[] = {
        {"mod+q", true, OsKind::Macos, "it quits the app"},
        {"mod+q", true, OsKind::Ios, "it quits the app"},
        {"ctrl+q", true, OsKind::Macos, std::nullopt},
        {"mod+shift+q", true, OsKind::Macos, std::nullopt},
        {"cmd+h", false, OsKind::Macos, "it hides the app"},
        {"cmd+alt+h", false, OsKind::Macos, "it hides the other apps"},
        {"cmd+m", false, OsKind::Macos, "it minimizes the window"},
        {"ctrl+cmd+f", false, OsKind::Macos, "it toggles full screen"},
        {"f11", false, OsKind::Macos, std::nullopt},
        {"ctrl+q", false, OsKind::Linux, "it quits the app"},
        {"ctrl+q", false, OsKind::Android, "it quits the app"},
        {"cmd+q", false, OsKind::Linux, std::nullopt},
        {"f11", false, OsKind::Linux, "it toggles full screen"},
        {"shift+f11", false, OsKind::Linux, std::nullopt},
        {"alt+f4", false, OsKind::Windows, "it closes the window"},
        {"shift+alt+f4", false, OsKind::Windows, std::nullopt},
        {"ctrl+q", false, OsKind::Web, std::nullopt},
        {"alt+f4", false, OsKind::Web, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parsed(c.text, c.apple).reserved(c.os), c.reason) << c.text << " " << int(c.os);
}

TEST(KeystrokeLabels, PerSystemAndKey) {
    struct Case {
        const char* text;
        bool apple;
        OsKind os;
        const char* label;
    };
    const Case cases[] = {
        {"mod+shift+k", true, OsKind::Macos, "\u21E7\u2318K"},
        {"ctrl+alt+shift+cmd+a", true, OsKind::Macos, "\u2303\u2325\u21E7\u2318A"},
        {"ctrl+pageup", false, OsKind::Linux, "Ctrl+PgUp"},
        {"mod+k", false, OsKind::Windows, "Ctrl+K"},
        {"cmd+k", false, OsKind::Linux, "Super+K"},
        {"cmd+k", false, OsKind::Windows, "Win+K"},
        {"cmd+k", false, OsKind::Web, "Meta+K"},
        {"cmd+k", false, OsKind::Android, "Super+K"},
        {"ctrl+alt+shift+cmd+a", false, OsKind::Linux, "Ctrl+Alt+Shift+Super+A"},
        {"space", false, OsKind::Linux, "Space"},
        {"space", true, OsKind::Macos, "Space"},
        {"ctrl+/", false, OsKind::Linux, "Ctrl+/"},
        {"f12", false, OsKind::Linux, "F12"},
        {"f12", true, OsKind::Macos, "F12"},
    };
    for (const Case& c : cases) EXPECT_EQ(parsed(c.text, c.apple).label(c.os, c.apple), c.label) << c.text;

    // Every named key, both ways.
    struct Named {
        const char* text;
        const char* apple;
        const char* other;
    };
    const Named named[] = {
        {"enter", "\u21A9", "Enter"},   {"escape", "\u238B", "Esc"},      {"tab", "\u21E5", "Tab"},
        {"backspace", "\u232B", "Backspace"}, {"delete", "\u2326", "Del"}, {"insert", "Help", "Ins"},
        {"up", "\u2191", "\u2191"},     {"down", "\u2193", "\u2193"},    {"left", "\u2190", "\u2190"},
        {"right", "\u2192", "\u2192"}, {"home", "\u2196", "Home"},      {"end", "\u2198", "End"},
        {"pageup", "\u21DE", "PgUp"},   {"pagedown", "\u21DF", "PgDn"},
    };
    for (const Named& n : named) {
        EXPECT_EQ(parsed(n.text).label(OsKind::Macos, true), n.apple) << n.text;
        EXPECT_EQ(parsed(n.text).label(OsKind::Linux, false), n.other) << n.text;
    }
}

KeyBinding binding(const char* text, uint32_t command, When when = When::Auto) {
    KeyBinding b;
    b.keystroke = parsed(text, true);
    b.command = command;
    b.while_editing = while_editing(when, b.keystroke);
    return b;
}

TEST(Keymaps, FindingTheBindingOfAKeyEvent) {
    using Kind = Found::Kind;
    std::vector<KeyBinding> map{binding("mod+k", 1), binding("mod+k", 2), binding("mod+s", 3),
                                binding("mod+c", 4), binding("enter", 5), binding("f5", 6),
                                binding("mod+e", 7, When::NotEditing), binding("escape", 8, When::Always)};
    map.push_back(binding("mod+r", 9));
    map.back().repeat = true;
    map.push_back(binding("mod+p", 10));
    map.back().pass_through = true;
    map.push_back(binding("mod+w", 11));
    map.back().window = 3;
    map.push_back(binding("down", 12));
    map.back().repeat = true;
    map.back().pass_through = true;

    struct Case {
        const char* name;
        const char* key;
        uint32_t window;
        bool editing, repeat;
        Found want;
    };
    const Case cases[] = {
        {"the later of two bindings runs", "mod+k", 1, false, false, {Kind::Run, 2}},
        {"a different modifier does not match", "ctrl+k", 1, false, false, {}},
        {"auto: mod+s runs while editing", "mod+s", 1, true, false, {Kind::Run, 3}},
        {"auto: mod+c belongs to the text input", "mod+c", 1, true, false, {}},
        {"auto: mod+c when not editing", "mod+c", 1, false, false, {Kind::Run, 4}},
        {"auto: enter belongs to the text input", "enter", 1, true, false, {}},
        {"auto: a function key runs while editing", "f5", 1, true, false, {Kind::Run, 6}},
        {"not editing: never while editing", "mod+e", 1, true, false, {}},
        {"not editing: otherwise runs", "mod+e", 1, false, false, {Kind::Run, 7}},
        {"always: runs while editing", "escape", 1, true, false, {Kind::Run, 8}},
        {"a repeat without repeat is consumed", "mod+k", 1, false, true, {Kind::Consume, 0}},
        {"a repeat with repeat runs", "mod+r", 1, false, true, {Kind::Run, 9}},
        {"pass through runs and passes on", "mod+p", 1, false, false, {Kind::RunAndPass, 10}},
        {"a repeat with pass through is left alone", "mod+p", 1, false, true, {}},
        {"repeat and pass through", "down", 1, false, true, {Kind::RunAndPass, 12}},
        {"scoped to its window", "mod+w", 3, false, false, {Kind::Run, 11}},
        {"not in another window", "mod+w", 4, false, false, {}},
        {"unbound", "mod+shift+k", 1, false, false, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(find_in(map, c.window, parsed(c.key, true), c.editing, c.repeat), c.want) << c.name;
    EXPECT_EQ(find_in({}, 1, parsed("mod+k", true), false, false), Found{});
}

}  // namespace
}  // namespace kiv_core::keymap
