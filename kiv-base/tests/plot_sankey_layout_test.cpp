// The sankey's column layout: its problems and size gate, layering under each alignment, the
// vertical scale and initial spread, the relaxation against a plain restatement of the algorithm,
// collisions, breadths, centring and staggering, and hostile graphs.

#include "kiv-base/plot/sankey/layout.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace kiv_base::plot::sankey::layout {
namespace {

Generator sankey_generator(SankeyAlign align = SankeyAlign::Justify, uint32_t iterations = 6) {
    Generator g;
    g.extent = {0, 0, 600, 400};
    g.align = align;
    g.iterations = iterations;
    return g;
}

Graph sankey_graph(const Generator& g, uint64_t n, const std::vector<Link>& links) {
    auto r = g.layout(n, links);
    if (auto* p = std::get_if<Problem>(&r)) {
        ADD_FAILURE() << problem_message(*p, n);
        return {};
    }
    return std::get<Graph>(std::move(r));
}

// What every laid-out graph keeps: links go to later columns, nodes stay finite and in order, each
// end's bands fill its node.
void sankey_check(const Graph& g) {
    for (const NodeLayout& v : g.nodes) {
        ASSERT_TRUE(std::isfinite(v.x0) && std::isfinite(v.x1) && std::isfinite(v.y0) && std::isfinite(v.y1));
        ASSERT_LE(v.y0, v.y1);
        for (auto* list : {&v.source_links, &v.target_links}) {
            double sum = 0, width = 0;
            for (uint64_t l : *list) {
                sum += g.links[l].value;
                width += list == &v.source_links ? g.links[l].source_width : g.links[l].target_width;
            }
            if (sum > 0) {
                ASSERT_NEAR(width, v.y1 - v.y0, 1e-3 * std::max(1.0f, v.y1 - v.y0));
            }
        }
    }
    for (const LinkLayout& l : g.links) {
        ASSERT_LT(g.nodes[l.source].layer, g.nodes[l.target].layer);
        ASSERT_TRUE(std::isfinite(l.y0) && std::isfinite(l.y1) && std::isfinite(l.width));
    }
}

// The relaxation restated plainly: full sorts whenever the algorithm sorts, and the positions of
// links in their neighbours' lists found by scanning.
Graph sankey_plain(const Generator& s, uint64_t n, const std::vector<Link>& in) {
    Graph g;
    g.nodes.resize(n);
    for (uint64_t i = 0; i < n; ++i) g.nodes[i].index = i;
    for (uint64_t i = 0; i < in.size(); ++i) {
        double v = s.value_scale == SankeyValueScale::Sqrt ? std::sqrt(std::max(in[i].value, 0.0)) : in[i].value;
        g.links.push_back({.index = i, .source = in[i].source, .target = in[i].target, .value = v});
        g.nodes[in[i].source].source_links.push_back(i);
        g.nodes[in[i].target].target_links.push_back(i);
    }
    for (auto& v : g.nodes) {
        double a = 0, b = 0;
        for (auto l : v.source_links) a += g.links[l].value;
        for (auto l : v.target_links) b += g.links[l].value;
        v.value = std::max(a, b);
    }
    // Depths and heights by relaxing every link until nothing changes (the graph is acyclic).
    for (bool again = true; again;) {
        again = false;
        for (auto& l : g.links) {
            auto& t = g.nodes[l.target];
            if (t.depth < g.nodes[l.source].depth + 1) t.depth = g.nodes[l.source].depth + 1, again = true;
            auto& src = g.nodes[l.source];
            if (src.height < g.nodes[l.target].height + 1) src.height = g.nodes[l.target].height + 1, again = true;
        }
    }
    s.compute_node_layers(g);
    uint64_t layers = 0;
    for (auto& v : g.nodes) layers = std::max(layers, v.layer + 1);
    std::vector<std::vector<uint64_t>> cols(layers);
    for (uint64_t i = 0; i < n; ++i) cols[g.nodes[i].layer].push_back(i);
    size_t longest = 0;
    for (auto& c : cols) longest = std::max(longest, c.size());
    const Extent e = s.extent;
    float py = s.node_padding;
    if (longest >= 2) py = std::min(py, (e.y1 - e.y0) / static_cast<float>(longest - 1));
    double ky = std::numeric_limits<double>::infinity();
    for (auto& c : cols) {
        double sum = 0;
        for (auto i : c) sum += g.nodes[i].value;
        if (sum > 0) ky = std::min(ky, (double(e.y1 - e.y0) - double(py) * double(c.size() - 1)) / sum);
    }
    if (!std::isfinite(ky) || ky < 0) ky = 0;
    for (auto& c : cols) {
        float y = e.y0;
        for (auto i : c) {
            g.nodes[i].y0 = y;
            g.nodes[i].y1 = y + static_cast<float>(ky * g.nodes[i].value);
            y = g.nodes[i].y1 + py;
        }
        const float spare = (e.y1 - y + py) / static_cast<float>(c.size() + 1);
        for (size_t k = 0; k < c.size(); ++k) {
            g.nodes[c[k]].y0 += spare * static_cast<float>(k + 1);
            g.nodes[c[k]].y1 += spare * static_cast<float>(k + 1);
        }
    }
    for (auto& l : g.links) l.width = static_cast<float>(ky * l.value);
    for (auto& c : cols)
        for (auto i : c) sort_source_links(g, i), sort_target_links(g, i);
    const uint32_t passes = s.passes();
    for (uint32_t it = 0; it < passes; ++it) {
        const float alpha = std::pow(0.99f, static_cast<float>(it));
        const float beta = std::max(1 - alpha, static_cast<float>(it + 1) / static_cast<float>(passes));
        auto ideal = [&](uint64_t far, uint64_t near, bool leftwards) {
            // `far` is the neighbour, `near` the node being moved.
            const auto& f = g.nodes[far];
            const auto& farlist = leftwards ? f.target_links : f.source_links;
            const auto& nearlist = leftwards ? g.nodes[near].source_links : g.nodes[near].target_links;
            float plus = 0, minus = 0;
            for (auto l : farlist) {
                if ((leftwards ? g.links[l].source : g.links[l].target) == near) break;
                plus += g.links[l].width + py;
            }
            for (auto l : nearlist) {
                if ((leftwards ? g.links[l].target : g.links[l].source) == far) break;
                minus += g.links[l].width;
            }
            const float count = static_cast<float>(farlist.empty() ? 0 : farlist.size() - 1);
            return f.y0 - py * count / 2 + plus - minus;
        };
        auto sweep = [&](uint64_t k, bool leftwards) {
            for (auto i : cols[k]) {
                float w = 0, sum = 0;
                const auto& list = leftwards ? g.nodes[i].source_links : g.nodes[i].target_links;
                for (auto l : list) {
                    const auto& link = g.links[l];
                    const uint64_t far = leftwards ? link.target : link.source;
                    const float v =
                        static_cast<float>(g.nodes[link.target].layer - g.nodes[link.source].layer) *
                        static_cast<float>(link.value);
                    w += v;
                    sum += v * ideal(far, i, leftwards);
                }
                if (w > 0) {
                    const float dy = alpha * (sum / w - g.nodes[i].y0);
                    g.nodes[i].y0 += dy;
                    g.nodes[i].y1 += dy;
                    reorder_node_links(g, i);
                }
            }
            sort_column(g, cols[k]);
            Generator::resolve_collisions(g.nodes, cols[k], e.y0, e.y1, beta, py);
        };
        for (uint64_t k = layers >= 2 ? layers - 1 : 0; k-- > 0;) sweep(k, true);
        for (uint64_t k = 1; k < layers; ++k) sweep(k, false);
    }
    for (auto& v : g.nodes) {
        const float h = v.y1 - v.y0;
        double out = 0, inn = 0;
        for (auto l : v.source_links) out += g.links[l].value;
        for (auto l : v.target_links) inn += g.links[l].value;
        float y = v.y0;
        for (auto l : v.source_links) {
            auto& link = g.links[l];
            link.source_width = out > 0 ? static_cast<float>(double(h) * (link.value / out)) : 0;
            link.y0 = y + link.source_width / 2;
            y += link.source_width;
        }
        y = v.y0;
        for (auto l : v.target_links) {
            auto& link = g.links[l];
            link.target_width = inn > 0 ? static_cast<float>(double(h) * (link.value / inn)) : 0;
            link.y1 = y + link.target_width / 2;
            y += link.target_width;
        }
    }
    apply_layer_offsets(g, s.center_columns(g, layers));
    if (layers >= 2) apply_layer_offsets(g, s.stagger_flat_columns(g, layers));
    return g;
}

// Random acyclic graphs: links only from lower to higher rows, some duplicated, some of value 0.
std::vector<Link> sankey_random_links(std::mt19937& rng, uint64_t n, size_t m) {
    std::vector<Link> links;
    std::uniform_int_distribution<uint64_t> row(0, n - 1);
    std::uniform_int_distribution<int> value(0, 20);
    while (links.size() < m) {
        uint64_t a = row(rng), b = row(rng);
        if (a == b) continue;
        if (a > b) std::swap(a, b);
        links.push_back({a, b, static_cast<double>(value(rng))});
        if (links.size() < m && value(rng) == 0) links.push_back(links.back());
    }
    return links;
}

TEST(SankeyLayout, ProblemsInTheirOrder) {
    const Generator g = sankey_generator();
    struct Case {
        uint64_t n;
        std::vector<Link> links;
        Problem want;
    };
    const Case cases[] = {
        {0, {{0, 0, 1}}, NoSuchRow{0}},
        {3, {{0, 1, 1}, {1, 3, 1}, {4, 0, 1}}, NoSuchRow{3}},
        {3, {{5, 7, 1}}, NoSuchRow{5}},
        {3, {{1, 1, 1}}, Cycle{}},
        {3, {{0, 1, 1}, {1, 2, 0}, {2, 1, 0}}, Cycle{}},
        {Generator::MAX_NODES + 1, {}, TooLarge{Generator::MAX_NODES + 1, 0}},
        {2, std::vector<Link>(Generator::MAX_LINKS + 1, Link{0, 9, 1}), TooLarge{2, Generator::MAX_LINKS + 1}},
    };
    for (const Case& c : cases) {
        auto r = g.layout(c.n, c.links);
        ASSERT_TRUE(std::holds_alternative<Problem>(r));
        EXPECT_EQ(std::get<Problem>(r), c.want) << problem_message(c.want, c.n);
    }
    EXPECT_EQ(problem_message(NoSuchRow{7}, 3), "`Sankey` draws nothing: a link names row 7, and the plot has 3");
    EXPECT_EQ(problem_message(Cycle{}, 3), "`Sankey` draws nothing: its links make a cycle");
    EXPECT_EQ(problem_message(BadLink{4}, 3),
              "`Sankey` draws nothing: link 4's `source` or `target` is not the index of a row");
    EXPECT_EQ(problem_message(TooLarge{100000, 7}, 100000),
              "`Sankey` draws nothing: 100000 nodes and 7 links, more than the 10000 and 50000 it lays out");
    // A graph just within the gate lays out.
    EXPECT_TRUE(std::holds_alternative<Graph>(g.layout(Generator::MAX_NODES, {})));
}

TEST(SankeyLayout, NodesWithoutLinks) {
    for (auto align : {SankeyAlign::Left, SankeyAlign::Right, SankeyAlign::Center, SankeyAlign::Justify}) {
        EXPECT_EQ(sankey_graph(sankey_generator(align), 0, {}), Graph{});
        // Three rows: one column at x0, zero heights spread by the spare space (400 - 24 + 8) / 4.
        const Graph g = sankey_graph(sankey_generator(align), 3, {});
        ASSERT_EQ(g.nodes.size(), 3u);
        const float tops[] = {96, 200, 304};
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(g.nodes[i].layer, 0u);
            EXPECT_EQ(g.nodes[i].x0, 0);
            EXPECT_EQ(g.nodes[i].x1, 24);
            EXPECT_EQ(g.nodes[i].y0, tops[i]);
            EXPECT_EQ(g.nodes[i].y1, tops[i]);
        }
        const Graph one = sankey_graph(sankey_generator(align), 1, {});
        EXPECT_EQ(one.nodes[0].y0, 200);
        EXPECT_EQ(one.nodes[0].y1, 200);
    }
}

