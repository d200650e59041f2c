#pragma once
// The records of a tab drag: the running drag (the panel, the group it left, the pointer and the
// target resolved there), a resolved drop target, and the measured geometry of one rendered tab
// group (its tabs, its bar and its content) that a drag resolves targets against. Positions are in
// page coordinates. The drop geometry itself is a pure function of those zones.

#include "kiv-base/dock/layout/tree.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/ops/keywords.h"

#include <cstddef>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_base::dock::dock_area {

using DragBounds = kiv_core::geometry::Bounds<kiv_core::geometry::Points>;

// Half-open on the right and bottom edges; a NaN coordinate is never inside.
bool bounds_contain(const DragBounds& b, float x, float y);

struct DropAt {
    layout::NodeId group = 0;
    std::optional<kiv_core::ops::Placement> side;
    std::optional<size_t> index;
    DragBounds rect;
    bool operator==(const DropAt&) const = default;
    // A split of the group beside its content with a side, else a tab of the group (at `index`,
    // or appended) that becomes active.
    layout::Insert to_insert() const;
};

struct TabDrag {
    layout::PanelId panel;
    std::optional<layout::NodeId> from;
    float x = 0, y = 0;
    std::optional<DropAt> at;
    bool operator==(const TabDrag&) const = default;
};

struct Zone {
    std::optional<layout::NodeId> group;
    std::vector<std::pair<layout::PanelId, DragBounds>> tabs;
    std::optional<DragBounds> bar;
    std::optional<DragBounds> body;
    bool operator==(const Zone&) const = default;
};

// What the drop geometry asks of the area and the area context.
struct DropFacts {
    bool locked = false;
    bool zoomed = false;
    // The number of panels a group holds, hidden ones counted; none without such a group.
    std::function<std::optional<size_t>(layout::NodeId)> panel_count;
    // The group holding a panel (center first) and that group's panels.
    std::function<std::optional<std::pair<layout::NodeId, std::vector<layout::PanelId>>>(std::string_view)> group_of;
};

// The number of tabs, the dragged one left out, whose centre along the bar lies before the pointer.
size_t slot_at(const Zone& zone, std::string_view dragged, float x, float y);
// The side of a body a pointer is near (left and right first, at 35 % and 65 %), none in its centre.
std::optional<kiv_core::ops::Placement> body_side(const DragBounds& body, float x, float y);
// The drop target under a pointer: a tab bar decides alone; else a group's body edge or centre.
std::optional<DropAt> resolve_drop(const std::vector<Zone>& zones, const TabDrag& drag, float x, float y,
                                   const DropFacts& facts);

}  // namespace kiv_base::dock::dock_area
