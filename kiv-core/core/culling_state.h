#pragma once
// Held-back (culled) native views: the scroll view whose viewport decides whether a node is on
// screen, mounting culled nodes when they are needed, and rows asked for once.

#include "kiv-core/core/node.h"

#include <optional>

namespace kiv_core::core {

class Core;

namespace cull {

// The scroll view whose viewport decides whether the node's subtree is shown; none outside one
// (lists window their rows themselves; cells, detached roots, lifted views, zoomable scroll views
// and animated content end the search).
std::optional<Key> cull_scope(const Core& core, Key key);
// Mounts the culled ancestors of the node, outermost first; whether the node is mounted after.
bool uncull(Core& core, Key key);
// Creates one culled node's native view and puts it under its parent's.
void make_culled(Core& core, Key parent, Key key);
// Asks once for a deferred row to be rendered.
void ask_row(Core& core, Key key);

}  // namespace cull
}  // namespace kiv_core::core
