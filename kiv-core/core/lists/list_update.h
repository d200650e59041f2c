#pragma once
// The per-commit update of a list node and what the commit round keeps for its lists: the binds
// lists hand to their cells, the lists with binds held back, the lists in a parent's viewport, the
// sticky hosts, and the scroll bookkeeping of scroll views that lists scroll in.

#include "kiv-core/core/store/node.h"
#include "kiv-core/core/store/queries.h"
#include "kiv-core/time/time.h"

#include <cstdint>
#include <optional>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "kiv-core/core/round/pace.h"
#include "kiv-core/core/round/round.h"

namespace kiv_core::core {

// The viewport of the scroll view that scrolls a list which has none of its own.
struct OuterViewport {
    Key scroll_node = NO_KEY;  // the enclosing scroll container
    float list_start = 0;      // where the list starts inside the container's scrolled content
    float outer_offset = 0;    // the container's expected scroll offset
    float visible = 0;         // the part of the container's viewport available to the list
    float outer_extent = 0;    // the container's content extent
    float main_origin = 0;     // added to every cell's main-axis position
    float cross_origin = 0;    // and to its cross-axis position
    float cross_extent = 0;    // available to the list's columns
    bool from_platform = false;
};

// Where a list in a parent's viewport found its viewport.
struct ListViewport {
    Key node = NO_KEY;
    uint32_t depth = 0;
    bool scrolling = false;
};

struct ListRound {
    // Binds waiting to be served to the lists' cells, and the ids of lists with binds held back.
    std::vector<ListBind> binds;
    std::vector<uint32_t> paced_lists;
    // Lists whose rows are rendered by native components bind all rows at once.
    std::unordered_set<uint32_t> virtual_lists;
    // List cells that hold a render place this commit: neither measured nor moved.
    std::vector<Key> excluded;
    // Scratch (row, node) pairs reused by every update.
    std::vector<std::pair<uint32_t, uint32_t>> showing;

    // The round's list phases.
    std::vector<Key> render_rows;
    std::vector<Key> list_nodes;
    std::vector<Key> viewport_lists;
    bool viewport_lists_changed = false;
    std::unordered_map<Key, ListViewport> viewports;
    std::vector<Key> sticky_hosts;
    std::vector<Key> bar_hosts;
    bool sticky_dirty = false;
    std::vector<Key> sticky_changed;
    // Per host: the sticky ranges found by the last pass and the ranges last sent.
    std::unordered_map<Key, std::vector<StickyRange>> host_ranges;
    std::unordered_map<Key, std::vector<StickyRange>> sent_ranges;
    std::vector<Key> overflow_queue;
    // Whether the layout ran in this round (read by the list phase).
    bool layout_ran = false;
    // The warning about unsupported sticky insets is logged once per engine.
    bool warned_sticky_bottom = false;
    // --- commit round: animated bindings ---
    // The warning about an animated `top` / `left` on a view that is not sticky, once per engine.
    bool warned_unsticky_binding = false;
    // --- end commit round ---
};

struct ListScope;
struct ListRoundScope;

// Measures a list's cells, moves its offset, updates its window and places its cells; a list
// scrolled by an enclosing scroll view gets that view's viewport as `outer` (`Core::update_list`).
void update_list(const ListRoundScope& scope, Key key, bool force, const OuterViewport* outer);
// Hands out the binds lists held back, at most `budget`, one per list per pass
// (`Core::take_paced_list_binds`).
size_t take_paced_list_binds(const ListScope& scope, size_t budget, std::vector<ListBind>& out);

namespace parent_viewport {

// The offset the scroll view will have once everything queued for it has happened.
float scroll_offset(const ScrollState& scroll);
// Records that a scroll (kind 0 by, 1 to) goes to the platform for the scroll view.
void issue(ScrollState& scroll, uint32_t kind, float value);

}  // namespace parent_viewport

}  // namespace kiv_core::core
