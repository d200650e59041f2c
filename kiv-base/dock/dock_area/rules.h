#pragma once
// The parts of the area context's work that are plain functions of layout values: what the edit
// transaction reports, which panels became displayed or stopped being, which docks opened or
// closed, the edits of a dock's open flag, and the rules for dragging and closing.

#include "kiv-base/dock/area.h"
#include "kiv-base/dock/dock_area/events.h"
#include "kiv-base/dock/dock_area/options.h"

#include <array>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv_base::dock::dock_area {

using area::Area;
using layout::NodeId;

// What one edit emits: layoutChange with the working copy's layout, then panelRemove for each
// panel of the base the working copy no longer holds, in layout order.
std::vector<DockAreaEvent> transaction_events(const Area& base, const Area& working);

// The displayed panels' changes between two `Area::displayed` lists (byte order): first every
// panel that stopped being displayed, then every panel that became displayed (or is new and
// displayed), each in byte order of the ids. Panels that left the layout (`holds` answers false)
// are not reported. The work follows the displayed panels, not every panel of the layout.
std::vector<PanelActiveChange> active_changes(const std::vector<PanelId>& before, const std::vector<PanelId>& now,
                                              const std::function<bool(std::string_view)>& holds);

// Open flags of the left, right and bottom docks.
using DockOpenFlags = std::array<bool, 3>;
DockOpenFlags open_flags(const Area& area);
// The docks whose flag differs, in the order left, right, bottom, with their new state.
std::vector<DockOpenChange> open_changes(const DockOpenFlags& before, const DockOpenFlags& now);

// Opens or closes the first dock at the placement; no dock, the same state, or closing a dock that
// is not collapsible changes nothing.
bool set_dock_open_in(Area& area, DockPlacement placement, bool open);
// Closes a collapsible dock, keeping its size.
bool collapse_dock_in(Area& area, DockPlacement placement);

// Whether the group's tabs may be dragged: the area's rule with the visible panels counting; a
// zoom anywhere locks every group.
bool draggable_group(const Area& area, NodeId group, bool locked, bool zoomed, const PanelOptionsIndex& options);
// Whether the panel may be closed: it is in a group, its option allows it, the area is not locked
// and its group's tabs could be dragged were nothing zoomed.
bool closable_panel(const Area& area, std::string_view panel, bool locked, const PanelOptionsIndex& options);
// The active panel of a tab group, for zoomChange; none for a split, an unknown id or an index
// past the end.
std::optional<PanelId> active_panel_of(const Area& area, NodeId group);

}  // namespace kiv_base::dock::dock_area
