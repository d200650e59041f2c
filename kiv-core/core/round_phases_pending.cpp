// Phases whose work is not built yet do nothing. Each block is removed when its phase is built.

#include "kiv-core/core/round_phases.h"

namespace kiv_core::core::round {

// scroll bars
void check_bars(Core&) {}
void lay_out_bars(Core&) {}
// end scroll bars

// focus
void settle_focus(Core&) {}
void place_fixed(Core&) {}
void mark_pointer_events(Core&) {}
// end focus

// overlays
void sync_overlays(Core&) {}
void anchor_overlays(Core&) {}
// end overlays

// watches
bool order_pass(Core&) { return false; }
bool focus_pass(Core&) { return false; }
bool scroll_pass(Core&) { return false; }
// end watches

// settled tree
void list_scrolls(Core&) {}
void layout_transitions(Core&) {}
void shader_inputs(Core&) {}
void settled_overlay_anchors(Core&) {}
void tree_order(Core&) {}
// end settled tree

} // namespace kiv_core::core::round
