#include "kiv-base/plot/sankey/layout.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kiv_base::plot::sankey {

std::string problem_message(const Problem& problem, uint64_t node_count) {
    struct Visit {
        uint64_t count;
        std::string operator()(const NoSuchRow& p) const {
            return fmt::format("`Sankey` draws nothing: a link names row {}, and the plot has {}", p.row, count);
        }
        std::string operator()(const Cycle&) const { return "`Sankey` draws nothing: its links make a cycle"; }
        std::string operator()(const BadLink& p) const {
            return fmt::format("`Sankey` draws nothing: link {}'s `source` or `target` is not the index of a row",
                               p.link);
        }
        std::string operator()(const TooLarge& p) const {
            return fmt::format("`Sankey` draws nothing: {} nodes and {} links, more than the {} and {} it lays out",
                               p.nodes, p.links, layout::Generator::MAX_NODES, layout::Generator::MAX_LINKS);
        }
    };
    return std::visit(Visit{node_count}, problem);
}

}  // namespace kiv_base::plot::sankey

namespace kiv_base::plot::sankey::layout {

namespace {

constexpr double SANKEY_MAX_SUM = std::numeric_limits<double>::max();
// Coordinates are kept within this so that the relaxation's weighted sums stay finite in floats.
constexpr float SANKEY_MAX_COORD = 1e12f;
// Link values above this are divided by the largest before they weigh the relaxation.
constexpr double SANKEY_WEIGHT_LIMIT = 1e12;

double sankey_add(double sum, double value) {
    const double s = sum + value;
    return s > SANKEY_MAX_SUM ? SANKEY_MAX_SUM : s;
}

float sankey_finite(float v) {
    if (!std::isfinite(v)) return 0;
    return std::clamp(v, -SANKEY_MAX_COORD, SANKEY_MAX_COORD);
}

// A list of links is ordered by the top of the node at their other end, then by position.
bool sankey_before(const Graph& g, bool by_target, uint64_t a, uint64_t b) {
    const LinkLayout& la = g.links[a];
    const LinkLayout& lb = g.links[b];
    const float ka = g.nodes[by_target ? la.target : la.source].y0;
    const float kb = g.nodes[by_target ? lb.target : lb.source].y0;
    if (ka < kb) return true;
    if (kb < ka) return false;
    return a < b;
}

// The relaxation's bookkeeping. A link list is re-sorted only when asked (as the layout does
// around a node that moved), so between requests it keeps its order while the keys move. Each
// list remembers whether its keys moved since its last sort: not at all (it is in order), one
// link's key (that link is moved to its place), or more (the list is sorted again). Each link
// keeps its position in both lists and the sums the relaxation needs of the links before it.
// The lists, tops, ends, widths and weights are held in compact arrays while the nodes move, and
// the lists are written back to the nodes at the end. The layout's size gate keeps node and link
// positions within 32 bits.
class SankeyRelaxer {
public:
    SankeyRelaxer(Graph& graph, float py, double weight_scale) : m_g(graph), m_py(py) {
        const size_t n = graph.nodes.size();
        const size_t m = graph.links.size();
        m_side.assign(2 * m, Side{});
        m_state.assign(2 * n, MANY);
        m_top.resize(n);
        for (size_t i = 0; i < n; ++i) m_top[i] = graph.nodes[i].y0;
        m_link.resize(m);
        for (size_t l = 0; l < m; ++l) {
            const LinkLayout& link = graph.links[l];
            const float gap = static_cast<float>(graph.nodes[link.target].layer - graph.nodes[link.source].layer);
            m_link[l] = LinkInfo{{static_cast<uint32_t>(link.source), static_cast<uint32_t>(link.target)},
                                 gap * static_cast<float>(link.value * weight_scale), link.width};
        }
        for (int side = 0; side < 2; ++side) {
            m_begin[side].resize(n + 1);
            m_list[side].reserve(m);
            for (size_t i = 0; i < n; ++i) {
                m_begin[side][i] = static_cast<uint32_t>(m_list[side].size());
                for (uint64_t l : side == 0 ? graph.nodes[i].source_links : graph.nodes[i].target_links)
                    m_list[side].push_back(static_cast<uint32_t>(l));
            }
            m_begin[side][n] = static_cast<uint32_t>(m_list[side].size());
        }
        // Whether a list holds two links to the same node (it keeps the same links throughout).
        m_stamp.assign(n, NO_STAMP);
        m_first.assign(n, Sums{});
        m_repeats.assign(2 * n, 0);
        for (size_t i = 0; i < n; ++i)
            for (int side = 0; side < 2; ++side) {
                const uint32_t stamp = static_cast<uint32_t>(2 * i + side);
                for (uint32_t l : list(i, side)) {
                    const uint32_t other = m_link[l].end[side == 0 ? 1 : 0];
                    if (m_stamp[other] == stamp) m_repeats[2 * i + side] = 1;
                    m_stamp[other] = stamp;
                }
            }
        m_stamp.assign(n, NO_STAMP);
    }

