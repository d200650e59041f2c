#pragma once
// The dock area's presentation for narrow hosts: the center's tab groups flattened into one tab
// strip over one content pane that shows a single panel at a time, and each side dock shown on
// demand over the content, the left and right ones as drawers sliding in from their side and the
// bottom one as a sheet, each over a backdrop that closes it. The layout itself is unchanged: this
// is another view of the same area, and every panel stays mounted while it lasts.

#include "kiv-base/dock/dock_area/controller.h"
#include "kiv-core/element/builder/el_node.h"

#include <optional>
#include <vector>

namespace kiv_base::dock::compact {

using dock_area::AreaCx;
using kiv_core::geometry::Points;
using layout::NodeId;
using layout::PanelId;
using kiv_core::element::builder::ElNode;

// The tab strip, the content pane and the three side docks' drawers.
ElNode compact_view(const AreaCx& cx);
// The drawer of one side dock: present while the layout has a dock there, shown while it is the
// context's open drawer.
ElNode drawer(const AreaCx& cx, DockPlacement placement);

// The center's tab groups in layout order.
std::vector<Group> center_groups(const Area& area);
// The group compact mode shows: the one last selected while it is still a center group, else the
// first center group.
std::optional<Group> active_group(const std::vector<Group>& groups, std::optional<NodeId> selected);

// Where a side dock's drawer sits: `kb` is the keyboard's height above the bottom safe-area inset,
// `size` the dock's stored size, `room` the window's height below the top inset.
struct DrawerPlace {
    std::optional<float> top, bottom, left, right, width, height, max_height;
    bool operator==(const DrawerPlace&) const = default;
};
DrawerPlace drawer_place(DockPlacement placement, float kb, float size, float room);

}  // namespace kiv_base::dock::compact
