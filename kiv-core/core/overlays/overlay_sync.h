#pragma once
// The commit round's overlay phases over what they reach of the core (overlay_round_scope.h). The
// round calls them through the entry points over the whole core in round/round_phases.h.

namespace kiv_core::core {
struct OverlayRoundScope;
}

namespace kiv_core::core::round {

// Overlays and tooltips kept in step with their anchors (phase 7).
void sync_overlays(const OverlayRoundScope& scope);
// Anchored overlays placed after layout (phase 22).
void anchor_overlays(const OverlayRoundScope& scope);

}  // namespace kiv_core::core::round