TEST(SankeyLayout, LayersByAlignment) {
    // 0 -> 1 -> 2, 3 -> 2, 0 -> 4; row 5 has no links.
    const std::vector<Link> links = {{0, 1, 1}, {1, 2, 1}, {3, 2, 1}, {0, 4, 1}};
    struct Case {
        SankeyAlign align;
        std::vector<uint64_t> layers;
    };
    const Case cases[] = {
        {SankeyAlign::Left, {0, 1, 2, 0, 1, 0}},
        {SankeyAlign::Right, {0, 1, 2, 1, 2, 2}},
        {SankeyAlign::Center, {0, 1, 2, 1, 1, 0}},
        {SankeyAlign::Justify, {0, 1, 2, 0, 2, 2}},
    };
    for (const Case& c : cases) {
        const Graph g = sankey_graph(sankey_generator(c.align), 6, links);
        std::vector<uint64_t> layers, depths, heights;
        for (const auto& v : g.nodes) {
            layers.push_back(v.layer);
            depths.push_back(v.depth);
            heights.push_back(v.height);
            EXPECT_EQ(v.x0, 288.0f * static_cast<float>(v.layer));  // kx = (600 - 24) / 2
            EXPECT_EQ(v.x1, v.x0 + 24);
        }
        EXPECT_EQ(layers, c.layers) << static_cast<int>(c.align);
        EXPECT_EQ(depths, (std::vector<uint64_t>{0, 1, 2, 0, 1, 0}));
        EXPECT_EQ(heights, (std::vector<uint64_t>{2, 1, 0, 1, 0, 0}));
        sankey_check(g);
    }
}

