// The sankey's and the treemap's poses: how they are made from their layouts and how two of them
// interpolate (nodes by row, ribbons by link key, treemap cells by key with colours mixed).

#include "kiv-base/plot/moves.h"
#include "kiv-base/plot/sankey/pose.h"
#include "kiv-base/plot/treemap/pose.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace kiv_base::plot {
namespace {

static_assert(moves::Pose<sankey::pose::Pose>);
static_assert(moves::Pose<treemap::pose::TreemapPose>);

using kiv_core::color::Hsla;
using sankey::LinkKey;
using sankey::layout::Ribbon;
using sankey::pose::NodePose;
using sankey::pose::Side;
using treemap::pose::Spot;
using treemap::pose::TreemapPose;

sankey::layout::Graph chart_pose_graph() {
    sankey::layout::Generator g;
    g.extent = {0, 0, 300, 100};
    g.iterations = 0;
    // 0 -> 1 twice (the first of value 0), 1 -> 2, 3 alone.
    auto r = g.layout(4, std::vector<sankey::layout::Link>{{0, 1, 0}, {0, 1, 4}, {1, 2, 4}});
    return std::get<sankey::layout::Graph>(r);
}

TEST(ChartPose, SankeyPoseOfAGraph) {
    const auto graph = chart_pose_graph();
    const auto pose = sankey::pose::Pose::of(graph, 2);
    ASSERT_EQ(pose.nodes->size(), 4u);
    EXPECT_EQ((*pose.nodes)[0].side, Side::First);
    EXPECT_EQ((*pose.nodes)[1].side, Side::Middle);
    EXPECT_EQ((*pose.nodes)[2].side, Side::Last);
    EXPECT_EQ((*pose.nodes)[3].side, Side::Last);  // justified: no leaving links
    // Row 3 has no links: zero height, drawn 1 tall from its top.
    EXPECT_EQ((*pose.nodes)[3].height, 1);
    EXPECT_EQ((*pose.nodes)[3].y, graph.nodes[3].y0);
    // The link of value 0 draws nothing but counts: the other 0 -> 1 link is occurrence 1.
    ASSERT_EQ(pose.ribbons->size(), 2u);
    EXPECT_EQ((*pose.ribbons)[0].first, (LinkKey{0, 1, 1}));
    EXPECT_EQ((*pose.ribbons)[1].first, (LinkKey{1, 2, 0}));
    const auto& l = graph.links[1];
    const Ribbon& r = (*pose.ribbons)[0].second;
    EXPECT_EQ(r.x0, graph.nodes[0].x1);
    EXPECT_EQ(r.x1, graph.nodes[1].x0);
    EXPECT_EQ(r.y0_top, l.y0 - l.source_width / 2);
    EXPECT_EQ(r.y1_bottom, l.y1 + l.target_width / 2);
    EXPECT_EQ(r.mx(), (r.x0 + r.x1) / 2);
    // Ends narrower than the minimum are widened about their centres.
    const auto wide = sankey::pose::Pose::of(graph, 1000);
    EXPECT_EQ((*wide.ribbons)[0].second.y0_top, l.y0 - 500);
    EXPECT_EQ((*wide.ribbons)[0].second.y0_bottom, l.y0 + 500);
    EXPECT_EQ(sankey::pose::min_link_width(-1), 0);
    EXPECT_EQ(sankey::pose::min_link_width(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(sankey::pose::min_link_width(3), 3);
    // One layer: every node is first; no nodes: nothing at all.
    sankey::layout::Generator g;
    g.extent = {0, 0, 100, 100};
    const auto flat = sankey::pose::Pose::of(std::get<sankey::layout::Graph>(g.layout(2, {})), 1);
    for (const auto& n : *flat.nodes) EXPECT_EQ(n.side, Side::First);
    const auto none = sankey::pose::Pose::of(sankey::layout::Graph{}, 1);
    EXPECT_TRUE(none.nodes->empty() && none.ribbons->empty());
}

TEST(ChartPose, SankeyPosesInterpolate) {
    using sankey::pose::Pose;
    const Pose from{share<NodePose>({{0, 0, 10, 20, Side::First}}),
                    share<std::pair<LinkKey, Ribbon>>({{{0, 1, 0}, {10, 0, 20, 50, 0, 20}},
                                                        {{0, 2, 0}, {10, 20, 30, 50, 20, 30}}}),
                    2};
    const Pose to{share<NodePose>({{10, 10, 10, 40, Side::Middle}, {50, 20, 10, 40, Side::Last}}),
                  share<std::pair<LinkKey, Ribbon>>({{{0, 1, 0}, {20, 10, 30, 60, 10, 30}},
                                                      {{1, 2, 0}, {20, 40, 50, 60, 60, 70}}}),
                  4};
    const Pose at0 = lerp(from, to, 0), half = lerp(from, to, 0.5f), at1 = lerp(from, to, 1);
    EXPECT_EQ(at1, to);
    EXPECT_EQ(at0.min_link_width, 4);
    // Nodes by position: the first moves, the second grows from its centre line.
    EXPECT_EQ((*half.nodes)[0], (NodePose{5, 5, 10, 30, Side::Middle}));
    EXPECT_EQ((*at0.nodes)[1], (NodePose{50, 40, 10, 0, Side::Last}));
    EXPECT_EQ((*half.nodes)[1], (NodePose{50, 30, 10, 20, Side::Last}));
    // Ribbons by key: the kept one moves; the new one grows from a band of the minimum width; the
    // removed one is gone at once.
    ASSERT_EQ(half.ribbons->size(), 2u);
    EXPECT_EQ((*half.ribbons)[0].second, (Ribbon{15, 5, 25, 55, 5, 25}));
    EXPECT_EQ((*at0.ribbons)[1].second, (Ribbon{20, 43, 47, 60, 63, 67}));
    EXPECT_EQ((*at0.ribbons)[1].first, (LinkKey{1, 2, 0}));
}

TreemapPose chart_pose_treemap(std::vector<Spot> spots) { return TreemapPose{share(std::move(spots))}; }

Spot chart_pose_spot(const char* key, treemap::layout::Rect rect, std::optional<Hsla> color = std::nullopt) {
    Spot s;
    s.key = SharedString(key);
    s.rect = rect;
    s.color = color;
    return s;
}

TEST(ChartPose, TreemapPoseOfALayout) {
    using namespace treemap::layout;
    // Three top-level groups with two leaves each.
    std::vector<SharedString> ids, parents;
    std::vector<double> values;
    for (int g = 0; g < 3; ++g) {
        ids.emplace_back(fmt::format("g{}", g));
        parents.emplace_back("");
        values.push_back(0);
        for (int k = 0; k < 2; ++k) {
            ids.emplace_back(fmt::format("g{}l{}", g, k));
            parents.emplace_back(fmt::format("g{}", g));
            values.push_back(10 - g - k);
        }
    }
    Options o;
    o.width = 300;
    o.height = 200;
    const Layout l = layout(Tree::build(ids, parents, values), o);
    const Hsla red = *Hsla::from_str("red"), blue = *Hsla::from_str("blue");
    treemap::pose::SpotSources sources;
    sources.ids = share(ids);
    std::vector<std::optional<Hsla>> colors(9), shades(9, blue);
    colors[1] = red;
    sources.colors = share(colors);
    sources.shades = share(shades);
    sources.leaf_classes = share<SharedString>({"", "leafy"});
    sources.group_classes = share<SharedString>({"top"});
    const TreemapPose pose = TreemapPose::of(l, sources);
    ASSERT_EQ(pose.spots->size(), l.nodes.size());
    for (size_t k = 0; k < l.nodes.size(); ++k) {
        const Spot& s = (*pose.spots)[k];
        EXPECT_EQ(s.first, k);
        EXPECT_EQ(s.row, l.nodes[k].row);
        EXPECT_EQ(s.key, ids[s.row]);
        EXPECT_EQ(s.slot, l.nodes[k].row / 3);  // the groups keep row order here
        EXPECT_EQ(s.color, s.row == 1 ? red : blue);
    }
    EXPECT_EQ((*pose.spots)[0].class_name.view(), "top");
    EXPECT_EQ((*pose.spots)[1].class_name.view(), "leafy");
    EXPECT_EQ((*pose.spots)[2].class_name.view(), "");
    // Without ids the keys are the row indices.
    const TreemapPose plain = TreemapPose::of(l, {});
    EXPECT_EQ((*plain.spots)[1].key.view(), "1");
    EXPECT_FALSE((*plain.spots)[1].color.has_value());
}

TEST(ChartPose, TreemapPosesInterpolate) {
    EXPECT_EQ(chart_pose_spot("a", {0, 0, 100, 50}).scaled(0.5f).rect, (treemap::layout::Rect{25, 12.5f, 75, 37.5f}));
    const Hsla red = *Hsla::from_str("red"), blue = *Hsla::from_str("blue");
    // a moves and turns from red to blue; b enters; c leaves; d gains a colour, e loses one; the
    // two from-spots keyed "dup" both match the later one.
    const TreemapPose from = chart_pose_treemap({chart_pose_spot("a", {0, 0, 10, 10}, red),
                                                 chart_pose_spot("c", {50, 50, 60, 70}),
                                                 chart_pose_spot("d", {0, 0, 4, 4}),
                                                 chart_pose_spot("e", {0, 0, 4, 4}, red),
                                                 chart_pose_spot("dup", {0, 0, 2, 2}),
                                                 chart_pose_spot("dup", {10, 10, 12, 12})});
    const TreemapPose to = chart_pose_treemap({chart_pose_spot("a", {10, 10, 30, 30}, blue),
                                               chart_pose_spot("b", {0, 0, 20, 40}),
                                               chart_pose_spot("d", {0, 0, 4, 4}, blue),
                                               chart_pose_spot("e", {0, 0, 4, 4}),
                                               chart_pose_spot("dup", {20, 20, 22, 22})});
    const TreemapPose half = lerp(from, to, 0.5f);
    ASSERT_EQ(half.spots->size(), 6u);
    const auto& s = *half.spots;
    EXPECT_EQ(s[0].rect, (treemap::layout::Rect{5, 5, 20, 20}));
    EXPECT_EQ(s[0].color, blue.mix_oklab(red, 0.5f));
    EXPECT_EQ(s[1].rect, (treemap::layout::Rect{5, 10, 15, 30}));
    EXPECT_EQ(s[2].color, blue);
    EXPECT_FALSE(s[3].color.has_value());
    EXPECT_EQ(s[4].rect, (treemap::layout::Rect{15, 15, 17, 17}));
    EXPECT_EQ(s[5].key.view(), "c");
    EXPECT_EQ(s[5].rect, (treemap::layout::Rect{52.5f, 55, 57.5f, 65}));
    const TreemapPose start = lerp(from, to, 0), end = lerp(from, to, 1);
    EXPECT_EQ((*start.spots)[1].rect, (treemap::layout::Rect{10, 20, 10, 20}));
    EXPECT_EQ((*start.spots)[5].rect, (treemap::layout::Rect{50, 50, 60, 70}));
    EXPECT_EQ((*end.spots)[5].rect, (treemap::layout::Rect{55, 60, 55, 60}));
    EXPECT_EQ((*end.spots)[0].rect, (*to.spots)[0].rect);
    // Everything leaves when the target is empty; two empty poses give an empty one.
    EXPECT_EQ(lerp(from, TreemapPose{}, 0.25f).spots->size(), from.spots->size());
    EXPECT_TRUE(lerp(TreemapPose{}, TreemapPose{}, 0.5f).spots->empty());
}

}  // namespace
}  // namespace kiv_base::plot
