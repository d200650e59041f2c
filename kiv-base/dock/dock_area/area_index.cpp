#include "kiv-base/dock/dock_area/area_index.h"

#include <algorithm>
#include <cstdint>

namespace kiv_base::dock::dock_area {

namespace places_detail {

// Every panel's place, found by its id in one flat table of positions into the list of places
// (open addressing): building it for thousands of panels allocates twice, and so does letting it go.
class PanelPlaces {
public:
    static constexpr uint32_t EMPTY = UINT32_MAX;

    void reserve(size_t count) {
        size_t capacity = 8;
        while (capacity < count * 2) capacity *= 2;
        m_slots.assign(capacity, EMPTY);
        m_entries.reserve(count);
    }
    // Adds the panel unless it is there already; its entry either way, and whether it is new. The
    // id must outlive the table.
    std::pair<IndexedPanel*, bool> try_emplace(std::string_view id, IndexedPanel place) {
        if (m_entries.size() >= EMPTY - 1) return {nullptr, false};
        if ((m_entries.size() + 1) * 2 > m_slots.size()) grow();
        const size_t at = slot_of(id);
        if (m_slots[at] != EMPTY) return {&m_entries[m_slots[at]].second, false};
        m_slots[at] = static_cast<uint32_t>(m_entries.size());
        m_entries.emplace_back(id, place);
        return {&m_entries.back().second, true};
    }
    const IndexedPanel* find(std::string_view id) const {
        if (m_slots.empty()) return nullptr;
        const uint32_t slot = m_slots[slot_of(id)];
        return slot == EMPTY ? nullptr : &m_entries[slot].second;
    }

private:
    size_t slot_of(std::string_view id) const {
        const size_t mask = m_slots.size() - 1;
        size_t at = static_cast<size_t>(kiv_core::element::value::text_hash(id)) & mask;
        while (m_slots[at] != EMPTY && m_entries[m_slots[at]].first != id) at = (at + 1) & mask;
        return at;
    }
    void grow() {
        reserve(std::max<size_t>(m_entries.size() + 1, m_slots.size()));
        for (size_t i = 0; i < m_entries.size(); ++i) m_slots[slot_of(m_entries[i].first)] = static_cast<uint32_t>(i);
    }
    std::vector<std::pair<std::string_view, IndexedPanel>> m_entries;
    std::vector<uint32_t> m_slots;
};

}  // namespace places_detail

// What an index knows besides the shown tabs. Panel keys point into `lists`.
struct AreaIndex::Places {
    // Held so that an index built later can tell it was made from the same options.
    std::shared_ptr<const PanelOptionsIndex> options;
    // Every node in walk order with its region, and whether it is a group: what a later layout
    // must repeat for the places to hold.
    std::vector<std::pair<NodeId, DockPlacement>> nodes;
    std::vector<layout::PanelList> lists;
    std::vector<bool> sole;
    std::vector<size_t> visible;
    std::vector<std::optional<size_t>> first_visible;
    places_detail::PanelPlaces panels;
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
        IndexedGroup entry{g.id, g.tabs->active_ix, g.sole, g.placement, &before->lists[gi].list(),
                           before->visible[gi], before->first_visible[gi]};
        const auto& list = before->lists[gi];
        if (entry.active < list.size())
            if (const IndexedPanel* found = before->panels.find(list[entry.active].view()); found && found->visible)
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
    size_t count = 0;
    for (const GroupAt& g : groups) {
        places->lists.push_back(g.tabs->panels);
        places->sole.push_back(g.sole);
        count += g.tabs->panels.size();
    }
    places->panels.reserve(count);
    places->visible.assign(groups.size(), 0);
    places->first_visible.assign(groups.size(), std::nullopt);
    m_groups.reserve(groups.size());
    for (size_t gi = 0; gi < groups.size(); ++gi) {
        const GroupAt& g = groups[gi];
        places->group_of_node.try_emplace(g.id, gi);
        const auto& panels = places->lists[gi].list();
        IndexedGroup entry{g.id, g.tabs->active_ix, g.sole, g.placement, &panels, 0, std::nullopt};
        for (size_t i = 0; i < panels.size(); ++i) {
            const bool visible = options.is_visible(panels[i].view());
            // The first group holding a panel, center first, is where it is.
            auto [place, fresh] = places->panels.try_emplace(panels[i].view(), IndexedPanel{gi, i, 0, visible});
            if (fresh && visible) place->visible_rank = entry.visible;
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
    return m_places->panels.find(panel);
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