TEST(SankeyLayout, ScaleAndInitialSpreadWithoutRelaxation) {
    // Two sources into a middle node that splits into two sinks; node 1 also feeds node 4.
    const std::vector<Link> links = {{0, 2, 10}, {1, 2, 5}, {2, 3, 8}, {2, 4, 7}, {1, 4, 2}};
    const Graph g = sankey_graph(sankey_generator(SankeyAlign::Justify, 0), 5, links);
    // Columns {0, 1}, {2}, {3, 4}; the two-node columns bound the scale: (400 - 8) / 17.
    const double ky = (400.0 - 8.0) / 17.0;
    auto h = [&](double v) { return static_cast<float>(ky * v); };
    EXPECT_EQ(g.nodes[0].y0, 0);
    EXPECT_EQ(g.nodes[0].y1, h(10));
    EXPECT_EQ(g.nodes[1].y0, h(10) + 8);
    EXPECT_EQ(g.nodes[1].y1, h(10) + 8 + h(7));
    // The middle column: one node of 15, the spare (400 - (h(15) + 8) + 8) / 2 above it; centring
    // then leaves it where it is.
    const float spare = (400 - (h(15) + 8) + 8) / 2;
    EXPECT_EQ(g.nodes[2].y0, spare);
    EXPECT_EQ(g.nodes[2].y1, h(15) + spare);
    // Breadths: node 2's leaving bands, 8 and 7 of 15 of its height, in the order of their targets.
    EXPECT_EQ(g.nodes[2].source_links, (std::vector<uint64_t>{2, 3}));
    const float h2 = g.nodes[2].y1 - g.nodes[2].y0;
    EXPECT_EQ(g.links[2].source_width, static_cast<float>(double(h2) * (8.0 / 15.0)));
    EXPECT_EQ(g.links[3].source_width, static_cast<float>(double(h2) * (7.0 / 15.0)));
    EXPECT_EQ(g.links[2].y0, g.nodes[2].y0 + g.links[2].source_width / 2);
    EXPECT_EQ(g.links[3].y0, g.nodes[2].y0 + g.links[2].source_width + g.links[3].source_width / 2);
    EXPECT_EQ(g.links[4].width, h(2));
    sankey_check(g);
}

