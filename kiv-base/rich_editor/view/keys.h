#pragma once
// The keys a rich-text editor binds while it has focus, and the press record that reaches the
// controller's key handling, its plugins and key maps.
//
// The table holds the thirteen named editing keys under every modifier combination, and the
// letters, digits and eleven punctuation keys under every combination holding ctrl or cmd (plain,
// shift-only and alt-only characters reach the editor as typed text instead). The primary paste
// chord stays with the native input's own paste. Chords the system keeps for itself are left out.

#include "kiv-base/rich_editor/state/editor_state.h"
#include "kiv-base/rich_editor/view/movement.h"
#include "kiv-core/platform/os.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::rich_editor::view::keys {

// One key press as the editor handles it. `mod_key` is the platform's primary modifier: cmd with
// Apple key layouts, ctrl elsewhere (what key maps call "Mod").
struct KeyPress {
    std::string key;  // "Enter", "ArrowLeft", … or one character
    bool mod_key = false;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool meta = false;

    // No modifier at all.
    bool plain() const { return !mod_key && !ctrl && !alt && !shift && !meta; }
    // The same press as the plugins' and key maps' key event.
    state::KeyEvent event() const;
    bool operator==(const KeyPress&) const = default;
};

// One keystroke the editor binds and the press it delivers.
struct KeySpec {
    std::string keystroke;
    std::string key;
    bool mod_key = false;
    bool ctrl = false;
    bool alt = false;
    bool shift = false;
    bool meta = false;
    // The binding also answers the auto-repeated presses of a held key.
    bool repeat = false;

    KeyPress press() const { return KeyPress{key, mod_key, ctrl, alt, shift, meta}; }
};

// Modifier combinations as four bits.
inline constexpr uint32_t kShiftBit = 1, kAltBit = 2, kCtrlBit = 4, kCmdBit = 8;

// "cmd", "ctrl", "alt", "shift" (those held, in that order) and the key, joined with "+".
std::string keystroke(uint32_t modifiers, std::string_view key);

// The table for the environment's key layout and operating system (engine thread).
std::vector<KeySpec> key_table();
// The table for a given layout and system.
std::vector<KeySpec> key_table(bool apple, kiv_core::platform::OsKind os);

// The caret movement of a press under the environment's key layout; none for keys that do not move it.
std::optional<controller::Movement> movement(const KeyPress& press);
// The same under a given layout; shift extends.
std::optional<controller::Movement> movement(const KeyPress& press, bool apple);

}  // namespace kiv_base::rich_editor::view::keys
