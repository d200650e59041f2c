#pragma once
// The editing keys every editor has: Enter, Backspace and Delete with their modified forms and
// select-all, for non-Apple platforms and, with eight Control and Option keys more, for Apple
// ones. Backspace first takes back an input rule that just fired and turns an empty first block of
// a special type (a heading, a code block) back into the default block.

#include "kiv-base/rich_editor/commands/commands.h"
#include "kiv-base/rich_editor/extensions/keymap.h"

namespace kiv_base::rich_editor::extensions::core_keymap {

using commands::CommandFn;
using commands::Dispatch;
using state::EditorState;

// A line break in code, a paragraph near a selected block, lifting an empty block, splitting.
CommandFn enter();
// Deleting the selection or the empty node around the cursor, joining forward, selecting the next node.
CommandFn delete_();
// Taking back an input rule, clearing an empty first block, deleting the selection, joining
// backward, selecting the previous node.
CommandFn backspace();

// An empty textblock at the very start of the document whose type is not the default block there
// becomes the default block.
bool clear_first_textblock(const EditorState& state, Dispatch dispatch);

keymap::Bindings pc_core_keymap();
// The non-Apple table followed by the Apple line-editing keys.
keymap::Bindings mac_core_keymap();

}  // namespace kiv_base::rich_editor::extensions::core_keymap
