#pragma once
// The working context of one dock area: which layout is current (the owner's `layout` or the
// area's own), the one edit transaction every change goes through (with the edited layout kept
// pending in controlled mode until the owner passes it back or a 0 ms timer drops it), the rules
// for dragging, closing and zooming, and the effects that report panels becoming displayed and
// docks opening. A copy is a handful of reactive handles and the held props: copying shares state.

#include "kiv-base/dock/area.h"
#include "kiv-base/dock/dock_area/area_index.h"
#include "kiv-base/dock/dock_area/drag.h"
#include "kiv-base/dock/dock_area/props.h"
#include "kiv-core/element/element_ref.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/reactive/signal.h"
#include "kiv-core/geometry/shapes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_base::dock::dock_area {

using kiv_core::element::element_ref::ElementRef;
using kiv_core::element::reactive::Memo;
using kiv_core::element::reactive::Signal;
using kiv_core::element::reactive::Stored;
using kiv_core::geometry::Size;

// The tabs a rendered group shows, each with its element; shared by the group and its tabs.
using TabList = std::vector<std::pair<PanelId, ElementRef>>;

// A rendered tab group's elements, for drop targeting: the compact tab strip registers without a
// group and without a body.
struct GroupRefs {
    std::optional<NodeId> group;
    std::shared_ptr<TabList> tabs;
    ElementRef bar;
    std::optional<ElementRef> body;
};

// The running resize of a side dock: the size it had when the gesture began and the live one.
struct DockDrag {
    DockPlacement dock = DockPlacement::Left;
    Points start;
    Points size;
    bool operator==(const DockDrag&) const = default;
};

struct AreaCx {
    AreaCx(DockAreaProps held, uint32_t id) : instance(id), props(std::move(held)) {}

    Memo<Area> area;
    // The `panels` options by id, built once per list for every tab, rule and memo that asks.
    Memo<std::shared_ptr<const PanelOptionsIndex>> options_index;
    // Every panel's group and every group's visible tabs, built once per area and options list.
    Memo<std::shared_ptr<const AreaIndex>> area_index;
    Signal<Area> own;
    Signal<std::optional<NodeId>> zoom;
    Stored<std::vector<GroupRefs>> groups;
    Memo<bool> compact;
    Signal<std::optional<NodeId>> compact_group;
    Signal<std::optional<DockPlacement>> drawer;
    Signal<Size<Points>> size;
    Signal<uint32_t> indicator_ticks;
    Signal<std::optional<DockDrag>> dock_drag;
    Signal<std::optional<TabDrag>> tab_drag;
    Stored<std::vector<Zone>> zones;
    Stored<std::optional<Area>> pending;
    uint32_t instance = 0;
    DockAreaProps props;

    // Makes the context under the current owner; `defaultLayout` is read once, untracked.
    static AreaCx make(DockAreaProps props, uint32_t instance);
    // Starts the five effects: pending reset, compact flip, dock open events, active panel events
    // and the end of a zoom whose group left the layout.
    void watch() const;

    // Adds a rendered group; it leaves again when the current owner is disposed.
    void register_group(GroupRefs refs) const;

    // The pending area, else the current one; untracked.
    Area latest() const;

    // Warning queries: untracked, on the latest area; each logs why it answers false.
    bool has_panel(std::string_view method, std::string_view panel) const;
    bool has_dock(std::string_view method, DockPlacement placement) const;
    bool has_node(std::string_view method, NodeId node) const;
    bool has_group(std::string_view method, NodeId group) const;

    // Rules, tracked.
    bool is_dock_open(DockPlacement placement) const;
    bool is_dock_open_untracked(DockPlacement placement) const;
    bool closable(std::string_view panel) const;
    bool draggable(NodeId group) const;
    bool draggable_ignoring_zoom(NodeId group) const;
    DockPanelOptions options(std::string_view panel) const;

    // The edit transaction: `f` edits a working copy and says whether it changed it.
    void edit(const std::function<bool(Area&)>& f) const;
    void select(std::string_view panel) const;
    void set_dock_open(DockPlacement placement, bool open) const;
    void close(std::string_view panel) const;
    void set_zoom(std::optional<NodeId> group) const;
    void toggle_zoom(std::optional<NodeId> group) const;

    // A tab drag: its start measures every registered group of the presentation once; moves
    // resolve the target under the pointer; a drop moves the panel there.
    void start_drag(PanelId panel, std::optional<NodeId> from, float x, float y) const;
    void drag_to(float x, float y) const;
    void drop_at(float x, float y) const;
    void cancel_drag() const;
    std::optional<DropAt> resolve(const TabDrag& drag, float x, float y) const;

private:
    void edit_now(const std::function<bool(Area&)>& f) const;
};

// The log target of the context's warnings.
inline constexpr std::string_view CX_TARGET = "kiv_base::dock::dock_area";

// "Center", "Left", "Bottom" or "Right".
std::string_view placement_variant(DockPlacement placement);

}  // namespace kiv_base::dock::dock_area
