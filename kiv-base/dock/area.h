#pragma once
// The working layout of a dock area: the center's pane tree and one entry per existing side dock.
// A plain value: every change is made on a clone with one of the edits below, which report whether
// they changed anything; lookups search the center first, then the docks left, right, bottom.

#include "kiv-base/dock/dock_placement.h"
#include "kiv-base/dock/layout/tree.h"
#include "kiv-base/dock/state.h"
#include "kiv-base/dock/value.h"

#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace kiv_base::dock::area {

using layout::Insert;
using layout::NodeId;
using layout::PaneNode;
using layout::PaneTree;
using layout::PanelId;
using layout::Points;
using value::DockAreaLayout;

struct DockPane {
    DockPlacement placement = DockPlacement::Left;
    PaneTree tree;
    Dock dock;
    bool operator==(const DockPane&) const = default;
};

// A tab group as the views see it.
struct Group {
    layout::PanelList panels;
    NodeId id = 0;
    size_t active = 0;
    // The group is the whole content of its region.
    bool sole = false;
    DockPlacement placement = DockPlacement::Center;
    bool operator==(const Group&) const = default;
};

struct SplitShape {
    std::vector<NodeId> children;
    std::vector<std::optional<Points>> sizes;
    layout::Axis axis = layout::Axis::Horizontal;
    bool operator==(const SplitShape&) const = default;
};

// What a node is, for the split views.
struct Shape {
    struct Tabs {
        bool operator==(const Tabs&) const = default;
    };
    std::variant<SplitShape, Tabs> value;
    bool operator==(const Shape&) const = default;
};

struct Area {
    // At most one per placement, in the order left, right, bottom.
    std::vector<DockPane> docks;
    PaneTree center = PaneTree::with_placeholder(false);

    static Area from_layout(const DockAreaLayout& layout);
    DockAreaLayout to_layout() const;

    // (Center, center), then every dock's placement and tree in list order.
    std::vector<std::pair<DockPlacement, const PaneTree*>> trees() const;
    std::vector<PanelId> panels() const;
    // Every group, depth-first, center first.
    std::vector<Group> groups() const;
    std::optional<Group> group(NodeId id) const;
    std::optional<Shape> shape(NodeId id) const;
    const DockPane* dock(DockPlacement placement) const;
    DockPane* dock(DockPlacement placement);
    // The panels displayed, each the active one of its group in a shown region, in byte order of
    // their ids: one per group at most, however many panels the groups hold.
    std::vector<PanelId> displayed() const;
    // The panels of this area that `other` no longer holds, in `panels` order.
    std::vector<PanelId> removed_in(const Area& other) const;
    // Whether the group's tabs may be dragged.
    bool rules(NodeId group, bool locked, const std::function<bool(const PanelId&)>& counts) const;

    bool add_panel(PanelId panel, DockPlacement placement, std::optional<float> size);
    bool move_panel(PanelId panel, const Insert& insert);
    bool remove_panel(std::string_view panel);
    bool select_panel(std::string_view panel);
    bool set_split_sizes(NodeId split, const std::vector<std::optional<Points>>& sizes);

    // The deepest nesting of any region's tree.
    size_t depth() const;

    bool operator==(const Area&) const = default;

private:
    PaneTree* tree_with_node(NodeId id);
    // The first region holding the panel, center first, and where the panel stands in it.
    std::pair<PaneTree*, std::optional<layout::PanelPlace>> place_of_panel(std::string_view panel);
};

}  // namespace kiv_base::dock::area

namespace kiv_base::dock {
using area::Area;
using area::DockPane;
using area::Group;
using area::Shape;
using area::SplitShape;
}  // namespace kiv_base::dock
