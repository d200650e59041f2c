#pragma once
// The dock area component and its regular presentation: the center's pane tree between the left
// and right docks with the bottom dock under the center, every split a resizable panel group whose
// handles write the sizes back into the layout, every tab group a tab bar over its panels (all kept
// mounted, the shown one displayed), and a zoomed group shown in place of the whole layout.

#include "kiv-base/dock/dock_area/controller.h"
#include "kiv-base/dock/dock_area/events.h"
#include "kiv-base/dock/dock_area/props.h"
#include "kiv-base/dock/dock_area/target.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/reactive/memo.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv_base::dock::dock_area {

using kiv_core::element::builder::ElNode;

// The area's methods, for scripts through its handle and for native callers through its instance:
// the same context its views use, so every change runs the area's one edit transaction. A target
// that is not in the layout is warned about and changes nothing.
struct DockAreaApi {
    AreaCx cx;
    value::DockAreaLayout layout() const;
    void add_panel(PanelId panel, std::optional<DockPlacement> placement, std::optional<Points> size) const;
    void remove_panel(std::string_view panel) const;
    void close_panel(std::string_view panel) const;
    void move_panel(PanelId panel, const DockTarget& target) const;
    void split_at(NodeId group, PanelId panel, kiv_core::ops::Placement side) const;
    void select_panel(std::string_view panel) const;
    void select_tab(NodeId group, size_t index) const;
    void set_dock_open(DockPlacement placement, bool open) const;
    void toggle_dock(DockPlacement placement) const;
    void set_dock_size(DockPlacement placement, Points size) const;
    void toggle_zoom(std::optional<NodeId> group) const;
    std::optional<NodeId> zoomed_group() const;
    std::optional<NodeId> group_of(std::string_view panel) const;
    static const kiv_core::element::component::Method METHODS[14];
};

struct DockArea {
    using Props = DockAreaProps;
    using Event = DockAreaEvent;
    using Api = DockAreaApi;
    static constexpr std::string_view TYPE_NAME = "kiv_base::dock::DockArea";
    static ElNode view(Props& props, uint32_t instance);
};

// One child of a split as the split view shows it.
struct Slot {
    NodeId node = 0;
    std::optional<Points> size;
    // The child shows at least one visible panel.
    bool visible = false;
    // The last visible child: it takes the room left over.
    bool last = false;
    bool operator==(const Slot&) const = default;
};

ElNode regular_view(const AreaCx& cx);
ElNode region(const AreaCx& cx, DockPlacement placement);
ElNode node_view(const AreaCx& cx, NodeId node);
ElNode dock_frame(const AreaCx& cx, DockPlacement placement);
ElNode tab_group(const AreaCx& cx, NodeId group);
// One tab of a panel: `group` is absent for a tab of the compact strip; the tab enters `tabs` while
// it is mounted.
ElNode tab(const AreaCx& cx, PanelId panel, std::optional<NodeId> group, Memo<std::optional<DockTab>> value,
           std::shared_ptr<TabList> tabs);
// The overlay marking a running drag's target (none in compact mode), and the one that follows
// the pointer with the owner's drag preview.
ElNode drop_indicator(const AreaCx& cx, bool terminal);
ElNode drag_preview(const AreaCx& cx);
// The slot holding one panel's content, displayed while `shown` holds.
ElNode panel_slot(const AreaCx& cx, PanelId panel, Memo<bool> shown);

// The slots of a split's children (tracked reads of the area and the panels' options).
std::vector<Slot> slots_of(const AreaCx& cx, NodeId split);
// The same for a layout at hand.
std::vector<Slot> slots_in(const Area& area, const AreaCx& cx, NodeId split);
// The sizes a split gets from a resize report: each visible slot takes the next reported size
// while they last; hidden slots and the rest keep their own.
std::vector<std::optional<Points>> sizes_from_report(const std::vector<Slot>& slots, const std::vector<Points>& report);
// The panel a group displays: its active panel when visible, else its first visible one.
std::optional<PanelId> shown_of(const AreaCx& cx, const Group& group);
// What one tab shows of its panel; none when no group holds the panel.
std::optional<DockTab> tab_value(const AreaCx& cx, std::string_view panel);

}  // namespace kiv_base::dock::dock_area

namespace kiv_base::dock {
using dock_area::DockArea;
}
