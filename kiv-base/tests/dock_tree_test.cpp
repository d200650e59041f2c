// Pane trees: normal form reached from trees that break it in each way, the two kinds of insert
// with and without sizes, detaching, active tabs and split sizes, root installation and the id
// counter. Trees are written with the support's builders and compared in its one-line notation.

#include "dock_support.h"

#include "kiv-core/log/log.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kiv_base::dock::testing {
namespace {

using layout::Insert;
using layout::NEXT_NODE_ID;
using layout::Placement;

struct DockNormalizeRow {
    const char* name;
    PaneNode root;
    bool collapses;
    std::string after;
    bool changed;
};

TEST(DockPaneTree, NormalizationReachesNormalFormInOnePlace) {
    reserve_test_ids();
    const float inf = std::numeric_limits<float>::infinity();
    std::vector<DockNormalizeRow> rows;
    rows.push_back({"empty group dropped, single-child split collapsed, slot size kept",
                    vsplit(1, {hsplit(2, {tabs(3, {"a"})}, {FLEX}), tabs(4, {})}, {pt(120), pt(80)}), false,
                    "V1[T3(a*):120]", true});
    rows.push_back({"same-axis split spliced with its sizes rescaled to the slot",
                    hsplit(1, {tabs(2, {"x"}), hsplit(3, {tabs(4, {"y"}), tabs(5, {"z"})}, {pt(1), pt(3)})},
                           {pt(100), pt(300)}),
                    false, "H1[T2(x*):100,T4(y*):75,T5(z*):225]", true});
    rows.push_back({"an inner flexible size splices the sizes unchanged",
                    hsplit(1, {tabs(2, {"x"}), hsplit(3, {tabs(4, {"y"}), tabs(5, {"z"})}, {pt(1), FLEX})},
                           {pt(100), pt(300)}),
                    false, "H1[T2(x*):100,T4(y*):1,T5(z*):-]", true});
    rows.push_back({"a flexible slot splices the sizes unchanged",
                    hsplit(1, {tabs(2, {"x"}), hsplit(3, {tabs(4, {"y"}), tabs(5, {"z"})}, {pt(1), pt(3)})},
                           {pt(100), FLEX}),
                    false, "H1[T2(x*):100,T4(y*):1,T5(z*):3]", true});
    rows.push_back({"inner sizes summing to zero are not rescaled",
                    hsplit(1, {tabs(2, {"x"}), hsplit(3, {tabs(4, {"y"}), tabs(5, {"z"})}, {pt(0), pt(0)})},
                           {pt(100), pt(300)}),
                    false, "H1[T2(x*):100,T4(y*):0,T5(z*):0]", true});
    rows.push_back({"shares that overflow become flexible",
                    hsplit(1, {tabs(2, {"x"}), hsplit(3, {tabs(4, {"y"}), tabs(5, {"z"})}, {pt(1e-40f), pt(1e-40f)})},
                           {pt(100), pt(300)}),
                    false, "H1[T2(x*):100,T4(y*):-,T5(z*):-]", true});
    rows.push_back({"shares of an overflowing sum become flexible",
                    hsplit(1, {tabs(2, {"x"}), hsplit(3, {tabs(4, {"y"}), tabs(5, {"z"})}, {pt(3e38f), pt(3e38f)})},
                           {pt(100), pt(300)}),
                    false, "H1[T2(x*):100,T4(y*):-,T5(z*):-]", true});
    rows.push_back({"an infinite slot gives flexible shares",
                    hsplit(1, {tabs(2, {"x"}), hsplit(3, {tabs(4, {"y"}), tabs(5, {"z"})}, {pt(1), pt(1)})},
                           {pt(100), pt(inf)}),
                    false, "H1[T2(x*):100,T4(y*):-,T5(z*):-]", true});
    rows.push_back({"active index past the end clamps to the last panel",
                    hsplit(1, {tabs(2, {"a", "b", "c"}, 7)}), false, "H1[T2(a,b,c*):-]", true});
    rows.push_back({"an empty root group clamps to 0 and stays", tabs(2, {}, 4), true, "T2(@0)", true});
    rows.push_back({"a dock's single-child root becomes that child", hsplit(1, {tabs(2, {"a"})}), true, "T2(a*)", true});
    rows.push_back({"the center keeps its single-child root split", hsplit(1, {tabs(2, {"a"})}), false,
                    "H1[T2(a*):-]", false});
    rows.push_back({"a dock root nested thrice collapses to its group",
                    vsplit(1, {hsplit(2, {vsplit(3, {tabs(4, {"a"})})})}), true, "T4(a*)", true});
    rows.push_back({"the center's root split loses its emptied branches",
                    hsplit(1, {vsplit(2, {tabs(3, {}), hsplit(4, {})}), tabs(5, {"a"})}, {pt(10), pt(20)}), false,
                    "H1[T5(a*):20]", true});
    rows.push_back({"alternating axes stay nested",
                    hsplit(1, {vsplit(2, {tabs(3, {"a"}), tabs(4, {"b"})}), tabs(5, {"c"})}), false,
                    "H1[V2[T3(a*):-,T4(b*):-]:-,T5(c*):-]", false});
    rows.push_back({"a grandchild of the same axis reached by collapsing is spliced",
                    hsplit(1, {vsplit(2, {hsplit(3, {tabs(4, {"a"}), tabs(5, {"b"})}, {pt(2), pt(6)})}), tabs(6, {"c"})},
                           {pt(80), FLEX}),
                    false, "H1[T4(a*):20,T5(b*):60,T6(c*):-]", true});
    for (auto& row : rows) {
        PaneTree tree{row.root, row.collapses};
        EXPECT_EQ(tree.normalize(), row.changed) << row.name;
        EXPECT_EQ(describe(tree), row.after) << row.name;
        EXPECT_FALSE(tree.normalize()) << row.name << ": a second run finds nothing to do";
    }
}

TEST(DockPaneTree, InstallingARootWrapsACenterGroupOnly) {
    reserve_test_ids();
    const NodeId next = NEXT_NODE_ID.load();
    PaneTree center = PaneTree::with_placeholder(false);
    center.install_root(tabs(7, {"a", "b"}, 1));
    EXPECT_EQ(describe(center), fmt::format("H{}[T7(a,b*):-]", next + 1));

    PaneTree dock = PaneTree::with_placeholder(true);
    dock.install_root(tabs(8, {"c"}));
    EXPECT_EQ(describe(dock), "T8(c*)");

    PaneTree empty = PaneTree::with_placeholder(false);
    empty.install_root(hsplit(9, {tabs(10, {})}));
    EXPECT_EQ(describe(empty), "H9[]");
}

struct DockInsertRow {
    const char* name;
    PaneNode root;
    bool collapses;
    Insert insert;
    bool inserted;
    // "#" stands for the first fresh id the insert draws, "%" for the second.
    std::string after;
};

std::string dock_with_fresh_ids(std::string text, NodeId first) {
    for (auto [mark, id] : {std::pair{'#', first}, {'%', first + 1}}) {
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
            text.replace(at, 1, std::to_string(id));
    }
    return text;
}

TEST(DockPaneTree, InsertsPlaceThePanelAsTold) {
    reserve_test_ids();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto two = [] { return hsplit(1, {tabs(2, {"a"}), tabs(3, {"b"})}, {pt(200), pt(400)}); };
    auto tab = [](NodeId group, std::optional<size_t> index, bool activate) {
        return Insert{Insert::Tab{group, index, activate}};
    };
    auto beside = [](NodeId target, Placement side, std::optional<Points> size) {
        return Insert{Insert::Split{target, side, size}};
    };
    std::vector<DockInsertRow> rows = {
        {"an index past the end appends", hsplit(1, {tabs(2, {"a", "b"})}), false, tab(2, 10, false), true,
         "H1[T2(a*,b,p):-]"},
        {"inserting before the active tab keeps the same panel active", hsplit(1, {tabs(2, {"a", "b"}, 1)}), false,
         tab(2, 0, false), true, "H1[T2(p,a,b*):-]"},
        {"inserting after the active tab leaves the index", hsplit(1, {tabs(2, {"a", "b"}, 0)}), false,
         tab(2, 1, false), true, "H1[T2(a*,p,b):-]"},
        {"activating makes the new tab active", hsplit(1, {tabs(2, {"a", "b"}, 0)}), false, tab(2, 1, true), true,
         "H1[T2(a,p*,b):-]"},
        {"an empty group takes the panel at 0", tabs(2, {}), true, tab(2, std::nullopt, false), true, "T2(p*)"},
        {"a tab insert into a split is refused", hsplit(1, {tabs(2, {"a"})}), false, tab(1, 0, true), false,
         "H1[T2(a*):-]"},
        {"an unknown group is refused", hsplit(1, {tabs(2, {"a"})}), false, tab(99, 0, true), false, "H1[T2(a*):-]"},
        {"right of a group in a same-axis split halves its size", two(), false, beside(3, Placement::Right, {}),
         true, "H1[T2(a*):200,T3(b*):200,T#(p*):200]"},
        {"left of a group with a size keeps the target's", two(), false, beside(3, Placement::Left, pt(50)), true,
         "H1[T2(a*):200,T#(p*):50,T3(b*):400]"},
        {"below a group of a horizontal split wraps it", two(), false, beside(3, Placement::Bottom, pt(60)), true,
         "H1[T2(a*):200,V%[T3(b*):-,T#(p*):60]:400]"},
        {"above a flexible group of a same-axis split: both flexible",
         vsplit(1, {tabs(2, {"a"}), tabs(3, {"b"})}), false, beside(2, Placement::Top, {}), true,
         "V1[T#(p*):-,T2(a*):-,T3(b*):-]"},
        {"beside the root wraps it under a new id", two(), false, beside(1, Placement::Top, {}), true,
         "V%[T#(p*):-,H1[T2(a*):200,T3(b*):400]:-]"},
        {"a NaN size counts as absent", two(), false, beside(3, Placement::Right, pt(nan)), true,
         "H1[T2(a*):200,T3(b*):200,T#(p*):200]"},
        {"an infinite size counts as absent", two(), false, beside(2, Placement::Left, pt(inf)), true,
         "H1[T#(p*):100,T2(a*):100,T3(b*):400]"},
        {"a zero size counts as absent", two(), false, beside(2, Placement::Bottom, pt(0)), true,
         "H1[V%[T2(a*):-,T#(p*):-]:200,T3(b*):400]"},
        {"a negative size counts as absent", two(), false, beside(2, Placement::Bottom, pt(-5)), true,
         "H1[V%[T2(a*):-,T#(p*):-]:200,T3(b*):400]"},
        {"halves that vanish leave both flexible", hsplit(1, {tabs(2, {"a"}), tabs(3, {"b"})}, {pt(1e-45f), pt(400)}),
         false, beside(2, Placement::Right, {}), true, "H1[T2(a*):-,T#(p*):-,T3(b*):400]"},
        {"an unknown target is refused", two(), false, beside(42, Placement::Right, {}), false,
         "H1[T2(a*):200,T3(b*):400]"},
    };
    for (auto& row : rows) {
        PaneTree tree{row.root, row.collapses};
        const NodeId next = NEXT_NODE_ID.load();
        EXPECT_EQ(tree.apply_insert(PanelId("p"), row.insert), row.inserted) << row.name;
        EXPECT_EQ(describe(tree), dock_with_fresh_ids(row.after, next)) << row.name;
    }
}

TEST(DockPaneTree, SplittingTheCenterRootAlongItsAxisSplicesAfterNormalizing) {
    reserve_test_ids();
    PaneTree tree{hsplit(1, {tabs(2, {"a"}), tabs(3, {"b"})}, {pt(100), pt(300)}), false};
    const NodeId next = NEXT_NODE_ID.load();
    ASSERT_TRUE(tree.apply_insert(PanelId("p"), Insert{Insert::Split{1, Placement::Right, pt(50)}}));
    EXPECT_EQ(describe(tree), fmt::format("H{}[H1[T2(a*):100,T3(b*):300]:-,T{}(p*):50]", next + 1, next));
    EXPECT_TRUE(tree.normalize());
    EXPECT_EQ(describe(tree), fmt::format("H{}[T2(a*):100,T3(b*):300,T{}(p*):50]", next + 1, next));
}

TEST(DockPaneTree, DetachingMovesTheActiveIndexAndLeavesEmptiesToNormalization) {
    reserve_test_ids();
    struct DetachRow {
        std::string panel;
        bool found;
        std::string before_normalizing;
        std::string after;
    };
    const std::vector<DetachRow> rows = {
        {"c", true, "H1[T2(a,b@2):-,T3(d*):-]", "H1[T2(a,b*):-,T3(d*):-]"},
        {"a", true, "H1[T2(b,c*):-,T3(d*):-]", "H1[T2(b,c*):-,T3(d*):-]"},
        {"d", true, "H1[T2(a,b,c*):-,T3(@0):-]", "H1[T2(a,b,c*):-]"},
        {"zz", false, "H1[T2(a,b,c*):-,T3(d*):-]", "H1[T2(a,b,c*):-,T3(d*):-]"},
    };
    for (const auto& row : rows) {
        PaneTree tree{hsplit(1, {tabs(2, {"a", "b", "c"}, 2), tabs(3, {"d"})}), false};
        EXPECT_EQ(tree.detach_panel(row.panel), row.found) << row.panel;
        EXPECT_EQ(describe(tree), row.before_normalizing) << row.panel;
        tree.normalize();
        EXPECT_EQ(describe(tree), row.after) << row.panel;
    }
}

TEST(DockPaneTree, ActiveTabsAndSizesChangeOnlyWhereTheyFit) {
    reserve_test_ids();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    PaneTree tree{hsplit(1, {tabs(2, {"a", "b", "c"}), tabs(3, {"d"})}, {pt(10), FLEX}), false};
    EXPECT_TRUE(tree.set_active(2, 1));
    EXPECT_FALSE(tree.set_active(2, 1)) << "already active";
    EXPECT_TRUE(tree.set_active(2, 9));
    EXPECT_EQ(describe(tree), "H1[T2(a,b,c*):10,T3(d*):-]") << "an index past the end is clamped";
    EXPECT_FALSE(tree.set_active(1, 0)) << "a split has no active tab";
    EXPECT_FALSE(tree.set_active(77, 0));

    EXPECT_TRUE(tree.set_sizes(1, {pt(30), pt(70)}));
    EXPECT_FALSE(tree.set_sizes(1, {pt(30), pt(70)})) << "the same sizes";
    EXPECT_FALSE(tree.set_sizes(1, {pt(30)})) << "one size for two children";
    EXPECT_FALSE(tree.set_sizes(2, {pt(30)})) << "a tab group has no sizes";
    EXPECT_TRUE(tree.set_sizes(1, {pt(-4), FLEX})) << "sizes are stored unchanged";
    EXPECT_EQ(describe(tree), "H1[T2(a,b,c*):-4,T3(d*):-]");
    EXPECT_TRUE(tree.set_sizes(1, {pt(nan), FLEX}));
    EXPECT_TRUE(tree.set_sizes(1, {pt(nan), FLEX})) << "NaN never equals the stored NaN";

    PaneTree broken{hsplit(1, {tabs(2, {"a"}, 5), tabs(3, {"d"})}), false};
    EXPECT_TRUE(broken.set_sizes(1, {pt(1)})) << "a refused list still reports normalization's change";
}

TEST(DockPaneTree, QueriesFindNodesPathsAndPanels) {
    PaneTree tree{hsplit(1, {tabs(2, {"a", "b"}), vsplit(3, {tabs(4, {"c"}), tabs(5, {"d", "e"})})}), false};
    EXPECT_EQ(tree.path_of_node(1), std::vector<size_t>{});
    EXPECT_EQ(tree.path_of_node(5), (std::vector<size_t>{1, 1}));
    EXPECT_EQ(tree.path_of_node(6), std::nullopt);
    EXPECT_EQ(tree.find_node(3)->id, 3u);
    EXPECT_EQ(tree.find_node(9), nullptr);
    EXPECT_EQ(tree.find_panel_node("e"), std::optional<NodeId>(5));
    EXPECT_EQ(tree.find_panel_node("E"), std::nullopt);
    EXPECT_EQ(tree.panels(), (std::vector<PanelId>{"a", "b", "c", "d", "e"}));
    std::vector<PanelId> below;
    tree.find_node(3)->walk([&](const PanelId& p) { below.push_back(p); });
    EXPECT_EQ(below, (std::vector<PanelId>{"c", "d", "e"}));
}

TEST(DockPaneTree, EqualityIsStructuralAndNaNSizesNeverEqual) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(hsplit(1, {tabs(2, {"a"})}, {pt(5)}), hsplit(1, {tabs(2, {"a"})}, {pt(5)}));
    EXPECT_NE(hsplit(1, {tabs(2, {"a"})}), vsplit(1, {tabs(2, {"a"})}));
    EXPECT_NE(hsplit(1, {tabs(2, {"a"})}), hsplit(1, {tabs(3, {"a"})}));
    EXPECT_NE(tabs(2, {"a", "b"}, 0), tabs(2, {"a", "b"}, 1));
    EXPECT_NE(hsplit(1, {tabs(2, {"a"})}, {pt(nan)}), hsplit(1, {tabs(2, {"a"})}, {pt(nan)}));
    EXPECT_NE((PaneTree{tabs(2, {"a"}), true}), (PaneTree{tabs(2, {"a"}), false}));
    // A copy shares its subtrees with the original; a NaN deep inside one still never equals.
    const PaneTree nested{hsplit(1, {vsplit(2, {tabs(3, {"a"}), tabs(4, {"b"})}, {pt(nan), FLEX}), tabs(5, {"c"})})};
    const PaneTree copy = nested;
    EXPECT_NE(nested, copy);
    EXPECT_NE(nested, nested);
}

