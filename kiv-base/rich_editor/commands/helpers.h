#pragma once
// Questions about an editor state that build no transaction: whether a node or mark type (with
// given attributes) is active at the selection, which attributes the node or mark of a type carries
// there, which range a mark covers around a position; and the attribute subset test and overlay that
// every command of this module uses.

#include "kiv-base/rich_editor/commands/commands.h"
#include "kiv-base/rich_editor/model/node.h"
#include "kiv-base/rich_editor/model/resolved_pos.h"

#include <optional>
#include <string_view>
#include <utility>

namespace kiv_base::rich_editor::commands {

// The strict ancestor test: a node selection's node or an ancestor of the selection's start shared
// with its end has the type and carries every given attribute with a plainly equal value (a missing
// key fails, 1 and 1.0 differ).
bool is_node_active(const EditorState& state, const model::NodeType& type,
                    const std::optional<model::Attrs>& attrs = std::nullopt);

}  // namespace kiv_base::rich_editor::commands

namespace kiv_base::rich_editor::commands::helpers {

using model::Attrs;
using model::Mark;
using model::MarkType;
using model::Node;
using model::NodeType;
using model::ResolvedPos;

// One mark over the part of a marked node that lies inside a selection range.
struct MarkRange {
    Mark mark;
    size_t from = 0;
    size_t to = 0;
};

// An ancestor found around a position: the node, the position before it, where its content starts
// and its depth.
struct ParentNode {
    Node node;
    size_t pos = 0;
    size_t start = 0;
    size_t depth = 0;
};

// Whether `attrs` holds every entry of `expected`: numbers compare by value across kinds (1 and 1.0
// are equal at the top level, not inside arrays or objects) and a wanted null matches a missing key.
bool object_includes(const Attrs& attrs, const Attrs& expected);

// Whether the selection carries a mark of the type (any type when absent) with the attributes: at a
// cursor the stored marks or the marks there; over ranges, the marked stretches of the type plus
// those of marks excluding it must cover the selection.
bool is_mark_active(const EditorState& state, const std::optional<MarkType>& type, const Attrs& attrs);
// Whether nodes of the type (any, when absent) with the attributes are at a cursor or cover a range.
bool is_node_active(const EditorState& state, const std::optional<NodeType>& type, const Attrs& attrs);
// The node type of that name, else the mark type of that name, tested at the selection; without a
// name, any node and then any mark.
bool is_active(const EditorState& state, const std::optional<std::string_view>& name, const Attrs& attrs);

// The stretch of sibling nodes around the position that carry a mark of the type with the
// attributes (those of the mark found there when absent); never leaves the position's parent.
std::optional<std::pair<size_t, size_t>> get_mark_range(const ResolvedPos& pos, const MarkType& type,
                                                        const std::optional<Attrs>& attrs = std::nullopt);
Attrs get_mark_attributes(const EditorState& state, const MarkType& type);
Attrs get_node_attributes(const EditorState& state, const NodeType& type);
// The node type of that name gives its node's attributes, else the mark type of that name its mark's.
Attrs get_attributes(const EditorState& state, std::string_view name);

// Whether there are nodes on both sides of the position, neither of an isolating type.
bool can_join_items_at(const Node& doc, size_t pos);

// Puts the selection near the end of the last step's first changed range when that step, at
// index `first` or later, replaces content; `bias` -1 searches backward first.
void selection_to_insertion_end(Transaction& tr, size_t first, int bias);

// The steps that restyle inline nodes, built from the nodes' marks before and after in document
// order: one removal step per run of consecutive nodes losing the same mark, then one addition
// step per run gaining one. Styling a whole document thus takes a step per run rather than one
// step (and one intermediate document) per node, and each step inverts exactly.
class MarkRuns {
public:
    // The next inline node, or the part of one from..to.
    void node(size_t from, size_t to, const std::vector<Mark>& before, const std::vector<Mark>& after);
    // Ends the runs: the next node starts new ones.
    void gap();
    // Adds the removal steps, then the addition steps; a step that fails is skipped.
    void finish(Transaction& tr);

private:
    struct Run {
        Mark mark;
        size_t from;
        size_t to;
    };
    static void extend(std::vector<Run>& runs, const std::vector<size_t>& open, std::vector<size_t>& next,
                       const Mark& mark, size_t from, size_t to);
    std::vector<Run> m_removed, m_added;
    // The runs the previous node extended.
    std::vector<size_t> m_open_removed, m_open_added, m_next;
};

}  // namespace kiv_base::rich_editor::commands::helpers

namespace kiv_base::rich_editor::commands::chainable {

// A copy of `base` (empty when absent) with every entry of `over` put in, `over` winning.
model::Attrs merged(const std::optional<model::Attrs>& base, const model::Attrs& over);
// The position of that very node (the same shared node, not an equal one) in the document.
std::optional<size_t> find_node_position(const model::Node& doc, const model::Node& node);

}  // namespace kiv_base::rich_editor::commands::chainable
