// What the area context reports and allows, as plain functions of layouts: the events one edit
// emits, the displayed panels' changes in byte order, the docks' open changes, the open and
// collapse edits, and the rules for dragging and closing under the lock, options and zoom.

#include "dock_support.h"

#include "kiv-base/dock/dock_area/area_index.h"
#include "kiv-base/dock/dock_area/rules.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace kiv_base::dock::testing {
namespace {

using area::Area;
using dock_area::DockAreaEvent;
using dock_area::DockPanelOptions;
using dock_area::PanelActiveChange;
using dock_area::PanelOptionsIndex;

Area dock_rules_area() {
    return Area::from_layout(layout_of(R"({
        "center":{"type":"split","id":1,"axis":"horizontal","children":[
            {"type":"tabs","id":2,"panels":["a","b"],"activeIndex":1},
            {"type":"tabs","id":3,"panels":["c"]}]},
        "left":{"layout":{"type":"tabs","id":10,"panels":["l","m"]},"collapsible":false},
        "bottom":{"layout":{"type":"tabs","id":20,"panels":["x"]},"open":false}})"));
}

std::vector<std::string> dock_event_names(const std::vector<DockAreaEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) {
        std::string name(e.name());
        if (e.kind == DockAreaEvent::Kind::PanelRemove) name += " " + std::string(e.removal.panel.view());
        out.push_back(name);
    }
    return out;
}

std::string dock_active_text(const std::vector<PanelActiveChange>& changes) {
    std::string out;
    for (const auto& c : changes) out += (out.empty() ? "" : " ") + std::string(c.active ? "+" : "-") + std::string(c.panel.view());
    return out;
}

TEST(DockAreaRules, AnEditEmitsItsLayoutThenTheRemovedPanels) {
    const Area base = dock_rules_area();
    Area removed = base;
    ASSERT_TRUE(removed.remove_panel("c"));
    ASSERT_TRUE(removed.remove_panel("a"));
    EXPECT_EQ(dock_event_names(dock_area::transaction_events(base, removed)),
              (std::vector<std::string>{"layoutChange", "panelRemove a", "panelRemove c"}));
    const auto events = dock_area::transaction_events(base, removed);
    ASSERT_EQ(events[0].kind, DockAreaEvent::Kind::LayoutChange);
    EXPECT_EQ(events[0].layout.layout, removed.to_layout());

    Area moved = base;
    ASSERT_TRUE(moved.move_panel("x", {layout::Insert::Tab{3, std::nullopt, true}}));
    EXPECT_EQ(dock_event_names(dock_area::transaction_events(base, moved)), std::vector<std::string>{"layoutChange"});
}

TEST(DockAreaRules, DisplayedPanelsChangeInByteOrderOffBeforeOn) {
    const auto held = [](std::vector<std::string_view> panels) {
        return [panels](std::string_view p) { return std::find(panels.begin(), panels.end(), p) != panels.end(); };
    };
    const std::vector<PanelId> first = {"a", "ab", "b"};
    EXPECT_EQ(dock_active_text(dock_area::active_changes({}, first, held({"a", "ab", "b", "z"}))), "+a +ab +b");

    const std::vector<PanelId> later = {"a", "z", "\xc3\xa9"};
    EXPECT_EQ(dock_active_text(dock_area::active_changes(first, later, held({"b", "a", "z", "\xc3\xa9"}))),
              "-b +z +\xc3\xa9")
        << "`ab` left the layout and is not reported; bytes above ASCII sort last";
    EXPECT_EQ(dock_active_text(dock_area::active_changes(later, later, held({"a", "z", "\xc3\xa9"}))), "");

    // From a real selection: the previously active tab goes off, the selected one on.
    const Area base = dock_rules_area();
    Area selected = base;
    ASSERT_TRUE(selected.select_panel("a"));
    const auto holds = [&](std::string_view p) { return selected.center.find_panel_node(p).has_value(); };
    EXPECT_EQ(dock_active_text(dock_area::active_changes(base.displayed(), selected.displayed(), holds)), "-b +a");
}

