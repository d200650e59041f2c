#pragma once
// What a sankey draws: one rectangle per node and one ribbon per drawn link, made from a laid-out
// graph, and the interpolation between two of them (nodes matched by row, ribbons by link key;
// entering nodes grow from their centre line, entering ribbons from a band of the minimum width).

#include "kiv-base/plot/sankey/layout.h"
#include "kiv-base/plot/values.h"

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

namespace kiv_base::plot::sankey {

// Names one drawn link: its rows and how many earlier links join the same two rows.
struct LinkKey {
    uint32_t source = 0;
    uint32_t target = 0;
    uint32_t occurrence = 0;
    bool operator==(const LinkKey&) const = default;
};

// The keys of the links that are drawn (those whose value is above 0), in link order; links of
// value 0 count towards the occurrences of those after them.
std::vector<std::pair<uint64_t, LinkKey>> link_keys(const layout::Graph& graph);

}  // namespace kiv_base::plot::sankey

namespace kiv_base::plot::sankey::pose {

// Where a node's column lies.
enum class Side : uint8_t { First = 0, Last = 1, Middle = 2 };

struct NodePose {
    float x = 0, y = 0, width = 0, height = 0;
    Side side = Side::First;
    bool operator==(const NodePose&) const = default;
};

struct Pose {
    Shared<NodePose> nodes = share<NodePose>({});
    Shared<std::pair<LinkKey, layout::Ribbon>> ribbons = share<std::pair<LinkKey, layout::Ribbon>>({});
    float min_link_width = 0;

    bool operator==(const Pose& o) const {
        return min_link_width == o.min_link_width && same_values(nodes, o.nodes) && same_values(ribbons, o.ribbons);
    }

    // The pose of a graph; link ends narrower than `min_link_width` are widened to it.
    static Pose of(const layout::Graph& graph, float min_link_width);
    // The same with the graph's `link_keys` already at hand.
    static Pose of(const layout::Graph& graph, float min_link_width,
                   std::span<const std::pair<uint64_t, LinkKey>> keys);
    // The pose at progress `t` between `from` (t = 0) and `to` (t = 1), with the target's structure.
    static Pose lerp(const Pose& from, const Pose& to, float t);
};

inline Pose lerp(const Pose& from, const Pose& to, float t) { return Pose::lerp(from, to, t); }

// The minimum link width the pose is made with: `minLinkWidth`, a negative or NaN one as 0.
float min_link_width(float prop);

}  // namespace kiv_base::plot::sankey::pose
