#pragma once
// The base editing commands: deleting and joining across block boundaries (Backspace and Delete),
// splitting, lifting and wrapping blocks, code-block Enter, structural selection moves, block types
// and the mark toggle, with the shared functions they are built from.

#include "kiv-base/rich_editor/commands/commands.h"
#include "kiv-base/rich_editor/model/content.h"
#include "kiv-base/rich_editor/model/resolved_pos.h"
#include "kiv-base/rich_editor/state/selection.h"
#include "kiv-base/rich_editor/transform/transform.h"

#include <functional>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::rich_editor::commands::base {

using model::Attrs;
using model::ContentMatch;
using model::MarkType;
using model::Node;
using model::NodeType;
using model::ResolvedPos;

// Hands the transaction on with its scroll-into-view flag set; a dry run drops it.
void send(Dispatch dispatch, Transaction tr);
// A position of the document, which callers take from the document itself.
ResolvedPos resolve(const Node& doc, size_t pos);

// --- deleting and joining ---

enum class Side { Start, End };

std::optional<ResolvedPos> find_cut_before(const ResolvedPos& pos);
std::optional<ResolvedPos> find_cut_after(const ResolvedPos& pos);
bool textblock_at(const Node& node, Side side, bool only);
bool lift_around(const EditorState& state, const ResolvedPos& pos, Dispatch dispatch);
bool delete_barrier(const EditorState& state, const ResolvedPos& cut, Dispatch dispatch, int dir);
bool join_textblocks_around(const EditorState& state, const ResolvedPos& cut, Dispatch dispatch);

bool delete_selection(const EditorState& state, Dispatch dispatch);
bool join_backward(const EditorState& state, Dispatch dispatch);
bool join_forward(const EditorState& state, Dispatch dispatch);
bool join_text_backward(const EditorState& state, Dispatch dispatch);
bool join_text_forward(const EditorState& state, Dispatch dispatch);
bool join_textblock_backward(const EditorState& state, Dispatch dispatch);
bool join_textblock_forward(const EditorState& state, Dispatch dispatch);
bool select_node_backward(const EditorState& state, Dispatch dispatch);
bool select_node_forward(const EditorState& state, Dispatch dispatch);
bool join_up(const EditorState& state, Dispatch dispatch);
bool join_down(const EditorState& state, Dispatch dispatch);

// `delete_selection`, then `join_backward`, then `select_node_backward`.
CommandFn backspace();
// `delete_selection`, then `join_forward`, then `select_node_forward`.
CommandFn delete_();

// --- blocks and selections ---

// The type of the block made after a split: given the parent of the selection's end, whether the
// split is at the end of the block split, and the selection's start.
using SplitTypeFn =
    std::function<std::optional<transform::Wrapper>(const Node& parent, bool at_end, const ResolvedPos& from)>;

// The first textblock type without required attributes among the match's next types.
std::optional<NodeType> default_block_at(const ContentMatch& match);

bool split_block_with(const EditorState& state, Dispatch dispatch, const SplitTypeFn* split_type);
bool split_block(const EditorState& state, Dispatch dispatch);
bool split_block_keep_marks(const EditorState& state, Dispatch dispatch);
// Runs `command` with a hand-on that first keeps, as stored marks, those of the marks at the
// cursor (or the stored marks) that stay on a split.
bool keeping_marks(const EditorState& state, Dispatch dispatch, const std::function<bool(const EditorState&, Dispatch)>& command);
bool lift(const EditorState& state, Dispatch dispatch);
bool lift_empty_block(const EditorState& state, Dispatch dispatch);
bool create_paragraph_near(const EditorState& state, Dispatch dispatch);
bool newline_in_code(const EditorState& state, Dispatch dispatch);
bool exit_code(const EditorState& state, Dispatch dispatch);
bool select_all(const EditorState& state, Dispatch dispatch);
bool select_parent_node(const EditorState& state, Dispatch dispatch);
bool select_textblock_side(const EditorState& state, Dispatch dispatch, Side side);
bool select_textblock_start(const EditorState& state, Dispatch dispatch);
bool select_textblock_end(const EditorState& state, Dispatch dispatch);

CommandFn set_block_type(NodeType node_type, std::optional<Attrs> attrs = std::nullopt);
CommandFn wrap_in(NodeType node_type, std::optional<Attrs> attrs = std::nullopt);

// --- the mark toggle ---

// Switches a mark on or off: over ranges in the document, at a cursor in the stored marks. With
// `remove_when_present` any occurrence in the ranges removes it; without, it is removed only where
// every node that could carry it does. Without `enter_inline_atoms` the content of inline atoms is
// left alone; without `include_whitespace` added marks leave the white space at the ends unmarked.
CommandFn toggle_mark_with(MarkType mark_type, std::optional<Attrs> attrs, bool remove_when_present,
                           bool enter_inline_atoms, bool include_whitespace);
CommandFn toggle_mark(MarkType mark_type, std::optional<Attrs> attrs = std::nullopt, bool remove_when_present = true);
bool mark_applies(const Node& doc, const std::vector<state::SelectionRange>& ranges, const MarkType& type,
                  bool enter_inline_atoms);
std::vector<state::SelectionRange> remove_inline_atoms(const std::vector<state::SelectionRange>& ranges);
// The white space at the start and at the end of a text, in UTF-16 units.
std::pair<size_t, size_t> space_around(std::string_view text);

}  // namespace kiv_base::rich_editor::commands::base
