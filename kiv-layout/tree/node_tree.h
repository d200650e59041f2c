#pragma once
// A self-contained tree of layout nodes: styles, children, caches, measure functions and stored
// layouts in one flat array. It is the engine's reference user of `LayoutTree`, used by the tests, the
// conformance fixtures and the benchmark; an application with its own node store implements
// `LayoutTree` over that instead.

#include "kiv-layout/compute/compute.h"
#include "kiv-layout/style/style.h"
#include "kiv-layout/tree/cache.h"
#include "kiv-layout/tree/grid_detail.h"
#include "kiv-layout/tree/layout_tree.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace kiv_layout {

class NodeTree final : public LayoutTree {
public:
    // Content size of a leaf from its known content-box sizes and the room for its content box.
    using MeasureFunction = std::function<Size<float>(Size<std::optional<float>>, Size<AvailableSpace>)>;

    NodeId add(Style style, std::vector<NodeId> children = {}, MeasureFunction measure = {});
    void set_style(NodeId node, Style style);
    void set_children(NodeId node, std::vector<NodeId> children);
    void set_measure(NodeId node, MeasureFunction measure);
    // Forget the cached results of the node and of every ancestor.
    void mark_dirty(NodeId node);
    bool dirty(NodeId node) const { return m_nodes[node].cache.empty(); }

    const Layout& layout(NodeId node) const { return m_nodes[node].layout; }
    // The last grid detail of a grid container, if it was laid out as one (else null).
    const GridDetail* grid_detail(NodeId node) const { return m_nodes[node].detail.get(); }
    std::optional<NodeId> parent(NodeId node) const { return m_nodes[node].parent; }
    std::size_t size() const { return m_nodes.size(); }

    // Lay the tree out from `root`; a style the engine refuses comes back as the error.
    tl::expected<void, LayoutError> compute_layout(NodeId root, Size<AvailableSpace> available_space);

    // LayoutTree
    std::size_t child_count(NodeId node) override { return m_nodes[node].children.size(); }
    NodeId child_at(NodeId node, std::size_t index) override { return m_nodes[node].children[index]; }
    const Style& style(NodeId node) override { return m_nodes[node].style; }
    void set_unrounded_layout(NodeId node, const Layout& layout) override { m_nodes[node].layout = layout; }
    std::optional<LayoutOutput> cache_get(NodeId node, const LayoutInput& input) override {
        return m_nodes[node].cache.get(input);
    }
    void cache_store(NodeId node, const LayoutInput& input, const LayoutOutput& output) override {
        m_nodes[node].cache.store(input, output);
    }
    void cache_clear(NodeId node) override { m_nodes[node].cache.clear(); }
    void cache_drop_layout(NodeId node) override { m_nodes[node].cache.drop_layout(); }
    FlexKept* flex_kept(NodeId node, bool make) override { return m_nodes[node].cache.kept(make); }
    LayoutOutput compute_child_layout(NodeId node, const LayoutInput& input) override;
    LayoutOutput measure_leaf(NodeId node, const LayoutInput& input) override;
    void set_grid_detail(NodeId node, const GridDetail& detail) override {
        std::unique_ptr<GridDetail>& held = m_nodes[node].detail;
        if (held)
            *held = detail;
        else
            held = std::make_unique<GridDetail>(detail);
    }

private:
    // What a pass reads of every node comes first; only grid containers have a detail, out of line.
    struct Node {
        Style style;
        Cache cache;
        std::vector<NodeId> children;
        Layout layout;
        MeasureFunction measure;
        std::optional<NodeId> parent;
        std::unique_ptr<GridDetail> detail;
    };
    std::vector<Node> m_nodes;
};

}  // namespace kiv_layout
