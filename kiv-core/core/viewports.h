#pragma once
// Scroll offsets the platform reports, the first node shown at an offset, and the frame waiters
// that wake on the next display frame.

#include "kiv-core/core/node.h"
#include "kiv-core/core/queries.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv_core::core {

class Core;

namespace viewport {

// The platform reports a scroll view's offset with the number of the last request it applied.
void set_scroll_offset(Core& core, uint32_t id, uint32_t sequence, float x, float y);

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

}  // namespace viewport
}  // namespace kiv_core::core
