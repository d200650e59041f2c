#include "kiv-base/dock/dock_area/area_index.h"

namespace kiv_base::dock::dock_area {

// What an index knows besides the shown tabs. Panel keys point into `lists`.
struct AreaIndex::Places {
    // Held so that an index built later can tell it was made from the same options.
    std::shared_ptr<const PanelOptionsIndex> options;
    // Every node in walk order with its region, and whether it is a group: what a later layout
    // must repeat for the places to hold.
    std::vector<std::pair<NodeId, DockPlacement>> nodes;
    std::vector<std::vector<PanelId>> lists;
    std::vector<bool> sole;
    std::vector<size_t> visible;
    std::vector<std::optional<size_t>> first_visible;
    std::unordered_map<std::string_view, IndexedPanel> panels;
    std::unordered_map<NodeId, size_t> group_of_node;
    std::unordered_map<NodeId, DockPlacement> region_of_node;
};

namespace {

struct GroupAt {
    const layout::NodeKind::Tabs* tabs = nullptr;
    NodeId id = 0;
    bool sole = false;
    DockPlacement placement = DockPlacement::Center;
};

// Every node depth first, center first, as `Area::groups` orders the groups.
void walk_area_nodes(const layout::PaneNode& node, bool sole, DockPlacement placement,
                     std::vector<std::pair<NodeId, DockPlacement>>& nodes, std::vector<GroupAt>& groups) {
    nodes.emplace_back(node.id, placement);
    if (const auto* t = node.as_tabs()) {
        groups.push_back(GroupAt{t, node.id, sole, placement});
        return;
    }
    const auto& s = *node.as_split();
    for (const layout::PaneNode& child : s.children)
        walk_area_nodes(child, s.children.size() < 2, placement, nodes, groups);
}

void walk_area(const Area& area, std::vector<std::pair<NodeId, DockPlacement>>& nodes, std::vector<GroupAt>& groups) {
    for (const auto& [placement, tree] : area.trees()) walk_area_nodes(tree->root, true, placement, nodes, groups);
}

}  // namespace

AreaIndex::AreaIndex() = default;
AreaIndex::~AreaIndex() = default;

AreaIndex::AreaIndex(const Area& area, const PanelOptionsIndex& options) { build(area, options, nullptr); }

AreaIndex::AreaIndex(const Area& area, std::shared_ptr<const PanelOptionsIndex> options, const AreaIndex* previous) {
    const Places* before = previous ? previous->m_places.get() : nullptr;
    if (!options) {
        build(area, PanelOptionsIndex(), nullptr);
        return;
    }
    if (!before || before->options != options) {
        const PanelOptionsIndex& held = *options;
        build(area, held, std::move(options));
        return;
    }
    std::vector<std::pair<NodeId, DockPlacement>> nodes;
    std::vector<GroupAt> groups;
    nodes.reserve(before->nodes.size());
    groups.reserve(before->lists.size());
    walk_area(area, nodes, groups);
    bool same = nodes == before->nodes && groups.size() == before->lists.size();
    for (size_t gi = 0; same && gi < groups.size(); ++gi)
        same = groups[gi].sole == before->sole[gi] && groups[gi].tabs->panels == before->lists[gi];
    if (!same) {
        const PanelOptionsIndex& held = *options;
        build(area, held, std::move(options));
        return;
    }
    m_places = previous->m_places;
    m_groups.reserve(groups.size());
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        const GroupAt& g = groups[gi];
        IndexedGroup entry{g.id, g.tabs->active_ix, g.sole, g.placement, &before->lists[gi], before->visible[gi],
                           before->first_visible[gi]};
        const auto& list = before->lists[gi];
        if (entry.active < list.size())
            if (const auto found = before->panels.find(list[entry.active].view());
                found != before->panels.end() && found->second.visible)
                entry.shown = entry.active;
        m_groups.push_back(entry);
    }
}

void AreaIndex::build(const Area& area, const PanelOptionsIndex& options, std::shared_ptr<const PanelOptionsIndex> held) {
    auto places = std::make_shared<Places>();
    places->options = std::move(held);
    std::vector<GroupAt> groups;
    walk_area(area, places->nodes, groups);
    for (const auto& [node, placement] : places->nodes) places->region_of_node.try_emplace(node, placement);
    places->lists.reserve(groups.size());
    for (const GroupAt& g : groups) {
        places->lists.push_back(g.tabs->panels);
        places->sole.push_back(g.sole);
    }
    places->visible.assign(groups.size(), 0);
    places->first_visible.assign(groups.size(), std::nullopt);
    m_groups.reserve(groups.size());
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        const GroupAt& g = groups[gi];
        places->group_of_node.try_emplace(g.id, gi);
        const auto& panels = places->lists[gi];
        IndexedGroup entry{g.id, g.tabs->active_ix, g.sole, g.placement, &panels, 0, std::nullopt};
        for (size_t i = 0; i < panels.size(); ++i) {
            const bool visible = options.of(panels[i].view()).is_visible();
            // The first group holding a panel, center first, is where it is.
            auto [it, fresh] = places->panels.try_emplace(panels[i].view(), IndexedPanel{gi, i, 0, visible});
            if (fresh && visible) it->second.visible_rank = entry.visible;
            if (!visible) continue;
            if (!places->first_visible[gi]) places->first_visible[gi] = i;
            if (i == entry.active) entry.shown = i;
            ++entry.visible;
        }
        places->visible[gi] = entry.visible;
        if (!entry.shown) entry.shown = places->first_visible[gi];
        m_groups.push_back(entry);
    }
    m_places = std::move(places);
}

const IndexedGroup* AreaIndex::group(NodeId id) const {
    if (!m_places) return nullptr;
    const auto it = m_places->group_of_node.find(id);
    return it == m_places->group_of_node.end() ? nullptr : &m_groups[it->second];
}

const IndexedPanel* AreaIndex::panel(std::string_view panel) const {
    if (!m_places) return nullptr;
    const auto it = m_places->panels.find(panel);
    return it == m_places->panels.end() ? nullptr : &it->second;
}

const IndexedGroup* AreaIndex::group_of(std::string_view panel) const {
    const IndexedPanel* p = this->panel(panel);
    return p ? &m_groups[p->group] : nullptr;
}

std::optional<DockPlacement> AreaIndex::region_of(NodeId node) const {
    if (!m_places) return std::nullopt;
    const auto it = m_places->region_of_node.find(node);
    if (it == m_places->region_of_node.end()) return std::nullopt;
    return it->second;
}

bool AreaIndex::draggable(NodeId id, bool locked) const {
    const IndexedGroup* g = group(id);
    if (!g || locked) return false;
    if (!g->sole) return true;
    return g->visible > 1;
}

}  // namespace kiv_base::dock::dock_area