TEST(SankeyLayout, RelaxationMatchesThePlainAlgorithm) {
    std::mt19937 rng(37);
    struct Case {
        uint64_t n;
        size_t links;
        uint32_t iterations;
    };
    const Case cases[] = {{5, 6, 1}, {8, 12, 6}, {12, 30, 6}, {20, 60, 32}, {40, 120, 6}, {60, 400, 3}};
    for (const Case& c : cases) {
        const std::vector<Link> links = sankey_random_links(rng, c.n, c.links);
        for (auto align : {SankeyAlign::Left, SankeyAlign::Right, SankeyAlign::Center, SankeyAlign::Justify})
            for (auto scale : {SankeyValueScale::Linear, SankeyValueScale::Sqrt}) {
                Generator g = sankey_generator(align, c.iterations);
                g.value_scale = scale;
                const Graph got = sankey_graph(g, c.n, links);
                sankey_check(got);
                EXPECT_EQ(got, sankey_plain(g, c.n, links))
                    << c.n << " rows, " << c.links << " links, " << c.iterations << " passes, align "
                    << static_cast<int>(align) << ", scale " << static_cast<int>(scale);
            }
    }
}

TEST(SankeyLayout, ValueScalesAndDegenerateValues) {
    Generator g = sankey_generator(SankeyAlign::Justify, 0);
    g.value_scale = SankeyValueScale::Sqrt;
    // sqrt: 4 and 16 weigh 2 and 4; a negative value weighs 0.
    const Graph sq = sankey_graph(g, 3, {{0, 2, 4}, {1, 2, 16}, {0, 1, -3}});
    EXPECT_EQ(sq.links[0].value, 2);
    EXPECT_EQ(sq.links[1].value, 4);
    EXPECT_EQ(sq.links[2].value, 0);
    // A link of value 0 still makes depth; its ends are 0 wide.
    g.value_scale = SankeyValueScale::Linear;
    const Graph zero = sankey_graph(g, 3, {{0, 1, 0}, {1, 2, 5}});
    EXPECT_EQ(zero.nodes[2].depth, 2u);
    EXPECT_EQ(zero.links[0].source_width, 0);
    EXPECT_EQ(zero.links[0].target_width, 0);
    // Values that are not finite count as 0.
    const Graph odd = sankey_graph(g, 2, {{0, 1, std::numeric_limits<double>::infinity()},
                                          {0, 1, std::numeric_limits<double>::quiet_NaN()}});
    EXPECT_EQ(odd.links[0].value, 0);
    EXPECT_EQ(odd.links[1].value, 0);
}

