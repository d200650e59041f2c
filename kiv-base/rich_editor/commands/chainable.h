#pragma once
// The chainable commands: marks with attributes over the selection or in the stored marks, block
// types, wrapping and attributes of nodes and marks.

#include "kiv-base/rich_editor/commands/commands.h"
#include "kiv-base/rich_editor/commands/helpers.h"
#include "kiv-base/rich_editor/model/schema.h"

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
