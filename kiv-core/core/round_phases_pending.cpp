// Phases whose work is not built yet do nothing. Each block is removed when its phase is built.

#include "kiv-core/core/round_phases.h"

namespace kiv_core::core::round {

// scroll bars
// end scroll bars

// focus
// end focus

// overlays
// end overlays

// lists
void rebuild_render_rows(Core&) {}
void update_lists(Core&) {}
void update_sticky(Core&, bool) {}
void propagate_overflow(Core&) {}
void place_followers(Core&, bool) {}
// end lists

// watches
// end watches

// settled tree
// end settled tree

} // namespace kiv_core::core::round
