// How often the engine asks each node, counted through the tree interface it calls for every child
// it lays out. Deep trees cost time in proportion to their depth: each level of a nest is asked a
// fixed number of times, however deep the nest, because every repeated question finds its answer in
// the level's cache.
#include "kiv-layout/compute/compute.h"
#include "kiv-layout/tests/same_layout.h"
#include "kiv-layout/tree/node_tree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace kiv_layout {
namespace {

// A node tree that counts the engine's requests per node.
class CountingTree final : public LayoutTree {
public:
    NodeTree nodes;
    std::vector<int> requests;
    // Size requests for both axes, which ask for the node's baselines.
    std::vector<int> baseline_requests;

    std::size_t child_count(NodeId node) override { return nodes.child_count(node); }
    NodeId child_at(NodeId node, std::size_t index) override { return nodes.child_at(node, index); }
    const Style& style(NodeId node) override { return nodes.style(node); }
    void set_unrounded_layout(NodeId node, const Layout& layout) override { nodes.set_unrounded_layout(node, layout); }
    std::optional<LayoutOutput> cache_get(NodeId node, const LayoutInput& input) override {
        return nodes.cache_get(node, input);
    }
    void cache_store(NodeId node, const LayoutInput& input, const LayoutOutput& output) override {
        nodes.cache_store(node, input, output);
    }
    void cache_clear(NodeId node) override { nodes.cache_clear(node); }
    // What a flex container's size request finds of its items is kept for its layout only while
    // `keeps` (a tree keeps nothing by default).
    bool keeps = true;
    FlexKept* flex_kept(NodeId node, bool make) override {
        return keeps ? nodes.flex_kept(node, make) : nullptr;
    }
    // Leaves measured by their own functions.
    LayoutOutput measure_leaf(NodeId node, const LayoutInput& input) override {
        return nodes.measure_leaf(node, input);
    }
    LayoutOutput compute_child_layout(NodeId node, const LayoutInput& input) override {
        if (requests.size() <= node) requests.resize(node + 1, 0);
        ++requests[node];
        if (baseline_requests.size() <= node) baseline_requests.resize(node + 1, 0);
        if (input.run_mode == RunMode::ComputeSize && input.axis == RequestedAxis::Both) ++baseline_requests[node];
        return dispatch_layout(*this, node, input);
    }
};

struct NestCase {
    std::string name;
    FlexDirection direction;
    float padding;
    float grow;
};

// The most requests any one level of an auto-sized nest `levels` deep receives.
int most_requests_per_level(const NestCase& c, int levels) {
    CountingTree tree;
    // Levels as a native view's defaults make them: relative, not shrinking, no automatic minimum.
    Style level;
    level.flex_direction = c.direction;
    level.position = Position::Relative;
    level.flex_shrink = 0.0f;
    level.flex_grow = c.grow;
    level.min_size = {Length::zero(), Length::zero()};
    level.padding = {Length::points(c.padding), Length::points(c.padding), Length::points(c.padding),
                     Length::points(c.padding)};
    Style leaf = level;
    leaf.size = {Length::points(10), Length::points(10)};
    leaf.flex_grow = 0.0f;
    NodeId inner = tree.nodes.add(leaf);
    for (int i = 0; i < levels; ++i) inner = tree.nodes.add(level, {inner});
    EXPECT_TRUE(compute_root_layout(tree, inner, {AvailableSpace::definite(800), AvailableSpace::definite(600)}));
    EXPECT_EQ(tree.nodes.layout(0).size, (Size<float>{10, 10})) << c.name;
    return *std::max_element(tree.requests.begin(), tree.requests.end());
}

TEST(LayoutDepth, EachLevelOfAnAutoSizedNestIsAskedAsOftenWhateverTheDepth) {
    const NestCase cases[] = {
        {"columns", FlexDirection::Column, 0, 0},
        {"rows", FlexDirection::Row, 0, 0},
        {"padded columns", FlexDirection::Column, 1, 0},
        {"growing rows", FlexDirection::Row, 0, 1},
    };
    for (const NestCase& c : cases) {
        const int shallow = most_requests_per_level(c, 40);
        const int deep = most_requests_per_level(c, 400);
        EXPECT_EQ(deep, shallow) << c.name << ": a level is asked more often the deeper the nest";
        EXPECT_LE(deep, 32) << c.name;
    }
}

// A row of a column whose height changes keeps its answer: its own size is known, so the room the
// column offers along that axis is no part of the question, and its content is not laid out again.
TEST(LayoutCache, AChildOfKnownSizeIsNotLaidOutAgainWhenItsContainerGrowsTaller) {
    struct RowCase {
        std::string name;
        Size<Length> size;
    };
    const RowCase cases[] = {
        {"fixed size", {Length::points(100), Length::points(20)}},
        {"stretched across, fixed height", {Length::automatic(), Length::points(20)}},
    };
    for (const RowCase& c : cases) {
        CountingTree tree;
        Style label;
        label.size = {Length::points(40), Length::points(10)};
        Style row;
        row.size = c.size;
        row.flex_shrink = 0.0f;
        NodeId inner = tree.nodes.add(label);
        NodeId first = tree.nodes.add(row, {inner});
        NodeId second = tree.nodes.add(row, {tree.nodes.add(label)});
        Style column;
        column.flex_direction = FlexDirection::Column;
        column.size = {Length::points(300), Length::points(100)};
        NodeId root = tree.nodes.add(column, {first, second});
        ASSERT_TRUE(compute_root_layout(tree, root, {AvailableSpace::definite(800), AvailableSpace::definite(600)}));

        column.size.height = Length::points(200);
        tree.nodes.set_style(root, column);
        tree.requests.assign(tree.nodes.size(), 0);
        ASSERT_TRUE(compute_root_layout(tree, root, {AvailableSpace::definite(800), AvailableSpace::definite(600)}));
        EXPECT_EQ(tree.nodes.layout(root).size, (Size<float>{300, 200})) << c.name;
        EXPECT_GT(tree.requests[first], 0) << c.name;
        EXPECT_EQ(tree.requests[inner], 0) << c.name << ": the row's content was laid out again";

        // And the rows stand where a fresh layout puts them.
        NodeTree fresh;
        NodeId fresh_first = fresh.add(row, {fresh.add(label)});
        NodeId fresh_second = fresh.add(row, {fresh.add(label)});
        NodeId fresh_root = fresh.add(column, {fresh_first, fresh_second});
        ASSERT_TRUE(fresh.compute_layout(fresh_root, {AvailableSpace::definite(800), AvailableSpace::definite(600)}));
        EXPECT_EQ(tree.nodes.layout(first), fresh.layout(fresh_first)) << c.name;
        EXPECT_EQ(tree.nodes.layout(second), fresh.layout(fresh_second)) << c.name;
        EXPECT_EQ(tree.nodes.layout(inner), fresh.layout(fresh.child_at(fresh_first, 0))) << c.name;
    }
}

// The other side of the rule above: when a container's height changes, a child whose height is known
// keeps its answer only where nothing it depends on moved. Each case changes something the child's
// layout does depend on (its width, the room across it, a size resolved against the container, a
// box placed against the container's far edge), so a cached answer would be wrong; after the change
// every node must stand where a fresh layout of the changed tree puts it.
TEST(LayoutCache, AContainerWhoseHeightChangesRelaysOutWhatDependsOnIt) {
    struct ChangeCase {
        std::string name;
        Style container;
        Style child;         // sized along the height (known height)
        Length new_height;   // the container's height after the change
        Length new_width;    // and its width
    };
    auto column = [](FlexDirection d) {
        Style s;
        s.flex_direction = d;
        s.size = {Length::points(300), Length::points(100)};
        return s;
    };
    auto child = [](Length width, Length height) {
        Style s;
        s.size = {width, height};
        s.flex_shrink = 0.0f;
        return s;
    };
    Style flex_start = column(FlexDirection::Column);
    flex_start.align_items = ItemAlignment::FlexStart;
    Style padded = child(Length::points(100), Length::points(20));
    padded.padding.left = Length::percent(0.2f);
    Style absolute = child(Length::points(40), Length::points(20));
    absolute.position = Position::Absolute;
    absolute.inset_mut() = {Length::automatic(), Length::points(5), Length::automatic(), Length::points(5)};
    Style block_parent = column(FlexDirection::Column);
    block_parent.display = Display::Block;
    const ChangeCase cases[] = {
        // Only the room across the child changes: its content wraps in it.
        {"unstretched in a column that narrows", flex_start, child(Length::automatic(), Length::points(20)),
         Length::points(200), Length::points(100)},
        // Only the size its percentages resolve against changes.
        {"padding resolved against the container", column(FlexDirection::Column), padded, Length::points(200),
         Length::points(200)},
        {"stretched across a column that narrows", column(FlexDirection::Column),
         child(Length::automatic(), Length::points(20)), Length::points(200), Length::points(160)},
        {"height resolved against the container", column(FlexDirection::Column),
         child(Length::automatic(), Length::percent(0.25f)), Length::points(200), Length::points(300)},
        {"row item stretched to the new height", column(FlexDirection::Row),
         child(Length::points(50), Length::automatic()), Length::points(200), Length::points(300)},
        {"placed against the far edge", column(FlexDirection::Column), absolute, Length::points(200),
         Length::points(300)},
        {"block child in a block that narrows", block_parent, child(Length::automatic(), Length::points(20)),
         Length::points(60), Length::points(90)},
    };
    const Size<AvailableSpace> room{AvailableSpace::definite(800), AvailableSpace::definite(600)};
    for (const ChangeCase& c : cases) {
        // Each child holds a wrapping leaf, whose height shows the width it was laid out at.
        auto text = [](Size<std::optional<float>> known, Size<AvailableSpace> available) {
            float width = known.width ? *known.width : available.width.value_or(120.0f);
            float lines = std::ceil(120.0f / std::max(width, 10.0f));
            return Size<float>{std::min(width, 120.0f), known.height ? *known.height : lines * 10.0f};
        };
        auto build = [&](NodeTree& tree, const Style& container) {
            std::vector<NodeId> children;
            for (int i = 0; i < 3; ++i) children.push_back(tree.add(c.child, {tree.add(Style{}, {}, text)}));
            return tree.add(container, children);
        };
        NodeTree tree;
        NodeId root = build(tree, c.container);
        ASSERT_TRUE(tree.compute_layout(root, room)) << c.name;
        Style changed = c.container;
        changed.size = {c.new_width, c.new_height};
        tree.set_style(root, changed);
        ASSERT_TRUE(tree.compute_layout(root, room)) << c.name;

        NodeTree fresh;
        NodeId fresh_root = build(fresh, changed);
        ASSERT_TRUE(fresh.compute_layout(fresh_root, room)) << c.name;
        ASSERT_EQ(fresh_root, root);
        for (NodeId n = 0; n < tree.size(); ++n) EXPECT_EQ(tree.layout(n), fresh.layout(n)) << c.name << ", node " << n;
    }
}

// The dispatcher leaves the definite room along a flex column's height out of a size question, so
// that the questions a row asks its columns before and after it knows its height meet in their
// caches. The answer must be the algorithm's own for the room as asked: each container is sized
// through the dispatcher and directly by the flex algorithm, in rooms of several heights, around
// leaves whose own size follows the room they are given along both axes.
TEST(LayoutCache, ASizeQuestionAnswersAsTheFlexAlgorithmDoesInEveryRoom) {
    auto container = [](FlexDirection d) {
        Style s;
        s.flex_direction = d;
        return s;
    };
    Style padded = container(FlexDirection::Column);
    padded.padding = {Length::points(3), Length::points(5), Length::points(7), Length::points(9)};
    padded.max_size_mut().height = Length::points(45);
    Style wrapping = container(FlexDirection::Column);
    wrapping.flex_wrap = FlexWrap::Wrap;
    Style growing = container(FlexDirection::Column);
    growing.flex_grow = 1;
    Style grows_child;
    grows_child.flex_grow = 1;
    Style percent_child;
    percent_child.size.height = Length::percent(0.5f);
    struct SizeCase {
        std::string name;
        Style style;
        Style child;
    };
    const SizeCase cases[] = {
        {"column", container(FlexDirection::Column), Style{}},
        {"reversed column", container(FlexDirection::ColumnReverse), Style{}},
        {"padded column with a maximum height", padded, Style{}},
        {"column of growing items", growing, grows_child},
        {"column of items sized in percent", container(FlexDirection::Column), percent_child},
        {"wrapping column", wrapping, Style{}},
        {"row", container(FlexDirection::Row), Style{}},
        {"wrapping row", [] {
             Style s;
             s.flex_wrap = FlexWrap::Wrap;
             return s;
         }(),
         Style{}},
    };
    // Content 60 wide at most and as tall as the room allows up to 24.
    auto content = [](Size<std::optional<float>> known, Size<AvailableSpace> room) {
        float width = known.width ? *known.width : std::min(60.0f, room.width.value_or(60.0f));
        float height = known.height ? *known.height : std::min(24.0f, room.height.value_or(24.0f));
        return Size<float>{width, height};
    };
    for (const SizeCase& c : cases) {
        for (float height : {10.0f, 40.0f, 400.0f}) {
            for (AvailableSpace width : {AvailableSpace::definite(100), AvailableSpace::max_content(),
                                         AvailableSpace::min_content()}) {
                NodeTree tree;
                std::vector<NodeId> children;
                for (int i = 0; i < 3; ++i) children.push_back(tree.add(c.child, {}, content));
                NodeId node = tree.add(c.style, children);
                LayoutInput in;
                in.run_mode = RunMode::ComputeSize;
                in.parent_size = {200.0f, 300.0f};
                in.available_space = {width, AvailableSpace::definite(height)};
                LayoutOutput direct = compute_flexbox_layout(tree, node, in);
                for (NodeId n = 0; n < tree.size(); ++n) tree.cache_clear(n);
                LayoutOutput dispatched = tree.compute_child_layout(node, in);
                EXPECT_EQ(dispatched.size, direct.size) << c.name << " in a room " << height << " high";
                EXPECT_EQ(dispatched.first_baselines, direct.first_baselines) << c.name << ", " << height;
            }
        }
    }
}

// A line of text 60 points long: as wide as its room allows, 10 points a line.
Size<float> wrapping_line(Size<std::optional<float>> known, Size<AvailableSpace> room) {
    float width = known.width                                    ? *known.width
                  : room.width.kind == AvailableKind::MinContent ? 20.0f
                  : room.width.is_definite()                     ? std::min(60.0f, room.width.value)
                                                                 : 60.0f;
    float lines = std::ceil(60.0f / std::max(width, 20.0f));
    return {width, known.height.value_or(lines * 10.0f)};
}

// Questions whose answers change nothing are not asked of a leaf in a column: a leaf has no baseline
// to hand its container, so coming first asks it no more than coming second; and a minimum width of
// zero limits nothing, so it asks no more than no minimum. Either way the leaf is laid out alike.
TEST(LayoutRequests, ALeafIsAskedNoQuestionWhoseAnswerChangesNothing) {
    struct Laid {
        int requests;
        Layout leaf;
    };
    auto lay_out = [](bool first, bool zero_minimum, std::optional<ItemAlignment> align) {
        CountingTree tree;
        Style text;
        if (zero_minimum) text.min_size = {Length::zero(), Length::zero()};
        NodeId leaf = tree.nodes.add(text, {}, wrapping_line);
        Style box;
        box.size = {Length::points(20), Length::points(20)};
        NodeId other = tree.nodes.add(box);
        Style column;
        column.flex_direction = FlexDirection::Column;
        column.align_items = align;
        NodeId root = tree.nodes.add(
            column, first ? std::vector<NodeId>{leaf, other} : std::vector<NodeId>{other, leaf});
        EXPECT_TRUE(
            compute_root_layout(tree, root, {AvailableSpace::definite(50), AvailableSpace::definite(300)}));
        return Laid{tree.requests[leaf], tree.nodes.layout(leaf)};
    };
    struct Case {
        const char* name;
        std::optional<ItemAlignment> align;
    };
    const Case cases[] = {
        {"stretched", std::nullopt},
        {"at the start", ItemAlignment::FlexStart},
        {"centred", ItemAlignment::Center},
    };
    for (const Case& c : cases) {
        const Laid first = lay_out(true, false, c.align), second = lay_out(false, false, c.align);
        EXPECT_EQ(first.requests, second.requests) << c.name << ": first or second";
        EXPECT_EQ(first.leaf.size, second.leaf.size) << c.name;
        EXPECT_EQ(first.leaf.location.x, second.leaf.location.x) << c.name;
        const Laid zero = lay_out(true, true, c.align);
        EXPECT_EQ(zero.requests, first.requests) << c.name << ": a minimum of zero";
        EXPECT_EQ(zero.leaf, first.leaf) << c.name;
    }
}

// A column whose width its content gives sizes each leaf along the column by its content, measured
// with nothing known; a leaf with no sizes or limits of its own then has its width from that same
// measurement, so it is never measured again at the height it gave. A leaf that its limits narrow
// is measured at its height as before. Either way the column is as wide as its widest leaf.
TEST(LayoutRequests, APlainLeafOfAColumnSizedByItsContentIsNotMeasuredAgainAtItsOwnHeight) {
    struct Case {
        const char* name;
        std::optional<float> max_width;
        bool measured_at_its_height;
        float column_width;
    };
    const Case cases[] = {
        {"plain", std::nullopt, false, 60},
        {"narrowed by a maximum", 30.0f, true, 30},
    };
    for (const Case& c : cases) {
        NodeTree tree;
        int at_height = 0;
        auto counted = [&at_height](Size<std::optional<float>> known, Size<AvailableSpace> room) {
            if (known.height && !known.width) ++at_height;
            return wrapping_line(known, room);
        };
        Style text;
        if (c.max_width) text.max_size_mut() = {Length::points(*c.max_width), Length::automatic()};
        const NodeId first = tree.add(text, {}, counted), second = tree.add(text, {}, counted);
        Style column;
        column.flex_direction = FlexDirection::Column;
        column.flex_shrink = 0.0f;
        const NodeId holder = tree.add(column, {first, second});
        Style row;
        row.align_items = ItemAlignment::FlexStart;
        const NodeId root = tree.add(row, {holder});
        ASSERT_TRUE(tree.compute_layout(root, {AvailableSpace::definite(400), AvailableSpace::definite(300)}));
        EXPECT_EQ(at_height > 0, c.measured_at_its_height) << c.name << ": " << at_height;
        EXPECT_EQ(tree.layout(holder).size.width, c.column_width) << c.name;
        EXPECT_EQ(tree.layout(first).size, tree.layout(second).size) << c.name;
        EXPECT_EQ(tree.layout(second).location.y, tree.layout(first).size.height) << c.name;
    }
}

// A column's first item stretched across it, laid out at the size and in the room a size request for
// its baseline would give it, gives the column its baseline from that layout and is asked no such
// request. Narrowed by a margin, or sharing the column with another item, it is laid out in another
// room than it would be measured in, and is measured for the baseline. Either way it is laid out alike.
TEST(LayoutRequests, AColumnsFirstItemIsMeasuredForTheBaselineOnlyWhenItsLayoutIsAskedOtherwise) {
    struct Case {
        const char* name;
        float margin_left;
        bool second_item;
        bool measured;
        float width;
    };
    const Case cases[] = {
        {"filling the column", 0, false, false, 300},
        {"narrowed by a margin", 5, false, true, 295},
        {"beside a second item", 0, true, true, 300},
    };
    Style box;
    box.size = {Length::points(10), Length::points(10)};
    for (const Case& c : cases) {
        CountingTree tree;
        Style column;
        column.flex_direction = FlexDirection::Column;
        const NodeId leaf = tree.nodes.add(box);
        Style first = column;
        first.margin.left = Length::points(c.margin_left);
        const NodeId item = tree.nodes.add(first, {leaf});
        std::vector<NodeId> items{item};
        if (c.second_item) items.push_back(tree.nodes.add(box));
        // In a column of the height its items give, which comes second in its own column (so that
        // nothing asks for its baseline).
        const NodeId holder = tree.nodes.add(column, items);
        Style root = column;
        root.size = {Length::points(300), Length::points(200)};
        const NodeId top = tree.nodes.add(root, {tree.nodes.add(box), holder});
        ASSERT_TRUE(compute_root_layout(tree, top, {AvailableSpace::definite(800), AvailableSpace::definite(600)}));
        EXPECT_EQ(tree.baseline_requests[item] > 0, c.measured) << c.name << ": " << tree.baseline_requests[item];
        EXPECT_EQ(tree.nodes.layout(item).size, (Size<float>{c.width, 10})) << c.name;
        EXPECT_EQ(tree.nodes.layout(leaf).size, (Size<float>{10, 10})) << c.name;
    }
}

// A row of columns of texts, each column growing to its share of the row: every column is asked
// its size at the width it gets and then laid out at it, and the layout starts from the items that
// request sized, so each text is asked one question less (its width unbounded, its height at the
// column's width, its layout) than a tree that keeps nothing asks it, and is laid out alike. Items
// whose sizing reads the column's height (a percentage, a height that names the content) or that
// are not every child in its place (one hidden, one put in another order) are sized again, as a
// tree that keeps nothing sizes them.
TEST(LayoutRequests, AColumnLaidOutAtTheWidthItWasAskedAtStartsFromTheItemsThatRequestSized) {
    struct Case {
        const char* name;
        // The style of the column's text `i`.
        void (*text)(std::size_t i, Style& s);
        bool kept;
    };
    const Case cases[] = {
        {"plain texts", [](std::size_t, Style&) {}, true},
        {"a text with a percentage margin",
         [](std::size_t i, Style& s) {
             if (i == 1) s.margin.top = Length::percent(0.1f);
         },
         false},
        {"a text whose basis is a percentage",
         [](std::size_t i, Style& s) {
             if (i == 1) s.flex_basis = Length::percent(0.2f);
         },
         false},
        {"a text whose height names its content",
         [](std::size_t i, Style& s) {
             if (i == 1) s.size.height = Length::max_content();
         },
         false},
        {"a hidden text",
         [](std::size_t i, Style& s) {
             if (i == 2) s.display = Display::None;
         },
         false},
        {"a text put last by its order",
         [](std::size_t i, Style& s) {
             if (i == 0) s.order_mut() = 1;
         },
         false},
    };
    constexpr std::size_t COLUMNS = 3, TEXTS = 3;
    for (const Case& c : cases) {
        auto lay_out = [&](bool keeps) {
            auto tree = std::make_unique<CountingTree>();
            tree->keeps = keeps;
            Style column;
            column.flex_direction = FlexDirection::Column;
            column.flex_grow = 1.0f;
            column.padding = {Length::points(4), Length::points(4), Length::points(4), Length::points(4)};
            std::vector<NodeId> columns;
            for (std::size_t k = 0; k < COLUMNS; ++k) {
                std::vector<NodeId> texts;
                for (std::size_t i = 0; i < TEXTS; ++i) {
                    Style text;
                    text.margin.bottom = Length::points(2);
                    c.text(i, text);
                    texts.push_back(tree->nodes.add(text, {}, wrapping_line));
                }
                columns.push_back(tree->nodes.add(column, texts));
            }
            Style row;
            row.align_items = ItemAlignment::FlexStart;
            row.gap.width = Length::points(8);
            const NodeId holder = tree->nodes.add(row, columns);
            Style top;
            top.flex_direction = FlexDirection::Column;
            const NodeId root = tree->nodes.add(top, {holder});
            EXPECT_TRUE(compute_root_layout(*tree, root,
                                            {AvailableSpace::definite(150), AvailableSpace::definite(400)}));
            return tree;
        };
        const auto kept = lay_out(true), fresh = lay_out(false);
        ASSERT_EQ(kept->nodes.size(), fresh->nodes.size());
        for (NodeId n = 0; n < kept->nodes.size(); ++n) {
            kiv_layout::testing::expect_same_layout(kept->nodes.layout(n), fresh->nodes.layout(n),
                                                    std::string(c.name) + ", node " + std::to_string(n));
            // The texts come first, a column's after them.
            if (n >= COLUMNS * (TEXTS + 1) || n % (TEXTS + 1) == TEXTS ||
                kept->nodes.style(n).display == Display::None)
                continue;
            EXPECT_EQ(kept->requests[n], fresh->requests[n] - (c.kept ? 1 : 0)) << c.name << ", text " << n;
        }
    }
}

// A column asked its size at one width and laid out at another sizes its items again for the
// layout; asked at the width it is laid out at, it starts from the items of the request, and each
// text is asked no more than its size and its layout. Either way it is laid out as a column laid out
// alone at that width.
TEST(LayoutRequests, AColumnLaidOutAtAnotherWidthThanItWasAskedAtSizesItsItemsAgain) {
    struct Case {
        float asked;
        int text_requests;
    };
    for (const Case c : {Case{40, 2}, Case{100, 3}}) {
        auto lay_out = [&](bool ask) {
            auto tree = std::make_unique<CountingTree>();
            Style column;
            column.flex_direction = FlexDirection::Column;
            std::vector<NodeId> texts;
            for (int i = 0; i < 3; ++i) texts.push_back(tree->nodes.add(Style{}, {}, wrapping_line));
            const NodeId root = tree->nodes.add(column, texts);
            if (ask)
                (void)compute_size(*tree, root, {c.asked, std::nullopt}, {std::nullopt, std::nullopt},
                                   {AvailableSpace::definite(c.asked), AvailableSpace::max_content()},
                                   RequestedAxis::Vertical);
            EXPECT_TRUE(compute_root_layout(*tree, root,
                                            {AvailableSpace::definite(40), AvailableSpace::definite(400)}));
            return tree;
        };
        const auto asked = lay_out(true), alone = lay_out(false);
        const std::string name = "asked at " + std::to_string(c.asked);
        for (NodeId n = 0; n < alone->nodes.size(); ++n)
            kiv_layout::testing::expect_same_layout(asked->nodes.layout(n), alone->nodes.layout(n),
                                                    name + ", node " + std::to_string(n));
        EXPECT_EQ(alone->nodes.layout(3).size, (Size<float>{40, 60})) << name;
        for (NodeId n = 0; n < 3; ++n)
            EXPECT_EQ(asked->requests[n], c.text_requests) << name << ", text " << n;
    }
}

}  // namespace
}  // namespace kiv_layout
