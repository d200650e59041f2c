#pragma once
// What the commit round's overlay phases reach of the core: what overlay placement reads and writes
// (overlay_scope.h), the overlays' own records, the roots waiting to be laid out and the flag that
// asks for a layout pass, making and placing views (round/mounting.h), and the calls into other
// concerns (overlay_services.h). `overlay_round_scope` makes one over the core, so that these phases
// take it instead of the whole core.

#include "kiv-core/core/overlays/overlay_scope.h"
#include "kiv-core/core/overlays/overlay_services.h"

#include <vector>

namespace kiv_core::core {

class Core;
class Mounting;
struct OverlayWorld;

struct OverlayRoundScope : OverlayScope {
    // Open overlays, tooltips, watches and interests.
    OverlayWorld& world;
    std::vector<Key>& pending_roots;
    bool& layout_dirty;
    Mounting& mounting;
    OverlayServices services;
};

// The scope over the core's parts, made afresh for each phase (core.cpp).
OverlayRoundScope overlay_round_scope(Core& core);

}  // namespace kiv_core::core
