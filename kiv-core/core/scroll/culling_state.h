#pragma once
// Held-back (culled) native views: the scroll view whose viewport decides whether a node is on
// screen, mounting culled nodes when they are needed, and rows asked for once.

#include "kiv-core/core/store/node.h"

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
// A deferred node that hears its own asking was given content before it was asked for (its
// component built it anyway): it is made like any other from now on.
void filled(Core& core, Key key);
// Whether the node's native view is held back now instead of being made under its parent's: a
// deferred node waits until it is asked for, a node in a cull scope waits for the culling walk,
// and once a commit has made many views, content in a scroll view or a list cell is held back and
// sized from its siblings until it is needed.
bool hold_back(Core& core, Key parent, Key key);
// After frames are emitted: makes the held-back nodes that lie within the creation band of their
// scrolling ancestors' viewports, those in view at once and the others paced. Held-back nodes are
// looked at only when an offset changed, a layout ran or nodes were newly held back.
void uncull_in_view(Core& core, bool layout_ran);
// Computes and records the frames of a held-back subtree as frame emission does for made views
// (no frame items: there is no view yet), so that layout listeners hear of it and the view gets
// its frame when it is made. `zero`: the parent's frame was zero.
void cull_frames_in(Core& core, Key key, bool zero, float parent_x, float parent_y);

}  // namespace cull
}  // namespace kiv_core::core
