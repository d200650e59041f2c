// A flex column asked its height at a known width by a container that lays it out later at that
// width and the height found performs that layout while it sizes its items, and keeps it for the
// layout request to come. Whether that request then matches or not, every box must come out as a
// pass from cleared caches lays it out.
#include "kiv-layout/compute/compute.h"
#include "kiv-layout/style/style.h"
#include "kiv-layout/tests/same_layout.h"
#include "kiv-layout/tree/node_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv_layout {
namespace {

// Words of 13.25 points, 10.5 high a line, wrapped greedily at the room offered (one a line under
// min-content); `lift` makes every line that much taller (a changed text).
NodeTree::MeasureFunction words(int count, float lift = 0.0f) {
    return [count, lift](Size<std::optional<float>> known, Size<AvailableSpace> room) {
        const float word = 13.25f, line = 10.5f + lift;
        const float limit = known.width                                    ? *known.width
                            : room.width.is_definite()                     ? room.width.value
                            : room.width.kind == AvailableKind::MinContent ? 0.0f
                                                                           : INFINITY;
        // Unbounded room (max-content) holds every word on one line: no float past an int is cast.
        const float fit = std::floor(limit / word);
        const int per_line = std::max(1, fit >= static_cast<float>(count) ? count : static_cast<int>(fit));
        const int lines = (count + per_line - 1) / per_line;
        const float widest = word * static_cast<float>(std::min(count, per_line));
        return Size<float>{known.width.value_or(widest),
                           known.height.value_or(line * static_cast<float>(lines))};
    };
}

// A node tree that counts, per node, the layout requests it had to lay out (not found stored).
class PerformCountingTree final : public LayoutTree {
public:
    NodeTree nodes;
    std::vector<int> computed_layouts;

