#pragma once
// The phases of a commit round and of the settling between rounds that live outside the round's own
// file: built-in scroll bars, focus and fixed views, overlays, lists, watches and the passes over
// the settled tree. The round calls them in its fixed order; each takes its queue from the core.

namespace kiv_core::core {
class Core;
}

namespace kiv_core::core::round {

// Built-in scroll bars: check the queued hosts (may set `layout_needed`), and lay bars out.
void check_bars(Core& core);
void lay_out_bars(Core& core);

// Focus-within and focus-visible, fixed views in their parent's order, pointer-events marks.
void settle_focus(Core& core);
void place_fixed(Core& core);
void mark_pointer_events(Core& core);

// Overlays and tooltips kept in step with their anchors; anchored overlays placed.
void sync_overlays(Core& core);
void anchor_overlays(Core& core);

// Lists, sticky ranges, overflow and followers. `layout_ran` says whether this round laid out.
void rebuild_render_rows(Core& core);
void update_lists(Core& core);
void update_sticky(Core& core, bool layout_ran);
void propagate_overflow(Core& core);
void place_followers(Core& core, bool layout_ran);

// The watch passes between rounds; each answers whether it called a callback.
bool order_pass(Core& core);
bool focus_pass(Core& core);
bool scroll_pass(Core& core);

// The passes over the settled tree after the last round.
void list_scrolls(Core& core);
void layout_transitions(Core& core);
void shader_inputs(Core& core);
void settled_overlay_anchors(Core& core);
void tree_order(Core& core);

} // namespace kiv_core::core::round
