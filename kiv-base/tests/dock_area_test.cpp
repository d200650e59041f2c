// The working layout of a dock area: adding, moving, removing and selecting panels across the
// center and the docks, split sizes, the queries the views read (groups, shapes, shown panels,
// removed panels, drag rules), and the refusal of edits that would nest too deep.

#include "dock_support.h"

#include "kiv-core/log/log.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_set>

namespace kiv_base::dock::testing {
namespace {

using area::Area;
using layout::Insert;
using layout::NEXT_NODE_ID;
using layout::Placement;

// A center of two groups and a left and a bottom dock:
//   center H1[T2(a,b*), T3(c*)], left T10(l*), bottom V20[T21(x*), T22(y*)] (closed).
Area dock_sample_area() {
    reserve_test_ids();
    return Area::from_layout(layout_of(R"({
        "center":{"type":"split","id":1,"axis":"horizontal","children":[
            {"type":"tabs","id":2,"panels":["a","b"],"activeIndex":1},
            {"type":"tabs","id":3,"panels":["c"]}],"sizes":[300,null]},
        "left":{"layout":{"type":"tabs","id":10,"panels":["l"]},"size":180},
        "bottom":{"layout":{"type":"split","id":20,"axis":"vertical","children":[
            {"type":"tabs","id":21,"panels":["x"]},{"type":"tabs","id":22,"panels":["y"]}]},"open":false}})"));
}

const std::string DOCK_SAMPLE =
    "H1[T2(a,b*):300,T3(c*):-] left=T10(l*) 180 open bottom=V20[T21(x*):-,T22(y*):-] 200 closed";

std::string dock_fresh(std::string text, NodeId first) {
    for (auto [mark, id] : {std::pair{'#', first}, {'%', first + 1}})
        for (size_t at = text.find(mark); at != std::string::npos; at = text.find(mark))
            text.replace(at, 1, std::to_string(id));
    return text;
}

TEST(DockAreaModel, EditsChangeTheLayoutAsTold) {
    struct Row {
        const char* name;
        std::function<bool(Area&)> edit;
        bool changed;
        // "#" is the first fresh id the edit draws, "%" the second.
        std::string after;
    };
    const std::vector<Row> rows = {
        {"a new panel to a missing right dock makes it, between left and bottom",
         [](Area& a) { return a.add_panel("p", DockPlacement::Right, std::nullopt); }, true,
         "H1[T2(a,b*):300,T3(c*):-] left=T10(l*) 180 open right=T%(p*) 200 open bottom=V20[T21(x*):-,T22(y*):-] 200 closed"},
        {"a new dock takes a small size raised to 100",
         [](Area& a) { return a.add_panel("p", DockPlacement::Right, 40.0f); }, true,
         "H1[T2(a,b*):300,T3(c*):-] left=T10(l*) 180 open right=T%(p*) 100 open bottom=V20[T21(x*):-,T22(y*):-] 200 closed"},
        {"an existing dock appends to its first group and ignores the size",
         [](Area& a) { return a.add_panel("p", DockPlacement::Bottom, 999.0f); }, true,
         "H1[T2(a,b*):300,T3(c*):-] left=T10(l*) 180 open bottom=V20[T21(x,p*):-,T22(y*):-] 200 closed"},
        {"a panel already in the center moves instead of repeating",
         [](Area& a) { return a.add_panel("c", DockPlacement::Left, std::nullopt); }, true,
         "H1[T2(a,b*):300] left=T10(l,c*) 180 open bottom=V20[T21(x*):-,T22(y*):-] 200 closed"},
        {"adding the panel where it is already last and active changes nothing",
         [](Area& a) { return a.add_panel("l", DockPlacement::Left, std::nullopt); }, false, DOCK_SAMPLE},
        {"a tab move inside its own group reorders, the active panel staying",
         [](Area& a) { return a.move_panel("b", Insert{Insert::Tab{2, 0, false}}); }, true,
         "H1[T2(b,a*):300,T3(c*):-] left=T10(l*) 180 open bottom=V20[T21(x*):-,T22(y*):-] 200 closed"},
        {"moving the left dock's only panel leaves the dock with an empty root",
         [](Area& a) { return a.move_panel("l", Insert{Insert::Tab{3, std::nullopt, true}}); }, true,
         "H1[T2(a,b*):300,T3(c,l*):-] left=T10(@0) 180 open bottom=V20[T21(x*):-,T22(y*):-] 200 closed"},
        {"a split move beside a dock group",
         [](Area& a) { return a.move_panel("a", Insert{Insert::Split{22, Placement::Top, Points(90)}}); }, true,
         "H1[T2(b*):300,T3(c*):-] left=T10(l*) 180 open bottom=V20[T21(x*):-,T#(a*):90,T22(y*):-] 200 closed"},
        {"a new panel moved into the layout",
         [](Area& a) { return a.move_panel("n", Insert{Insert::Tab{21, 0, false}}); }, true,
         "H1[T2(a,b*):300,T3(c*):-] left=T10(l*) 180 open bottom=V20[T21(n,x*):-,T22(y*):-] 200 closed"},
        {"an unknown target changes nothing",
         [](Area& a) { return a.move_panel("a", Insert{Insert::Tab{999, 0, true}}); }, false, DOCK_SAMPLE},
        {"a tab insert into a split in the same region changes nothing",
         [](Area& a) { return a.move_panel("a", Insert{Insert::Tab{1, 0, true}}); }, false, DOCK_SAMPLE},
        {"a tab insert into a split across regions changes nothing",
         [](Area& a) { return a.move_panel("a", Insert{Insert::Tab{20, 0, true}}); }, false, DOCK_SAMPLE},
        {"removing a center group's last panel removes the group",
         [](Area& a) { return a.remove_panel("c"); }, true,
         "H1[T2(a,b*):300] left=T10(l*) 180 open bottom=V20[T21(x*):-,T22(y*):-] 200 closed"},
        {"removing an unknown panel changes nothing", [](Area& a) { return a.remove_panel("zz"); }, false, DOCK_SAMPLE},
        {"selecting a panel makes it active", [](Area& a) { return a.select_panel("a"); }, true,
         "H1[T2(a*,b):300,T3(c*):-] left=T10(l*) 180 open bottom=V20[T21(x*):-,T22(y*):-] 200 closed"},
        {"selecting the active panel changes nothing", [](Area& a) { return a.select_panel("b"); }, false, DOCK_SAMPLE},
        {"split sizes are set in whichever region holds the split",
         [](Area& a) { return a.set_split_sizes(20, {Points(40), std::nullopt}); }, true,
         "H1[T2(a,b*):300,T3(c*):-] left=T10(l*) 180 open bottom=V20[T21(x*):40,T22(y*):-] 200 closed"},
        {"sizes for a group or of the wrong count change nothing",
         [](Area& a) { return a.set_split_sizes(2, {Points(4)}) || a.set_split_sizes(1, {Points(4)}); }, false,
         DOCK_SAMPLE},
    };
    for (const auto& row : rows) {
        Area area = dock_sample_area();
        ASSERT_EQ(describe(area), DOCK_SAMPLE);
        const NodeId next = NEXT_NODE_ID.load();
        EXPECT_EQ(row.edit(area), row.changed) << row.name;
        const std::string expected = dock_fresh(row.after, next);
        EXPECT_EQ(describe(area), expected) << row.name;
    }
}

// Copies of an area share each group's panels until one of them edits that group: the copy kept
// before an edit is left as it was, and only the groups the edit changed hold lists of their own.
TEST(DockAreaModel, AnEditCopiesOnlyTheGroupsItChanges) {
    const auto tabs_of = [](const Area& a, NodeId id) -> const layout::NodeKind::Tabs* {
        for (const auto& [placement, tree] : a.trees())
            if (const layout::PaneNode* node = tree->find_node(id)) return node->as_tabs();
        return nullptr;
    };
    struct Row {
        const char* name;
        std::function<bool(Area&)> edit;
        std::vector<NodeId> changed;
    };
    const std::vector<Row> rows = {
        {"a panel removed", [](Area& a) { return a.remove_panel("a"); }, {2}},
        {"a tab moved within its group", [](Area& a) { return a.move_panel("b", Insert{Insert::Tab{2, 0, false}}); },
         {2}},
        {"a panel moved into a dock", [](Area& a) { return a.move_panel("a", Insert{Insert::Tab{21, 0, false}}); },
         {2, 21}},
        {"a panel selected", [](Area& a) { return a.select_panel("a"); }, {}},
        {"a panel added to a dock", [](Area& a) { return a.add_panel("p", DockPlacement::Left, std::nullopt); }, {10}},
    };
    for (const auto& row : rows) {
        const Area before = dock_sample_area();
        Area after = before;
        ASSERT_TRUE(row.edit(after)) << row.name;
        EXPECT_EQ(describe(before), DOCK_SAMPLE) << row.name;
        for (const NodeId id : {NodeId(2), NodeId(3), NodeId(10), NodeId(21), NodeId(22)}) {
            const auto* was = tabs_of(before, id);
            const auto* now = tabs_of(after, id);
            ASSERT_TRUE(was && now) << row.name << " " << id;
            const bool changed = std::find(row.changed.begin(), row.changed.end(), id) != row.changed.end();
            EXPECT_EQ(was->panels.same_list(now->panels), !changed) << row.name << " " << id;
        }
    }
}

// A center as deep as a layout may nest: splits of alternating axes at depths 0 to 31, each holding
// 312 groups of one panel ("p<depth>.<n>", group id 100000 + 1000 × depth + n) and then the next
// split; the deepest split's first group holds "q31.0" as well. 10,016 nodes, 9,985 panels.
Area dock_deep_area() {
    constexpr size_t levels = 32, per_level = 312;
    layout::reserve_node_id(200000);
    std::optional<PaneNode> below;
    for (size_t depth = levels; depth-- > 0;) {
        std::vector<PaneNode> children;
        for (size_t n = 0; n < per_level; ++n) {
            std::vector<std::string> panels{fmt::format("p{}.{}", depth, n)};
            if (depth == levels - 1 && n == 0) panels.push_back("q31.0");
            children.push_back(tabs(100000 + 1000 * depth + n, std::move(panels)));
        }
        if (below) children.push_back(std::move(*below));
        below = split(1000 + depth, depth % 2 ? Axis::Vertical : Axis::Horizontal, std::move(children));
    }
    Area area;
    area.center.root = std::move(*below);
    return area;
}

void dock_collect_nodes(const PaneNode& node, std::unordered_set<const PaneNode*>& out) {
    out.insert(&node);
    if (const auto* s = node.as_split())
        for (const PaneNode& child : s->children) dock_collect_nodes(child, out);
}

// The nodes of `after` that are no node of `before`: those the edit made. A region's root is held
// by value, so each root counts as made.
size_t dock_nodes_made(const Area& before, const Area& after) {
    std::unordered_set<const PaneNode*> kept, now;
    for (const auto& [placement, tree] : before.trees()) dock_collect_nodes(tree->root, kept);
    for (const auto& [placement, tree] : after.trees()) dock_collect_nodes(tree->root, now);
    return static_cast<size_t>(std::count_if(now.begin(), now.end(), [&](const PaneNode* n) { return !kept.contains(n); }));
}

// An edit of a copy makes only the nodes on its way down from the root and those it adds: every
// subtree beside that way is the very node the copy kept from before the edit still holds, and that
// copy reads as it did.
TEST(DockAreaModel, AnEditMakesOnlyTheNodesOnItsPath) {
    const Area pristine = dock_deep_area();
    ASSERT_EQ(pristine.depth(), layout::MAX_DEPTH);
    ASSERT_EQ(pristine.panels().size(), 9985u);
    // The root and the 31 splits below it down to the deepest one.
    constexpr size_t path = 32;
    struct Row {
        const char* name;
        std::function<bool(Area&)> edit;
        bool changes;
        size_t made;
    };
    std::vector<std::optional<Points>> resized(312);
    resized[0] = pt(50);
    const std::vector<Row> rows = {
        {"a tab selected in the deepest group", [](Area& a) { return a.select_panel("q31.0"); }, true, path + 1},
        {"a deepest panel closed, its group dropped", [](Area& a) { return a.remove_panel("p31.5"); }, true, path},
        {"the deepest split resized", [&](Area& a) { return a.set_split_sizes(1031, resized); }, true, path},
        {"a panel moved between deepest groups",
         [](Area& a) { return a.move_panel("p31.7", Insert{Insert::Tab{131000, std::nullopt, false}}); }, true,
         path + 1},
        {"a root level panel put beside a deepest group",
         [](Area& a) { return a.move_panel("p0.3", Insert{Insert::Split{131002, Placement::Bottom, std::nullopt}}); },
         true, path + 1},
        {"a panel added to the first group", [](Area& a) { return a.add_panel("new", DockPlacement::Center, std::nullopt); },
         true, 2},
        {"a split that would nest too deep, refused",
         [](Area& a) { return a.move_panel("p0.4", Insert{Insert::Split{131002, Placement::Right, std::nullopt}}); },
         false, 1},
    };
    kiv_core::log::Capture capture;
    for (const auto& row : rows) {
        const Area before = pristine;
        Area after = before;
        EXPECT_EQ(row.edit(after), row.changes) << row.name;
        EXPECT_EQ(after == before, !row.changes) << row.name;
        EXPECT_EQ(dock_nodes_made(before, after), row.made) << row.name;
        EXPECT_EQ(before, dock_deep_area()) << row.name;
    }
}

TEST(DockAreaModel, AddingToAnEmptyCenterGivesItsRootOneGroup) {
    Area area = Area::from_layout(value::DockAreaLayout{});
    const NodeId root = area.center.root.id;
    EXPECT_TRUE(area.add_panel("p", DockPlacement::Center, std::nullopt));
    ASSERT_EQ(area.center.root.as_split()->children.size(), 1u);
    EXPECT_EQ(describe(area).substr(0, 1), "H");
    EXPECT_NE(area.center.root.id, root) << "wrapping the root gives it a new id";
    EXPECT_EQ(area.panels(), std::vector<PanelId>{"p"});
}

TEST(DockAreaModel, NewDockSizesAreKeptUsable) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<std::pair<std::optional<float>, float>> rows = {
        {std::nullopt, 200}, {40.0f, 100}, {250.0f, 250}, {nan, 100}, {inf, 100000}, {-inf, 100}};
    for (const auto& [size, stored] : rows) {
        Area area;
        ASSERT_TRUE(area.add_panel("p", DockPlacement::Left, size));
        ASSERT_EQ(area.docks.size(), 1u);
        EXPECT_EQ(area.docks[0].dock.size, stored) << (size ? *size : -1);
        EXPECT_EQ(describe(area.docks[0].tree).substr(0, 1), "T") << "the dock's root is the new group";
        // The stored size is written and read back unchanged.
        EXPECT_EQ(Area::from_layout(area.to_layout()).docks[0].dock.size, stored);
    }
}

TEST(DockAreaModel, AMoveThatCannotLandNeverLosesThePanel) {
    Area area = dock_sample_area();
    const Area before = area;
    // The target group exists only in a copy, so it is unknown here.
    EXPECT_FALSE(area.move_panel("l", Insert{Insert::Tab{12345, std::nullopt, true}}));
    EXPECT_EQ(area, before);
    // Across regions, a tab insert aimed at a split restores the panel's own region.
    EXPECT_FALSE(area.move_panel("l", Insert{Insert::Tab{1, 0, true}}));
    EXPECT_EQ(area, before);
}

TEST(DockAreaModel, QueriesReadGroupsShapesAndShownPanels) {
    Area area = dock_sample_area();
    EXPECT_EQ(area.panels(), (std::vector<PanelId>{"a", "b", "c", "l", "x", "y"}));
    const auto groups = area.groups();
    ASSERT_EQ(groups.size(), 5u);
    EXPECT_EQ(groups[0], (Group{{"a", "b"}, 2, 1, false, DockPlacement::Center}));
    EXPECT_EQ(groups[2], (Group{{"l"}, 10, 0, true, DockPlacement::Left}));
    EXPECT_EQ(groups[4], (Group{{"y"}, 22, 0, false, DockPlacement::Bottom}));
    EXPECT_EQ(area.group(10), groups[2]);
    EXPECT_EQ(area.group(21), groups[3]);
    EXPECT_EQ(area.group(1), std::nullopt) << "a split is no group";
    EXPECT_EQ(area.group(77), std::nullopt);
    EXPECT_EQ(area.shape(3), Shape{Shape::Tabs{}});
    EXPECT_EQ(area.shape(20), (Shape{SplitShape{{21, 22}, {std::nullopt, std::nullopt}, layout::Axis::Vertical}}));
    EXPECT_EQ(area.shape(1), (Shape{SplitShape{{2, 3}, {Points(300), std::nullopt}, layout::Axis::Horizontal}}));
    EXPECT_EQ(area.shape(99), std::nullopt);

    EXPECT_EQ(area.displayed(), (std::vector<PanelId>{"b", "c", "l"}))
        << "the active tab of each group in a shown region; the bottom dock is closed";

    // A group alone under the center's root split is sole.
    Area single = Area::from_layout(layout_of(R"({"center":{"type":"tabs","id":40,"panels":["s","t"]}})"));
    EXPECT_TRUE(single.group(40)->sole);
}

TEST(DockAreaModel, RemovedPanelsAreThoseNoLongerAnywhere) {
    Area before = dock_sample_area();
    Area after = before;
    after.remove_panel("b");
    after.move_panel("x", Insert{Insert::Tab{3, std::nullopt, true}});
    EXPECT_EQ(before.removed_in(after), std::vector<PanelId>{"b"});
    EXPECT_EQ(after.removed_in(before), std::vector<PanelId>{});
}

// Groups side by side in the center, each as (id, panels).
Area dock_groups_area(const std::vector<std::pair<NodeId, std::vector<PanelId>>>& groups) {
    std::vector<layout::PaneNode> children;
    for (const auto& [id, panels] : groups) children.push_back(layout::PaneNode::tabs(id, panels));
    Area area;
    const size_t count = children.size();
    area.center.root = layout::PaneNode::split(1, layout::Axis::Horizontal, std::move(children),
                                               std::vector<std::optional<Points>>(count));
    return area;
}

std::vector<PanelId> dock_numbered(std::string_view prefix, size_t from, size_t to) {
    std::vector<PanelId> out;
    for (size_t i = from; i < to; ++i) out.emplace_back(fmt::format("{}{}", prefix, i));
    return out;
}

TEST(DockAreaModel, RemovedPanelsAreFoundWhereverTheOtherLayoutKeepsThem) {
    using Groups = std::vector<std::pair<NodeId, std::vector<PanelId>>>;
    struct Case {
        const char* name;
        Groups before, after;
        std::vector<PanelId> removed;
    };
    auto with = [](std::vector<PanelId> a, const std::vector<PanelId>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    const std::vector<PanelId> many = dock_numbered("p", 0, 40);
    const Case cases[] = {
        {"moved from the middle of a group to another", {{2, {"a", "b", "c", "d"}}, {3, {"e"}}},
         {{2, {"a", "c", "d"}}, {3, {"e", "b"}}}, {}},
        {"closed in the middle", {{2, {"a", "b", "c", "d"}}, {3, {"e"}}}, {{2, {"a", "c", "d"}}, {3, {"e"}}}, {"b"}},
        {"moved into a group the other layout made", {{2, {"a", "b"}}, {3, {"c"}}}, {{2, {"a"}}, {3, {"c"}}, {9, {"b"}}},
         {}},
        {"a group's panels gone with it, in order", {{2, {"a", "b"}}, {3, {"c"}}}, {{3, {"c"}}}, {"a", "b"}},
        {"a group gone, its panels joining another", {{2, {"a", "b"}}, {3, {"c"}}}, {{3, {"a", "c", "b"}}}, {}},
        {"reordered within a group", {{2, {"a", "b", "c"}}}, {{2, {"c", "a", "b"}}}, {}},
        {"most of a long group closed", {{2, many}, {3, {"q"}}},
         {{2, dock_numbered("p", 0, 5)}, {3, with({"q"}, dock_numbered("p", 35, 40))}},
         dock_numbered("p", 5, 35)},
        {"still held twice, kept", {{2, {"a", "x"}}, {3, {"x"}}}, {{2, {"a"}}, {3, {"x"}}}, {}},
        {"the group's id taken by another group", {{2, {"a", "b"}}}, {{2, {"c"}}, {3, {"b"}}}, {"a"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dock_groups_area(c.before).removed_in(dock_groups_area(c.after)), c.removed) << c.name;
}

TEST(DockAreaModel, DragRulesFollowSoleGroupsVisiblePanelsAndTheLock) {
    Area area = Area::from_layout(layout_of(R"({
        "center":{"type":"tabs","id":50,"panels":["v","w"]},
        "right":{"layout":{"type":"split","axis":"vertical","children":[
            {"type":"tabs","id":51,"panels":["r"]},{"type":"tabs","id":52,"panels":["q"]}]}}})"));
    const auto all = [](const PanelId&) { return true; };
    const auto hides_w = [](const PanelId& p) { return p.view() != "w"; };
    struct Row {
        NodeId group;
        bool locked;
        std::function<bool(const PanelId&)> counts;
        bool draggable;
    };
    const std::vector<Row> rows = {
        {50, false, all, true}, {50, false, hides_w, false}, {51, false, hides_w, true},
        {50, true, all, false}, {51, true, all, false},       {999, false, all, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(area.rules(row.group, row.locked, row.counts), row.draggable) << row.group << " " << row.locked;
}

TEST(DockAreaModel, AnEditThatWouldNestPastTheLimitIsRefused) {
    kiv_core::log::Capture capture;
    Area area;
    ASSERT_TRUE(area.add_panel("p0", DockPlacement::Center, std::nullopt));
    // Splitting the newest group on alternating sides nests one level deeper each time.
    size_t accepted = 0;
    for (int i = 1; i <= 40; ++i) {
        const NodeId newest = *area.center.find_panel_node(fmt::format("p{}", i - 1));
        const Placement side = i % 2 ? Placement::Bottom : Placement::Right;
        if (!area.move_panel(PanelId(fmt::format("p{}", i)), Insert{Insert::Split{newest, side, std::nullopt}})) break;
        ++accepted;
        EXPECT_LE(area.depth(), layout::MAX_DEPTH);
    }
    EXPECT_EQ(area.depth(), layout::MAX_DEPTH);
    const Area at_limit = area;
    const NodeId newest = *area.center.find_panel_node(fmt::format("p{}", accepted));
    // The newest group's parent is vertical: splitting it sideways wraps it once more.
    EXPECT_FALSE(area.move_panel("late", Insert{Insert::Split{newest, Placement::Right, std::nullopt}}));
    EXPECT_EQ(area, at_limit);
    // One warning for each refused edit: the loop's last split, then this one.
    EXPECT_EQ(capture.messages("kiv_base::dock::area"),
              (std::vector<std::string>{
                  fmt::format("dock layout: moving panel `p{}` would nest the layout deeper than 32 levels", accepted + 1),
                  "dock layout: moving panel `late` would nest the layout deeper than 32 levels"}));
    // What stays is a layout its own JSON restores.
    const auto json = value::layout_to_json(area.to_layout()).dump();
    EXPECT_EQ(Area::from_layout(layout_of(json)), area);
}

}  // namespace
}  // namespace kiv_base::dock::testing
