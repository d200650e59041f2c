#pragma once
// Changing the block structure of a document: lifting and wrapping ranges, changing block types and
// node markup, converting newlines and line-break nodes, splitting and joining nodes, and finding
// where a node can be inserted or a slice dropped. The predicates only read; the building operations
// add steps to a transform and never undo them (the transform's operations of the same names do).

#include "kiv-base/rich_editor/transform/transform.h"

#include <functional>
#include <optional>
#include <vector>

namespace kiv_base::rich_editor::transform {

using AttrChooser = std::function<std::optional<Attrs>(const Node&)>;
using SplitTypes = std::vector<std::optional<Wrapper>>;

std::optional<size_t> lift_target(const NodeRange& range);
StepOutcome lift(Transform& tr, const NodeRange& range, size_t target);
std::optional<std::vector<Wrapper>> find_wrapping(const NodeRange& range, const NodeType& type,
                                                  const std::optional<Attrs>& attrs = std::nullopt,
                                                  const NodeRange* inner = nullptr);
StepOutcome wrap(Transform& tr, const NodeRange& range, const std::vector<Wrapper>& wrappers);
StepOutcome set_block_type(Transform& tr, size_t from, size_t to, const NodeType& type, const AttrChooser& attrs);
StepOutcome set_node_markup(Transform& tr, size_t pos, const std::optional<NodeType>& type,
                            const std::optional<Attrs>& attrs, const std::optional<std::vector<Mark>>& marks);
// A change of one node's markup in place, as `set_node_markup` takes it.
struct NodeMarkup {
    size_t pos = 0;
    std::optional<NodeType> type;
    std::optional<Attrs> attrs;
    std::optional<std::vector<Mark>> marks;
};
// The steps and the document `set_node_markup` gives for each change in turn (a change that fails
// makes no step), made in one pass over the document instead of one rebuild of a path per node.
// The changes come in increasing positions of nodes that keep their marks. False, with the
// transform untouched, where the pass cannot promise that very result: a document that fails its
// check, a position not at the start of a node with content, a new type that leads a parent's
// content match elsewhere than the old type where it stands (the pass asks each parent's content
// once), a nesting too deep; the caller then makes the changes one by one.
bool set_nodes_markup(Transform& tr, const std::vector<NodeMarkup>& changes);

// True: newlines must become line breaks; false: line breaks must become newlines; none: neither.
std::optional<bool> convert_newlines(const NodeType& type);
StepOutcome replace_linebreaks(Transform& tr, const Node& node, size_t pos, size_t map_from);
StepOutcome replace_newlines(Transform& tr, const Node& node, size_t pos, size_t map_from);

bool can_split(const Node& doc, size_t pos, size_t depth = 1, const SplitTypes* types_after = nullptr);
StepOutcome split(Transform& tr, size_t pos, size_t depth, const SplitTypes& types_after);
bool joinable(const std::optional<Node>& a, const std::optional<Node>& b);
bool can_join(const Node& doc, size_t pos);
std::optional<size_t> join_point(const Node& doc, size_t pos, int32_t dir = -1);
StepOutcome join(Transform& tr, size_t pos, size_t depth);
std::optional<size_t> insert_point(const Node& doc, size_t pos, const NodeType& type);
std::optional<size_t> drop_point(const Node& doc, size_t pos, const Slice& slice);

}  // namespace kiv_base::rich_editor::transform