TEST(DockAreaRules, DockOpenEditsAndTheirChanges) {
    struct Row {
        DockPlacement placement;
        bool open;
        bool changed;
    };
    const std::vector<Row> rows = {
        {DockPlacement::Left, false, false},  // not collapsible
        {DockPlacement::Left, true, false},   // already open
        {DockPlacement::Bottom, true, true},  {DockPlacement::Bottom, false, false},
        {DockPlacement::Right, true, false},  // no right dock
        {DockPlacement::Center, true, false},
    };
    for (const auto& row : rows) {
        Area area = dock_rules_area();
        const auto before = dock_area::open_flags(area);
        EXPECT_EQ(dock_area::set_dock_open_in(area, row.placement, row.open), row.changed)
            << state::placement_name(row.placement) << " " << row.open;
        const auto changes = dock_area::open_changes(before, dock_area::open_flags(area));
        EXPECT_EQ(changes.size(), row.changed ? 1u : 0u);
    }
    Area area = dock_rules_area();
    EXPECT_EQ(dock_area::open_flags(area), (dock_area::DockOpenFlags{true, false, false}));
    EXPECT_EQ(dock_area::open_changes({false, true, false}, {true, false, true}),
              (std::vector<dock_area::DockOpenChange>{
                  {DockPlacement::Left, true}, {DockPlacement::Right, false}, {DockPlacement::Bottom, true}}));

    EXPECT_FALSE(dock_area::collapse_dock_in(area, DockPlacement::Left)) << "not collapsible";
    EXPECT_FALSE(dock_area::collapse_dock_in(area, DockPlacement::Bottom)) << "already closed";
    ASSERT_TRUE(dock_area::set_dock_open_in(area, DockPlacement::Bottom, true));
    const float size = area.dock(DockPlacement::Bottom)->dock.size;
    EXPECT_TRUE(dock_area::collapse_dock_in(area, DockPlacement::Bottom));
    EXPECT_EQ(area.dock(DockPlacement::Bottom)->dock.size, size) << "collapsing keeps the size";
}

TEST(DockAreaRules, DraggingAndClosingFollowLockOptionsAndZoom) {
    const Area area = Area::from_layout(layout_of(R"({
        "center":{"type":"tabs","id":30,"panels":["s","t"]},
        "right":{"layout":{"type":"split","axis":"vertical","children":[
            {"type":"tabs","id":31,"panels":["r"]},{"type":"tabs","id":32,"panels":["q"]}]}}})"));
    const PanelOptionsIndex plain(std::vector<DockPanelOptions>{});
    const PanelOptionsIndex hides_t(std::vector<DockPanelOptions>{{"t", std::nullopt, std::nullopt, false}});
    const PanelOptionsIndex fixed_r(std::vector<DockPanelOptions>{{"r", false, std::nullopt, std::nullopt}});

    EXPECT_TRUE(dock_area::draggable_group(area, 30, false, false, plain));
    EXPECT_FALSE(dock_area::draggable_group(area, 30, false, false, hides_t)) << "one visible panel in a sole group";
    EXPECT_FALSE(dock_area::draggable_group(area, 31, false, true, plain)) << "a zoom stops every drag";
    EXPECT_FALSE(dock_area::draggable_group(area, 31, true, false, plain));

    struct Row {
        const char* panel;
        bool locked;
        const PanelOptionsIndex* options;
        bool closable;
    };
    const std::vector<Row> rows = {
        {"s", false, &plain, true},    {"s", false, &hides_t, false}, {"s", true, &plain, false},
        {"r", false, &plain, true},    {"r", false, &fixed_r, false}, {"zz", false, &plain, false},
    };
    for (const auto& row : rows)
        EXPECT_EQ(dock_area::closable_panel(area, row.panel, row.locked, *row.options), row.closable) << row.panel;

    EXPECT_EQ(dock_area::active_panel_of(area, 30), std::optional<PanelId>("s"));
    EXPECT_EQ(dock_area::active_panel_of(area, area.center.root.id), std::nullopt) << "a split has no active panel";
    EXPECT_EQ(dock_area::active_panel_of(area, 999), std::nullopt);
}

