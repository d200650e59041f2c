#include "kiv-layout/compute/compute.h"
#include "kiv-layout/style/style.h"
#include "kiv-layout/tests/same_layout.h"
#include "kiv-layout/tree/cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv_layout {
namespace {

// A tree that keeps a flex memo for every container that asks, as an application's node store does;
// a node whose cache is cleared loses its memo with it. Nodes styled alike may share one style, as
// the store's rows do: the flex pass tells items apart by their style's address.
class MemoKeepingTree final : public LayoutTree {
public:
    using Measure = std::function<Size<float>(Size<std::optional<float>>, Size<AvailableSpace>)>;
    struct Node {
        std::shared_ptr<const Style> style;
        std::vector<NodeId> children;
        Measure measure;
        Cache cache;
        Layout layout;
    };
    std::vector<Node> nodes;
    std::unordered_map<NodeId, FlexMemo> memos;

    NodeId add(std::shared_ptr<const Style> style, std::vector<NodeId> children = {}, Measure measure = {}) {
        nodes.push_back({std::move(style), std::move(children), std::move(measure), {}, {}});
        return static_cast<NodeId>(nodes.size() - 1);
    }
    NodeId add(Style style, std::vector<NodeId> children = {}, Measure measure = {}) {
        return add(std::make_shared<const Style>(std::move(style)), std::move(children), std::move(measure));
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
    void cache_clear(NodeId node) override {
        nodes[node].cache.clear();
        memos.erase(node);
    }
    LayoutOutput compute_child_layout(NodeId node, const LayoutInput& input) override {
        return dispatch_layout(*this, node, input);
    }
    LayoutOutput measure_leaf(NodeId node, const LayoutInput& input) override {
        if (!nodes[node].measure) return LayoutTree::measure_leaf(node, input);
        return compute_leaf_layout(*nodes[node].style, input, nodes[node].measure);
    }
    FlexMemo* flex_memo(NodeId node) override { return &memos[node]; }
};

// A line of text `width` wide, 10 high, wrapping into as many lines as its room needs.
MemoKeepingTree::Measure text_of(float width) {
    return [width](Size<std::optional<float>> known, Size<AvailableSpace> room) {
        const float limit = known.width ? *known.width
                            : room.width.is_definite()                     ? room.width.value
                            : room.width.kind == AvailableKind::MinContent ? 20.0f
                                                                           : width;
        const float lines = std::ceil(width / std::max(limit, 1.0f));
        return Size<float>{known.width.value_or(std::min(width, limit)), known.height.value_or(10.0f * lines)};
    };
}

using kiv_layout::testing::expect_same_layout;

// A long column of rows of text, every fourth row's height capped at its content's (or all rows of
// one height, items alike), laid out at one width, then at another and back, holds the layout a
// fresh tree gives at the last width: the memo's items may answer again, but the rows' subtrees
// were laid out at the other width since. Rows styled alike share their style, so that rows all of
// one style make a run of items alike, which may answer the question by itself.
TEST(FlexMemo, AColumnLaidOutAtAnotherWidthAndBackIsLaidOutAsAFreshOne) {
    struct Case {
        const char* name;
        float between;      // the width of the pass in between
        bool fixed_height;  // the capped rows also ask for a height of their own
        bool in_block;      // the column fills a block rather than being the root
        bool alike = false; // every row is of one fixed height, the text wrapping within
    };
    const Case cases[] = {
        {"wider, past the text", 900, false, false},
        {"much wider", 5000, true, false},
        {"narrower", 200, false, false},
        {"wider, in a block", 900, true, true},
        {"narrower, in a block", 120, false, true},
        {"rows alike, wider", 900, false, false, true},
        {"rows alike, narrower", 200, false, false, true},
        {"rows alike, wider, in a block", 900, false, true, true},
    };
    constexpr int ROWS = 700;
    constexpr float WIDTH = 300;
    auto build = [](const Case& c) {
        auto tree = std::make_unique<MemoKeepingTree>();
        Style capped;
        capped.max_size_mut().height = Length::max_content();
        if (c.fixed_height) capped.size.height = Length::points(25);
        Style fixed;
        fixed.size.height = Length::points(25);
        fixed.min_size.height = Length::points(0);
        const auto text_style = std::make_shared<const Style>();
        const auto plain_row = std::make_shared<const Style>(c.alike ? fixed : Style{});
        const auto capped_row = c.alike ? plain_row : std::make_shared<const Style>(capped);
        std::vector<NodeId> rows;
        for (int i = 0; i < ROWS; ++i) {
            NodeId text = tree->add(text_style, {}, text_of(40.0f + static_cast<float>((i * 37) % 300)));
            rows.push_back(tree->add(i % 4 == 0 ? capped_row : plain_row, {text}));
        }
        Style column;
        column.flex_direction = FlexDirection::Column;
        NodeId root = tree->add(column, rows);
        if (c.in_block) {
            Style block;
            block.display = Display::Block;
            root = tree->add(block, {root});
        }
        return std::make_pair(std::move(tree), root);
    };
    auto lay_out = [](MemoKeepingTree& tree, NodeId root, float width) {
        ASSERT_TRUE(compute_root_layout(tree, root, {AvailableSpace::definite(width), AvailableSpace::definite(400)}));
    };
    for (const Case& c : cases) {
        auto [relaid, root] = build(c);
        lay_out(*relaid, root, WIDTH);
        lay_out(*relaid, root, c.between);
        lay_out(*relaid, root, WIDTH);
        auto [fresh, fresh_root] = build(c);
        lay_out(*fresh, fresh_root, WIDTH);
        ASSERT_EQ(fresh->nodes.size(), relaid->nodes.size());
        for (std::size_t i = 0; i < fresh->nodes.size(); ++i)
            expect_same_layout(fresh->nodes[i].layout, relaid->nodes[i].layout,
                               std::string(c.name) + ", node " + std::to_string(i));
        if (HasFailure()) return;
    }
}

// A tab bar: a row as wide as its column, as high as its tallest tab, of 300 tabs each holding a
// label. Labels change their height but not their width, tabs leave, and the row is laid out again
// as the node store asks it (the changed label's containers cleared, the row's memo told which of
// its children changed): it holds the layout a fresh tree gives, so that what the memo kept of how
// each tab measured across answers only for the tabs that did not change.
TEST(FlexMemo, ARowWhoseItemsChangeAcrossOnlyIsLaidOutAsAFreshOne) {
    constexpr int TABS = 300;
    struct Case {
        const char* name;
        std::vector<int> taller;   // tabs whose label becomes 30 high (else 10)
        std::vector<int> removed;  // tabs taken out of the row
        bool start_tall = false;   // every `taller` tab starts tall and becomes 10 high
    };
    const Case cases[] = {
        {"one label taller", {150}, {}},
        {"the first label taller", {0}, {}},
        {"the tallest label lower again", {77}, {}, true},
        {"a tab gone", {}, {40}},
        {"a label taller, a tab gone", {200}, {3}},
        {"the tallest label lower, its tab's neighbour gone", {120}, {121}, true},
    };
    struct Built {
        std::unique_ptr<MemoKeepingTree> tree;
        NodeId root = 0, row = 0;
        std::vector<NodeId> tabs, labels;
        std::vector<std::shared_ptr<float>> heights;
    };
    auto build = [](const std::vector<int>& tall, const std::vector<int>& removed) {
        Built b;
        b.tree = std::make_unique<MemoKeepingTree>();
        const auto label_style = std::make_shared<const Style>();
        Style tab;
        tab.padding = Rect<Length>{Length::points(4), Length::points(4), Length::points(2), Length::points(2)};
        const auto tab_style = std::make_shared<const Style>(tab);
        for (int i = 0; i < TABS; ++i) {
            auto height = std::make_shared<float>(std::find(tall.begin(), tall.end(), i) != tall.end() ? 30.0f : 10.0f);
            const float width = 12.0f + static_cast<float>((i * 7) % 40);
            const NodeId label = b.tree->add(label_style, {}, [width, height](Size<std::optional<float>> known, Size<AvailableSpace>) {
                return Size<float>{known.width.value_or(width), known.height.value_or(*height)};
            });
            b.labels.push_back(label);
            b.heights.push_back(height);
            b.tabs.push_back(b.tree->add(tab_style, {label}));
        }
        std::vector<NodeId> shown;
        for (int i = 0; i < TABS; ++i)
            if (std::find(removed.begin(), removed.end(), i) == removed.end()) shown.push_back(b.tabs[i]);
        Style row;
        row.flex_direction = FlexDirection::Row;
        b.row = b.tree->add(row, shown);
        Style column;
        column.flex_direction = FlexDirection::Column;
        b.root = b.tree->add(column, {b.row});
        return b;
    };
    auto lay_out = [](MemoKeepingTree& tree, NodeId root) {
        ASSERT_TRUE(compute_root_layout(tree, root, {AvailableSpace::definite(900), AvailableSpace::definite(400)}));
    };
    for (const Case& c : cases) {
        Built relaid = build(c.start_tall ? c.taller : std::vector<int>{}, {});
        lay_out(*relaid.tree, relaid.root);
        // The changes, cleared as the node store clears them: the changed node and every container
        // above it, which keep their memos; the row hears which of its children changed.
        auto& tree = *relaid.tree;
        const auto clear_above_row = [&] {
            tree.nodes[relaid.row].cache.clear();
            tree.nodes[relaid.root].cache.clear();
        };
        for (int i : c.taller) {
            *relaid.heights[i] = c.start_tall ? 10.0f : 30.0f;
            tree.nodes[relaid.labels[i]].cache.clear();
            tree.nodes[relaid.tabs[i]].cache.clear();
            tree.memos[relaid.row].note_changed(relaid.tabs[i]);
            clear_above_row();
        }
        for (int i : c.removed) {
            auto& children = tree.nodes[relaid.row].children;
            children.erase(std::find(children.begin(), children.end(), relaid.tabs[i]));
            clear_above_row();
        }
        lay_out(tree, relaid.root);
        Built fresh = build(c.start_tall ? std::vector<int>{} : c.taller, c.removed);
        lay_out(*fresh.tree, fresh.root);
        ASSERT_EQ(fresh.tree->nodes.size(), tree.nodes.size());
        for (std::size_t i = 0; i < fresh.tree->nodes.size(); ++i) {
            // A removed tab keeps the layout it last had in the relaid tree: only shown nodes count.
            const bool gone = std::any_of(c.removed.begin(), c.removed.end(), [&](int t) {
                return i == relaid.tabs[t] || i == relaid.labels[t];
            });
            if (gone) continue;
            expect_same_layout(fresh.tree->nodes[i].layout, tree.nodes[i].layout,
                               std::string(c.name) + ", node " + std::to_string(i));
        }
        EXPECT_EQ(tree.nodes[relaid.row].layout.size.height,
                  (c.taller.empty() || c.start_tall ? 10.0f : 30.0f) + 4.0f)
            << c.name;
        if (HasFailure()) return;
    }
}

}  // namespace
}  // namespace kiv_layout
