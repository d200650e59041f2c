#include "kiv-base/dock/area.h"

#include "kiv-core/log/log.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

namespace kiv_base::dock::area {

namespace {

constexpr std::string_view AREA_TARGET = "kiv_base::dock::area";

void collect_area_groups(const PaneNode& node, bool sole, DockPlacement placement, std::vector<Group>& out) {
    if (const auto* t = node.as_tabs()) {
        out.push_back(Group{t->panels, node.id, t->active_ix, sole, placement});
        return;
    }
    const auto& s = *node.as_split();
    for (const PaneNode& child : s.children) collect_area_groups(child, s.children.size() < 2, placement, out);
}

// The first tab group of a tree: the root itself, or the first found depth-first below it.
const PaneNode* first_group(const PaneNode& node) {
    if (node.as_tabs()) return &node;
    for (const PaneNode& child : node.as_split()->children)
        if (const PaneNode* hit = first_group(child)) return hit;
    return nullptr;
}

}  // namespace

Area Area::from_layout(const DockAreaLayout& layout) {
    auto trees = layout.to_trees();
    Area out;
    out.center = std::move(trees.center);
    for (auto& [placement, tree, dock] : trees.docks) out.docks.push_back(DockPane{placement, std::move(tree), dock});
    return out;
}

DockAreaLayout Area::to_layout() const {
    DockAreaLayout out;
    out.center = value::DockNode::of(center.root);
    for (const DockPane& pane : docks)
        out = out.with_dock(pane.placement, value::DockRegion{value::DockNode::of(pane.tree.root), Points(pane.dock.size),
                                                              pane.dock.open, pane.dock.collapsible});
    return out;
}

std::vector<std::pair<DockPlacement, const PaneTree*>> Area::trees() const {
    std::vector<std::pair<DockPlacement, const PaneTree*>> out;
    out.emplace_back(DockPlacement::Center, &center);
    for (const DockPane& pane : docks) out.emplace_back(pane.placement, &pane.tree);
    return out;
}

std::vector<PanelId> Area::panels() const {
    std::vector<PanelId> out;
    for (const auto& [placement, tree] : trees()) tree->root.walk([&](const PanelId& p) { out.push_back(p); });
    return out;
}

std::vector<Group> Area::groups() const {
    std::vector<Group> out;
    for (const auto& [placement, tree] : trees()) collect_area_groups(tree->root, true, placement, out);
    return out;
}

std::optional<Group> Area::group(NodeId id) const {
    for (const auto& [placement, tree] : trees()) {
        auto path = tree->path_of_node(id);
        if (!path) continue;
        const PaneNode* node = tree->find_node(id);
        if (!node->as_tabs()) return std::nullopt;
        // The group is sole when it is the root or its parent has fewer than two children.
        bool sole = true;
        if (!path->empty()) {
            const PaneNode* parent = &tree->root;
            for (size_t i = 0; i + 1 < path->size(); ++i) parent = &parent->as_split()->children[(*path)[i]];
            sole = parent->as_split()->children.size() < 2;
        }
        const auto* t = node->as_tabs();
        return Group{t->panels, id, t->active_ix, sole, placement};
    }
    return std::nullopt;
}

std::optional<Shape> Area::shape(NodeId id) const {
    for (const auto& [placement, tree] : trees()) {
        const PaneNode* node = tree->find_node(id);
        if (!node) continue;
        if (node->as_tabs()) return Shape{Shape::Tabs{}};
        const auto& s = *node->as_split();
        SplitShape shape{{}, s.sizes, s.axis};
        shape.children.reserve(s.children.size());
        for (const PaneNode& child : s.children) shape.children.push_back(child.id);
        return Shape{std::move(shape)};
    }
    return std::nullopt;
}

const DockPane* Area::dock(DockPlacement placement) const {
    for (const DockPane& pane : docks)
        if (pane.placement == placement) return &pane;
    return nullptr;
}

DockPane* Area::dock(DockPlacement placement) {
    for (DockPane& pane : docks)
        if (pane.placement == placement) return &pane;
    return nullptr;
}

namespace {

void collect_displayed(const PaneNode& node, std::vector<PanelId>& out) {
    if (const auto* t = node.as_tabs()) {
        if (t->active_ix < t->panels.size()) out.push_back(t->panels[t->active_ix]);
        return;
    }
    for (const PaneNode& child : node.as_split()->children) collect_displayed(child, out);
}

}  // namespace

std::vector<PanelId> Area::displayed() const {
    std::vector<PanelId> out;
    collect_displayed(center.root, out);
    for (const DockPane& pane : docks)
        if (pane.dock.open) collect_displayed(pane.tree.root, out);
    std::sort(out.begin(), out.end(), [](const PanelId& a, const PanelId& b) { return a.view() < b.view(); });
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

namespace {

using TabNodes = std::vector<std::pair<NodeId, const layout::NodeKind::Tabs*>>;

void collect_tab_nodes(const PaneNode& node, TabNodes& out) {
    if (const auto* t = node.as_tabs()) {
        out.emplace_back(node.id, t);
        return;
    }
    for (const PaneNode& child : node.as_split()->children) collect_tab_nodes(child, out);
}

// Every group of the area with its id, in `panels` order.
TabNodes area_tab_nodes(const Area& area) {
    TabNodes out;
    collect_tab_nodes(area.center.root, out);
    for (const DockPane& pane : area.docks) collect_tab_nodes(pane.tree.root, out);
    return out;
}

// Panels checked one by one against every panel of an area before a set of them is made instead.
constexpr size_t FEW_UNFOUND = 16;

}  // namespace

std::vector<PanelId> Area::removed_in(const Area& other) const {
    // A group that `other` has as well keeps the panels its list keeps at either end, which is
    // all but a few for the edits a view makes (a selection, a move, a close): only the panels
    // between those ends, and those of groups `other` lacks, are looked for.
    const auto mine = area_tab_nodes(*this);
    const auto theirs = area_tab_nodes(other);
    std::unordered_map<NodeId, size_t> their_group;
    their_group.reserve(theirs.size());
    for (size_t i = 0; i < theirs.size(); ++i) their_group.try_emplace(theirs[i].first, i);
    std::vector<bool> matched(theirs.size(), false);
    std::vector<const PanelId*> candidates;
    std::unordered_set<std::string_view> arrived;
    for (const auto& [id, tabs] : mine) {
        const auto& a = tabs->panels;
        const auto found = their_group.find(id);
        if (found == their_group.end() || matched[found->second]) {
            for (const PanelId& p : a) candidates.push_back(&p);
            continue;
        }
        matched[found->second] = true;
        const auto& b = theirs[found->second].second->panels;
        if (a.same_list(b)) continue;
        const size_t most = std::min(a.size(), b.size());
        size_t head = 0, tail = 0;
        while (head < most && a[head] == b[head]) ++head;
        while (tail < most - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) ++tail;
        for (size_t i = head; i < a.size() - tail; ++i) candidates.push_back(&a[i]);
        for (size_t i = head; i < b.size() - tail; ++i) arrived.insert(b[i].view());
    }
    for (size_t i = 0; i < theirs.size(); ++i)
        if (!matched[i])
            for (const PanelId& p : theirs[i].second->panels) arrived.insert(p.view());
    std::vector<const PanelId*> unfound;
    for (const PanelId* p : candidates)
        if (!arrived.contains(p->view())) unfound.push_back(p);
    if (unfound.empty()) return {};
    // What is left may still stand in a list's kept ends elsewhere (an area holding a panel twice):
    // each is looked for in the whole of `other`.
    std::vector<PanelId> out;
    if (unfound.size() <= FEW_UNFOUND) {
        for (const PanelId* p : unfound) {
            bool held = false;
            for (size_t i = 0; i < theirs.size() && !held; ++i)
                held = std::find(theirs[i].second->panels.begin(), theirs[i].second->panels.end(), *p) !=
                       theirs[i].second->panels.end();
            if (!held) out.push_back(*p);
        }
        return out;
    }
    std::unordered_set<std::string_view> kept;
    for (const auto& [id, tabs] : theirs)
        for (const PanelId& p : tabs->panels) kept.insert(p.view());
    for (const PanelId* p : unfound)
        if (!kept.contains(p->view())) out.push_back(*p);
    return out;
}

bool Area::rules(NodeId id, bool locked, const std::function<bool(const PanelId&)>& counts) const {
    auto g = group(id);
    if (!g || locked) return false;
    if (!g->sole) return true;
    return std::count_if(g->panels.begin(), g->panels.end(), counts) > 1;
}

PaneTree* Area::tree_with_node(NodeId id) {
    if (center.find_node(id)) return &center;
    for (DockPane& pane : docks)
        if (pane.tree.find_node(id)) return &pane.tree;
    return nullptr;
}

std::pair<PaneTree*, std::optional<layout::PanelPlace>> Area::place_of_panel(std::string_view panel) {
    if (auto place = center.place_of_panel(panel)) return {&center, std::move(place)};
    for (DockPane& pane : docks)
        if (auto place = pane.tree.place_of_panel(panel)) return {&pane.tree, std::move(place)};
    return {nullptr, std::nullopt};
}

size_t Area::depth() const {
    size_t deepest = center.root.depth();
    for (const DockPane& pane : docks) deepest = std::max(deepest, pane.tree.root.depth());
    return deepest;
}

bool Area::move_panel(PanelId panel, const Insert& insert) {
    PaneTree* target = tree_with_node(insert.target());
    if (!target) return false;
    const auto [source, place] = place_of_panel(panel.view());
    const Area before = *this;
    bool changed = false;
    if (source == target) {
        target->detach_at(*place);
        if (!target->apply_insert(panel, insert)) {
            *this = before;
            return false;
        }
        target->normalize();
        changed = *this != before;
    } else {
        bool source_changed = false;
        if (source) {
            source->detach_at(*place);
            source_changed = true;
            source->normalize();
        }
        bool applied = false;
        if (!target->find_panel_node(panel.view())) applied = target->apply_insert(panel, insert);
        const bool normalized = target->normalize();
        changed = applied || normalized;
        if (!changed) {
            if (source_changed) *this = before;
            return false;
        }
    }
    // Nesting that a saved layout could not hold again is refused.
    if (changed && depth() > layout::MAX_DEPTH) {
        *this = before;
        kiv_core::log::warn(AREA_TARGET, "dock layout: moving panel `{}` would nest the layout deeper than {} levels",
                            panel.view(), layout::MAX_DEPTH);
        return false;
    }
    return changed;
}

bool Area::add_panel(PanelId panel, DockPlacement placement, std::optional<float> size) {
    PaneTree* tree = &center;
    bool created = false;
    if (placement != DockPlacement::Center) {
        if (DockPane* pane = dock(placement)) {
            tree = &pane->tree;
        } else {
            DockPane made{placement, PaneTree::with_placeholder(true),
                          Dock{dock_placement::requested_dock_size(size), true, true}};
            auto at = std::find_if(docks.begin(), docks.end(), [&](const DockPane& p) {
                return state::dock_rank(p.placement) > state::dock_rank(placement);
            });
            at = docks.insert(at, std::move(made));
            tree = &at->tree;
            created = true;
        }
    }
    const PaneNode* group = first_group(tree->root);
    const Insert insert = group ? Insert{Insert::Tab{group->id, std::nullopt, true}}
                                : Insert{Insert::Split{tree->root.id, layout::Placement::Right, std::nullopt}};
    const bool moved = move_panel(std::move(panel), insert);
    if (created && !moved)
        docks.erase(std::find_if(docks.begin(), docks.end(), [&](const DockPane& p) { return p.placement == placement; }));
    return moved;
}

bool Area::remove_panel(std::string_view panel) {
    const auto [tree, place] = place_of_panel(panel);
    if (!tree) return false;
    tree->detach_at(*place);
    tree->normalize();
    return true;
}

bool Area::select_panel(std::string_view panel) {
    const auto [tree, place] = place_of_panel(panel);
    if (!tree) return false;
    return tree->select_at(*place);
}

bool Area::set_split_sizes(NodeId split, const std::vector<std::optional<Points>>& sizes) {
    PaneTree* tree = tree_with_node(split);
    if (!tree) return false;
    return tree->set_sizes(split, sizes);
}

}  // namespace kiv_base::dock::area