    std::size_t child_count(NodeId node) override { return nodes.child_count(node); }
    NodeId child_at(NodeId node, std::size_t index) override { return nodes.child_at(node, index); }
    const Style& style(NodeId node) override { return nodes.style(node); }
    void set_unrounded_layout(NodeId node, const Layout& layout) override {
        nodes.set_unrounded_layout(node, layout);
    }
    std::optional<LayoutOutput> cache_get(NodeId node, const LayoutInput& input) override {
        return nodes.cache_get(node, input);
    }
    void cache_store(NodeId node, const LayoutInput& input, const LayoutOutput& output) override {
        nodes.cache_store(node, input, output);
    }
    void cache_clear(NodeId node) override { nodes.cache_clear(node); }
    void cache_drop_layout(NodeId node) override { nodes.cache_drop_layout(node); }
    FlexKept* flex_kept(NodeId node, bool make) override { return nodes.flex_kept(node, make); }
    LayoutOutput measure_leaf(NodeId node, const LayoutInput& input) override {
        return nodes.measure_leaf(node, input);
    }
    LayoutOutput compute_child_layout(NodeId node, const LayoutInput& input) override {
        if (computed_layouts.size() <= node) computed_layouts.resize(node + 1, 0);
        if (input.run_mode == RunMode::PerformLayout &&
            !nodes.cache_get(node, normalize_input(style(node), input)))
            ++computed_layouts[node];
        return dispatch_layout(*this, node, input);
    }
};

struct AheadCase {
    const char* name;
    // Whether the columns' layouts are all performed ahead in a first pass (none asked anew when
    // their rows lay them out); none: it depends on the sizes met.
    std::optional<bool> ahead;
    std::function<void(Style& row, Style& column, Style& leaf, std::size_t leaf_index)> styles;
    // The root's own changes (none: 400 high).
    std::function<void(Style& root)> root_styles = {};
};

// A root column 400 high (unless the case changes it) of rows (gap 8, items at the start across, not
// shrinking), each of columns (flex 1 1, padding 4), each of texts (margin below 2), with each case's
// changes.
struct Built {
    PerformCountingTree tree;
    NodeId root = 0, changing = 0;
    std::vector<NodeId> columns, all;
};

void build(const AheadCase& c, Built& b) {
    NodeTree& t = b.tree.nodes;
    std::vector<NodeId> rows;
    for (int r = 0; r < 3; ++r) {
        std::vector<NodeId> columns;
        Style row, column, leaf;
        for (int k = 0; k < 4; ++k) {
            std::vector<NodeId> leaves;
            for (std::size_t l = 0; l < 5; ++l) {
                row = Style{};
                row.flex_direction = FlexDirection::Row;
                row.gap.width = Length::points(8);
                row.align_items = ItemAlignment::FlexStart;
                row.flex_shrink = 0;
                column = Style{};
                column.flex_direction = FlexDirection::Column;
                column.flex_grow = 1;
                column.flex_shrink = 1;
                column.padding = {Length::points(4), Length::points(4), Length::points(4), Length::points(4)};
                leaf = Style{};
                leaf.margin.bottom = Length::points(2);
                c.styles(row, column, leaf, l);
                const NodeId id = t.add(leaf, {}, words(3 + r * 5 + k * 3 + static_cast<int>(l) * 2));
                if (r == 1 && k == 2 && l == 3) b.changing = id;
                leaves.push_back(id);
                b.all.push_back(id);
            }
            columns.push_back(t.add(column, leaves));
            b.columns.push_back(columns.back());
            b.all.push_back(columns.back());
        }
        rows.push_back(t.add(row, columns));
        b.all.push_back(rows.back());
    }
    Style root;
    root.flex_direction = FlexDirection::Column;
    root.size.height = Length::points(400);
    if (c.root_styles) c.root_styles(root);
    b.root = t.add(root, rows);
    b.all.push_back(b.root);
}

TEST(LayoutAhead, LayoutsPerformedWhileSizingMatchThoseOfClearedCaches) {
    const AheadCase cases[] = {
        {"items at the start of their rows", true, [](Style&, Style&, Style&, std::size_t) {}},
        {"columns stretched across their rows", false,
         [](Style& row, Style&, Style&, std::size_t) { row.align_items = ItemAlignment::Stretch; }},
        {"rows that grow down the root", false,
         [](Style& row, Style&, Style&, std::size_t) { row.flex_grow = 1; }},
        {"a text sized by a percentage", false,
         [](Style&, Style&, Style& leaf, std::size_t i) {
             if (i == 1) leaf.size.height = Length::percent(0.25f);
         }},
        {"wrapping columns", false,
         [](Style&, Style& column, Style&, std::size_t) { column.flex_wrap = FlexWrap::Wrap; }},
        {"rows aligned by their baselines", false,
         [](Style& row, Style&, Style&, std::size_t) { row.align_items = ItemAlignment::Baseline; }},
        {"columns held below a maximum height", true,
         [](Style&, Style& column, Style&, std::size_t) {
             column.max_size_mut().height = Length::points(41.5f);
         }},
        {"columns held above a minimum height", true,
         [](Style&, Style& column, Style&, std::size_t) { column.min_size.height = Length::points(97.25f); }},
        {"columns with a growing text", std::nullopt,
         [](Style&, Style& column, Style& leaf, std::size_t i) {
             column.max_size_mut().height = Length::points(60);
             if (i == 0) leaf.flex_grow = 1;
         }},
        {"padding that does not add back exactly", std::nullopt,
         [](Style&, Style& column, Style&, std::size_t) {
             column.padding = {Length::points(0.3f), Length::points(0.3f), Length::points(0.1f),
                               Length::points(0.7f)};
         }},
        // Rows that may shrink, in a root as tall as they are, in one of a height of its own, and in
        // one held below a maximum.
        {"shrinking rows in a root as tall as they are", std::nullopt,
         [](Style& row, Style&, Style&, std::size_t) { row.flex_shrink = 1; },
         [](Style& root) { root.size.height = Length::automatic(); }},
        {"shrinking rows in a root of a height of its own", std::nullopt,
         [](Style& row, Style&, Style&, std::size_t) { row.flex_shrink = 1; }},
        {"shrinking rows in a root held below a maximum height", std::nullopt,
         [](Style& row, Style&, Style&, std::size_t) { row.flex_shrink = 1; },
         [](Style& root) {
             root.size.height = Length::automatic();
             root.max_size_mut().height = Length::points(150);
         }},
    };
    // Passes in rooms of several widths, one after a text changed, one back in an earlier room.
    struct Pass {
        float width;
        bool change = false;
    };
    const Pass passes[] = {{600}, {451.5f}, {600}, {333.3f, true}, {451.5f}};
    for (const AheadCase& c : cases) {
        Built kept, fresh;
        build(c, kept);
        build(c, fresh);
        for (std::size_t p = 0; p < std::size(passes); ++p) {
            const Pass& pass = passes[p];
            if (pass.change)
                for (Built* b : {&kept, &fresh}) b->tree.nodes.set_measure(b->changing, words(9, 3.0f));
            for (NodeId id : fresh.all) fresh.tree.cache_clear(id);
            const Size<AvailableSpace> room{AvailableSpace::definite(pass.width),
                                            AvailableSpace::definite(400)};
            kept.tree.computed_layouts.clear();
            ASSERT_TRUE(compute_root_layout(kept.tree, kept.root, room)) << c.name;
            ASSERT_TRUE(compute_root_layout(fresh.tree, fresh.root, room)) << c.name;
            for (std::size_t i = 0; i < kept.all.size(); ++i)
                testing::expect_same_layout(
                    kept.tree.nodes.layout(kept.all[i]), fresh.tree.nodes.layout(fresh.all[i]),
                    std::string(c.name) + ", pass " + std::to_string(p) + ", node " + std::to_string(i));
            if (p == 0 && c.ahead) {
                int asked_anew = 0;
                for (NodeId column : kept.columns)
                    asked_anew +=
                        column < kept.tree.computed_layouts.size() ? kept.tree.computed_layouts[column] : 0;
                if (*c.ahead)
                    EXPECT_EQ(asked_anew, 0) << c.name << ": every column's layout was performed ahead";
                else
                    EXPECT_GT(asked_anew, 0)
                        << c.name << ": the columns are laid out when their rows lay them out";
            }
        }
    }
}

}  // namespace
}  // namespace kiv_layout
