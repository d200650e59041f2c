#include "kiv-base/rich_editor/view/keys.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/keymap/keymap.h"

#include <array>

namespace kiv_base::rich_editor::view::keys {

namespace {

struct KeysNamed {
    std::string_view keystroke;
    std::string_view key;
    bool repeat;
};

constexpr std::array<KeysNamed, 13> keys_named = {{
    {"enter", "Enter", true},
    {"backspace", "Backspace", true},
    {"delete", "Delete", true},
    {"tab", "Tab", false},
    {"escape", "Escape", false},
    {"left", "ArrowLeft", true},
    {"right", "ArrowRight", true},
    {"up", "ArrowUp", true},
    {"down", "ArrowDown", true},
    {"home", "Home", false},
    {"end", "End", false},
    {"pageup", "PageUp", true},
    {"pagedown", "PageDown", true},
}};

constexpr std::string_view keys_characters = "abcdefghijklmnopqrstuvwxyz0123456789[]`-=\\;',./";

KeySpec keys_spec(uint32_t combo, std::string_view keystroke_key, std::string key, bool apple, bool repeat) {
    KeySpec spec;
    spec.keystroke = keystroke(combo, keystroke_key);
    spec.key = std::move(key);
    spec.shift = (combo & kShiftBit) != 0;
    spec.alt = (combo & kAltBit) != 0;
    spec.ctrl = (combo & kCtrlBit) != 0;
    spec.meta = (combo & kCmdBit) != 0;
    spec.mod_key = apple ? spec.meta : spec.ctrl;
    spec.repeat = repeat;
    return spec;
}

}  // namespace

state::KeyEvent KeyPress::event() const {
    state::KeyEvent e;
    e.key = key;
    e.primary = mod_key;
    e.ctrl = ctrl;
    e.alt = alt;
    e.shift = shift;
    e.meta = meta;
    return e;
}

std::string keystroke(uint32_t modifiers, std::string_view key) {
    std::string out;
    if (modifiers & kCmdBit) out += "cmd+";
    if (modifiers & kCtrlBit) out += "ctrl+";
    if (modifiers & kAltBit) out += "alt+";
    if (modifiers & kShiftBit) out += "shift+";
    out += key;
    return out;
}

std::vector<KeySpec> key_table() {
    namespace ambient = kiv_core::element::ambient;
    return key_table(ambient::apple_keys(), ambient::os());
}

std::vector<KeySpec> key_table(bool apple, kiv_core::platform::OsKind os) {
    const uint32_t combos = apple ? 16 : 8;
    std::vector<KeySpec> candidates;
    candidates.reserve(13 * combos + keys_characters.size() * combos);
    for (const KeysNamed& named : keys_named)
        for (uint32_t combo = 0; combo < combos; ++combo)
            candidates.push_back(keys_spec(combo, named.keystroke, std::string(named.key), apple, named.repeat));
    const uint32_t primary = apple ? kCmdBit : kCtrlBit;
    for (char c : keys_characters) {
        for (uint32_t combo = 0; combo < combos; ++combo) {
            if (!(combo & (kCtrlBit | kCmdBit))) continue;
            // The primary paste chord is the native input's.
            if (c == 'v' && combo == primary) continue;
            const bool letter = c >= 'a' && c <= 'z';
            std::string key(1, (combo & kShiftBit) && letter ? char(c - 'a' + 'A') : c);
            candidates.push_back(keys_spec(combo, std::string_view(&c, 1), std::move(key), apple, false));
        }
    }
    std::vector<KeySpec> out;
    out.reserve(candidates.size());
    for (KeySpec& spec : candidates) {
        auto parsed = kiv_core::keymap::Keystroke::parse_with(spec.keystroke, apple);
        if (!parsed || parsed->reserved(os)) continue;
        out.push_back(std::move(spec));
    }
    return out;
}

std::optional<controller::Movement> movement(const KeyPress& press) {
    return movement(press, kiv_core::element::ambient::apple_keys());
}

std::optional<controller::Movement> movement(const KeyPress& press, bool apple) {
    using controller::MoveUnit;
    const std::string& k = press.key;
    auto make = [&](int dir, MoveUnit unit) { return controller::Movement{dir, unit, press.shift}; };
    if (k == "ArrowLeft" || k == "ArrowRight") {
        int dir = k == "ArrowLeft" ? -1 : 1;
        if (apple) return make(dir, press.meta ? MoveUnit::LineEdge : press.alt ? MoveUnit::Word : MoveUnit::Char);
        return make(dir, press.ctrl ? MoveUnit::Word : MoveUnit::Char);
    }
    if (k == "ArrowUp" || k == "ArrowDown") {
        return make(k == "ArrowUp" ? -1 : 1, apple && press.meta ? MoveUnit::Document : MoveUnit::Line);
    }
    if (k == "Home" || k == "End") {
        return make(k == "Home" ? -1 : 1, press.ctrl || press.meta ? MoveUnit::Document : MoveUnit::LineEdge);
    }
    if (k == "PageUp" || k == "PageDown") return make(k == "PageUp" ? -1 : 1, MoveUnit::Page);
    return std::nullopt;
}

}  // namespace kiv_base::rich_editor::view::keys
