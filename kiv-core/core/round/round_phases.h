#pragma once
// The phases of a commit round and of the settling between rounds that live outside the round's own
// file: built-in scroll bars, focus and fixed views, overlays, lists, watches and the passes over
// the settled tree. The round calls them in its fixed order; each takes its queue from the core.

#include "kiv-core/core/round/round_view.h"

namespace kiv_core::core {
class Core;
}

namespace kiv_core::core::round {

// Built-in scroll bars: check the queued hosts (may set `layout_needed`), and lay bars out.
void check_bars(Core& core);
void lay_out_bars(Core& core);

// Focus-within and focus-visible, fixed views in their parent's order, pointer-events marks.
void settle_focus(const RoundView& core);
void place_fixed(const RoundView& core);
void mark_pointer_events(const RoundView& core);

// Overlays and tooltips kept in step with their anchors; anchored overlays placed.
void sync_overlays(Core& core);
void anchor_overlays(Core& core);

// Lists, sticky ranges, overflow and followers. `layout_ran` says whether this round laid out.
void rebuild_render_rows(Core& core);
void update_lists(Core& core);
void update_sticky(Core& core, bool layout_ran);
void propagate_overflow(Core& core);
void place_followers(const RoundView& core, bool layout_ran);

// The watch passes between rounds; each answers whether it called a callback.
bool order_pass(const RoundView& core);
bool focus_pass(const RoundView& core);
bool scroll_pass(const RoundView& core);

// The passes over the settled tree after the last round.
void list_scrolls(const RoundView& core);
void layout_transitions(const RoundView& core);
void shader_inputs(const RoundView& core);
void settled_overlay_anchors(const RoundView& core);
void tree_order(const RoundView& core);

} // namespace kiv_core::core::round