TEST(DockPaneTree, AMovedFromNodeIsNormalizedAgain) {
    PaneTree tree{tabs(9, {"x", "y", "z"}, 2), true};
    tree.normalize();
    PaneNode moved = std::move(tree.root);
    EXPECT_EQ(std::as_const(moved).as_tabs()->panels.size(), 3u);
    // The moved-from root holds no panels now, so its active index has to be brought back in range.
    tree.normalize();
    EXPECT_EQ(std::as_const(tree.root).as_tabs()->active_ix, 0u);
}

TEST(DockPaneTree, ReservingIdsRaisesTheCounterAndSaturates) {
    const uint64_t max = std::numeric_limits<uint64_t>::max();
    const NodeId before = NEXT_NODE_ID.load();
    layout::reserve_node_id(before + 10);
    EXPECT_EQ(NEXT_NODE_ID.load(), before + 11);
    layout::reserve_node_id(3);
    EXPECT_EQ(NEXT_NODE_ID.load(), before + 11) << "a smaller id leaves the counter";
    EXPECT_EQ(layout::fresh_node_id(), before + 11);
    EXPECT_EQ(layout::fresh_node_id(), before + 12);
    // The saturation is checked on the counter's own arithmetic and the counter put back, so that
    // the ids drawn by the tests after this one stay unique.
    const NodeId kept = NEXT_NODE_ID.load();
    layout::reserve_node_id(max);
    EXPECT_EQ(NEXT_NODE_ID.load(), max);
    layout::reserve_node_id(max - 1);
    EXPECT_EQ(NEXT_NODE_ID.load(), max);
    NEXT_NODE_ID.store(kept);
}

}  // namespace
}  // namespace kiv_base::dock::testing
