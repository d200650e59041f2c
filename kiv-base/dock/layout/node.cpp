#include "kiv-base/dock/layout/node.h"

#include <algorithm>
#include <limits>

namespace kiv_base::dock::layout {

std::atomic<uint64_t> NEXT_NODE_ID{0};

NodeId fresh_node_id() { return NEXT_NODE_ID.fetch_add(1, std::memory_order_relaxed); }

void reserve_node_id(NodeId id) {
    const uint64_t wanted = id == std::numeric_limits<uint64_t>::max() ? id : id + 1;
    uint64_t now = NEXT_NODE_ID.load(std::memory_order_relaxed);
    while (now < wanted && !NEXT_NODE_ID.compare_exchange_weak(now, wanted, std::memory_order_relaxed)) {
    }
}

PanelList::PanelList(std::vector<PanelId> panels) {
    if (!panels.empty()) m_list = std::make_shared<std::vector<PanelId>>(std::move(panels));
}

const std::vector<PanelId>& PanelList::none() {
    static const std::vector<PanelId> empty;
    return empty;
}

std::vector<PanelId>& PanelList::edit() {
    if (!m_list)
        m_list = std::make_shared<std::vector<PanelId>>();
    else if (m_list.use_count() > 1)
        m_list = std::make_shared<std::vector<PanelId>>(*m_list);
    return *m_list;
}

std::shared_ptr<const std::vector<PanelId>> PanelList::shared() const {
    if (m_list) return m_list;
    static const auto empty = std::make_shared<const std::vector<PanelId>>();
    return empty;
}

bool NodeKind::Split::operator==(const Split& other) const {
    // Sizes compare as floats: NaN never equals, absent equals absent.
    return axis == other.axis && children == other.children && sizes == other.sizes;
}

bool PaneNode::operator==(const PaneNode& other) const { return id == other.id && kind == other.kind; }

PaneNode PaneNode::split(NodeId id, Axis axis, std::vector<PaneNode> children,
                         std::vector<std::optional<Points>> sizes) {
    sizes.resize(children.size());
    return PaneNode{NodeKind{NodeKind::Split{std::move(children), std::move(sizes), axis}}, id};
}

PaneNode PaneNode::tabs(NodeId id, std::vector<PanelId> panels, size_t active_ix) {
    return PaneNode{NodeKind{NodeKind::Tabs{std::move(panels), active_ix}}, id};
}

bool PaneNode::is_empty() const {
    if (const auto* t = as_tabs()) return t->panels.empty();
    return as_split()->children.empty();
}

void PaneNode::walk(const std::function<void(const PanelId&)>& visit) const {
    if (const auto* t = as_tabs()) {
        for (const PanelId& p : t->panels) visit(p);
        return;
    }
    for (const PaneNode& child : as_split()->children) child.walk(visit);
}

size_t PaneNode::depth() const {
    const auto* s = as_split();
    if (!s) return 0;
    size_t deepest = 0;
    for (const PaneNode& child : s->children) deepest = std::max(deepest, child.depth() + 1);
    return deepest;
}

}  // namespace kiv_base::dock::layout
