#pragma once
// The keys of code blocks: toggling one, leaving it with Backspace, the arrows or a third Enter
// after two trailing line breaks, and indenting or outdenting lines with Tab and Shift-Tab.

#include "kiv-base/rich_editor/commands/commands.h"
#include "kiv-base/rich_editor/extensions/keymap.h"

#include <cstdint>
#include <optional>

namespace kiv_base::rich_editor::extensions::code_block {

using commands::CommandFn;
using model::NodeType;

// An indent step is at most this many spaces; larger sizes are cut to it.
inline constexpr uint32_t kMaxTabSize = 32;

struct CodeBlockKeymapOptions {
    bool exit_on_triple_enter = true;     // "exitOnTripleEnter": Enter
    bool exit_on_arrow_down = true;       // "exitOnArrowDown": ArrowDown
    bool exit_on_arrow_up = true;         // "exitOnArrowUp": ArrowUp
    bool enable_tab_indentation = false;  // "enableTabIndentation": Tab and Shift-Tab
    uint32_t tab_size = 4;                // "tabSize": spaces in one indent step; 0 leaves Tab doing nothing
};

// "Mod-Alt-c" (with a toggle type), "Backspace", "Tab" and "Shift-Tab" (with tab indentation),
// "Enter", "ArrowUp", "ArrowDown" (each when its switch is on), in this order.
keymap::Bindings code_block_keymap(NodeType code_block, std::optional<NodeType> toggle,
                                   const CodeBlockKeymapOptions& options = {});

// Deletes the two characters before the position (the first step of a third Enter).
CommandFn triple_enter(size_t pos);

}  // namespace kiv_base::rich_editor::extensions::code_block
