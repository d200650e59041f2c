#pragma once
// Walks and rebuilds of a fragment's children that go by its chunks: a walk of the nodes between two
// positions that can end early, and runs of children replaced one for one keeping the chunk tree.

#include "kiv-base/rich_editor/model/node.h"
#include "kiv-core/reactive/function.h"

#include <optional>
#include <vector>

namespace kiv_base::rich_editor::model {

// What a walk does after visiting a node: skip its content, descend into it, or end the walk.
enum class NodeVisit { Skip, Descend, Stop };

// Visits the nodes between two positions of a node's content as `Node::nodes_between` does (the
// same nodes in the same order, with position, parent and index), until `visit` answers Stop.
// False when the walk was stopped.
bool nodes_between_until(const Node& node, size_t from, size_t to,
                         kiv_core::reactive::FunctionRef<NodeVisit(const Node&, size_t, const Node*, size_t)> visit);

// The fragment with each child i in [from, to) replaced by f(child, i), called once per index in
// increasing order. Every answer must have its child's size (a fatal error otherwise), so the tree
// keeps its shape: chunks outside the run and chunks whose children all come back the same are
// shared, rebuilt ones keep their sums, and their remembered content matches where every child
// below kept its type; a rebuilt chunk counts as checked when the one it replaces did and every new
// child in it passed its check. All children the same: the fragment itself.
Fragment map_children(const Fragment& fragment, size_t from, size_t to,
                      kiv_core::reactive::FunctionRef<Node(const Node&, size_t)> f);

// The fragment of one child with that child replaced by `node`, which must have its size:
// the fragment `map_children` gives for it (the fragment itself when `node` is its child).
Fragment map_only_child(const Fragment& fragment, Node node);

// The indices at which two fragments of as many children hold other nodes (not the very same
// ones), in increasing order, found by their chunks: a chunk both share is passed over whole, so a
// child replaced in a long fragment costs a walk down to it only. None when more than `limit`
// differ, when the counts differ, or when the chunk trees are not of one shape.
std::optional<std::vector<size_t>> differing_children(const Fragment& a, const Fragment& b, size_t limit);

// How many children two fragments hold in common at their start (the very same nodes at the same
// indices), and then at their end (counted from the last child, at most as many as the shorter
// fragment has past the start's), found by their chunks: chunks both hold at the same place are
// passed over whole, so a block inserted or removed in a long fragment costs a walk down to it.
struct CommonEnds {
    size_t head = 0;
    size_t tail = 0;
};
CommonEnds common_ends(const Fragment& a, const Fragment& b);

}  // namespace kiv_base::rich_editor::model
