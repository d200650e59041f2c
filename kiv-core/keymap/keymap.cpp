#include "kiv-core/keymap/keymap.h"

#include "kiv-core/log/quote.h"
#include "kiv-core/text/unicode.h"

#include <fmt/format.h>

#include <array>
#include <utility>

namespace kiv_core::keymap {

namespace {

struct Named {
    std::string_view name;
    KeyKind kind;
    char32_t character;
};

constexpr std::array<Named, 24> NAMED = {{
    {"enter", KeyKind::Enter, 0},         {"return", KeyKind::Enter, 0},     {"escape", KeyKind::Escape, 0},
    {"esc", KeyKind::Escape, 0},          {"tab", KeyKind::Tab, 0},          {"space", KeyKind::Char, U' '},
    {"backspace", KeyKind::Backspace, 0}, {"delete", KeyKind::Delete, 0},    {"del", KeyKind::Delete, 0},
    {"insert", KeyKind::Insert, 0},       {"up", KeyKind::Up, 0},            {"arrowup", KeyKind::Up, 0},
    {"down", KeyKind::Down, 0},           {"arrowdown", KeyKind::Down, 0},   {"left", KeyKind::Left, 0},
    {"arrowleft", KeyKind::Left, 0},      {"right", KeyKind::Right, 0},      {"arrowright", KeyKind::Right, 0},
    {"home", KeyKind::Home, 0},           {"end", KeyKind::End, 0},          {"pageup", KeyKind::PageUp, 0},
    {"pagedown", KeyKind::PageDown, 0},   {"plus", KeyKind::Char, U'='},     {"minus", KeyKind::Char, U'-'},
}};

// (typed with Shift, key that types it)
constexpr std::array<std::pair<char, char>, 21> SHIFTED = {{
    {'!', '1'}, {'@', '2'}, {'#', '3'}, {'$', '4'}, {'%', '5'}, {'^', '6'}, {'&', '7'},
    {'*', '8'}, {'(', '9'}, {')', '0'}, {'_', '-'}, {'+', '='}, {'{', '['}, {'}', ']'},
    {':', ';'}, {'<', ','}, {'>', '.'}, {'?', '/'}, {'~', '`'}, {'|', '\\'}, {'"', '\''},
}};

enum class Flag : uint8_t { Control, Alt, Shift, Platform };

constexpr std::string_view EMPTY_MODIFIER = "an empty modifier";

std::optional<Flag> modifier_flag(std::string_view name, bool apple) {
    if (name == "ctrl" || name == "control") return Flag::Control;
    if (name == "alt" || name == "opt" || name == "option") return Flag::Alt;
    if (name == "shift") return Flag::Shift;
    if (name == "cmd" || name == "command" || name == "meta" || name == "super" || name == "win") return Flag::Platform;
    if (name == "mod" || name == "cmdorctrl" || name == "commandorcontrol") return apple ? Flag::Platform : Flag::Control;
    return std::nullopt;
}

bool& flag_of(Modifiers& m, Flag f) {
    switch (f) {
    case Flag::Control:
        return m.control;
    case Flag::Alt:
        return m.alt;
    case Flag::Shift:
        return m.shift;
    case Flag::Platform:
        break;
    }
    return m.platform;
}

bool has_white_space(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const text::Utf8Char ch = text::read_utf8(text, i);
        if (ch.valid && text::is_white_space(ch.code_point)) return true;
        i += ch.length;
    }
    return false;
}

// Whether the text is exactly one UTF-8 encoded character.
bool one_character(std::string_view s) {
    if (s.empty()) return false;
    const text::Utf8Char ch = text::read_utf8(s, 0);
    return ch.valid && ch.length == s.size();
}

std::string replace_dashes(std::string_view s) {
    std::string out(s);
    for (char& c : out)
        if (c == '-') c = '+';
    return out;
}

}  // namespace

