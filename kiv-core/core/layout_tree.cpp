#include "kiv-core/core/layout_tree.h"

#include "kiv-core/fatal.h"

#include "kiv-layout/compute/compute.h"

#include <algorithm>
#include <cmath>

namespace kiv_core::core {

LayoutTree::Node& LayoutTree::at(uint32_t node) {
    if (node >= m_nodes.size() || !m_nodes[node].live) fatal("invalid layout node");
    return m_nodes[node];
}
const LayoutTree::Node& LayoutTree::at(uint32_t node) const {
    if (node >= m_nodes.size() || !m_nodes[node].live) fatal("invalid layout node");
    return m_nodes[node];
}

uint32_t LayoutTree::insert(kiv_layout::Style style, std::optional<LeafContext> context) {
    uint32_t index;
    if (!m_free.empty()) {
        index = m_free.back();
        m_free.pop_back();
        m_nodes[index] = Node{};
    } else {
        index = static_cast<uint32_t>(m_nodes.size());
        m_nodes.emplace_back();
    }
    Node& n = m_nodes[index];
    n.live = true;
    n.style = std::move(style);
    n.context = std::move(context);
    ++m_count;
    return index;
}

void LayoutTree::remove(uint32_t node) {
    Node& n = at(node);
    if (n.parent != NO_LAYOUT) {
        auto& siblings = at(n.parent).children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
        mark_dirty(n.parent);
    }
    for (uint32_t child : n.children) m_nodes[child].parent = NO_LAYOUT;
    n = Node{};
    m_free.push_back(node);
    --m_count;
}

void LayoutTree::set_style(uint32_t node, kiv_layout::Style style) {
    Node& n = at(node);
    if (n.style == style) return;
    n.style = std::move(style);
    mark_dirty(node);
}

void LayoutTree::set_node_context(uint32_t node, std::optional<LeafContext> context) {
    at(node).context = std::move(context);
    mark_dirty(node);
}

LeafContext* LayoutTree::context(uint32_t node) {
    Node& n = at(node);
    return n.context ? &*n.context : nullptr;
}

void LayoutTree::insert_child_at_index(uint32_t parent, size_t index, uint32_t child) {
    Node& c = at(child);
    if (c.parent != NO_LAYOUT) remove_child(c.parent, child);
    c.parent = parent;
    auto& children = at(parent).children;
    children.insert(children.begin() + static_cast<std::ptrdiff_t>(std::min(index, children.size())), child);
    mark_dirty(parent);
}

void LayoutTree::remove_child(uint32_t parent, uint32_t child) {
    auto& children = at(parent).children;
    children.erase(std::remove(children.begin(), children.end(), child), children.end());
    at(child).parent = NO_LAYOUT;
    mark_dirty(parent);
}

std::optional<uint32_t> LayoutTree::parent(uint32_t node) const {
    uint32_t p = at(node).parent;
    return p == NO_LAYOUT ? std::nullopt : std::optional<uint32_t>(p);
}

void LayoutTree::mark_dirty(uint32_t node) {
    // Stop at the first ancestor already dirty: its ancestors were cleared with it.
    for (uint32_t n = node; n != NO_LAYOUT; n = m_nodes[n].parent) {
        Node& x = m_nodes[n];
        if (x.cache.empty() && n != node) break;
        x.cache.clear();
    }
}

void LayoutTree::mark_frames(uint32_t node) {
    for (uint32_t n = node; n != NO_LAYOUT; n = m_nodes[n].parent) {
        if (m_nodes[n].needs_frames && n != node) break;
        m_nodes[n].needs_frames = true;
    }
}

void LayoutTree::set_unrounded_layout(kiv_layout::NodeId node, const kiv_layout::Layout& layout) {
    Node& n = at(node);
    if (n.layout == layout) return;
    n.layout = layout;
    mark_frames(node);
}

kiv_layout::LayoutOutput LayoutTree::compute_child_layout(kiv_layout::NodeId node,
                                                          const kiv_layout::LayoutInput& input) {
    return kiv_layout::dispatch_layout(*this, node, input);
}

kiv_layout::LayoutOutput LayoutTree::measure_leaf(kiv_layout::NodeId node, const kiv_layout::LayoutInput& input) {
    const bool measured = at(node).context && m_measure;
    return kiv_layout::compute_leaf_layout(
        at(node).style, input,
        [&](kiv_layout::Size<std::optional<float>> known, kiv_layout::Size<kiv_layout::AvailableSpace> room) {
            return measured ? m_measure(node, known, room) : kiv_layout::Size<float>{0.0f, 0.0f};
        });
}

void LayoutTree::compute(uint32_t root, kiv_layout::Size<kiv_layout::AvailableSpace> available) {
    kiv_layout::compute_root_layout(*this, root, available);
}

float snap_px(float v, float scale) { return std::floor(std::round(v * scale * 64.0f) / 64.0f + 0.5f); }

RoundedFrame rounded(const kiv_layout::Layout& layout, float origin_x, float origin_y, float scale_x,
                     float scale_y) {
    float left = origin_x + layout.location.x;
    float top = origin_y + layout.location.y;
    float px_left = snap_px(left, scale_x);
    float px_top = snap_px(top, scale_y);
    RoundedFrame f;
    f.x = (px_left - snap_px(origin_x, scale_x)) / scale_x;
    f.y = (px_top - snap_px(origin_y, scale_y)) / scale_y;
    f.width = (snap_px(left + layout.size.width, scale_x) - px_left) / scale_x;
    f.height = (snap_px(top + layout.size.height, scale_y) - px_top) / scale_y;
    return f;
}

}  // namespace kiv_core::core
