#include "kiv-base/plot/sankey/pose.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

namespace kiv_base::plot::sankey {

namespace {

uint64_t sankey_pair(uint64_t source, uint64_t target) { return (source << 32) ^ target; }

uint64_t sankey_key_hash(const LinkKey& k) {
    return (static_cast<uint64_t>(k.source) << 32 ^ k.target) * 0x9E3779B97F4A7C15ull ^ k.occurrence;
}

struct SankeyKeyHash {
    size_t operator()(const LinkKey& k) const noexcept { return static_cast<size_t>(sankey_key_hash(k)); }
};

// The larger of two floats, ignoring a NaN one.
float sankey_max(float a, float b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

float sankey_mix(float a, float b, float t) { return a + (b - a) * t; }

}  // namespace

std::vector<std::pair<uint64_t, LinkKey>> link_keys(const layout::Graph& graph) {
    std::vector<std::pair<uint64_t, LinkKey>> keys;
    keys.reserve(graph.links.size());
    // The count of each (source, target) pair so far, in an open-addressed table at most half full.
    struct Seen {
        uint64_t pair = 0;
        uint32_t count = 0;
        bool used = false;
    };
    size_t capacity = 16;
    while (capacity < 2 * graph.links.size()) capacity *= 2;
    std::vector<Seen> seen(capacity);
    const size_t mask = capacity - 1;
    for (uint64_t i = 0; i < graph.links.size(); ++i) {
        const layout::LinkLayout& l = graph.links[i];
        const uint64_t pair = sankey_pair(l.source, l.target);
        size_t at = static_cast<size_t>((pair * 0x9E3779B97F4A7C15ull) >> 17) & mask;
        while (seen[at].used && seen[at].pair != pair) at = (at + 1) & mask;
        Seen& slot = seen[at];
        slot.used = true;
        slot.pair = pair;
        if (l.value > 0)
            keys.emplace_back(i, LinkKey{static_cast<uint32_t>(l.source), static_cast<uint32_t>(l.target), slot.count});
        ++slot.count;
    }
    return keys;
}

}  // namespace kiv_base::plot::sankey

namespace kiv_base::plot::sankey::pose {

float min_link_width(float prop) { return prop > 0 ? prop : 0.0f; }

Pose Pose::of(const layout::Graph& graph, float mw) { return of(graph, mw, link_keys(graph)); }

Pose Pose::of(const layout::Graph& graph, float mw, std::span<const std::pair<uint64_t, LinkKey>> keys) {
    uint64_t last = 0;
    for (const auto& v : graph.nodes) last = std::max(last, v.layer);
    std::vector<NodePose> nodes;
    nodes.reserve(graph.nodes.size());
    for (const auto& v : graph.nodes) {
        const float h = v.y1 - v.y0;
        const Side side = v.layer == 0 ? Side::First : v.layer == last ? Side::Last : Side::Middle;
        nodes.push_back(NodePose{v.x0, v.y0, v.x1 - v.x0, std::isnan(h) ? 1.0f : std::max(h, 1.0f), side});
    }
    std::vector<std::pair<LinkKey, layout::Ribbon>> ribbons;
    ribbons.reserve(keys.size());
    for (const auto& [i, key] : keys) {
        const layout::LinkLayout& l = graph.links[i];
        const layout::NodeLayout& s = graph.nodes[l.source];
        const layout::NodeLayout& t = graph.nodes[l.target];
        const float h0 = sankey_max(l.source_width, mw) / 2, h1 = sankey_max(l.target_width, mw) / 2;
        ribbons.emplace_back(key, layout::Ribbon{s.x1, l.y0 - h0, l.y0 + h0, t.x0, l.y1 - h1, l.y1 + h1});
    }
    return Pose{share(std::move(nodes)), share(std::move(ribbons)), mw};
}

Pose Pose::lerp(const Pose& from, const Pose& to, float t) {
    std::vector<NodePose> nodes;
    nodes.reserve(to.nodes->size());
    for (size_t i = 0; i < to.nodes->size(); ++i) {
        const NodePose& b = (*to.nodes)[i];
        const NodePose a = i < from.nodes->size() ? (*from.nodes)[i] : NodePose{b.x, b.y + b.height / 2, b.width, 0, b.side};
        nodes.push_back(NodePose{sankey_mix(a.x, b.x, t), sankey_mix(a.y, b.y, t), sankey_mix(a.width, b.width, t),
                                 sankey_mix(a.height, b.height, t), b.side});
    }
    std::unordered_map<LinkKey, size_t, SankeyKeyHash> start;
    start.reserve(from.ribbons->size());
    for (size_t i = 0; i < from.ribbons->size(); ++i) start.emplace((*from.ribbons)[i].first, i);  // the first wins
    const float band = std::max(to.min_link_width, 0.0f) / 2;
    std::vector<std::pair<LinkKey, layout::Ribbon>> ribbons;
    ribbons.reserve(to.ribbons->size());
    for (const auto& [key, b] : *to.ribbons) {
        layout::Ribbon a;
        if (auto it = start.find(key); it != start.end()) {
            a = (*from.ribbons)[it->second].second;
        } else {
            const float m0 = (b.y0_top + b.y0_bottom) / 2, m1 = (b.y1_top + b.y1_bottom) / 2;
            a = layout::Ribbon{b.x0, m0 - band, m0 + band, b.x1, m1 - band, m1 + band};
        }
        ribbons.emplace_back(key, layout::Ribbon{sankey_mix(a.x0, b.x0, t), sankey_mix(a.y0_top, b.y0_top, t),
                                                 sankey_mix(a.y0_bottom, b.y0_bottom, t), sankey_mix(a.x1, b.x1, t),
                                                 sankey_mix(a.y1_top, b.y1_top, t),
                                                 sankey_mix(a.y1_bottom, b.y1_bottom, t)});
    }
    return Pose{share(std::move(nodes)), share(std::move(ribbons)), to.min_link_width};
}

}  // namespace kiv_base::plot::sankey::pose
