// The sankey view's pure parts: node values, link items and the link a key names, the ribbon pair
// a move draws, and where labels anchor.

#include "kiv-base/plot/sankey/sankey.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <vector>

namespace kiv_base::plot::sankey {
namespace {

using layout::Link;

TEST(SankeyView, ThroughputIsTheLargerOfWhatLeavesAndEnters) {
    const std::vector<Link> links = {{0, 1, 3}, {0, 2, 1}, {1, 2, 2}, {2, 9, 5}, {3, 1, 4}};
    EXPECT_EQ(throughput(4, links), (std::vector<double>{4, 7, 3, 4})) << "the link to row 9 adds nothing";
    EXPECT_EQ(throughput(0, links), std::vector<double>{});
    // Sums past the largest double stop at it: never an infinity that would make the scale 0.
    const double big = std::numeric_limits<double>::max();
    const std::vector<Link> huge = {{0, 1, big}, {0, 1, big}};
    const std::vector<double> v = throughput(2, huge);
    EXPECT_EQ(v[0], big);
    EXPECT_EQ(v[1], big);
}

TEST(SankeyView, LinkItemsCarryTheClampedDimAndSkipEmptyLinks) {
    layout::Graph g;
    g.nodes.resize(3);
    g.links = {{0, 0, 1, 2}, {1, 0, 1, 0}, {2, 0, 1, 1}, {3, 1, 2, 1}};
    const std::vector<LinkItem> items = link_items(&g, 1.5f);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].key, (LinkKey{0, 1, 0}));
    EXPECT_EQ(items[1].key, (LinkKey{0, 1, 2})) << "the empty link between the same rows still counts";
    EXPECT_EQ(items[2].key, (LinkKey{1, 2, 0}));
    for (const LinkItem& i : items) EXPECT_EQ(i.dim_value(), 1.0f);
    EXPECT_TRUE(link_items(nullptr, 0.5f).empty());
    EXPECT_EQ(clamp_dim(-3), 0.0f);
    EXPECT_EQ(clamp_dim(0.7f), 0.7f);
    EXPECT_TRUE(std::isnan(clamp_dim(std::nanf(""))));
    EXPECT_EQ(link_of(g, {0, 1, 2}), 2u);
    EXPECT_EQ(link_of(g, {0, 1, 1}), 1u);
    EXPECT_EQ(link_of(g, {0, 1, 3}), std::nullopt);
    EXPECT_EQ(link_of(g, {2, 1, 0}), std::nullopt);
}

// Many links over few pairs, some empty: each key counts the earlier links between its rows.
TEST(SankeyView, LinkKeysCountEarlierLinksOfTheSamePairAmongMany) {
    layout::Graph g;
    g.nodes.resize(60);
    uint32_t seed = 7;
    for (uint64_t i = 0; i < 6000; ++i) {
        seed = seed * 1103515245u + 12345u;
        const uint64_t s = (seed >> 8) % 60, t = (seed >> 16) % 60;
        g.links.push_back({i, s, t, (seed >> 4) % 5 == 0 ? 0.0 : 1.0});
    }
    std::vector<std::vector<uint32_t>> before(60, std::vector<uint32_t>(60, 0));
    std::vector<std::pair<uint64_t, LinkKey>> want;
    for (uint64_t i = 0; i < g.links.size(); ++i) {
        const auto& l = g.links[i];
        uint32_t& n = before[l.source][l.target];
        if (l.value > 0) want.emplace_back(i, LinkKey{uint32_t(l.source), uint32_t(l.target), n});
        ++n;
    }
    EXPECT_EQ(link_keys(g), want);
}

TEST(SankeyView, RibbonsOfAMove) {
    const layout::Ribbon a{10, 0, 4, 50, 10, 14};
    const layout::Ribbon b{10, 20, 30, 50, 0, 10};
    pose::Pose to;
    to.ribbons = share<std::pair<LinkKey, layout::Ribbon>>({{{0, 1, 0}, b}, {{0, 2, 0}, b}});
    to.min_link_width = 2;
    pose::Pose from;
    from.ribbons = share<std::pair<LinkKey, layout::Ribbon>>({{{0, 1, 0}, a}});
    EXPECT_EQ(ribbons(std::nullopt, {0, 1, 0}), std::nullopt);
    EXPECT_EQ(ribbons(PoseShown{to, std::nullopt}, {5, 1, 0}), std::nullopt);
    const auto still = ribbons(PoseShown{to, std::nullopt}, {0, 1, 0});
    ASSERT_TRUE(still);
    EXPECT_EQ(still->target, b);
    EXPECT_FALSE(still->start);
    const auto moving = ribbons(PoseShown{to, from}, {0, 1, 0});
    ASSERT_TRUE(moving && moving->start);
    EXPECT_EQ(*moving->start, a);
    // An entering ribbon starts as bands of the minimum width about its middles.
    const auto entering = ribbons(PoseShown{to, from}, {0, 2, 0});
    ASSERT_TRUE(entering && entering->start);
    EXPECT_EQ(*entering->start, (layout::Ribbon{10, 24, 26, 50, 4, 6}));
}

TEST(SankeyView, TheWorkOfALayoutDecidesWhereItRuns) {
    EXPECT_LE(layout_work(100, 300, 6), FRAME_WORK);
    EXPECT_GT(layout_work(10000, 30000, 6), FRAME_WORK);
    EXPECT_GT(layout_work(10, 200, 1000), FRAME_WORK);
}

TEST(SankeyLabels, AnchorsBySideAndTheVerticalClamp) {
    const pose::NodePose n{10, 20, 6, 40, pose::Side::Middle};
    EXPECT_EQ(label::anchor_of(n, pose::Side::First), (Point{10, 40}));
    EXPECT_EQ(label::anchor_of(n, pose::Side::Last), (Point{16, 40}));
    EXPECT_EQ(label::anchor_of(n, pose::Side::Middle), (Point{13, 20}));
    // A label 20 tall stays inside a plot 100 tall; one taller than the plot keeps its top in.
    struct Case {
        float ay, h, plot, top;
    };
    for (const Case c : {Case{0, 20, 100, 10}, Case{100, 20, 100, 90}, Case{50, 20, 100, 50}, Case{50, 0, 100, 50},
                         Case{50, 140, 100, 70}})
        EXPECT_EQ(label::clamp_top(c.ay, c.h, c.plot), c.top) << c.ay << " " << c.h;
}

}  // namespace
}  // namespace kiv_base::plot::sankey