TEST(SankeyLayout, HugeValuesSaturateInsteadOfMakingNaN) {
    // Two links of 1e308 into one node: its sum saturates at the largest double.
    for (uint32_t passes : {0u, 6u}) {
        const Graph g = sankey_graph(sankey_generator(SankeyAlign::Justify, passes), 3,
                                     {{0, 2, 1e308}, {1, 2, 1e308}});
        EXPECT_EQ(g.nodes[2].value, std::numeric_limits<double>::max());
        sankey_check(g);
        EXPECT_GT(g.nodes[2].y1 - g.nodes[2].y0, 0);
    }
}

TEST(SankeyLayout, SettingsOutOfRangeAreClamped) {
    const std::vector<Link> links = {{0, 1, 1}, {1, 2, 1}};
    struct Case {
        float width, padding;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {{1e30f, 1e30f}, {nan, nan}, {-1, -1}, {inf, -inf}};
    for (const Case& c : cases) {
        Generator g = sankey_generator();
        g.node_width = c.width;
        g.node_padding = c.padding;
        const Graph out = sankey_graph(g, 4, links);
        sankey_check(out);
        for (const auto& v : out.nodes) {
            EXPECT_GE(v.x0, 0);
            EXPECT_LE(v.x1, 600);
        }
    }
    // The passes stop at 1,000, however many are asked for.
    Generator many = sankey_generator(SankeyAlign::Justify, 4294967295u);
    Generator capped = sankey_generator(SankeyAlign::Justify, Generator::MAX_ITERATIONS);
    EXPECT_EQ(many.passes(), 1000u);
    EXPECT_EQ(sankey_graph(many, 4, {{0, 1, 3}, {0, 2, 1}, {2, 3, 2}}),
              sankey_graph(capped, 4, {{0, 1, 3}, {0, 2, 1}, {2, 3, 2}}));
}

TEST(SankeyLayout, CollisionPasses) {
    auto column = [](std::vector<std::pair<float, float>> spans) {
        std::vector<NodeLayout> nodes;
        for (auto [a, b] : spans) nodes.push_back(NodeLayout{.y0 = a, .y1 = b});
        return nodes;
    };
    auto spans = [](const std::vector<NodeLayout>& nodes) {
        std::vector<std::pair<float, float>> out;
        for (const auto& v : nodes) out.emplace_back(v.y0, v.y1);
        return out;
    };
    using Spans = std::vector<std::pair<float, float>>;
    const std::vector<uint64_t> order = {0, 1, 2};
    struct Case {
        Spans in;
        float strength;
        Spans want;
    };
    const Case cases[] = {
        // Apart already: nothing moves.
        {{{10, 20}, {40, 50}, {70, 80}}, 1, {{10, 20}, {40, 50}, {70, 80}}},
        // Overlapping around the middle: the outer ones are pushed away from it by the padding.
        {{{10, 30}, {25, 45}, {40, 60}}, 1, {{0, 20}, {25, 45}, {50, 70}}},
        // Past the bottom: pushed back up from the last node.
        {{{50, 70}, {80, 90}, {95, 110}}, 1, {{45, 65}, {70, 80}, {85, 100}}},
        // Half strength moves half the way in each of the four passes.
        {{{10, 30}, {25, 45}, {40, 60}}, 0.5, {{1.25, 21.25}, {24.375, 44.375}, {47.1875, 67.1875}}},
        // Above the top: pushed down.
        {{{-10, 0}, {5, 15}, {20, 30}}, 1, {{0, 10}, {15, 25}, {30, 40}}},
    };
    for (const Case& c : cases) {
        std::vector<NodeLayout> nodes = column(c.in);
        Generator::resolve_collisions(nodes, order, 0, 100, c.strength, 5);
        EXPECT_EQ(spans(nodes), c.want);
    }
}

TEST(SankeyLayout, CentringAndStaggering) {
    // A chain of four single-node columns of equal height: every second column of the run moves down
    // by 15 % of its height.
    Generator g = sankey_generator(SankeyAlign::Justify, 0);
    g.extent = {0, 0, 600, 400};
    const Graph chain = sankey_graph(g, 4, {{0, 1, 1}, {1, 2, 1}, {2, 3, 1}});
    // The nodes fill the height, so half of the free height (0) bounds the push: none.
    for (const auto& v : chain.nodes) EXPECT_EQ(v.y0, 0);

    Graph shaped;
    for (uint64_t k = 0; k < 5; ++k) shaped.nodes.push_back(NodeLayout{.index = k, .layer = k, .y0 = 100, .y1 = 200});
    shaped.nodes[4].y1 = 250;  // a different height ends the run
    const float push = 0.15f * 100.0f;
    EXPECT_EQ(g.stagger_flat_columns(shaped, 5), (std::vector<float>{0, push, 0, push, 0}));
    EXPECT_EQ(g.stagger_flat_columns(shaped, 1), (std::vector<float>{0}));
    // Centring: each column's span moves to the middle of the extent; an empty span stays.
    shaped.nodes[2].y1 = 100;
    EXPECT_EQ(g.center_columns(shaped, 5), (std::vector<float>{50, 50, 0, 50, 25}));
    // Three equal single-node columns with room to spare: only the middle one is pushed.
    Graph trio;
    for (uint64_t k = 0; k < 3; ++k) trio.nodes.push_back(NodeLayout{.index = k, .layer = k, .y0 = 0, .y1 = 300});
    EXPECT_EQ(g.stagger_flat_columns(trio, 3), (std::vector<float>{0, 0.15f * 300.0f, 0}));
    trio.nodes[1].y1 = 390;
    trio.nodes[0].y1 = 390;
    trio.nodes[2].y1 = 390;
    EXPECT_EQ(g.stagger_flat_columns(trio, 3), (std::vector<float>{0, 5, 0}));  // half of 400 - 390
}

TEST(SankeyLayout, LinkOrdersFollowTheOtherEnds) {
    Graph g;
    for (uint64_t k = 0; k < 4; ++k) g.nodes.push_back(NodeLayout{.index = k});
    g.nodes[1].y0 = 50;
    g.nodes[2].y0 = 10;
    g.nodes[3].y0 = 10;
    for (uint64_t t : {1u, 2u, 3u, 2u}) {
        g.links.push_back(LinkLayout{.index = g.links.size(), .source = 0, .target = t});
        g.nodes[0].source_links.push_back(g.links.size() - 1);
    }
    sort_source_links(g, 0);
    EXPECT_EQ(g.nodes[0].source_links, (std::vector<uint64_t>{1, 2, 3, 0}));
    std::vector<uint64_t> col = {1, 2, 3};
    sort_column(g, col);
    EXPECT_EQ(col, (std::vector<uint64_t>{2, 3, 1}));
    const float offsets[] = {5};
    apply_layer_offsets(g, offsets);
    EXPECT_EQ(g.nodes[1].y0, 55);
    EXPECT_EQ(g.links[0].y0, 5);
}

TEST(SankeyLayout, HostileShapesStayWithinTheirBounds) {
    struct Case {
        std::string name;
        uint64_t n;
        std::vector<Link> links;
        bool cycle;
    };
    std::vector<Case> cases;
    {
        // 10,000 links from one node to 9,999 others (the first twice).
        Case star{"star", 10000, {}, false};
        for (uint64_t i = 0; i < 10000; ++i) star.links.push_back({0, i % 9999 + 1, static_cast<double>(i % 7)});
        cases.push_back(std::move(star));
        Case full{"two full layers", 400, {}, false};
        for (uint64_t a = 0; a < 200; ++a)
            for (uint64_t b = 200; b < 400; ++b) full.links.push_back({a, b, static_cast<double>((a + b) % 5)});
        cases.push_back(std::move(full));
        Case chain{"chain", 10000, {}, false};
        for (uint64_t i = 0; i + 1 < 10000; ++i) chain.links.push_back({i, i + 1, 1});
        cases.push_back(std::move(chain));
        Case ring{"ring", 10000, {}, true};
        for (uint64_t i = 0; i < 10000; ++i) ring.links.push_back({i, (i + 1) % 10000, 1});
        cases.push_back(std::move(ring));
        cases.push_back({"two-cycle", 2, {{0, 1, 1}, {1, 0, 1}}, true});
        Case odd{"odd values", 300, {}, false};
        for (uint64_t i = 0; i + 1 < 300; ++i) {
            odd.links.push_back({i, i + 1, i % 3 == 0 ? -5.0 : 0.0});
            odd.links.push_back({i, i + 1, 2});
            odd.links.push_back({i, i + 1, 2});
        }
        cases.push_back(std::move(odd));
    }
    for (const Case& c : cases) {
        auto r = sankey_generator().layout(c.n, c.links);
        if (c.cycle) {
            EXPECT_EQ(std::get<Problem>(r), Problem{Cycle{}}) << c.name;
            continue;
        }
        ASSERT_TRUE(std::holds_alternative<Graph>(r)) << c.name;
        sankey_check(std::get<Graph>(r));
    }
    // A smaller star and full layers are also what the plain algorithm gives.
    std::vector<Link> star, full;
    for (uint64_t i = 1; i <= 300; ++i) star.push_back({0, i, static_cast<double>(i % 7)});
    for (uint64_t a = 0; a < 20; ++a)
        for (uint64_t b = 20; b < 40; ++b) full.push_back({a, b, static_cast<double>((a + b) % 5)});
    EXPECT_EQ(sankey_graph(sankey_generator(), 301, star), sankey_plain(sankey_generator(), 301, star));
    EXPECT_EQ(sankey_graph(sankey_generator(), 40, full), sankey_plain(sankey_generator(), 40, full));
}

// The hostile shapes at size against their closed forms (1000 by 1000 points, nodes 10 wide):
// - a chain of 10,000 nodes: node i alone in column i at x i·(990 / 9,999), the whole height;
//   every link as high as the plot, centred at 500 at both ends; relaxation and collisions move
//   nothing and no flat-run stagger fits (a node as tall as the plot has no room to move);
// - a star of one node feeding 9,999 others one each (10,000 nodes, the most laid out), no
//   padding: the hub on the left the whole height, its leaves stacked on the right q = 1000 / 9,999
//   high each, leaf k at q·k, each link's bands at the hub's q·(k + ½) and the leaf's own middle,
//   q wide at both ends;
// - two full layers of 200 × 200 unit links, no padding, no relaxation: each node 5 high at 5·k,
//   the link from a to b leaving a at 5a + 0.025 (b + ½) and entering b at 5b + 0.025 (a + ½).
// Sums of many steps in floats stray from the exact values by little: within 0.01 points, and along
// the star's stacks of 9,999 float sums within 0.1 (the leaves) and 0.5 (the hub's bands), each
// step still q exactly within 0.001.
TEST(SankeyLayout, HostileShapesAtSizeMatchTheirClosedForms) {
    const auto generator = [](float padding, uint32_t iterations) {
        Generator g;
        g.extent = {0, 0, 1000, 1000};
        g.node_width = 10;
        g.node_padding = padding;
        g.iterations = iterations;
        return g;
    };
    constexpr double tolerance = 0.01;
    {
        SCOPED_TRACE("chain");
        const uint64_t n = 10000;
        std::vector<Link> links;
        for (uint64_t i = 0; i + 1 < n; ++i) links.push_back({i, i + 1, 1});
        const Graph g = sankey_graph(generator(8, 6), n, links);
        ASSERT_EQ(g.nodes.size(), n);
        const double kx = 990.0 / 9999.0;
        for (uint64_t i = 0; i < n; ++i) {
            const NodeLayout& v = g.nodes[i];
            ASSERT_EQ(v.layer, i);
            ASSERT_NEAR(v.x0, kx * double(i), tolerance) << i;
            ASSERT_NEAR(v.x1 - v.x0, 10, tolerance) << i;
            ASSERT_NEAR(v.y0, 0, tolerance) << i;
            ASSERT_NEAR(v.y1, 1000, tolerance) << i;
        }
        for (const LinkLayout& l : g.links) {
            ASSERT_NEAR(l.y0, 500, tolerance) << l.index;
            ASSERT_NEAR(l.y1, 500, tolerance) << l.index;
            ASSERT_NEAR(l.source_width, 1000, tolerance) << l.index;
            ASSERT_NEAR(l.target_width, 1000, tolerance) << l.index;
        }
    }
    {
        SCOPED_TRACE("star");
        const uint64_t m = 9999;
        const double q = 1000.0 / 9999.0;
        std::vector<Link> links;
        for (uint64_t k = 0; k < m; ++k) links.push_back({0, k + 1, 1});
        const Graph g = sankey_graph(generator(0, 6), m + 1, links);
        ASSERT_EQ(g.nodes.size(), m + 1);
        EXPECT_NEAR(g.nodes[0].x0, 0, tolerance);
        EXPECT_NEAR(g.nodes[0].y0, 0, tolerance);
        EXPECT_NEAR(g.nodes[0].y1, 1000, tolerance);
        for (uint64_t k = 0; k < m; ++k) {
            const NodeLayout& v = g.nodes[k + 1];
            ASSERT_NEAR(v.x0, 990, tolerance) << k;
            ASSERT_NEAR(v.y0, q * double(k), 0.1) << k;
            ASSERT_NEAR(v.y1 - v.y0, q, 1e-3) << k;
            if (k + 1 < m) {
                ASSERT_NEAR(g.nodes[k + 2].y0, v.y1, 1e-3) << k;
            }
            const LinkLayout& l = g.links[k];
            // The hub's bands stack in leaf order, q apart (their float sum strays further).
            ASSERT_NEAR(l.y0, k == 0 ? q / 2 : g.links[k - 1].y0 + q, 1e-3) << k;
            ASSERT_NEAR(l.y0, q * (double(k) + 0.5), 0.5) << k;
            ASSERT_NEAR(l.y1, (v.y0 + v.y1) / 2, 1e-3) << k;
            ASSERT_NEAR(l.source_width, q, 1e-4) << k;
            ASSERT_NEAR(l.target_width, q, 1e-4) << k;
        }
    }
    {
        SCOPED_TRACE("two full layers");
        std::vector<Link> links;
        for (uint64_t a = 0; a < 200; ++a)
            for (uint64_t b = 0; b < 200; ++b) links.push_back({a, 200 + b, 1});
        const Graph g = sankey_graph(generator(0, 0), 400, links);
        ASSERT_EQ(g.nodes.size(), 400u);
        for (uint64_t k = 0; k < 200; ++k)
            for (const uint64_t row : {k, 200 + k}) {
                ASSERT_NEAR(g.nodes[row].x0, row < 200 ? 0 : 990, tolerance) << row;
                ASSERT_NEAR(g.nodes[row].y0, 5.0 * double(k), tolerance) << row;
                ASSERT_NEAR(g.nodes[row].y1, 5.0 * double(k + 1), tolerance) << row;
            }
        for (const LinkLayout& l : g.links) {
            const double a = double(l.source), b = double(l.target - 200);
            ASSERT_NEAR(l.y0, 5 * a + 0.025 * (b + 0.5), tolerance) << l.index;
            ASSERT_NEAR(l.y1, 5 * b + 0.025 * (a + 0.5), tolerance) << l.index;
            ASSERT_NEAR(l.source_width, 0.025, 1e-4) << l.index;
        }
    }
}

}  // namespace
}  // namespace kiv_base::plot::sankey::layout
