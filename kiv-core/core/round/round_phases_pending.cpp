// Phases whose work is not built yet do nothing. Each block is removed when its phase is built.

#include "kiv-core/core/round/round_phases.h"

namespace kiv_core::core::round {

// scroll bars
// end scroll bars

// focus
// end focus

// overlays
// end overlays

// watches
// end watches

// settled tree
// end settled tree

} // namespace kiv_core::core::round