tl::expected<bool*, std::string> modifier(std::string_view name, Modifiers& modifiers, bool apple) {
    if (name.empty()) return tl::make_unexpected(std::string(EMPTY_MODIFIER));
    auto flag = modifier_flag(name, apple);
    if (!flag) return tl::make_unexpected("unknown modifier " + debug_quote(name) + " (ctrl, alt, shift, cmd or mod)");
    return &flag_of(modifiers, *flag);
}

char32_t shifted(char32_t c) {
    if (c >= U'a' && c <= U'z') return c - U'a' + U'A';
    for (auto [typed, key] : SHIFTED)
        if (char32_t(key) == c) return char32_t(typed);
    return c;
}

tl::expected<Keystroke, std::string> Keystroke::parse_with(std::string_view text, bool apple) {
    auto fail = [&](std::string reason) {
        return tl::make_unexpected(fmt::format("invalid keystroke {}: {}", debug_quote(text), reason));
    };
    if (text.empty()) return fail("empty");
    std::string copy(text);
    for (char& c : copy)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (has_white_space(text))
        return fail("one keystroke per binding (key sequences such as \"mod+k mod+s\" are not supported)");
    if (copy == "+" || copy.ends_with("++")) {
        std::string suggestion = (copy == "+" || copy == "++") ? "plus" : copy.substr(0, copy.size() - 2) + "+plus";
        return fail("write the plus key as \"plus\": " + debug_quote(suggestion));
    }
    std::string_view all = copy;
    std::string_view key = all;
    std::string_view mods;
    bool has_mods = false;
    if (size_t plus = all.rfind('+'); plus != std::string_view::npos) {
        mods = all.substr(0, plus);
        key = all.substr(plus + 1);
        has_mods = true;
    }
    if (key.empty()) return fail("no key after the modifiers");
    Keystroke out;
    if (has_mods) {
        size_t start = 0;
        for (;;) {
            size_t end = mods.find('+', start);
            std::string_view name = mods.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
            auto bit = modifier(name, out.modifiers, apple);
            if (!bit) return fail(std::move(bit.error()));
            if (**bit) return fail(debug_quote(name) + " twice");
            **bit = true;
            if (end == std::string_view::npos) break;
            start = end + 1;
        }
    }
    for (const Named& n : NAMED) {
        if (n.name == key) {
            out.key = Key{n.kind, n.character, 0};
            return out;
        }
    }
    if (key.size() >= 2 && key.size() <= 3 && key[0] == 'f' && key[1] >= '1' && key[1] <= '9') {
        int number = 0;
        bool digits = true;
        for (char c : key.substr(1)) {
            if (c < '0' || c > '9') digits = false;
            number = number * 10 + (c - '0');
        }
        if (digits && number >= 1 && number <= 24) {
            out.key = Key{KeyKind::F, 0, uint8_t(number)};
            return out;
        }
    }
    if (one_character(key)) {
        const char c = key[0];
        for (auto [typed, base] : SHIFTED)
            if (typed == c)
                return fail(fmt::format("'{}' is typed with Shift: write \"shift+{}\"", c, base));
        if (key.size() == 1 && c >= '!' && c <= '~') {
            out.key = Key{KeyKind::Char, char32_t(c), 0};
            return out;
        }
        return fail("keys are named by the US layout's characters (they match on any layout)");
    }
    std::string reason = "unknown key " + debug_quote(key);
    if (size_t dash = key.find('-'); dash != std::string_view::npos && modifier_flag(key.substr(0, dash), apple)) {
        std::string suggestion =
            key.ends_with("--") ? replace_dashes(key.substr(0, key.size() - 2)) + "+-" : replace_dashes(key);
        reason += " (join modifiers and the key with \"+\": " + debug_quote(suggestion) + ")";
    }
    return fail(reason);
}