    // The first sorts: every list starts out of order, and each gets its sums.
    void first_sorts(const std::vector<std::vector<uint64_t>>& columns) {
        m_fresh = true;
        for (const auto& c : columns)
            for (uint64_t i : c) {
                settle(i, 0);
                settle(i, 1);
            }
        m_fresh = false;
    }

    // One relaxation sweep over a column: right to left (each node towards its targets) or left to
    // right (towards its sources).
    void sweep(const std::vector<uint64_t>& column, bool leftwards, float alpha) {
        const int side = leftwards ? 0 : 1;          // the moving node's list
        const int far_end = leftwards ? 1 : 0;       // the neighbour's end of each link
        for (uint64_t i : column) {
            float w = 0, sum = 0;
            for (uint32_t l : list(i, side)) {
                const uint32_t far = m_link[l].end[far_end];
                const float v = m_link[l].weight;
                const uint32_t size = list_size(far, 1 - side);
                const float count = static_cast<float>(size == 0 ? 0 : size - 1);
                // The neighbour's sums of width plus padding, less the node's sums of widths.
                const float ideal = m_top[far] - m_py * count / 2 + m_side[2 * l + (1 - side)].wp - m_side[2 * l + side].w;
                w += v;
                sum += v * ideal;
            }
            if (w > 0) {
                move(i, alpha * (sum / w - m_g.nodes[i].y0));
                reorder(i);
            }
        }
    }

    // `sort_column` on the compact tops, which follow every move.
    void sort_column(std::vector<uint64_t>& column) const {
        std::stable_sort(column.begin(), column.end(), [&](uint64_t a, uint64_t b) { return m_top[a] < m_top[b]; });
    }

    // Notes that a node's top changed (also when the collision passes moved it).
    void touch(uint64_t node) {
        m_top[node] = m_g.nodes[node].y0;
        for (uint32_t l : list(node, 0)) mark(m_state[2 * m_link[l].end[1] + 1], l);
        for (uint32_t l : list(node, 1)) mark(m_state[2 * m_link[l].end[0]], l);
    }

    // Writes the lists, in their current orders, back to the nodes.
    void finish() {
        for (size_t i = 0; i < m_g.nodes.size(); ++i) {
            auto src = list(i, 0), tgt = list(i, 1);
            m_g.nodes[i].source_links.assign(src.begin(), src.end());
            m_g.nodes[i].target_links.assign(tgt.begin(), tgt.end());
        }
    }

private:
    static constexpr int32_t CLEAN = -1;
    static constexpr int32_t MANY = -2;
    static constexpr uint32_t NO_STAMP = 0xFFFFFFFF;

    // A link's place in one of its two lists and the sums before the first link to the same node.
    struct Side {
        uint32_t pos = 0;
        float w = 0, wp = 0;
    };
    struct Sums {
        float w = 0, wp = 0;
    };
    // What the relaxation reads of a link: its source and target, its weight (its columns apart
    // times its value) and its width.
    struct LinkInfo {
        uint32_t end[2] = {0, 0};
        float weight = 0;
        float width = 0;
    };

