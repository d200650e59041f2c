#include "kiv-base/dock/dock_area/area_index.h"

namespace kiv_base::dock::dock_area {

namespace {

void index_region_nodes(const layout::PaneNode& node, DockPlacement placement,
                        std::unordered_map<NodeId, DockPlacement>& out) {
    out.try_emplace(node.id, placement);
    if (const auto* s = node.as_split())
        for (const layout::PaneNode& child : s->children) index_region_nodes(child, placement, out);
}

}  // namespace

AreaIndex::AreaIndex(const Area& area, const PanelOptionsIndex& options) : m_groups() {
    for (const auto& [placement, tree] : area.trees()) index_region_nodes(tree->root, placement, m_region_of_node);
    std::vector<Group> groups = area.groups();
    m_groups.reserve(groups.size());
    for (Group& g : groups) {
        const size_t at = m_groups.size();
        m_group_of_node.try_emplace(g.id, at);
        m_groups.push_back(IndexedGroup{std::move(g), 0, std::nullopt});
    }
    for (size_t gi = 0; gi < m_groups.size(); ++gi) {
        IndexedGroup& entry = m_groups[gi];
        const auto& panels = entry.group.panels;
        std::optional<size_t> first_visible;
        for (size_t i = 0; i < panels.size(); ++i) {
            const bool visible = options.of(panels[i].view()).is_visible();
            // The first group holding a panel, center first, is where it is.
            auto [it, fresh] = m_panels.try_emplace(panels[i].view(), IndexedPanel{gi, i, 0, visible});
            if (fresh && visible) it->second.visible_rank = entry.visible;
            if (!visible) continue;
            if (!first_visible) first_visible = i;
            if (i == entry.group.active) entry.shown = i;
            ++entry.visible;
        }
        if (!entry.shown) entry.shown = first_visible;
    }
}

const IndexedGroup* AreaIndex::group(NodeId id) const {
    const auto it = m_group_of_node.find(id);
    return it == m_group_of_node.end() ? nullptr : &m_groups[it->second];
}

const IndexedPanel* AreaIndex::panel(std::string_view panel) const {
    const auto it = m_panels.find(panel);
    return it == m_panels.end() ? nullptr : &it->second;
}

const IndexedGroup* AreaIndex::group_of(std::string_view panel) const {
    const IndexedPanel* p = this->panel(panel);
    return p ? &m_groups[p->group] : nullptr;
}

std::optional<DockPlacement> AreaIndex::region_of(NodeId node) const {
    const auto it = m_region_of_node.find(node);
    if (it == m_region_of_node.end()) return std::nullopt;
    return it->second;
}

bool AreaIndex::draggable(NodeId id, bool locked) const {
    const IndexedGroup* g = group(id);
    if (!g || locked) return false;
    if (!g->group.sole) return true;
    return g->visible > 1;
}

}  // namespace kiv_base::dock::dock_area