Found find_in(std::span<const KeyBinding> keymap, uint32_t window, const Keystroke& keystroke, bool editing,
              bool repeat) {
    auto same_key = [](const Key& a, const Key& b) {
        if (a.kind != b.kind) return false;
        if (a.kind == KeyKind::Char) return a.character == b.character;
        if (a.kind == KeyKind::F) return a.function == b.function;
        return true;
    };
    for (auto it = keymap.rbegin(); it != keymap.rend(); ++it) {
        const KeyBinding& b = *it;
        if (b.window && *b.window != window) continue;
        if (!(b.keystroke.modifiers == keystroke.modifiers) || !same_key(b.keystroke.key, keystroke.key)) continue;
        if (editing && !b.while_editing) continue;
        if (repeat && !b.repeat) return b.pass_through ? Found{} : Found{Found::Kind::Consume, 0};
        return {b.pass_through ? Found::Kind::RunAndPass : Found::Kind::Run, b.command};
    }
    return {};
}

std::optional<std::string_view> Keystroke::reserved(Os os) const {
    const Modifiers& m = modifiers;
    auto only = [&](bool control, bool alt, bool shift, bool platform) {
        return m.control == control && m.alt == alt && m.shift == shift && m.platform == platform;
    };
    auto is_char = [&](char32_t c) { return key.kind == KeyKind::Char && key.character == c; };
    switch (os) {
    case Os::Macos:
    case Os::Ios:
        if (only(false, false, false, true) && is_char(U'q')) return "it quits the app";
        if (only(false, false, false, true) && is_char(U'h')) return "it hides the app";
        if (only(false, true, false, true) && is_char(U'h')) return "it hides the other apps";
        if (only(false, false, false, true) && is_char(U'm')) return "it minimizes the window";
        if (only(true, false, false, true) && is_char(U'f')) return "it toggles full screen";
        return std::nullopt;
    case Os::Windows:
    case Os::Linux:
    case Os::Android:
        if (only(true, false, false, false) && is_char(U'q')) return "it quits the app";
        if (only(false, false, false, false) && key.kind == KeyKind::F && key.function == 11)
            return "it toggles full screen";
        if (only(false, true, false, false) && key.kind == KeyKind::F && key.function == 4) return "it closes the window";
        return std::nullopt;
    case Os::Web:
        return std::nullopt;
    }
    return std::nullopt;
}

std::string Keystroke::label(Os os, bool apple) const {
    std::string out;
    if (apple) {
        if (modifiers.control) out += "\u2303";
        if (modifiers.alt) out += "\u2325";
        if (modifiers.shift) out += "\u21E7";
        if (modifiers.platform) out += "\u2318";
    } else {
        if (modifiers.control) out += "Ctrl+";
        if (modifiers.alt) out += "Alt+";
        if (modifiers.shift) out += "Shift+";
        if (modifiers.platform) out += os == Os::Windows ? "Win+" : os == Os::Web ? "Meta+" : "Super+";
    }
    switch (key.kind) {
    case KeyKind::Enter: out += apple ? "\u21A9" : "Enter"; break;
    case KeyKind::Escape: out += apple ? "\u238B" : "Esc"; break;
    case KeyKind::Tab: out += apple ? "\u21E5" : "Tab"; break;
    case KeyKind::Backspace: out += apple ? "\u232B" : "Backspace"; break;
    case KeyKind::Delete: out += apple ? "\u2326" : "Del"; break;
    case KeyKind::Insert: out += apple ? "Help" : "Ins"; break;
    case KeyKind::Up: out += "\u2191"; break;
    case KeyKind::Down: out += "\u2193"; break;
    case KeyKind::Left: out += "\u2190"; break;
    case KeyKind::Right: out += "\u2192"; break;
    case KeyKind::Home: out += apple ? "\u2196" : "Home"; break;
    case KeyKind::End: out += apple ? "\u2198" : "End"; break;
    case KeyKind::PageUp: out += apple ? "\u21DE" : "PgUp"; break;
    case KeyKind::PageDown: out += apple ? "\u21DF" : "PgDn"; break;
    case KeyKind::F: out += fmt::format("F{}", key.function); break;
    case KeyKind::Char:
        if (key.character == U' ')
            out += "Space";
        else if (key.character >= U'a' && key.character <= U'z')
            out += char(key.character - U'a' + 'A');
        else
            out += char(key.character);  // printable ASCII only
        break;
    }
    return out;
}

}  // namespace kiv_core::keymap
