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

NodeList::NodeList(std::vector<PaneNode> nodes) {
    if (nodes.empty()) return;
    m_list = std::make_shared<Nodes>();
    m_list->reserve(nodes.size());
    for (PaneNode& node : nodes) m_list->push_back(std::make_shared<PaneNode>(std::move(node)));
}

NodeList::NodeList(std::initializer_list<PaneNode> nodes) : NodeList(std::vector<PaneNode>(nodes)) {}

const NodeList::Nodes& NodeList::none() {
    static const Nodes empty;
    return empty;
}

NodeList::Nodes& NodeList::own() {
    if (!m_list)
        m_list = std::make_shared<Nodes>();
    else if (m_list.use_count() > 1)
        m_list = std::make_shared<Nodes>(*m_list);
    return *m_list;
}

PaneNode& NodeList::edit(size_t i) {
    std::shared_ptr<PaneNode>& slot = own()[i];
    // A list of its own may still share the child with a copy of the list taken before.
    if (slot.use_count() > 1) slot = std::make_shared<PaneNode>(*slot);
    return *slot;
}

void NodeList::set(size_t i, PaneNode node) { own()[i] = std::make_shared<PaneNode>(std::move(node)); }

void NodeList::adopt(size_t i, const NodeList& from, size_t j) {
    // Held first: `from` may be a child of this very list that the assignment lets go.
    std::shared_ptr<PaneNode> node = from.list()[j];
    own()[i] = std::move(node);
}

void NodeList::insert(size_t at, PaneNode node) {
    Nodes& nodes = own();
    nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(at), std::make_shared<PaneNode>(std::move(node)));
}

void NodeList::erase(size_t at) {
    Nodes& nodes = own();
    nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(at));
}

void NodeList::splice(size_t at, const NodeList& with) {
    // Held first: `with` may belong to the child that is replaced.
    const std::shared_ptr<Nodes> inner = with.m_list;
    Nodes& nodes = own();
    nodes.erase(nodes.begin() + static_cast<std::ptrdiff_t>(at));
    if (inner) nodes.insert(nodes.begin() + static_cast<std::ptrdiff_t>(at), inner->begin(), inner->end());
}

// Children compare by what they hold even where two lists share them: a NaN size never equals
// itself, so a shared subtree holding one is not equal to itself either.
bool operator==(const NodeList& a, const NodeList& b) {
    const auto& x = a.list();
    const auto& y = b.list();
    if (x.size() != y.size()) return false;
    for (size_t i = 0; i < x.size(); ++i)
        if (!(*x[i] == *y[i])) return false;
    return true;
}

bool NodeKind::Split::operator==(const Split& other) const {
    // Sizes compare as floats: NaN never equals, absent equals absent.
    return axis == other.axis && children == other.children && sizes == other.sizes;
}

bool PaneNode::operator==(const PaneNode& other) const { return id == other.id && m_kind == other.m_kind; }

PaneNode PaneNode::split(NodeId id, Axis axis, NodeList children, std::vector<std::optional<Points>> sizes) {
    sizes.resize(children.size());
    return PaneNode(NodeKind{NodeKind::Split{std::move(children), std::move(sizes), axis}}, id);
}

PaneNode PaneNode::tabs(NodeId id, std::vector<PanelId> panels, size_t active_ix) {
    return PaneNode(NodeKind{NodeKind::Tabs{std::move(panels), active_ix}}, id);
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
