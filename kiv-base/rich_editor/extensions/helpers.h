#pragma once
// Small commands and position tests that the editor's extensions share: where the cursor stands
// in its node, the innermost ancestor that matches, deleting an empty node, resetting blocks to
// default blocks, inserting a default block, and the marks that stay on a split.

#include "kiv-base/rich_editor/commands/commands.h"
#include "kiv-base/rich_editor/model/resolved_pos.h"

#include <functional>
#include <optional>
#include <vector>

namespace kiv_base::rich_editor::extensions::helpers {

using commands::CommandFn;
using commands::Dispatch;
using model::Mark;
using model::Node;
using model::NodeType;
using model::ResolvedPos;
using state::EditorState;

struct ParentNodeMatch {
    size_t pos = 0;    // before the ancestor; 0 for the document
    size_t depth = 0;  // the ancestor's depth
    bool operator==(const ParentNodeMatch&) const = default;
};

// A collapsed selection at offset 0 of its parent.
bool is_at_start_of_node(const EditorState& state);
// The cursor at the end of the innermost ancestor of the type.
bool is_at_end_of_node(const EditorState& state, const NodeType& type);
std::optional<ParentNodeMatch> find_parent_node(const ResolvedPos& pos, const std::function<bool(const Node&)>& predicate);

// Deletes the empty node around the selection's anchor.
bool delete_current_node(const EditorState& state, Dispatch dispatch);
// Turns every block of the selection into the default block and lifts it out of its wrappers.
bool clear_nodes(const EditorState& state, Dispatch dispatch);
// Inserts the default textblock at a block position and puts the cursor in it.
bool insert_default_block(const EditorState& state, size_t pos, Dispatch dispatch);

// The marks whose type stays on a split, in order.
std::vector<Mark> splittable_marks(std::vector<Mark> marks);

// --- joining items and running commands together (the list and code-block key maps) ---

// Joins the block after the cursor's join point into the one before it, two levels deep; neither
// side may be isolating.
bool join_item_forward(const EditorState& state, Dispatch dispatch);
// Runs every command in turn, each on the state the earlier ones left (without plugins), and hands
// on one transaction of all their changes. A command that does not apply makes the answer false
// but the later ones still run; a change that cannot be carried over stops with false and hands
// nothing on.
bool chain(const EditorState& state, Dispatch dispatch, const std::vector<CommandFn>& commands);

}  // namespace kiv_base::rich_editor::extensions::helpers
