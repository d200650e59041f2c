#pragma once
// The chainable commands: marks with attributes over the selection or in the stored marks, block
// types, wrapping and attributes of nodes and marks.

#include "kiv-base/rich_editor/commands/commands.h"
#include "kiv-base/rich_editor/commands/helpers.h"
#include "kiv-base/rich_editor/model/schema.h"
#include "kiv-base/rich_editor/state/selection.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kiv_base::rich_editor::commands::chainable {

using model::Attrs;
using model::MarkType;

// Whether a mark of the type can go on the selection (at a cursor: into the stored marks).
bool can_set_mark(const EditorState& state, const MarkType& type);
// Adds the mark over the selection, each existing mark of the type keeping its attributes under the
// given ones; at a cursor, to the stored marks.
CommandFn set_mark(MarkType type, Attrs attrs);
// Removes the mark from the selection (at a cursor with `extend`, over the mark's whole extent) and
// from the stored marks; always applies.
CommandFn unset_mark(MarkType type, bool extend = false);
CommandFn toggle_mark(MarkType type, Attrs attrs, bool extend = false);
// Selects the whole extent of the mark around the selection when it holds the selection.
CommandFn extend_mark_range(MarkType type, std::optional<Attrs> attrs = std::nullopt);
// Removes every mark from the selection's ranges; at a cursor it applies without handing anything on.
CommandFn unset_all_marks();

// Applies without handing anything on.
CommandFn noop();

// A list: a node of the "list" group, or a non-textblock whose children are all items of the type.
bool is_list_like(const model::Node& node, const model::NodeType& item_type);
// Whether two lists' "type" attributes agree (missing, null and "1" all count as none).
bool list_types_compatible(const model::Node& a, const model::Node& b);
// Merge the list of the type around the cursor with a compatible one right before (after) it; they
// always apply and always hand on, with or without a join.
CommandFn join_list_backwards(model::NodeType list_type);
CommandFn join_list_forwards(model::NodeType list_type);
// The position before the first list that follows a compatible list of its own type.
std::optional<size_t> adjacent_lists(const model::Node& doc, const model::NodeType& item_type);
// Joins the list item at the cursor with the one before (-1) or after (+1).
CommandFn join_item(int32_t direction);

// Wraps the blocks in a list of the type, takes them out of all lists when they are in one of
// that type, or retypes or converts the list they are in. With `keep_marks` the marks at the cursor
// stay typed across the change.
CommandFn toggle_list(model::NodeType list_type, model::NodeType item_type, bool keep_marks, Attrs attrs);
// Lifts every selected block out of all enclosing items of the type, then merges lists that touch.
CommandFn lift_out_of_lists(model::NodeType item_type);
// The list rebuilt with the list and item types (nested lists too), the blocks unchanged; none when
// the new types cannot hold the content.
std::optional<model::Node> convert_list(const model::Node& list, const model::NodeType& list_type,
                                        const model::NodeType& item_type,
                                        const std::optional<Attrs>& attrs = std::nullopt);

// Inserts the content over the selection, or over from..to: plain unmarked text as typed text, an
// empty textblock (not code) replaced whole by blocks, blocks at a textblock's start put in front of
// it. With `update_selection` the selection goes near the end of what was inserted.
CommandFn insert_content(model::Fragment content, bool update_selection = true);
CommandFn insert_content_at(size_t from, size_t to, model::Fragment content, bool update_selection = true);
bool insert_content_in(Transaction& tr, size_t from, size_t to, const model::Fragment& content,
                       bool update_selection);
CommandFn delete_range(size_t from, size_t to);
// Deletes the innermost node of the type around the selection's anchor.
CommandFn delete_node(model::NodeType type);
// Deletes the empty block holding the selection's anchor.
CommandFn delete_current_node();
// Moves from..to to the target position (mapped through the deletion).
CommandFn cut(size_t from, size_t to, size_t target);
CommandFn set_node_selection(size_t pos);
// A text selection from..to, both brought inside the document's valid selections.
CommandFn set_text_selection(size_t from, size_t to);

struct FocusPosition {
    enum class Kind { None, Start, End, All, At };
    Kind kind = Kind::None;
    size_t pos = 0;
};
std::optional<state::Selection> resolve_focus_position(const model::Node& doc, const FocusPosition& position);
// Moves the selection (when a position is given and differs), asks for keyboard focus through the
// "focus" meta entry and for scrolling.
CommandFn focus(FocusPosition position = {});
CommandFn scroll_into_view();
CommandFn set_meta(std::string key, Json value);

// The node type or mark type whose attributes change.
using SchemaType = std::variant<model::NodeType, model::MarkType>;

// Turns the selected textblocks into textblocks of the type (clearing and lifting them first when
// they cannot be turned directly), the shared parent's attributes under the given ones. A type that
// is not a textblock type is refused with a warning.
CommandFn set_node(model::NodeType type, Attrs attrs);
// `set_node` of the toggle type when the type with the attributes is active, else of the type.
CommandFn toggle_node(model::NodeType type, model::NodeType toggle_type, Attrs attrs);
// Lifts out of the type when it is active, else wraps in it.
CommandFn toggle_wrap(model::NodeType type, Attrs attrs);
// Lifts only when the type with the attributes is active.
CommandFn lift(model::NodeType type, Attrs attrs);
// Turns the selected blocks into default textblocks lifted out of their wrappers; always applies.
CommandFn clear_nodes();
// Overlays the attributes on the nodes or marks of the type in the selection (at a cursor: the
// innermost node of the type around it).
CommandFn update_attributes(SchemaType type, Attrs attrs);
// Brings the named attributes of the nodes or marks of the type back to their defaults.
CommandFn reset_attributes(SchemaType type, std::vector<std::string> names);

}  // namespace kiv_base::rich_editor::commands::chainable
