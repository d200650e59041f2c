#include "kiv-layout/tree/node_tree.h"

#include "kiv-layout/compute/compute.h"

namespace kiv_layout {

NodeId NodeTree::add(Style style, std::vector<NodeId> children, MeasureFunction measure) {
    NodeId id = static_cast<NodeId>(m_nodes.size());
    for (NodeId c : children) m_nodes[c].parent = id;
    m_nodes.push_back(Node{std::move(style), {}, std::move(children), {}, std::move(measure), std::nullopt, {}});
    return id;
}

void NodeTree::set_style(NodeId node, Style style) {
    m_nodes[node].style = std::move(style);
    mark_dirty(node);
}

void NodeTree::set_children(NodeId node, std::vector<NodeId> children) {
    for (NodeId c : m_nodes[node].children) m_nodes[c].parent.reset();
    for (NodeId c : children) m_nodes[c].parent = node;
    m_nodes[node].children = std::move(children);
    mark_dirty(node);
}

void NodeTree::set_measure(NodeId node, MeasureFunction measure) {
    m_nodes[node].measure = std::move(measure);
    mark_dirty(node);
}

void NodeTree::mark_dirty(NodeId node) {
    std::optional<NodeId> at = node;
    while (at) {
        m_nodes[*at].cache.clear();
        at = m_nodes[*at].parent;
    }
}

tl::expected<void, LayoutError> NodeTree::compute_layout(NodeId root, Size<AvailableSpace> available_space) {
    return compute_root_layout(*this, root, available_space);
}

LayoutOutput NodeTree::compute_child_layout(NodeId node, const LayoutInput& input) {
    return dispatch_layout(*this, node, input);
}

LayoutOutput NodeTree::measure_leaf(NodeId node, const LayoutInput& input) {
    const Node& n = m_nodes[node];
    if (!n.measure) return LayoutTree::measure_leaf(node, input);
    return compute_leaf_layout(n.style, input, n.measure);
}

}  // namespace kiv_layout
