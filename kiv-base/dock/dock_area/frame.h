#pragma once
// The frame a side dock shows in beside the center: the owner's dock content, the dock's pane tree
// and a resize handle on the edge that faces the center; and the rules that turn a dock's stored
// size into the size it shows at, keeping room for the center and for the open dock across from it.
// Dragging a collapsible dock below 50 points closes it; its stored size stays for its reopening.

#include "kiv-base/dock/dock_area/controller.h"

namespace kiv_base::dock::dock_area {

// The smallest size a dock shows at, the room kept for the center beside or above a dock, and the
// size below which a resize gesture closes a collapsible dock (points).
inline constexpr float DOCK_MIN_SHOWN = 100.0f;
inline constexpr float CENTER_ROOM = 100.0f;
inline constexpr float COLLAPSE_BELOW = 50.0f;
// In the terminal idiom, the padding beside a side dock's handle and above the bottom dock's.
inline constexpr float TERMINAL_SIDE_PAD = 8.0f;
inline constexpr float TERMINAL_BOTTOM_PAD = 24.0f;

// The most a dock at `placement` may take of the measured area (tracked); none for the center.
std::optional<float> room_limit(const AreaCx& cx, DockPlacement placement);
// `size` kept at least 100 and, unless the room itself is below 100, at most the room.
float clamp_to_room(const AreaCx& cx, DockPlacement placement, float size);
// The size a dock stored at `size` shows at while no resize runs (tracked).
Points fit_dock(const AreaCx& cx, DockPlacement placement, Points size);
// The size a dock shows at while a resize gives it the live size `size` (tracked).
Points shown_dock_size(const AreaCx& cx, DockPlacement placement, Points size);
// The collapsible flag of the dock at the placement, untracked; false without one.
bool collapsible(const AreaCx& cx, DockPlacement placement);
// +1 for the left dock (its handle moved right widens it), −1 for the right and bottom docks.
float dock_direction(DockPlacement placement);
// Ends a resize gesture with the handle's travel: closes a collapsible dock left below 50 points,
// else stores the new size.
void end_dock_drag(const AreaCx& cx, DockPlacement placement, float direction, float travel);

}  // namespace kiv_base::dock::dock_area
