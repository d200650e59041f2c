#pragma once
// Where every panel and group of one area is, built in one pass over its trees: each panel's group
// and its place among that group's visible tabs, and each group with its region, its visible count
// and the tab it shows. Tabs, rules and memos read it instead of searching the trees.

#include "kiv-base/dock/area.h"
#include "kiv-base/dock/dock_area/options.h"

#include <cstddef>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv_base::dock::dock_area {

using layout::NodeId;

struct IndexedGroup {
    Group group;
    // Panels whose options leave them visible.
    size_t visible = 0;
    // The position of the tab the group shows, if any is visible.
    std::optional<size_t> shown;
};

struct IndexedPanel {
    size_t group = 0;
    size_t position = 0;
    // Visible tabs before it, when it is visible itself; else 0.
    size_t visible_rank = 0;
    bool visible = false;
};

class AreaIndex {
public:
    AreaIndex() = default;
    AreaIndex(const Area& area, const PanelOptionsIndex& options);
    // Panel keys point into the groups it holds.
    AreaIndex(const AreaIndex&) = delete;
    AreaIndex& operator=(const AreaIndex&) = delete;

    const IndexedGroup* group(NodeId id) const;
    const IndexedGroup* group_of(std::string_view panel) const;
    const IndexedPanel* panel(std::string_view panel) const;
    const IndexedGroup& at(size_t i) const { return m_groups[i]; }
    // The region a node of any kind is in.
    std::optional<DockPlacement> region_of(NodeId node) const;
    // The drag rule: a group may give up a tab unless locked, or it is its region's whole content
    // with at most one visible tab.
    bool draggable(NodeId group, bool locked) const;

private:
    std::vector<IndexedGroup> m_groups;
    std::unordered_map<std::string_view, IndexedPanel> m_panels;
    std::unordered_map<NodeId, size_t> m_group_of_node;
    std::unordered_map<NodeId, DockPlacement> m_region_of_node;
};

}  // namespace kiv_base::dock::dock_area
