#include "kiv-layout/compute/compute.h"
#include "kiv-layout/style/style.h"
#include "kiv-layout/tests/same_layout.h"
#include "kiv-layout/tree/cache.h"
#include "kiv-layout/tree/node_tree.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv_layout {
namespace {

// A line of text `width` wide, 10 high, wrapping into as many lines as its room needs.
NodeTree::MeasureFunction column_text(float width) {
    return [width](Size<std::optional<float>> known, Size<AvailableSpace> room) {
        const float limit = known.width ? *known.width
                            : room.width.is_definite()                     ? room.width.value
                            : room.width.kind == AvailableKind::MinContent ? 20.0f
                                                                           : width;
        const float lines = std::ceil(width / std::max(limit, 1.0f));
        return Size<float>{known.width.value_or(std::min(width, limit)), known.height.value_or(10.0f * lines)};
    };
}

struct ColumnCase {
    const char* name;
    // The column's style, the style of its item `i` and whether that item holds a text (else it
    // is a box of its own size); the column sits in a row beside a baseline-aligned sibling, so
    // its baseline is asked for and places it.
    std::function<void(Style&)> column;
    std::function<void(std::size_t i, Style&, bool& text)> item;
};

struct BuiltColumn {
    NodeTree tree;
    NodeId root = 0, column = 0;
};

// The column of a case with `count` items. `full` gives the last item an `order` that keeps it
// last but sends the column through the full algorithm, whose layout the running sum must give.
std::unique_ptr<BuiltColumn> build_column(const ColumnCase& c, std::size_t count, bool full) {
    auto built = std::make_unique<BuiltColumn>();
    NodeTree& tree = built->tree;
    std::vector<NodeId> items;
    for (std::size_t i = 0; i < count; ++i) {
        Style s;
        bool text = true;
        c.item(i, s, text);
        if (full && i + 1 == count) s.order_mut() = 1;
        std::vector<NodeId> inside;
        // The first item holds its text in a child, so that it has a baseline of its own.
        if (i == 0) inside.push_back(tree.add(Style{}, {}, column_text(70)));
        const float width = 30.0f + static_cast<float>((i * 37) % 200);
        items.push_back(i == 0 || !text ? tree.add(s, inside) : tree.add(s, {}, column_text(width)));
    }
    Style column;
    column.flex_direction = FlexDirection::Column;
    c.column(column);
    built->column = tree.add(column, items);
    Style row;
    row.align_items = ItemAlignment::Baseline;
    NodeId beside = tree.add(Style{}, {}, [](Size<std::optional<float>>, Size<AvailableSpace>) {
        return Size<float>{5, 30};
    });
    built->root = tree.add(row, {beside, built->column});
    EXPECT_TRUE(tree.compute_layout(built->root, {AvailableSpace::definite(600), AvailableSpace::definite(800)}));
    return built;
}

void expect_same_layouts(const NodeTree& summed, const NodeTree& full, const std::string& name) {
    ASSERT_EQ(summed.size(), full.size());
    for (std::size_t i = 0; i < summed.size(); ++i) {
        const Layout& a = summed.layout(static_cast<NodeId>(i));
        const Layout& b = full.layout(static_cast<NodeId>(i));
        kiv_layout::testing::expect_same_layout(a, b, name + ", node " + std::to_string(i));
    }
}

// A long single-line column whose items keep their sizes is placed by a running sum of them; the
// layout is the full algorithm's to the last bit, whatever the items' sizes, margins, alignment,
// offsets and limits, and a column whose items do flex (or that the running sum cannot place) is
// left to the full algorithm.
TEST(FlexColumn, ALongColumnPlacedByARunningSumIsLaidOutAsTheFullAlgorithmLaysItOut) {
    const ColumnCase cases[] = {
        {"texts of a column as tall as its content, with margins, padding and gaps",
         [](Style& c) {
             c.padding = {Length::points(3), Length::points(5), Length::points(7), Length::points(2)};
             c.gap.height = Length::points(2);
             c.size.width = Length::points(310);
         },
         [](std::size_t i, Style& s, bool&) {
             s.margin.top = Length::points(static_cast<float>(i % 3) * 0.5f);
             s.margin.bottom = Length::points(static_cast<float>(i % 2));
             s.margin.left = Length::points(static_cast<float>(i % 4));
         }},
        {"boxes overflowing a column of its own height, none shrinking",
         [](Style& c) { c.size = {Length::points(200), Length::points(300)}; },
         [](std::size_t i, Style& s, bool& text) {
             text = false;
             s.flex_shrink = 0;
             s.size.height = Length::points(5.0f + static_cast<float>(i % 9) * 1.25f);
             s.margin.bottom = Length::points(static_cast<float>(i % 3));
         }},
        {"boxes in a taller column, none growing",
         [](Style& c) { c.size = {Length::points(200), Length::points(5000)}; },
         [](std::size_t i, Style& s, bool& text) {
             text = i % 3 == 0;
             s.size.height = Length::points(8.0f + static_cast<float>(i % 4));
         }},
        {"texts aligned across, right to left",
         [](Style& c) {
             c.size.width = Length::points(250);
             c.direction = Direction::Rtl;
             c.align_items = ItemAlignment::FlexStart;
         },
         [](std::size_t i, Style& s, bool&) {
             const ItemAlignment kinds[] = {ItemAlignment::Center, ItemAlignment::End, ItemAlignment::Start,
                                            ItemAlignment::Stretch, ItemAlignment::FlexEnd};
             if (i % 6 != 0) s.align_self = kinds[i % 5];
             if (i % 7 == 0) s.size.width = Length::points(90);
             if (i % 5 == 0) s.min_size.width = Length::points(120);
             if (i % 11 == 0) s.max_size_mut().width = Length::points(60);
         }},
        {"offset, hidden and absolutely placed children",
         [](Style& c) { c.size.width = Length::points(240); },
         [](std::size_t i, Style& s, bool&) {
             if (i % 4 == 1) {
                 s.position = Position::Relative;
                 s.inset_mut().left = Length::points(3);
                 s.inset_mut().top = Length::points(-2);
             }
             if (i % 13 == 5) s.display = Display::None;
             if (i % 17 == 3) {
                 s.position = Position::Absolute;
                 s.inset_mut().top = Length::points(4);
             }
         }},
        {"a first item with a width of its own, heights named by the content",
         [](Style& c) {
             c.size.width = Length::points(280);
             c.justify_content = ContentAlignment::Start;
         },
         [](std::size_t i, Style& s, bool&) {
             if (i == 0) s.size.width = Length::points(50);
             if (i % 4 == 0) {
                 s.max_size_mut().height = Length::max_content();
                 s.size.height = Length::points(25);
             }
             if (i % 4 == 2) s.min_size.height = Length::min_content();
             s.padding.top = Length::percent(0.01f);
         }},
        {"a column capped by its maximum height, whose items shrink",
         [](Style& c) {
             c.size.width = Length::points(200);
             c.max_size_mut().height = Length::points(400);
         },
         [](std::size_t, Style&, bool&) {}},
        {"a column whose items grow",
         [](Style& c) { c.size = {Length::points(200), Length::points(5000)}; },
         [](std::size_t i, Style& s, bool&) { s.flex_grow = i % 3 == 0 ? 1.0f : 0.0f; }},
    };
    for (const ColumnCase& c : cases) {
        for (const std::size_t count : {std::size_t(64), std::size_t(150)}) {
            auto summed = build_column(c, count, false);
            auto full = build_column(c, count, true);
            expect_same_layouts(summed->tree, full->tree, std::string(c.name) + " (" + std::to_string(count) + ")");
            if (HasFailure()) return;
        }
    }
}


// A tree whose nodes share style records, as an application's store shares the styles of nodes
// styled alike.
class SharedStyleTree final : public LayoutTree {
public:
    struct Node {
        const Style* style = nullptr;
        std::vector<NodeId> children;
        NodeTree::MeasureFunction measure;
        Cache cache;
        Layout layout;
    };
    std::vector<std::unique_ptr<Style>> styles;
    std::vector<Node> nodes;

