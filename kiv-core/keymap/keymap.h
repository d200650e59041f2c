#pragma once
// Keystrokes and key bindings as key maps hold them: the one grammar of binding texts, the
// keystrokes the system keeps for itself, their labels, and the lookup of a key map.

#include "kiv-core/platform/os.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kiv_core::keymap {

struct Modifiers {
    bool control = false;
    bool alt = false;
    bool shift = false;
    // Command on Apple systems; Windows, Super or Meta elsewhere.
    bool platform = false;
    bool operator==(const Modifiers&) const = default;
};

enum class KeyKind : uint8_t {
    Char,
    Enter,
    Escape,
    Tab,
    Backspace,
    Delete,
    Insert,
    Up,
    Down,
    Left,
    Right,
    Home,
    End,
    PageUp,
    PageDown,
    F,
};

struct Key {
    KeyKind kind = KeyKind::Char;
    // The character of a `Char` key (letters in lower case), as a code point.
    char32_t character = 0;
    // The number of an `F` key, 1 to 24.
    uint8_t function = 0;
    bool operator==(const Key&) const = default;
};

using Os = platform::OsKind;

struct Keystroke {
    Modifiers modifiers;
    Key key;
    bool operator==(const Keystroke&) const = default;

    // Reads a binding such as "mod+shift+k"; `apple` decides what "mod" means. Fails with the
    // message "invalid keystroke {text}: {reason}".
    static tl::expected<Keystroke, std::string> parse_with(std::string_view text, bool apple);
    // Why the system keeps this keystroke for itself, if it does.
    std::optional<std::string_view> reserved(Os os) const;
    // The keystroke as menus and hints show it.
    std::string label(Os os, bool apple) const;
};

// The character `c` types together with Shift on the US layout.
char32_t shifted(char32_t c);

// The flag of `modifiers` a modifier name sets ("mod" by `apple`), for the caller to test and set;
// or why the name is none.
tl::expected<bool*, std::string> modifier(std::string_view name, Modifiers& modifiers, bool apple);

// The editing condition of a binding.
enum class When : uint8_t { Auto, Always, NotEditing };

struct KeyBinding {
    // The window (node) the binding applies in; absent: every window.
    std::optional<uint32_t> window;
    Keystroke keystroke;
    uint32_t command = 0;
    bool while_editing = false;
    bool repeat = false;
    bool pass_through = false;
    bool operator==(const KeyBinding&) const = default;
};

// Whether a binding made with `when` also fires while a text input is edited. `Auto` lets function
// keys and control/platform chords through, except the text input's own select-all, copy, paste,
// cut, redo and undo.
inline bool while_editing(When when, const Keystroke& k) {
    switch (when) {
    case When::Always:
        return true;
    case When::NotEditing:
        return false;
    case When::Auto:
        break;
    }
    if (k.key.kind == KeyKind::F) return true;
    if (k.key.kind != KeyKind::Char) return false;
    if (!k.modifiers.control && !k.modifiers.platform) return false;
    switch (k.key.character) {
    case U'a':
    case U'c':
    case U'v':
    case U'x':
    case U'y':
    case U'z':
        return false;
    default:
        return true;
    }
}

// What a key map says to a key event.
struct Found {
    enum class Kind : uint8_t { NoMatch, Run, RunAndPass, Consume };
    Kind kind = Kind::NoMatch;
    uint32_t command = 0;  // for the two runs
    bool operator==(const Found&) const = default;
};

// Finds the binding a key event in `window` triggers: the latest added wins; while a text input is
// edited only bindings for editing match; an auto-repeat runs only bindings that accept repeats and
// is consumed by the others (or left alone by those that pass keys on).
Found find_in(std::span<const KeyBinding> keymap, uint32_t window, const Keystroke& keystroke, bool editing,
              bool repeat);

}  // namespace kiv_core::keymap