    // side 0: a node's leaving links, ordered by their targets' tops; side 1: its entering links,
    // by their sources' tops.
    std::span<uint32_t> list(uint64_t node, int side) {
        return {m_list[side].data() + m_begin[side][node], m_list[side].data() + m_begin[side][node + 1]};
    }
    uint32_t list_size(uint64_t node, int side) const { return m_begin[side][node + 1] - m_begin[side][node]; }

    void move(uint64_t node, float dy) {
        NodeLayout& v = m_g.nodes[node];
        const float before = v.y0;
        v.y0 += dy;
        v.y1 += dy;
        if (v.y0 != before) touch(node);
    }

    void reorder(uint64_t node) {
        for (uint32_t l : list(node, 1)) settle(m_link[l].end[0], 0);
        for (uint32_t l : list(node, 0)) settle(m_link[l].end[1], 1);
    }

    static void mark(int32_t& state, uint32_t link) {
        if (state == CLEAN) state = static_cast<int32_t>(link);
        else if (state != static_cast<int32_t>(link)) state = MANY;
    }

    void settle(uint64_t node, int side) {
        int32_t& state = m_state[2 * node + side];
        if (state == CLEAN) return;
        if (list_size(node, side) <= 1) {  // in order, and its one link's sums are 0
            state = CLEAN;
            return;
        }
        const std::span<uint32_t> items = list(node, side);
        const int key_end = side == 0 ? 1 : 0;
        auto less = [&](uint32_t a, uint32_t b) {
            const float ka = m_top[m_link[a].end[key_end]], kb = m_top[m_link[b].end[key_end]];
            if (ka < kb) return true;
            if (kb < ka) return false;
            return a < b;
        };
        bool changed = false;
        if (state == MANY) {
            if (!std::is_sorted(items.begin(), items.end(), less)) {
                std::sort(items.begin(), items.end(), less);
                changed = true;
            }
        } else {
            const uint32_t l = static_cast<uint32_t>(state);
            const size_t p = m_side[2 * l + side].pos;
            const size_t last = items.size() - 1;
            if (p > 0 && !less(items[p - 1], l)) {
                // Moved up: it goes before the first of the earlier links it now precedes.
                auto at = std::upper_bound(items.begin(), items.begin() + static_cast<ptrdiff_t>(p), l, less);
                std::rotate(at, items.begin() + static_cast<ptrdiff_t>(p), items.begin() + static_cast<ptrdiff_t>(p) + 1);
                changed = true;
            } else if (p < last && !less(l, items[p + 1])) {
                auto at = std::lower_bound(items.begin() + static_cast<ptrdiff_t>(p) + 1, items.end(), l, less);
                std::rotate(items.begin() + static_cast<ptrdiff_t>(p), items.begin() + static_cast<ptrdiff_t>(p) + 1, at);
                changed = true;
            }
        }
        state = CLEAN;
        if (changed || m_fresh) recount(items, side, m_repeats[2 * node + side] != 0);
    }

    void recount(std::span<const uint32_t> items, int side, bool repeats) {
        const int other_end = side == 0 ? 1 : 0;
        float acc_w = 0, acc_wp = 0;
        if (!repeats) {
            for (size_t p = 0; p < items.size(); ++p) {
                const uint32_t l = items[p];
                m_side[2 * l + side] = Side{static_cast<uint32_t>(p), acc_w, acc_wp};
                acc_w += m_link[l].width;
                acc_wp += m_link[l].width + m_py;
            }
            return;
        }
        // With repeated ends each link takes the sums before the first link to its end.
        ++m_epoch;
        for (size_t p = 0; p < items.size(); ++p) {
            const uint32_t l = items[p];
            const uint32_t other = m_link[l].end[other_end];
            if (m_stamp[other] != m_epoch) {
                m_stamp[other] = m_epoch;
                m_first[other] = Sums{acc_w, acc_wp};
            }
            m_side[2 * l + side] = Side{static_cast<uint32_t>(p), m_first[other].w, m_first[other].wp};
            acc_w += m_link[l].width;
            acc_wp += m_link[l].width + m_py;
        }
    }

