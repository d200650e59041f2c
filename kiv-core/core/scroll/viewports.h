#pragma once
// Scroll offsets the platform reports, the first node shown at an offset, and the frame waiters
// that wake on the next display frame.

#include "kiv-core/core/store/node.h"
#include "kiv-core/core/store/queries.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv_core::core {

class Core;

namespace viewport {

// The platform reports a scroll view's offset with the number of the last request it applied.
void set_scroll_offset(Core& core, uint32_t id, uint32_t sequence, float x, float y);
// The platform reports a scroll view's zoom (finite and above 0): what its listeners hear of its
// content is scaled by it, and content held back in it is judged at it.
void set_zoom_scale(Core& core, uint32_t id, float zoom);

// The engine asks the scroll view to scroll, once the commit's rounds are done: by a delta (added
// to what was asked before), or to an offset (replacing it). The view's axis decides the direction.
void request_scroll_by(Core& core, Key scroll, float delta);
void request_scroll_to(Core& core, Key scroll, float offset, bool animated);

// The first child shown at a vertical offset inside a node, searched into the nodes that hold
// it: the node and its top within the searched node.
struct Shown {
    Key node = 0;
    float top = 0.0f;
};
std::optional<Shown> first_shown(const Core& core, Key key, float offset);

// Marks every list laid out in the scroll view's viewport for a new window.
void dependents_dirty(Core& core, Key scroll);
// Whether a list laid out in a parent's viewport can lie in the node's subtree.
bool may_hold_page_list(const Core& core, Key key);
// The sticky ranges a scroll view pins, ordered by their header node, with the ranges of the
// view's recorded header after all others.
std::vector<StickyRange> order_sticky(std::vector<StickyRange> ranges, std::optional<uint32_t> header);

// A display frame came: every task waiting for one gets the frame's time and is woken.
void run_frame(Core& core, double time);

// Scopes a layout transition to the node: its next layout changes (and those it causes in its
// ancestors) are animated with it.
void scope_layout_animation(Core& core, uint32_t id, const ops::LayoutTransition& transition);

// --- lists in a parent's viewport: the same over the whole core (lists/list_viewport.h) ---
void set_list_viewport(Core& core, Key list, bool parent);
void sync_spacer(Core& core, Key list, bool force);
void warn_ignored(Core& core, Key list);
std::vector<StickyRange> sticky_ranges(Core& core, Key key);
std::optional<uint32_t> below_sticky(const Core& core, Key list, Key child);
void forget_outer(Core& core, Key list);
void release_list(Core& core, Key list);

}  // namespace viewport
}  // namespace kiv_core::core
