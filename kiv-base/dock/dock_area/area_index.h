#pragma once
// Where every panel and group of one area is, built in one pass over its trees: each panel's group
// and its place among that group's visible tabs, and each group with its region, its visible count
// and the tab it shows. Tabs, rules and memos read it instead of searching the trees.
//
// Everything but the shown tabs follows from the groups' panel lists and the panels' options, which
// a tab press leaves as they were: an index built from the one before it shares those places when
// its layout differs only in which tabs are active, and does work in the number of groups alone.

#include "kiv-base/dock/area.h"
#include "kiv-base/dock/dock_area/options.h"

#include <cstddef>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv_base::dock::dock_area {

using layout::NodeId;

struct IndexedGroup {
    NodeId id = 0;
    size_t active = 0;
    // The group is the whole content of its region.
    bool sole = false;
    DockPlacement placement = DockPlacement::Center;
    // The group's panels in tab order, held by the index.
    const std::vector<PanelId>* panels = nullptr;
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
    AreaIndex();
    AreaIndex(const Area& area, const PanelOptionsIndex& options);
    // With the options' shared list and the index of the layout before, whose places it shares
    // when they still hold.
    AreaIndex(const Area& area, std::shared_ptr<const PanelOptionsIndex> options, const AreaIndex* previous);
    AreaIndex(const AreaIndex&) = delete;
    AreaIndex& operator=(const AreaIndex&) = delete;
    ~AreaIndex();

    const IndexedGroup* group(NodeId id) const;
    const IndexedGroup* group_of(std::string_view panel) const;
    const IndexedPanel* panel(std::string_view panel) const;
    const IndexedGroup& at(size_t i) const { return m_groups[i]; }
    // The region a node of any kind is in.
    std::optional<DockPlacement> region_of(NodeId node) const;
    // The drag rule: a group may give up a tab unless locked, or it is its region's whole content
    // with at most one visible tab.
    bool draggable(NodeId group, bool locked) const;
    // Whether this index shares its places with `other`'s.
    bool shares_places_with(const AreaIndex& other) const { return m_places && m_places == other.m_places; }

private:
    struct Places;
    void build(const Area& area, const PanelOptionsIndex& options, std::shared_ptr<const PanelOptionsIndex> held);

    std::shared_ptr<const Places> m_places;
    std::vector<IndexedGroup> m_groups;
};

}  // namespace kiv_base::dock::dock_area
