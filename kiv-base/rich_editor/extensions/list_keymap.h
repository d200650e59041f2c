#pragma once
// List-aware Delete, Backspace and Tab at the edges of list items: Delete at the end of an item
// joins or lifts what follows, Backspace at the start of an item lifts it out of its list, and
// Backspace or Tab at the start of a block right after a list moves the block into the list's last
// item. Keys these commands do not take fall through to the other key maps.

#include "kiv-base/rich_editor/commands/commands.h"
#include "kiv-base/rich_editor/extensions/keymap.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::rich_editor::extensions::list_keymap {

using commands::Dispatch;
using model::NodeType;
using state::EditorState;

// One kind of list: the item type's name and the names of the list types holding such items.
struct ListType {
    std::string item_name;
    std::vector<std::string> wrapper_names;
    static ListType new_(std::string_view item_name, const std::vector<std::string_view>& wrapper_names);
};

struct ListKeymapOptions {
    std::vector<ListType> list_types;
    // "listItem" in "bulletList" and "orderedList", then "taskItem" in "taskList".
    static ListKeymapOptions default_();
};

bool handle_backspace(const EditorState& state, Dispatch dispatch, const NodeType& item_type,
                      const std::vector<std::string>& wrapper_names);
bool handle_delete(const EditorState& state, Dispatch dispatch, const NodeType& item_type);
bool handle_tab(const EditorState& state, Dispatch dispatch, const NodeType& item_type,
                const std::vector<std::string>& wrapper_names);

// "Delete", "Mod-Delete", "Backspace", "Mod-Backspace", "Tab"; each command tries the list types
// in order, skipping item names the schema lacks.
keymap::Bindings list_keymap(ListKeymapOptions options = ListKeymapOptions::default_());

}  // namespace kiv_base::rich_editor::extensions::list_keymap
