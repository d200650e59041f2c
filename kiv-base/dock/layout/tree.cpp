#include "kiv-base/dock/layout/tree.h"

#include "kiv-core/fatal.h"

namespace kiv_base::dock::layout {

namespace {

const PaneNode* find_in_pane(const PaneNode& node, NodeId id) {
    if (node.id == id) return &node;
    if (const auto* s = node.as_split())
        for (const PaneNode& child : s->children)
            if (const PaneNode* hit = find_in_pane(child, id)) return hit;
    return nullptr;
}

bool path_in_pane(const PaneNode& node, NodeId id, std::vector<size_t>& path) {
    if (node.id == id) return true;
    if (const auto* s = node.as_split()) {
        for (size_t i = 0; i < s->children.size(); ++i) {
            path.push_back(i);
            if (path_in_pane(s->children[i], id, path)) return true;
            path.pop_back();
        }
    }
    return false;
}

// The node at a path found in the same tree.
const PaneNode& pane_at_path(const PaneNode& root, const std::vector<size_t>& path) {
    const PaneNode* node = &root;
    for (size_t i : path) node = &node->as_split()->children[i];
    return *node;
}

bool place_in_pane(const PaneNode& node, std::string_view panel, PanelPlace& place) {
    if (const auto* t = node.as_tabs()) {
        for (size_t i = 0; i < t->panels.size(); ++i) {
            if (t->panels[i].view() != panel) continue;
            place.group = node.id;
            place.index = i;
            return true;
        }
        return false;
    }
    const auto& s = *node.as_split();
    for (size_t i = 0; i < s.children.size(); ++i) {
        place.path.push_back(i);
        if (place_in_pane(s.children[i], panel, place)) return true;
        place.path.pop_back();
    }
    return false;
}

}  // namespace

NodeId Insert::target() const {
    if (const auto* t = std::get_if<Tab>(&value)) return t->group;
    return std::get<Split>(value).target;
}

PaneTree PaneTree::with_placeholder(bool root_collapses) {
    return PaneTree{PaneNode::split(fresh_node_id(), Axis::Horizontal, {}, {}), root_collapses};
}

const PaneNode* PaneTree::find_node(NodeId id) const { return find_in_pane(root, id); }

std::optional<std::vector<size_t>> PaneTree::path_of_node(NodeId id) const {
    std::vector<size_t> path;
    if (path_in_pane(root, id, path)) return path;
    return std::nullopt;
}

std::optional<NodeId> PaneTree::find_panel_node(std::string_view panel) const {
    if (auto place = place_of_panel(panel)) return place->group;
    return std::nullopt;
}

std::optional<PanelPlace> PaneTree::place_of_panel(std::string_view panel) const {
    PanelPlace place;
    if (place_in_pane(root, panel, place)) return place;
    return std::nullopt;
}

std::vector<PanelId> PaneTree::panels() const {
    std::vector<PanelId> out;
    root.walk([&](const PanelId& p) { out.push_back(p); });
    return out;
}

PaneNode& PaneTree::node_at(const std::vector<size_t>& path) {
    PaneNode* node = &root;
    for (size_t i : path) {
        auto* s = node->as_split();
        if (!s || i >= s->children.size())
            kiv_core::fatal("internal error: entered unreachable code: path traverses a non-split node");
        node = &s->children.edit(i);
    }
    return *node;
}

bool PaneTree::set_active(NodeId group, size_t index) {
    std::vector<size_t> path;
    if (!path_in_pane(root, group, path)) return normalize();
    return activate_at(path, index);
}

bool PaneTree::select_at(const PanelPlace& place) { return activate_at(place.path, place.index); }

bool PaneTree::activate_at(const std::vector<size_t>& path, size_t index) {
    bool changed = false;
    // Read before it is changed: an edit that keeps the index copies nothing.
    const auto* t = pane_at_path(root, path).as_tabs();
    if (t && t->active_ix != index) {
        node_at(path).as_tabs()->active_ix = index;
        changed = true;
    }
    return normalize() || changed;
}

bool PaneTree::set_sizes(NodeId split, const std::vector<std::optional<Points>>& sizes) {
    bool changed = false;
    std::vector<size_t> path;
    if (path_in_pane(root, split, path)) {
        const auto* s = pane_at_path(root, path).as_split();
        if (s && s->children.size() == sizes.size() && s->sizes != sizes) {
            node_at(path).as_split()->sizes = sizes;
            changed = true;
        }
    }
    return normalize() || changed;
}

void PaneTree::install_root(PaneNode node) {
    if (root_collapses || node.as_split()) {
        root = std::move(node);
    } else {
        root = PaneNode::split(fresh_node_id(), Axis::Horizontal, {std::move(node)}, {std::nullopt});
    }
    normalize();
}

}  // namespace kiv_base::dock::layout
