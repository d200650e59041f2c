#include "kiv-layout/tree/node_tree.h"

#include "kiv-layout/compute/compute.h"

namespace kiv_layout {

NodeId NodeTree::add(Style style, std::vector<NodeId> children, MeasureFunction measure) {
    NodeId id = static_cast<NodeId>(m_nodes.size());
    for (NodeId c : children) m_nodes[c].parent = id;
    m_nodes.push_back(
        Node{std::move(style), std::move(children), std::nullopt, std::move(measure), {}, {}, {}});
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

void NodeTree::compute_layout(NodeId root, Size<AvailableSpace> available_space) {
    compute_root_layout(*this, root, available_space);
}

LayoutOutput NodeTree::compute_child_layout(NodeId node, const LayoutInput& input) {
    return dispatch_layout(*this, node, input);
}

Size<float> NodeTree::measure_leaf(NodeId node, Size<std::optional<float>> known_dimensions,
                                   Size<AvailableSpace> available_space) {
    const auto& m = m_nodes[node].measure;
    if (!m) return {known_dimensions.width.value_or(0.0f), known_dimensions.height.value_or(0.0f)};
    return m(known_dimensions, available_space);
}

}  // namespace kiv_layout
