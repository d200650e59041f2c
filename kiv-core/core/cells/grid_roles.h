#pragma once
// The character-cell role of a node: what the cell layout reads instead of the node's props and
// view style. `Core::sync_grid_role` stores it in the node's layout node whenever any of them may
// have changed.

#include "kiv-core/core/layout/layout_tree.h"
#include "kiv-core/core/store/node.h"

namespace kiv_core::core {

// The role of a node that has a layout node, from its kind, view style, listeners, accessibility
// and text (read from its text context in `layout`); `is_root` for the tree's root.
GridRole grid_role_of(const Node& n, bool is_root, LayoutTree& layout);

}  // namespace kiv_core::core
