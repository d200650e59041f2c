// The treemap's model: the hierarchy and its problems, the summed values, sibling order, squarified
// rows, bands, the worked layouts, the row under a point, keyboard steps and hostile hierarchies.

#include "kiv-base/plot/treemap/layout.h"

#include "kiv-core/log/log.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace kiv_base::plot::treemap::layout {
namespace {

using keys::Step;

struct TreemapRows {
    std::vector<SharedString> ids, parents;
    std::vector<double> values;
    void add(std::string_view id, std::string_view parent, double value) {
        ids.emplace_back(id);
        parents.emplace_back(parent);
        values.push_back(value);
    }
    Tree tree() const { return Tree::build(ids, parents, values); }
};

std::vector<size_t> treemap_rows(const Layout& l) {
    std::vector<size_t> out;
    for (const Node& n : l.nodes) out.push_back(n.row);
    return out;
}

TEST(TreemapLayout, HierarchyAndItsProblems) {
    {
        // a, b, a: the second a is a duplicate; both later rows hang under row 0.
        TreemapRows r;
        r.add("a", "", 1);
        r.add("b", "a", 1);
        r.add("a", "a", 1);
        const Tree t = r.tree();
        EXPECT_EQ(t.problems, (std::vector<Problem>{DuplicateId{2, SharedString("a")}}));
        EXPECT_EQ(t.children[0], (std::vector<size_t>{1, 2}));
        EXPECT_EQ(t.roots, (std::vector<size_t>{0}));
        EXPECT_EQ(t.value[0], 2);
    }
    {
        // Row 0 is its own parent; rows 1 and 2 name each other and row 3 hangs under row 2; row 4
        // names no row; row 5 has an empty parent.
        TreemapRows r;
        r.add("self", "self", 1);
        r.add("p", "q", 1);
        r.add("q", "p", 1);
        r.add("under", "q", 1);
        r.add("lost", "nowhere", 4);
        r.add("top", "", 2);
        const Tree t = r.tree();
        EXPECT_EQ(t.problems, (std::vector<Problem>{UnknownParent{4, SharedString("nowhere")}, Cycle{0}, Cycle{1}}));
        EXPECT_EQ(t.hidden, (std::vector<bool>{true, true, true, true, false, false}));
        EXPECT_EQ(t.roots, (std::vector<size_t>{4, 5}));
        EXPECT_EQ(t.value, (std::vector<double>{0, 0, 0, 0, 4, 2}));
        EXPECT_EQ(t.parent[3], std::optional<size_t>(2));
        for (const auto& kids : t.children) EXPECT_TRUE(kids.empty());
    }
    {
        // Leaf values that are not positive finite numbers give 0; a group sums its children, its
        // own value ignored, saturating at the largest double; only the first n rows count.
        const double inf = std::numeric_limits<double>::infinity(), nan = std::numeric_limits<double>::quiet_NaN();
        TreemapRows r;
        r.add("g", "", 100);
        r.add("1", "g", 1);
        r.add("2", "g", 2);
        r.add("h", "", 0);
        for (double v : {-1.0, 0.0, inf, nan}) r.add(fmt::format("z{}", r.ids.size()), "h", v);
        r.add("big", "", 0);
        r.add("b1", "big", 1e308);
        r.add("b2", "big", 1e308);
        r.ids.emplace_back("extra");
        const Tree t = r.tree();
        EXPECT_EQ(t.parent.size(), r.values.size());
        EXPECT_EQ(t.value[0], 3);
        EXPECT_EQ(t.value[3], 0);
        EXPECT_EQ(t.value[8], std::numeric_limits<double>::max());
    }
    {
        // Without ids and parents the rows are their indices, every one top-level.
        const std::vector<SharedString> ids = {"0", "1"}, parents = {"", ""};
        const std::vector<double> values = {1, 2};
        EXPECT_EQ(Tree::build(ids, parents, values).roots, (std::vector<size_t>{0, 1}));
    }
}

// Parents named in runs (a run of an unknown name, runs broken by top-level rows and by other
// names) and thousands of ids, many repeated: each row's parent is the first row with that id, as
// a plain search of the rows before finds it, and each problem is the one that search finds.
TEST(TreemapLayout, ParentsInRunsAndManyIds) {
    TreemapRows r;
    uint32_t seed = 7;
    const auto next = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (size_t i = 0; i < 6000; ++i) {
        // Ids from a pool smaller than the rows: about a third repeat an earlier row's.
        const std::string id = fmt::format("n{}", next() % 4000);
        std::string parent;
        switch (next() % 6) {
        case 0: break;                                                         // top-level
        case 1: parent = fmt::format("gone{}", next() % 3); break;             // no row's id
        case 2: parent = i > 0 ? r.parents.back().str() : std::string(); break;  // the last row's parent again
        default: parent = fmt::format("n{}", next() % 4000); break;
        }
        r.add(id, parent, 1);
    }
    const Tree t = r.tree();
    std::vector<Problem> expected;
    std::vector<std::optional<size_t>> parents(r.ids.size());
    const auto first_with = [&r](std::string_view id) -> std::optional<size_t> {
        for (size_t k = 0; k < r.ids.size(); ++k)
            if (r.ids[k].view() == id) return k;
        return std::nullopt;
    };
    for (size_t i = 0; i < r.ids.size(); ++i)
        if (first_with(r.ids[i].view()) != i) expected.push_back(DuplicateId{i, r.ids[i]});
    for (size_t i = 0; i < r.ids.size(); ++i) {
        if (r.parents[i].view().empty()) continue;
        parents[i] = first_with(r.parents[i].view());
        if (!parents[i]) expected.push_back(UnknownParent{i, r.parents[i]});
    }
    EXPECT_EQ(t.parent, parents);
    const std::vector<Problem> found(t.problems.begin(), t.problems.begin() + std::min(t.problems.size(), expected.size()));
    EXPECT_EQ(found, expected) << "duplicates, then unknown parents, before any cycle";
    EXPECT_GT(expected.size(), 1000u);
}

TEST(TreemapLayout, ProblemMessages) {
    EXPECT_EQ(problem_message(DuplicateId{2, SharedString("a\"b")}),
              "`Treemap`: row 2's id \"a\\\"b\" is an earlier row's; nothing names it as a parent");
    EXPECT_EQ(problem_message(UnknownParent{4, SharedString("x\ny")}),
              "`Treemap`: row 4's parent \"x\\ny\" is no row's id; it is a top-level node");
    EXPECT_EQ(problem_message(Cycle{7}), "`Treemap`: row 7 is its own ancestor; it and what is under it are not drawn");
    // Long texts are cut after 200 characters (here two-byte ones).
    std::string long_text;
    for (int i = 0; i < 300; ++i) long_text += "é";
    std::string cut;
    for (int i = 0; i < 200; ++i) cut += "é";
    EXPECT_EQ(problem_message(UnknownParent{0, SharedString(long_text)}),
              fmt::format("`Treemap`: row 0's parent \"{}\"… is no row's id; it is a top-level node", cut));
    // At most 100 lines, then one that counts the rest.
    std::vector<Problem> many;
    for (size_t i = 0; i < 250; ++i) many.push_back(Cycle{i});
    const auto lines = problem_lines(many);
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(lines[99], problem_message(Cycle{99}));
    EXPECT_EQ(lines[100], "`Treemap`: 150 more problems with its rows are not listed");
    EXPECT_EQ(problem_lines(std::span(many).first(3)).size(), 3u);
}

TEST(TreemapLayout, ProblemsAreLoggedWhenTheyChange) {
    kiv_core::log::Capture capture;
    std::vector<Problem> logged;
    TreemapRows r;
    r.add("a", "", 1);
    r.add("a", "nowhere", 1);
    for (int i = 0; i < 2; ++i) report_problems(r.tree().problems, logged);  // the same list twice: once
    EXPECT_EQ(capture.messages("kiv_base::plot::treemap"),
              (std::vector<std::string>{problem_message(DuplicateId{1, SharedString("a")}),
                                        problem_message(UnknownParent{1, SharedString("nowhere")})}));
    capture.clear();
    r.parents[1] = SharedString("");  // one fixed: the rest again
    report_problems(r.tree().problems, logged);
    EXPECT_EQ(capture.messages("kiv_base::plot::treemap"),
              (std::vector<std::string>{problem_message(DuplicateId{1, SharedString("a")})}));
    capture.clear();
    r.ids[1] = SharedString("b");  // all fixed: nothing logged, the store emptied
    report_problems(r.tree().problems, logged);
    EXPECT_TRUE(capture.messages("kiv_base::plot::treemap").empty());
    EXPECT_TRUE(logged.empty());
    // A hostile list: 100 lines and a count, one change.
    TreemapRows many;
    for (int i = 0; i < 100000; ++i) many.add("x", "", 1);
    report_problems(many.tree().problems, logged);
    const auto lines = capture.messages("kiv_base::plot::treemap");
    ASSERT_EQ(lines.size(), 101u);
    EXPECT_EQ(lines.back(), "`Treemap`: 99899 more problems with its rows are not listed");
}

TEST(TreemapLayout, SiblingOrder) {
    TreemapRows r;
    r.add("a", "", 3);
    r.add("b", "", 5);
    r.add("c", "", 3);
    r.add("d", "", 0);
    const Tree t = r.tree();
    const std::vector<size_t> rows = {0, 1, 2, 3};
    EXPECT_EQ(ordered(t, rows, TreemapSort::Value), (std::vector<size_t>{1, 0, 2}));
    EXPECT_EQ(ordered(t, rows, TreemapSort::Data), (std::vector<size_t>{0, 1, 2}));
}

TEST(TreemapLayout, SquarifiedRows) {
    const std::vector<double> w = {6, 6, 4, 3, 2, 2, 1};
    const float third = 700.0f / 3.0f;  // 233.33
    const float x2 = static_cast<float>(300.0 + 1200.0 / 7.0);
    auto golden = squarify(w, {0, 0, 600, 400}, 1.618033988749895);
    ASSERT_EQ(golden.size(), 7u);
    const Rect want[] = {{0, 0, 300, 200},
                         {0, 200, 300, 400},
                         {300, 0, x2, third},
                         {x2, 0, 600, third},
                         {300, third, 540, static_cast<float>(300 + 100.0 / 6.0)},
                         {300, static_cast<float>(300 + 100.0 / 6.0), 540, 400},
                         {540, third, 600, 400}};
    for (size_t i = 0; i < 7; ++i) {
        EXPECT_FLOAT_EQ(golden[i].x0, want[i].x0) << i;
        EXPECT_FLOAT_EQ(golden[i].y0, want[i].y0) << i;
        EXPECT_FLOAT_EQ(golden[i].x1, want[i].x1) << i;
        EXPECT_FLOAT_EQ(golden[i].y1, want[i].y1) << i;
    }
    // Rows end exactly on the area's far edges.
    EXPECT_EQ(golden[1].y1, 400);
    EXPECT_EQ(golden[3].x1, 600);
    EXPECT_EQ(golden[6].x1, 600);
    EXPECT_EQ(golden[6].y1, 400);
    // Ratio 1 (and anything below or not a number) lays the fifth and sixth side by side.
    for (double ratio : {1.0, 0.5, std::numeric_limits<double>::quiet_NaN()}) {
        auto square = squarify(w, {0, 0, 600, 400}, ratio);
        EXPECT_FLOAT_EQ(square[4].x0, 300);
        EXPECT_FLOAT_EQ(square[4].x1, 420);
        EXPECT_FLOAT_EQ(square[4].y1, 400);
        EXPECT_FLOAT_EQ(square[5].x0, 420);
        EXPECT_FLOAT_EQ(square[5].x1, 540);
    }
    // An empty area or no weight: empty rectangles at the corner.
    const std::vector<double> zeros = {0, 0};
    for (auto out : {squarify(w, {5, 6, 5, 100}, 1.6), squarify(zeros, {5, 6, 50, 100}, 1.6)})
        for (const Rect& r : out) EXPECT_EQ(r, (Rect{5, 6, 5, 6}));
    EXPECT_TRUE(squarify({}, {0, 0, 10, 10}, 1.6).empty());
    // Weightless items among weighted ones get no area and no NaN.
    const std::vector<double> mixed = {3, 0, std::numeric_limits<double>::quiet_NaN(), 1, 0};
    for (const Rect& r : squarify(mixed, {0, 0, 100, 50}, 1.6)) {
        EXPECT_TRUE(std::isfinite(r.x0) && std::isfinite(r.x1) && std::isfinite(r.y0) && std::isfinite(r.y1));
    }
}

TEST(TreemapLayout, TheWorkedLayout) {
    TreemapRows r;
    r.add("g", "", 0);
    r.add("a", "g", 3);
    r.add("b", "g", 1);
    r.add("c", "", 4);
    Options o;
    o.width = 200;
    o.height = 100;
    o.padding_inner = {2};
    o.padding_outer = {4};
    o.padding_top = {10};
    const Layout l = layout(r.tree(), o);
    const std::vector<Node> want = {
        {.row = 0, .depth = 0, .first = 0, .last = 2, .rect = {0, 0, 99, 100}, .band = 10, .group = true},
        {.row = 1, .depth = 1, .first = 1, .last = 1, .rect = {4, 14, 72, 96}},
        {.row = 2, .depth = 1, .first = 2, .last = 2, .rect = {74, 14, 95, 96}},
        {.row = 3, .depth = 0, .first = 3, .last = 3, .rect = {101, 0, 200, 100}},
    };
    EXPECT_EQ(l.nodes, want);
    EXPECT_EQ(l.tops, (std::vector<size_t>{0, 3}));
    EXPECT_EQ(l.content[0], (Rect{4, 14, 95, 96}));
    EXPECT_EQ(l.content[1], want[1].rect);
    EXPECT_EQ(l.index, (std::vector<std::optional<size_t>>{0, 1, 2, 3}));
    EXPECT_EQ(l.leaves(), (std::vector<size_t>{1, 2, 3}));

    // The row under a point: the nearer child in a gap, the group on its band, none past the radius.
    EXPECT_EQ(l.at(72.9f, 50, 0), std::optional<size_t>(1));
    EXPECT_EQ(l.at(73.1f, 50, 0), std::optional<size_t>(2));
    EXPECT_EQ(l.at(50, 8, 0), std::optional<size_t>(0));
    EXPECT_EQ(l.at(50, 98, 0), std::optional<size_t>(0));
    EXPECT_EQ(l.at(150, 50, 0), std::optional<size_t>(3));
    EXPECT_EQ(l.at(203, 50, 1), std::nullopt);
    EXPECT_EQ(l.at(203, 50, 5), std::optional<size_t>(3));
    EXPECT_EQ(l.at(50, -3, 5), std::optional<size_t>(0));  // outside the content: no descent
    EXPECT_EQ(l.at(std::numeric_limits<float>::quiet_NaN(), 50, 5), std::nullopt);

    // Keyboard steps among the leaves 1, 2 and 3.
    struct Case {
        std::optional<size_t> from;
        Step step;
        std::optional<size_t> want;
    };
    const Case cases[] = {
        {std::nullopt, Step::Prev, 3}, {std::nullopt, Step::Up, 3},   {std::nullopt, Step::Last, 3},
        {std::nullopt, Step::Next, 1}, {std::nullopt, Step::Down, 1}, {std::nullopt, Step::First, 1},
        {1, Step::Next, 2},            {2, Step::Next, 3},            {3, Step::Prev, 2},
        {1, Step::Prev, 1},            {1, Step::Up, 1},              {2, Step::Last, 3},
        {3, Step::First, 1},           {0, Step::Next, 3},            {0, Step::Prev, 0},
        {42, Step::Next, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(step(l, c.from, c.step), c.want) << (c.from ? *c.from : 99) << " " << static_cast<int>(c.step);
}

TEST(TreemapLayout, PaddingsAndBands) {
    // A single top-level node with inner padding 10 still fills the area.
    TreemapRows one;
    one.add("a", "", 1);
    Options o;
    o.width = 300;
    o.height = 200;
    o.padding_inner = {10};
    EXPECT_EQ(layout(one.tree(), o).nodes.at(0).rect, (Rect{0, 0, 300, 200}));

    // Two sibling groups with a top padding of 20, one of them only 30 high: neither gets a band.
    TreemapRows r;
    r.add("big", "", 0);
    r.add("small", "", 0);
    r.add("b1", "big", 9);
    r.add("s1", "small", 1);
    const Tree t = r.tree();
    const std::vector<size_t> rows = {0, 1};
    const std::vector<Rect> roomy = {{0, 0, 100, 100}, {0, 100, 100, 200}};
    const std::vector<Rect> tight = {{0, 0, 100, 100}, {0, 100, 100, 130}};
    EXPECT_EQ(bands(t, rows, roomy, 0, 20), (std::vector<float>{20, 20}));
    EXPECT_EQ(bands(t, rows, tight, 0, 20), (std::vector<float>{0, 0}));
    EXPECT_EQ(bands(t, rows, roomy, 0, 0), (std::vector<float>{0, 0}));
    EXPECT_EQ(bands(t, rows, roomy, 31, 20), (std::vector<float>{0, 0}));  // the inner padding takes the room

    // Levels: past the end the last, none 0, negative or NaN 0, huge ones capped.
    const std::vector<float> levels = {4, 2};
    EXPECT_EQ(level(levels, 0), 4);
    EXPECT_EQ(level(levels, 5), 2);
    EXPECT_EQ(level({}, 0), 0);
    const std::vector<float> odd = {-1, std::numeric_limits<float>::quiet_NaN(), 1e30f};
    EXPECT_EQ(level(odd, 0), 0);
    EXPECT_EQ(level(odd, 1), 0);
    EXPECT_EQ(level(odd, 2), MAX_PADDING);

    // An outer padding larger than the group leaves its content empty: drawn as a leaf.
    Options wide;
    wide.width = 100;
    wide.height = 100;
    wide.padding_outer = {80};
    const Layout l = layout(t, wide);
    for (const Node& n : l.nodes) EXPECT_FALSE(n.group);
    EXPECT_EQ(treemap_rows(l), (std::vector<size_t>{0, 1}));

    // Huge, negative and NaN paddings and sizes lay out nothing or something finite, never NaN.
    for (float bad : {1e30f, -1.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity()}) {
        Options b;
        b.width = 100;
        b.height = 100;
        b.padding_inner = {bad};
        b.padding_outer = {bad};
        b.padding_top = {bad};
        b.ratio = bad;
        for (const Node& n : layout(t, b).nodes)
            EXPECT_TRUE(std::isfinite(n.rect.x0) && std::isfinite(n.rect.x1) && std::isfinite(n.rect.y0) &&
                        std::isfinite(n.rect.y1));
        Options s;
        s.width = bad;
        s.height = 100;
        EXPECT_LE(layout(t, s).nodes.size(), 4u);
    }
}

TEST(TreemapLayout, NothingToLayOut) {
    TreemapRows r;
    r.add("a", "", 0);
    r.add("b", "a", 0);
    Options o;
    o.width = 100;
    o.height = 100;
    const Layout none = layout(r.tree(), o);
    EXPECT_TRUE(none.nodes.empty());
    EXPECT_EQ(none.index.size(), 2u);
    EXPECT_EQ(step(none, std::nullopt, Step::Next), std::nullopt);
    EXPECT_EQ(none.at(5, 5, 10), std::nullopt);
    r.values = {0, 5};
    o.width = 0;
    EXPECT_TRUE(layout(r.tree(), o).nodes.empty());
}

TEST(TreemapLayout, HostileHierarchies) {
    const size_t n = 100000;
    {
        // A chain 100,000 deep: summed and placed without deep calls; cells shrink to nothing on
        // the way down only through paddings, so with none all of them are laid out.
        TreemapRows r;
        for (size_t i = 0; i < n; ++i) r.add(fmt::format("{}", i), i ? fmt::format("{}", i - 1) : "", 1);
        const Tree t = r.tree();
        EXPECT_EQ(t.value[0], 1);
        EXPECT_TRUE(t.problems.empty());
        Options o;
        o.width = 100;
        o.height = 100;
        const Layout l = layout(t, o);
        ASSERT_EQ(l.nodes.size(), n);
        EXPECT_EQ(l.nodes[0].last, n - 1);
        EXPECT_EQ(l.at(50, 50, 0), std::optional<size_t>(n - 1));
        EXPECT_EQ(step(l, std::nullopt, Step::First), std::optional<size_t>(n - 1));
    }
    {
        // 100,000 siblings, then 100,000 rows in one cycle.
        TreemapRows r;
        r.add("root", "", 0);
        for (size_t i = 0; i < n; ++i) r.add(fmt::format("s{}", i), "root", 1 + static_cast<double>(i % 10));
        for (size_t i = 0; i < n; ++i) r.add(fmt::format("c{}", i), fmt::format("c{}", (i + 1) % n), 1);
        r.add("s5", "gone", 1);
        const Tree t = r.tree();
        EXPECT_EQ(t.problems, (std::vector<Problem>{DuplicateId{2 * n + 1, SharedString("s5")},
                                                    UnknownParent{2 * n + 1, SharedString("gone")}, Cycle{n + 1}}));
        EXPECT_EQ(t.children[0].size(), n);
        Options o;
        o.width = 1000;
        o.height = 1000;
        const Layout l = layout(t, o);
        EXPECT_GT(l.nodes.size(), 1000u);
        for (size_t k = 1; k < l.nodes.size(); ++k) EXPECT_EQ(l.nodes[k].depth, l.nodes[k].row <= n ? 1u : 0u);
        EXPECT_TRUE(step(l, l.nodes[1].row, Step::Next).has_value());
    }
}

// A cell's edges are rounded to whole points halves away from zero after the inset: a single leaf
// filling drawing areas of fractional sizes, and two equal leaves sharing one (the shared edge at
// the half), with no padding and with an inner padding whose half insets each edge (edges at 1.5
// and 2.5 rounding to 2 and 3).
TEST(TreemapLayout, CellEdgesRoundHalvesAwayFromZero) {
    struct Case {
        const char* name;
        float width, height, inner;
        size_t leaves;
        std::vector<Rect> cells;
    };
    const Case cases[] = {
        {"2.5 by 1.5", 2.5f, 1.5f, 0, 1, {{0, 0, 3, 2}}},
        {"3.5 by 4.49", 3.5f, 4.49f, 0, 1, {{0, 0, 4, 4}}},
        {"0.5 wide: 1 point, kept", 0.5f, 8, 0, 1, {{0, 0, 1, 8}}},
        {"0.49 wide: under a point, dropped", 0.49f, 8, 0, 1, {}},
        {"two halves of 5", 5, 2, 0, 2, {{0, 0, 3, 2}, {3, 0, 5, 2}}},
        // Squarified as one strip: one above the other, apart by the padding, edges at 1.5 and 2.5.
        {"two stacked halves of 4 with a gap of 1", 7, 4, 1, 2, {{0, 0, 7, 2}, {0, 3, 7, 4}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreemapRows rows;
        for (size_t i = 0; i < c.leaves; ++i) rows.add(fmt::format("leaf{}", i), "", 1);
        Options o;
        o.width = c.width;
        o.height = c.height;
        if (c.inner > 0) o.padding_inner = {c.inner};
        const Layout l = layout(rows.tree(), o);
        std::vector<Rect> cells;
        for (const Node& n : l.nodes) cells.push_back(n.rect);
        EXPECT_EQ(cells, c.cells);
    }
}

}  // namespace
}  // namespace kiv_base::plot::treemap::layout
