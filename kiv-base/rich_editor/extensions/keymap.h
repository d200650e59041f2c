#pragma once
// Key maps: tables from key names ("Mod-b", "Shift-Enter", "Ctrl-Alt-Backspace") to commands, the
// normal form of key names, and the plugin that runs the command bound to a key event.
//
// A key map built without a fixed platform keeps two tables: the main one reads "Mod" as Ctrl and
// the Apple one reads it as Meta; each key event picks the table that its modifier convention
// calls for.

#include "kiv-base/rich_editor/commands/commands.h"
#include "kiv-base/rich_editor/state/editor_state.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_base::rich_editor::extensions::keymap {

using commands::CommandFn;
using commands::Dispatch;
using state::EditorState;
using state::KeyEvent;

struct KeymapError {
    enum class Kind : uint8_t { UnknownModifier };
    Kind kind = Kind::UnknownModifier;
    std::string binding;   // the whole key name as written
    std::string modifier;  // the offending modifier word, as written
    static KeymapError unknown_modifier(std::string binding, std::string modifier) {
        return KeymapError{Kind::UnknownModifier, std::move(binding), std::move(modifier)};
    }
    // "unrecognized modifier `{modifier}` in key binding `{binding}`".
    std::string text() const;
    // UnknownModifier("{binding}", "{modifier}").
    std::string debug_text() const;
    bool operator==(const KeymapError&) const = default;
};

template <class T>
using KeymapResult = model::Result<T, KeymapError>;

using Binding = std::pair<std::string, CommandFn>;
using Bindings = std::vector<Binding>;

// The key, preceded by the modifiers present in the order Shift-, Meta-, Ctrl-, Alt-; "Space"
// becomes a single space. `apple` reads "Mod" as Meta, otherwise as Ctrl.
KeymapResult<std::string> normalize_key_name(std::string_view name, bool apple);

// The lookup name of `name` under the event's modifiers (Shift only when `shift`).
std::string modifiers(std::string_view name, const KeyEvent& event, bool shift);

class Keymap {
public:
    using Table = std::unordered_map<std::string, CommandFn>;

    // `platform`: true for Apple platforms, false for others, none to serve both.
    static KeymapResult<Keymap> create(Bindings bindings, std::optional<bool> platform);
    // One empty main table.
    static Keymap empty() { return Keymap(); }

    // At most three lookups; the result of the command found, or false.
    bool handle(const EditorState& state, const KeyEvent& event, Dispatch dispatch) const;

    const Table& main() const { return m_main; }
    const std::optional<Table>& apple() const { return m_apple; }

private:
    Keymap() = default;
    Table m_main;
    std::optional<Table> m_apple;
};

class KeymapPlugin final : public state::PluginSpec {
public:
    KeymapPlugin(state::PluginKey key, Keymap keymap) : m_key(std::move(key)), m_keymap(std::move(keymap)) {}
    state::PluginKey key() const override { return m_key; }
    bool handle_key_down(const EditorState& state, const KeyEvent& event,
                         const state::DispatchFn* dispatch) const override;
    const Keymap& keymap() const { return m_keymap; }

private:
    state::PluginKey m_key;
    Keymap m_keymap;
};

// The plugin with the next key "keymap$N".
std::shared_ptr<const state::PluginSpec> keymap_plugin(Keymap keymap);
// Bindings whose names do not parse are dropped with a warning; the rest serve both platforms.
std::shared_ptr<const state::PluginSpec> keymap(Bindings bindings);

// Runs a command with the state layer's hand-on callback (none for a dry run).
bool run_with(const CommandFn& command, const EditorState& state, const state::DispatchFn* dispatch);

}  // namespace kiv_base::rich_editor::extensions::keymap