    NodeId add(const Style* style, std::vector<NodeId> children = {}, NodeTree::MeasureFunction measure = {}) {
        nodes.push_back({style, std::move(children), std::move(measure), {}, {}});
        return static_cast<NodeId>(nodes.size() - 1);
    }
    std::size_t child_count(NodeId node) override { return nodes[node].children.size(); }
    NodeId child_at(NodeId node, std::size_t index) override { return nodes[node].children[index]; }
    const Style& style(NodeId node) override { return *nodes[node].style; }
    void set_unrounded_layout(NodeId node, const Layout& layout) override { nodes[node].layout = layout; }
    std::optional<LayoutOutput> cache_get(NodeId node, const LayoutInput& input) override {
        return nodes[node].cache.get(input);
    }
    void cache_store(NodeId node, const LayoutInput& input, const LayoutOutput& output) override {
        nodes[node].cache.store(input, output);
    }
    void cache_clear(NodeId node) override { nodes[node].cache.clear(); }
    LayoutOutput compute_child_layout(NodeId node, const LayoutInput& input) override {
        return dispatch_layout(*this, node, input);
    }
    LayoutOutput measure_leaf(NodeId node, const LayoutInput& input) override {
        if (!nodes[node].measure) return LayoutTree::measure_leaf(node, input);
        return compute_leaf_layout(*nodes[node].style, input, nodes[node].measure);
    }
};

// Rows of a dozen styles taking turns, some naming their content in their limits, some hidden:
// placed by the running sum with the boxes of rows styled alike shared, they are placed as rows
// each with a style record of its own are.
TEST(FlexColumn, RowsSharingTheirStylesArePlacedAsRowsWithStylesOfTheirOwn) {
    auto row_style = [](std::size_t kind) {
        Style s;
        s.margin.top = Length::points(static_cast<float>(kind % 3));
        s.padding.left = Length::points(static_cast<float>(kind));
        s.border.bottom = Length::points(static_cast<float>(kind % 2));
        if (kind % 4 == 1) s.align_self = ItemAlignment::Center;
        if (kind % 5 == 2) s.size.width = Length::points(40.0f + static_cast<float>(kind));
        if (kind == 7) s.max_size_mut().height = Length::max_content(), s.size.height = Length::points(15);
        if (kind == 9) s.min_size.width = Length::max_content();
        if (kind == 11) s.display = Display::None;
        return s;
    };
    constexpr std::size_t KINDS = 12, ROWS = 300;
    // Which style each row takes: runs of one, two and three alike.
    auto kind_of = [](std::size_t i) { return (i / (1 + i % 3)) % KINDS; };
    Style column;
    column.flex_direction = FlexDirection::Column;
    column.size.width = Length::points(260);
    const Size<AvailableSpace> room{AvailableSpace::definite(600), AvailableSpace::definite(800)};

    SharedStyleTree shared;
    for (std::size_t k = 0; k < KINDS; ++k) shared.styles.push_back(std::make_unique<Style>(row_style(k)));
    shared.styles.push_back(std::make_unique<Style>(column));
    NodeTree own;
    std::vector<NodeId> shared_rows, own_rows;
    for (std::size_t i = 0; i < ROWS; ++i) {
        const float width = 30.0f + static_cast<float>((i * 37) % 200);
        shared_rows.push_back(shared.add(shared.styles[kind_of(i)].get(), {}, column_text(width)));
        own_rows.push_back(own.add(row_style(kind_of(i)), {}, column_text(width)));
    }
    const NodeId shared_root = shared.add(shared.styles.back().get(), shared_rows);
    const NodeId own_root = own.add(column, own_rows);
    ASSERT_TRUE(compute_root_layout(shared, shared_root, room));
    ASSERT_TRUE(own.compute_layout(own_root, room));
    for (std::size_t i = 0; i < ROWS; ++i) {
        const Layout& a = shared.nodes[shared_rows[i]].layout;
        const Layout& b = own.layout(own_rows[i]);
        EXPECT_EQ(a, b) << "row " << i << " of style " << kind_of(i);
    }
    EXPECT_EQ(shared.nodes[shared_root].layout, own.layout(own_root));
}

}  // namespace
}  // namespace kiv_layout