TEST(DockAreaRules, TheIndexPlacesEveryTabAndAgreesWithTheRules) {
    const Area area = Area::from_layout(layout_of(R"({
        "center":{"type":"split","id":1,"axis":"horizontal","children":[
            {"type":"tabs","id":2,"panels":["a","h","b","c"],"activeIndex":1},
            {"type":"tabs","id":3,"panels":["d"]}]},
        "left":{"layout":{"type":"tabs","id":10,"panels":["l","g"]}}})"));
    const PanelOptionsIndex hides(std::vector<DockPanelOptions>{{"h", std::nullopt, std::nullopt, false},
                                                                {"g", std::nullopt, std::nullopt, false}});
    const dock_area::AreaIndex index(area, hides);

    struct Row {
        const char* panel;
        NodeId group;
        size_t rank;
        bool visible;
    };
    const std::vector<Row> rows = {
        {"a", 2, 0, true}, {"h", 2, 0, false}, {"b", 2, 1, true}, {"c", 2, 2, true},
        {"d", 3, 0, true}, {"l", 10, 0, true}, {"g", 10, 0, false},
    };
    for (const auto& row : rows) {
        const auto* found = index.panel(row.panel);
        ASSERT_NE(found, nullptr) << row.panel;
        EXPECT_EQ(index.at(found->group).id, row.group) << row.panel;
        EXPECT_EQ(found->visible_rank, row.rank) << row.panel;
        EXPECT_EQ(found->visible, row.visible) << row.panel;
    }
    EXPECT_EQ(index.panel("zz"), nullptr);
    EXPECT_EQ(index.group(2)->shown, std::optional<size_t>(0)) << "the hidden active tab gives way to the first visible";
    EXPECT_EQ(index.group(2)->visible, 3u);
    EXPECT_EQ(index.group(1), nullptr) << "a split is no group";
    EXPECT_EQ(index.region_of(1), std::optional<DockPlacement>(DockPlacement::Center));
    EXPECT_EQ(index.region_of(10), std::optional<DockPlacement>(DockPlacement::Left));
    EXPECT_EQ(index.region_of(999), std::nullopt);
    for (NodeId group : {NodeId(1), NodeId(2), NodeId(3), NodeId(10), NodeId(999)})
        for (bool locked : {false, true})
            EXPECT_EQ(index.draggable(group, locked), dock_area::draggable_group(area, group, locked, false, hides))
                << group << " " << locked;
}

// An index built from the one before shares its places while the groups keep their panels, and
// answers as one built afresh: after a selection (the active tab, hidden or not, changes), and not
// after an edit that moves a panel or with other options.
TEST(DockAreaRules, AnIndexFromTheOneBeforeAnswersAsAFreshOne) {
    const Area area = Area::from_layout(layout_of(R"({
        "center":{"type":"split","id":1,"axis":"horizontal","children":[
            {"type":"tabs","id":2,"panels":["a","h","b","c"],"activeIndex":2},
            {"type":"tabs","id":3,"panels":["d","e"]}]}})"));
    const auto hides = std::make_shared<const PanelOptionsIndex>(
        std::vector<DockPanelOptions>{{"h", std::nullopt, std::nullopt, false}});
    const dock_area::AreaIndex first(area, hides, nullptr);

    const auto same_answers = [&](const dock_area::AreaIndex& made, const Area& layout, const std::string& what) {
        const dock_area::AreaIndex fresh(layout, *hides);
        for (NodeId group : {NodeId(2), NodeId(3)}) {
            ASSERT_NE(made.group(group), nullptr) << what;
            EXPECT_EQ(made.group(group)->shown, fresh.group(group)->shown) << what << " " << group;
            EXPECT_EQ(made.group(group)->active, fresh.group(group)->active) << what << " " << group;
            EXPECT_EQ(made.group(group)->visible, fresh.group(group)->visible) << what << " " << group;
            EXPECT_EQ(*made.group(group)->panels, *fresh.group(group)->panels) << what << " " << group;
        }
        for (const char* p : {"a", "h", "b", "c", "d", "e"}) {
            ASSERT_NE(made.panel(p), nullptr) << what << " " << p;
            EXPECT_EQ(made.at(made.panel(p)->group).id, fresh.at(fresh.panel(p)->group).id) << what << " " << p;
            EXPECT_EQ(made.panel(p)->visible_rank, fresh.panel(p)->visible_rank) << what << " " << p;
        }
    };

    struct Row {
        const char* select;
        std::optional<size_t> shown;
    };
    // The hidden tab made active shows the first visible one instead.
    for (const Row& row : {Row{"a", 0}, Row{"h", 0}, Row{"c", 3}}) {
        Area selected = area;
        ASSERT_TRUE(selected.select_panel(row.select));
        const dock_area::AreaIndex next(selected, hides, &first);
        EXPECT_TRUE(next.shares_places_with(first)) << row.select;
        EXPECT_EQ(next.group(2)->shown, row.shown) << row.select;
        same_answers(next, selected, row.select);
    }

    Area moved = area;
    ASSERT_TRUE(moved.move_panel("e", {layout::Insert::Tab{2, std::nullopt, true}}));
    const dock_area::AreaIndex after_move(moved, hides, &first);
    EXPECT_FALSE(after_move.shares_places_with(first));
    EXPECT_EQ(after_move.at(after_move.panel("e")->group).id, 2u);
    EXPECT_EQ(after_move.group(2)->visible, 4u);

    const auto other = std::make_shared<const PanelOptionsIndex>(std::vector<DockPanelOptions>{});
    const dock_area::AreaIndex other_options(area, other, &first);
    EXPECT_FALSE(other_options.shares_places_with(first));
    EXPECT_EQ(other_options.group(2)->visible, 4u) << "no panel hidden under the other options";
}

}  // namespace
}  // namespace kiv_base::dock::testing