    Graph& m_g;
    float m_py;
    bool m_fresh = false;
    std::vector<uint32_t> m_list[2];   // every node's list of one side, one after another
    std::vector<uint32_t> m_begin[2];  // where each node's list starts, and the end
    std::vector<Side> m_side;          // per link: in its source's list, then in its target's
    std::vector<int32_t> m_state;      // per node and side: CLEAN, MANY or the one link whose key moved
    std::vector<float> m_top;          // each node's top
    std::vector<LinkInfo> m_link;
    std::vector<uint8_t> m_repeats;    // per node and side: the list holds two links to one node
    std::vector<uint32_t> m_stamp;
    std::vector<Sums> m_first;
    uint32_t m_epoch = 0;
};

// Each link's part of the summed value of a list of links. When the sum saturates the values are
// first divided by the largest, so that the parts still add up to one.
class SankeyShares {
public:
    SankeyShares(const Graph& g, const std::vector<uint64_t>& list) {
        for (uint64_t l : list) m_sum = sankey_add(m_sum, g.links[l].value);
        if (m_sum < SANKEY_MAX_SUM) return;
        for (uint64_t l : list) m_unit = std::max(m_unit, g.links[l].value);
        m_sum = 0;
        for (uint64_t l : list) m_sum += g.links[l].value / m_unit;
    }
    double share(double value) const { return m_sum > 0 ? (value / m_unit) / m_sum : 0.0; }

private:
    double m_sum = 0;
    double m_unit = 1;
};

// One collision pass over a column, noting the nodes it moved.
void resolve_column(Graph& g, SankeyRelaxer& relax, const std::vector<uint64_t>& column, const Extent& e,
                    float strength, float py, std::vector<float>& tops) {
    tops.clear();
    for (uint64_t i : column) tops.push_back(g.nodes[i].y0);
    Generator::resolve_collisions(g.nodes, column, e.y0, e.y1, strength, py);
    for (size_t k = 0; k < column.size(); ++k)
        if (g.nodes[column[k]].y0 != tops[k]) relax.touch(column[k]);
}

}  // namespace

uint64_t Generator::align_layer(const Graph& graph, const NodeLayout& node, uint64_t levels) const {
    switch (align) {
    case SankeyAlign::Left: return node.depth;
    case SankeyAlign::Right: return levels - 1 - std::min(node.height, levels - 1);
    case SankeyAlign::Center: {
        if (!node.target_links.empty()) return node.depth;
        if (node.source_links.empty()) return 0;
        uint64_t least = std::numeric_limits<uint64_t>::max();
        for (uint64_t l : node.source_links) least = std::min(least, graph.nodes[graph.links[l].target].depth);
        return least == 0 ? 0 : least - 1;
    }
    case SankeyAlign::Justify: return node.source_links.empty() ? levels - 1 : node.depth;
    }
    return node.depth;
}

void Generator::compute_node_layers(Graph& graph) const {
    uint64_t deepest = 0;
    for (const NodeLayout& v : graph.nodes) deepest = std::max(deepest, v.depth);
    const uint64_t levels = deepest + 1;
    const float kx = levels >= 2 ? (extent.x1 - extent.x0 - node_width) / static_cast<float>(levels - 1) : 0.0f;
    for (NodeLayout& v : graph.nodes) {
        v.layer = std::min(align_layer(graph, v, levels), levels - 1);
        v.x0 = extent.x0 + kx * static_cast<float>(v.layer);
        v.x1 = v.x0 + node_width;
    }
}

void Generator::resolve_collisions(std::vector<NodeLayout>& nodes, std::span<const uint64_t> column, float y0,
                                   float y1, float b, float padding) {
    const size_t m = column.size();
    if (m == 0) return;
    auto shift = [&](uint64_t i, float dy) {
        nodes[i].y0 += dy;
        nodes[i].y1 += dy;
    };
    const size_t mid = m / 2;
    const NodeLayout& middle = nodes[column[mid]];
    float y = middle.y0 - padding;
    for (size_t k = mid; k-- > 0;) {
        NodeLayout& v = nodes[column[k]];
        const float dy = b * (v.y1 - y);
        if (dy > 1e-6f) shift(column[k], -dy);
        y = v.y0 - padding;
    }
    y = nodes[column[mid]].y1 + padding;
    for (size_t k = mid + 1; k < m; ++k) {
        NodeLayout& v = nodes[column[k]];
        const float dy = b * (y - v.y0);
        if (dy > 1e-6f) shift(column[k], dy);
        y = v.y1 + padding;
    }
    y = y1;
    for (size_t k = m; k-- > 0;) {
        NodeLayout& v = nodes[column[k]];
        const float dy = b * (v.y1 - y);
        if (dy > 1e-6f) shift(column[k], -dy);
        y = v.y0 - padding;
    }
    y = y0;
    for (size_t k = 0; k < m; ++k) {
        NodeLayout& v = nodes[column[k]];
        const float dy = b * (y - v.y0);
        if (dy > 1e-6f) shift(column[k], dy);
        y = v.y1 + padding;
    }
}

std::vector<float> Generator::center_columns(const Graph& graph, uint64_t layers) const {
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<float> top(layers, inf), bottom(layers, -inf), offsets(layers, 0.0f);
    for (const NodeLayout& v : graph.nodes) {
        top[v.layer] = std::min(top[v.layer], v.y0);
        bottom[v.layer] = std::max(bottom[v.layer], v.y1);
    }
    for (uint64_t k = 0; k < layers; ++k) {
        if (std::isfinite(top[k]) && top[k] < bottom[k])
            offsets[k] = ((extent.y0 + extent.y1) - (top[k] + bottom[k])) / 2;
    }
    return offsets;
}

std::vector<float> Generator::stagger_flat_columns(const Graph& graph, uint64_t layers) const {
    std::vector<float> offsets(layers, 0.0f);
    if (layers < 2) return offsets;
    std::vector<uint64_t> count(layers, 0);
    std::vector<float> h(layers, 0.0f);
    for (const NodeLayout& v : graph.nodes) {
        ++count[v.layer];
        h[v.layer] = v.y1 - v.y0;
    }
    for (uint64_t k = 0; k < layers; ++k)
        if (count[k] != 1) h[k] = 0;
    uint64_t run = 0;
    const float free_height = extent.y1 - extent.y0;
    for (uint64_t k = 1; k < layers; ++k) {
        if (count[k] == 1 && count[k - 1] == 1 && std::fabs(h[k] - h[k - 1]) < 0.001f) {
            const bool even = run % 2 == 0;
            ++run;
            if (even) offsets[k] = std::min(0.15f * h[k], std::max(free_height - h[k], 0.0f) / 2);
        } else {
            run = 0;
        }
    }
    return offsets;
}

void sort_source_links(Graph& graph, uint64_t node) {
    auto& list = graph.nodes[node].source_links;
    std::sort(list.begin(), list.end(), [&](uint64_t a, uint64_t b) { return sankey_before(graph, true, a, b); });
}

void sort_target_links(Graph& graph, uint64_t node) {
    auto& list = graph.nodes[node].target_links;
    std::sort(list.begin(), list.end(), [&](uint64_t a, uint64_t b) { return sankey_before(graph, false, a, b); });
}

void reorder_node_links(Graph& graph, uint64_t node) {
    for (uint64_t l : graph.nodes[node].target_links) sort_source_links(graph, graph.links[l].source);
    for (uint64_t l : graph.nodes[node].source_links) sort_target_links(graph, graph.links[l].target);
}

void sort_column(const Graph& graph, std::vector<uint64_t>& column) {
    std::stable_sort(column.begin(), column.end(),
                     [&](uint64_t a, uint64_t b) { return graph.nodes[a].y0 < graph.nodes[b].y0; });
}

void apply_layer_offsets(Graph& graph, std::span<const float> offsets) {
    for (NodeLayout& v : graph.nodes) {
        v.y0 += offsets[v.layer];
        v.y1 += offsets[v.layer];
    }
    for (LinkLayout& l : graph.links) {
        l.y0 += offsets[graph.nodes[l.source].layer];
        l.y1 += offsets[graph.nodes[l.target].layer];
    }
}

std::variant<Graph, Problem> Generator::layout(uint64_t node_count, std::span<const Link> links) const {
    if (node_count > MAX_NODES || links.size() > MAX_LINKS) return Problem{TooLarge{node_count, links.size()}};
    // 1. Every link names rows.
    for (const Link& l : links) {
        if (l.source >= node_count) return Problem{NoSuchRow{l.source}};
        if (l.target >= node_count) return Problem{NoSuchRow{l.target}};
    }
    Generator s = *this;
    s.extent = {sankey_finite(extent.x0), sankey_finite(extent.y0), sankey_finite(extent.x1),
                sankey_finite(extent.y1)};
    const float width = std::max(s.extent.x1 - s.extent.x0, 0.0f);
    const float tall = std::max(s.extent.y1 - s.extent.y0, 0.0f);
    s.node_width = std::isfinite(node_width) ? std::clamp(node_width, 0.0f, width) : 0.0f;
    s.node_padding = std::isfinite(node_padding) ? std::clamp(node_padding, 0.0f, tall) : 0.0f;
    const Extent& e = s.extent;

    // 2.-4. Nodes, links and the lists joining them.
    const size_t n = static_cast<size_t>(node_count);
    Graph g;
    g.nodes.resize(n);
    for (size_t i = 0; i < n; ++i) g.nodes[i].index = i;
    g.links.resize(links.size());
    {
        // Each list is made at its length at once: a node's lists grow by single links otherwise.
        std::vector<std::pair<uint32_t, uint32_t>> degrees(n, {0, 0});
        for (const Link& in : links) ++degrees[in.source].first, ++degrees[in.target].second;
        for (size_t i = 0; i < n; ++i) {
            g.nodes[i].source_links.reserve(degrees[i].first);
            g.nodes[i].target_links.reserve(degrees[i].second);
        }
    }
    for (size_t i = 0; i < links.size(); ++i) {
        const Link& in = links[i];
        double value = std::isfinite(in.value) && in.value > 0 ? in.value : 0.0;
        if (s.value_scale == SankeyValueScale::Sqrt) value = std::sqrt(value);
        g.links[i] = LinkLayout{.index = i, .source = in.source, .target = in.target, .value = value};
        g.nodes[in.source].source_links.push_back(i);
        g.nodes[in.target].target_links.push_back(i);
    }
    // 5. Node values.
    for (NodeLayout& v : g.nodes) {
        double out = 0, in = 0;
        for (uint64_t l : v.source_links) out = sankey_add(out, g.links[l].value);
        for (uint64_t l : v.target_links) in = sankey_add(in, g.links[l].value);
        v.value = std::max(out, in);
    }
    // 6. Depths by a queue from the sources; a node never queued lies on or behind a cycle.
    std::vector<uint64_t> open(n), queue;
    queue.reserve(n);
    for (size_t i = 0; i < n; ++i) {
        open[i] = g.nodes[i].target_links.size();
        if (open[i] == 0) queue.push_back(i);
    }
    for (size_t q = 0; q < queue.size(); ++q) {
        const uint64_t v = queue[q];
        for (uint64_t l : g.nodes[v].source_links) {
            const uint64_t t = g.links[l].target;
            g.nodes[t].depth = std::max(g.nodes[t].depth, g.nodes[v].depth + 1);
            if (--open[t] == 0) queue.push_back(t);
        }
    }
    if (queue.size() != n) return Problem{Cycle{}};
    for (size_t q = queue.size(); q-- > 0;) {
        NodeLayout& v = g.nodes[queue[q]];
        for (uint64_t l : v.source_links) v.height = std::max(v.height, g.nodes[g.links[l].target].height + 1);
    }
    if (n == 0) return g;

    // 7.-8. Layers and columns.
    s.compute_node_layers(g);
    uint64_t layers = 0;
    for (const NodeLayout& v : g.nodes) layers = std::max(layers, v.layer + 1);
    std::vector<std::vector<uint64_t>> columns(layers);
    for (size_t i = 0; i < n; ++i) columns[g.nodes[i].layer].push_back(i);

    // 9. The vertical scale.
    size_t longest = 0;
    for (const auto& c : columns) longest = std::max(longest, c.size());
    const float span = e.y1 - e.y0;
    float py = s.node_padding;
    if (longest >= 2) py = std::min(s.node_padding, span / static_cast<float>(longest - 1));
    double ky = std::numeric_limits<double>::infinity();
    bool any = false;
    for (const auto& c : columns) {
        double sum = 0;
        for (uint64_t i : c) sum = sankey_add(sum, g.nodes[i].value);
        if (sum > 0) {
            const double room = static_cast<double>(span) - static_cast<double>(py) * static_cast<double>(c.size() - 1);
            ky = std::min(ky, room / sum);
            any = true;
        }
    }
    if (!any || !std::isfinite(ky) || ky < 0) ky = 0;

    // 10. Initial placement, with the spare space spread between the nodes.
    for (const auto& c : columns) {
        float y = e.y0;
        for (uint64_t i : c) {
            NodeLayout& v = g.nodes[i];
            v.y0 = y;
            v.y1 = y + static_cast<float>(ky * v.value);
            y = v.y1 + py;
        }
        const float spare = (e.y1 - y + py) / static_cast<float>(c.size() + 1);
        for (size_t k = 0; k < c.size(); ++k) {
            NodeLayout& v = g.nodes[c[k]];
            const float dy = spare * static_cast<float>(k + 1);
            v.y0 += dy;
            v.y1 += dy;
        }
    }
    // 11. Link widths.
    double largest = 0;
    for (LinkLayout& l : g.links) {
        l.width = static_cast<float>(ky * l.value);
        largest = std::max(largest, l.value);
    }
    const double weight_scale = largest > SANKEY_WEIGHT_LIMIT ? 1.0 / largest : 1.0;

    // 12. Initial link order.
    SankeyRelaxer relax(g, py, weight_scale);
    relax.first_sorts(columns);

    // 13. Relaxation.
    const uint32_t passes = s.passes();
    std::vector<float> tops;
    for (uint32_t it = 0; it < passes; ++it) {
        const float alpha = std::pow(0.99f, static_cast<float>(it));
        const float beta = std::max(1.0f - alpha, static_cast<float>(it + 1) / static_cast<float>(passes));
        for (uint64_t k = layers >= 2 ? layers - 1 : 0; k-- > 0;) {
            relax.sweep(columns[k], true, alpha);
            relax.sort_column(columns[k]);
            resolve_column(g, relax, columns[k], e, beta, py, tops);
        }
        for (uint64_t k = 1; k < layers; ++k) {
            relax.sweep(columns[k], false, alpha);
            relax.sort_column(columns[k]);
            resolve_column(g, relax, columns[k], e, beta, py, tops);
        }
    }
    relax.finish();

    // 15. Link breadths: each end's bands fill the node in proportion to value.
    for (NodeLayout& v : g.nodes) {
        const double h = v.y1 - v.y0;
        float y = v.y0;
        const SankeyShares out(g, v.source_links);
        for (uint64_t l : v.source_links) {
            LinkLayout& link = g.links[l];
            link.source_width = static_cast<float>(h * out.share(link.value));
            link.y0 = y + link.source_width / 2;
            y += link.source_width;
        }
        y = v.y0;
        const SankeyShares in(g, v.target_links);
        for (uint64_t l : v.target_links) {
            LinkLayout& link = g.links[l];
            link.target_width = static_cast<float>(h * in.share(link.value));
            link.y1 = y + link.target_width / 2;
            y += link.target_width;
        }
    }
    // 16.-17. Centring and staggering.
    apply_layer_offsets(g, s.center_columns(g, layers));
    if (layers >= 2) apply_layer_offsets(g, s.stagger_flat_columns(g, layers));
    return g;
}

}  // namespace kiv_base::plot::sankey::layout
