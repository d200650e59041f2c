// Bars of controls mounted in an engine core: which member Tab reaches, where the arrow, Home and
// End keys take focus, what leaves the ring with its owner, and the ring's order after the document
// changed.

#include "kiv-base/kit/roving/roving.h"
#include "kiv-base/tests/roving_stage.h"

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/rows.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace kiv_base::roving {
namespace {

using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Text;
namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;

struct MemberSpec {
    std::string name;
    bool selected = false;
    bool disabled = false;
};

// A bar of plain views, each a member registered with the ring and wired with `member`; each
// member's `selected` and `disabled` follow signals a test may write, and its action notes its
// name.
struct TestBar {
    BarKind kind;
    std::vector<MemberSpec> specs;
    std::optional<Roving> ring;
    std::vector<ElementRef> refs;
    std::vector<Signal<bool>> selected;
    std::vector<Signal<bool>> disabled;
    std::vector<std::string> actions;

    ElNode build() {
        ring = Roving::make(kind);
        std::vector<ElNode> views;
        for (size_t i = 0; i < specs.size(); ++i) views.push_back(build_member(i));
        return View().children(std::move(views));
    }
    ElNode build_member(size_t i) {
        refs.push_back(ambient::element_ref());
        selected.push_back(Signal<bool>::new_(specs[i].selected));
        disabled.push_back(Signal<bool>::new_(specs[i].disabled));
        const Member m = ring->register_member(refs[i], Prop<bool>(reactive::reactive_of<bool>(selected[i])),
                                               Prop<bool>(reactive::reactive_of<bool>(disabled[i])),
                                               [this, i] { actions.push_back(specs[i].name); });
        return member(View().child(Text(specs[i].name)), refs[i], m);
    }
};

std::vector<MemberSpec> members(std::initializer_list<MemberSpec> list) { return list; }

// The names of the members with these nodes.
std::string names_of(testing::RovingStage& stage, const TestBar& bar, const std::vector<uint32_t>& nodes) {
    std::string out;
    for (uint32_t node : nodes)
        for (size_t i = 0; i < bar.refs.size(); ++i)
            if (stage.node(bar.refs[i]) == node) out += (out.empty() ? "" : " ") + bar.specs[i].name;
    return out;
}

std::vector<uint32_t> member_nodes(testing::RovingStage& stage, const TestBar& bar) {
    std::vector<uint32_t> out;
    for (const ElementRef& ref : bar.refs) out.push_back(stage.node(ref));
    return out;
}

// The member Tab reaches: the only member the mounted views let take focus.
std::string tab_stop(testing::RovingStage& stage, const TestBar& bar) {
    return names_of(stage, bar, stage.focusable(member_nodes(stage, bar)));
}

std::string focused(testing::RovingStage& stage, const TestBar& bar) {
    return stage.focused() ? names_of(stage, bar, {*stage.focused()}) : "";
}

void focus_name(testing::RovingStage& stage, const TestBar& bar, const std::string& name) {
    for (size_t i = 0; i < bar.specs.size(); ++i)
        if (bar.specs[i].name == name) stage.focus(stage.node(bar.refs[i]));
}

TEST(RovingTabStop, TabReachesOneMemberChosenByTheBarsRule) {
    struct Row {
        const char* what;
        BarKind kind;
        std::vector<MemberSpec> members;
        const char* stop;
    };
    const Row rows[] = {
        {"tabs: the selected tab", BarKind::tabs(), members({{"A"}, {"B", true}, {"C"}}), "B"},
        {"tabs: no selection, the first", BarKind::tabs(), members({{"A"}, {"B"}, {"C"}}), "A"},
        {"tabs: the first enabled", BarKind::tabs(), members({{"A", false, true}, {"B"}, {"C"}}), "B"},
        {"tabs: a disabled selection is passed over", BarKind::tabs(),
         members({{"A"}, {"B", true, true}, {"C", true}}), "C"},
        {"radio: the checked radio", BarKind::radio_group(), members({{"A"}, {"B"}, {"C", true}}), "C"},
        {"toggles: the first pressed", BarKind::toggle_group(), members({{"A"}, {"B", true}, {"C", true}}), "B"},
        {"toolbar: selection means nothing", BarKind::toolbar(Axis::Horizontal),
         members({{"A", false, true}, {"B"}, {"C", true}}), "B"},
        {"nothing enabled: no stop", BarKind::tabs(), members({{"A", true, true}, {"B", false, true}}), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestBar bar{row.kind, row.members};
        testing::RovingStage stage([&] { return bar.build(); });
        EXPECT_EQ(tab_stop(stage, bar), row.stop);
    }
}

TEST(RovingTabStop, FocusLeavingTheBarReturnsTheStopToItsRule) {
    struct Row {
        const char* what;
        BarKind kind;
        const char* stop_after;
    };
    const Row rows[] = {
        {"a tab list goes back to the selected tab", BarKind::tabs(), "B"},
        {"a toolbar keeps the member focused last", BarKind::toolbar(Axis::Horizontal), "C"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        TestBar bar{row.kind, members({{"A"}, {"B", true}, {"C"}})};
        testing::RovingStage stage([&] { return bar.build(); });
        focus_name(stage, bar, "C");
        EXPECT_EQ(tab_stop(stage, bar), "C");
        stage.focus(0);
        EXPECT_EQ(tab_stop(stage, bar), row.stop_after);
    }
}

TEST(RovingTabStop, AToolbarForgetsAMemberThatIsGoneOrDisabled) {
    TestBar bar{BarKind::toolbar(Axis::Horizontal), members({{"A"}, {"B"}, {"C"}})};
    testing::RovingStage stage([&] { return bar.build(); });
    focus_name(stage, bar, "C");
    stage.focus(0);
    EXPECT_EQ(tab_stop(stage, bar), "C");
    stage.act([&] { bar.disabled[2].set(true); });
    EXPECT_EQ(tab_stop(stage, bar), "A");
    stage.act([&] { bar.disabled[2].set(false); });
    EXPECT_EQ(tab_stop(stage, bar), "C");
}

struct Walk {
    const char* what;
    BarKind kind;
    std::vector<MemberSpec> members;
    const char* start;
    // Each key and the member focused after it ("" and no focus when nothing was bound).
    std::vector<std::pair<const char*, const char*>> keys;
    bool rtl = false;
    bool editing = false;
};

void walk(const Walk& w) {
    SCOPED_TRACE(w.what);
    TestBar bar{w.kind, w.members};
    testing::RovingStage stage([&] { return bar.build(); },
                               [&](kiv_core::platform::Environment& e) { e.layout_rtl = w.rtl; });
    focus_name(stage, bar, w.start);
    for (const auto& [key, expected] : w.keys) {
        SCOPED_TRACE(key);
        stage.press(key, w.editing);
        EXPECT_EQ(focused(stage, bar), expected);
        EXPECT_EQ(tab_stop(stage, bar), expected);
    }
}

TEST(RovingKeys, ArrowsHomeAndEndWalkTheEnabledMembersAndWrap) {
    const std::vector<MemberSpec> four = members({{"A"}, {"B", false, true}, {"C"}, {"D"}});
    const Walk walks[] = {
        {"tabs: right skips the disabled member and wraps",
         BarKind::tabs(),
         four,
         "A",
         {{"right", "C"}, {"down", "D"}, {"right", "A"}, {"left", "D"}, {"up", "C"}, {"home", "A"}, {"end", "D"}}},
        {"radio group: no Home and End",
         BarKind::radio_group(),
         four,
         "C",
         {{"home", "C"}, {"end", "C"}, {"left", "A"}, {"up", "D"}}},
        {"toggle group: six keys",
         BarKind::toggle_group(),
         four,
         "D",
         {{"home", "A"}, {"down", "C"}, {"end", "D"}, {"right", "A"}}},
        {"horizontal toolbar: Up and Down do nothing",
         BarKind::toolbar(Axis::Horizontal),
         four,
         "A",
         {{"down", "A"}, {"up", "A"}, {"right", "C"}, {"end", "D"}, {"left", "C"}}},
        {"vertical toolbar: Left and Right do nothing",
         BarKind::toolbar(Axis::Vertical),
         four,
         "A",
         {{"right", "A"}, {"left", "A"}, {"down", "C"}, {"up", "A"}, {"up", "D"}, {"home", "A"}}},
        {"right to left: Left goes on and Right goes back",
         BarKind::tabs(),
         four,
         "A",
         {{"left", "C"}, {"right", "A"}, {"right", "D"}, {"down", "A"}, {"end", "D"}},
         true},
        {"while a field edits the keys stay with the field",
         BarKind::tabs(),
         four,
         "A",
         {{"right", "A"}, {"end", "A"}},
         false,
         true},
        {"one enabled member stays where it is",
         BarKind::tabs(),
         members({{"A", false, true}, {"B"}}),
         "B",
         {{"right", "B"}, {"left", "B"}, {"home", "B"}}},
    };
    for (const Walk& w : walks) walk(w);
}

TEST(RovingKeys, ArrowKeysAreBoundOnlyWhileAMemberHasFocus) {
    TestBar bar{BarKind::tabs(), members({{"A"}, {"B"}})};
    testing::RovingStage stage([&] { return bar.build(); });
    EXPECT_FALSE(stage.press("right"));
    focus_name(stage, bar, "A");
    EXPECT_TRUE(stage.press("right"));
    stage.focus(0);
    EXPECT_FALSE(stage.press("right"));
}

TEST(RovingKeys, SwitchingTheDirectionWhileTheBarHasFocusRebindsTheKeys) {
    TestBar bar{BarKind::tabs(), members({{"A"}, {"B"}, {"C"}})};
    testing::RovingStage stage([&] { return bar.build(); });
    focus_name(stage, bar, "B");
    stage.press("right");
    EXPECT_EQ(focused(stage, bar), "C");
    stage.set_rtl(true);
    stage.press("right");
    EXPECT_EQ(focused(stage, bar), "B");
    stage.set_rtl(false);
    stage.press("right");
    EXPECT_EQ(focused(stage, bar), "C");
}

TEST(RovingKeys, AStepRunsTheTargetsActionOnceFocusAndTabStopAreItsOwn) {
    TestBar bar{BarKind::tabs(), members({{"A"}, {"B"}, {"C"}})};
    testing::RovingStage stage([&] { return bar.build(); });
    focus_name(stage, bar, "A");
    EXPECT_TRUE(bar.actions.empty()) << "focus by the user runs no action";
    // The action of the target sees the ring already moved.
    stage.act([&] {
        bar.ring->step(Step::Next);
        EXPECT_EQ(bar.ring->focused().get_untracked(), bar.ring->last().get_untracked());
    });
    EXPECT_EQ(bar.actions, std::vector<std::string>{"B"});
    EXPECT_EQ(focused(stage, bar), "B");
    EXPECT_EQ(tab_stop(stage, bar), "B");
    // A step that stays where it is runs nothing.
    stage.act([&] { bar.disabled[0].set(true); });
    stage.act([&] { bar.disabled[2].set(true); });
    stage.act([&] { bar.ring->step(Step::Next); });
    stage.act([&] { bar.ring->step(Step::Last); });
    EXPECT_EQ(bar.actions, std::vector<std::string>{"B"});
}

TEST(RovingKeys, StepsWithoutFocusStartFromTheEnds) {
    const std::pair<Step, const char*> rows[] = {
        {Step::Next, "B"}, {Step::Previous, "C"}, {Step::First, "B"}, {Step::Last, "C"}};
    for (const auto& [step, expected] : rows) {
        TestBar bar{BarKind::tabs(), members({{"A", false, true}, {"B"}, {"C"}, {"D", false, true}})};
        testing::RovingStage stage([&] { return bar.build(); });
        stage.act([&] { bar.ring->step(step); });
        EXPECT_EQ(focused(stage, bar), expected);
    }
}

TEST(RovingKeys, AFocusedMemberThatTurnsDisabledCountsAsNotFound) {
    TestBar bar{BarKind::tabs(), members({{"A"}, {"B", true}, {"C"}, {"D"}})};
    testing::RovingStage stage([&] { return bar.build(); });
    focus_name(stage, bar, "C");
    stage.act([&] { bar.disabled[2].set(true); });
    // The tab stop follows the rule again: the selected tab.
    EXPECT_EQ(tab_stop(stage, bar), "B");
    // Next from a member not found goes to the first enabled one.
    stage.press("right");
    EXPECT_EQ(focused(stage, bar), "A");
}

TEST(RovingCurrent, TheFirstSelectedMemberEvenWhenDisabled) {
    TestBar bar{BarKind::tabs(), members({{"A"}, {"B", true, true}, {"C", true}})};
    testing::RovingStage stage([&] { return bar.build(); });
    std::optional<ElementRef> current;
    stage.act([&] { current = bar.ring->current(); });
    EXPECT_EQ(current, bar.refs[1]);
    stage.act([&] {
        bar.selected[1].set(false);
        bar.selected[2].set(false);
        current = bar.ring->current();
    });
    EXPECT_EQ(current, std::nullopt);
}

// A tab list whose members are the rows of a keyed list, so that a test can reorder, add and remove
// them as an application does.
struct ListedBar {
    std::optional<Roving> ring;
    Signal<std::vector<std::string>> names;
    std::map<uint64_t, std::string> by_key;

    ElNode build(std::vector<std::string> first) {
        ring = Roving::make(BarKind::tabs());
        provide_bar(Bar{*ring, std::make_shared<std::optional<OpenFn>>(), Prop<bool>(false), HORIZONTAL});
        names = Signal<std::vector<std::string>>::new_(std::move(first));
        return View().child(kiv_core::element::flow::each(
            names, [](const std::string& name) { return name; },
            [this](reactive::ReadSignal<std::string> name, reactive::ReadSignal<size_t>) {
                const std::string text = name.get_untracked();
                auto [view, disabled] = bar_item(View().child(Text(text)), std::nullopt, Prop<bool>(false));
                by_key[ring->items().back().key] = text;
                return ElNode(std::move(view));
            }));
    }
    // The members in ring order, with their keys.
    std::string order() const {
        std::string out;
        for (const Item& item : ring->items())
            out += (out.empty() ? "" : " ") + by_key.at(item.key) + std::to_string(item.key);
        return out;
    }
};

TEST(RovingOrder, TheRingFollowsTheDocumentAfterRowsMoveOrJoin) {
    ListedBar bar;
    testing::RovingStage stage([&] { return bar.build({"A", "B", "C"}); });
    EXPECT_EQ(bar.order(), "A1 B2 C3");
    const std::pair<std::vector<std::string>, const char*> steps[] = {
        {{"C", "B", "A"}, "C3 B2 A1"},
        {{"D", "C", "B", "A"}, "D4 C3 B2 A1"},
        {{"C", "A", "E", "D", "B"}, "C3 A1 E5 D4 B2"},
    };
    for (const auto& [names, expected] : steps) {
        stage.act([&] { bar.names.set(names); });
        EXPECT_EQ(bar.order(), expected);
    }
    // Keys follow the ring's order: Right walks the document.
    stage.focus(stage.nodes(*bar.ring)[0]);
    stage.press("right");
    EXPECT_EQ(stage.focused(), stage.nodes(*bar.ring)[1]);
}

TEST(RovingRemoval, AMemberLeavesWithItsOwnerAndItsKeyIsNeverReused) {
    ListedBar bar;
    testing::RovingStage stage([&] { return bar.build({"A", "B", "C"}); });
    const uint32_t b = stage.nodes(*bar.ring)[1];
    stage.focus(b);
    stage.focus(stage.nodes(*bar.ring)[2]);
    stage.focus(b);
    std::optional<uint64_t> focused, last;
    auto read = [&] {
        stage.act([&] {
            focused = bar.ring->focused().get_untracked();
            last = bar.ring->last().get_untracked();
        });
    };
    read();
    EXPECT_EQ(focused, 2u);
    // The focused member goes: the focus record is cleared, the last one kept.
    stage.act([&] { bar.names.set({"A", "C"}); });
    EXPECT_EQ(bar.order(), "A1 C3");
    read();
    EXPECT_EQ(focused, std::nullopt);
    EXPECT_EQ(last, 2u);
    EXPECT_EQ(stage.focusable(stage.nodes(*bar.ring)), std::vector<uint32_t>{stage.nodes(*bar.ring)[0]});
    // The same name back is a new member with a new key.
    stage.act([&] { bar.names.set({"A", "B", "C"}); });
    EXPECT_EQ(bar.order(), "A1 B4 C3");
    // Every member gone: no tab stop, and a step does nothing.
    stage.act([&] { bar.names.set({}); });
    EXPECT_EQ(bar.order(), "");
    stage.act([&] { bar.ring->step(Step::Next); });
}

TEST(RovingGroups, NestedBarsShareTheRingAndAddTheirDisabledFlag) {
    std::optional<Roving> ring;
    std::optional<Signal<bool>> bar_off, group_off;
    std::vector<std::optional<uint8_t>> orientations;
    std::vector<std::pair<std::string, Prop<bool>>> effective;
    testing::RovingStage stage([&] {
        ring = Roving::make(BarKind::toolbar(Axis::Vertical));
        bar_off = Signal<bool>::new_(false);
        group_off = Signal<bool>::new_(false);
        provide_bar(Bar{*ring, std::make_shared<std::optional<OpenFn>>(),
                        Prop<bool>(reactive::reactive_of<bool>(*bar_off)), VERTICAL});
        auto item = [&](const char* name) {
            auto [view, disabled] = bar_item(View().child(Text(name)), std::nullopt, Prop<bool>(false));
            effective.emplace_back(name, disabled);
            return ElNode(std::move(view));
        };
        std::vector<ElNode> views;
        views.push_back(item("A"));
        // A group: its members join the outer ring with the group's flag added.
        auto group = reactive::create_root([&] {
            orientations.push_back(nested_bar(Prop<bool>(reactive::reactive_of<bool>(*group_off))));
            views.push_back(item("B"));
            views.push_back(item("C"));
            // Popup content inside the group leaves the bar: its controls join nothing.
            reactive::create_root([&] {
                leave_bar();
                orientations.push_back(nested_bar(Prop<bool>(false)));
                auto [view, disabled] = bar_item(View().child(Text("P")), std::nullopt, Prop<bool>(false));
                views.push_back(std::move(view));
            });
        });
        (void)group;
        views.push_back(item("D"));
        return View().children(std::move(views));
    });
    ASSERT_EQ(orientations.size(), 2u);
    EXPECT_EQ(orientations[0], VERTICAL);
    EXPECT_EQ(orientations[1], std::nullopt);
    EXPECT_EQ(ring->items().size(), 4u) << "the popup's control is not a member";

    auto disabled_names = [&] {
        std::string out;
        stage.act([&] {
            for (const auto& [name, prop] : effective)
                if (prop.get_untracked()) out += name;
        });
        return out;
    };
    const std::tuple<bool, bool, const char*, const char*> rows[] = {
        {false, false, "", "A"},
        {false, true, "BC", "A"},
        {true, false, "ABCD", ""},
        {true, true, "ABCD", ""},
    };
    for (const auto& [whole, group, disabled, stop] : rows) {
        stage.act([&] {
            bar_off->set(whole);
            group_off->set(group);
        });
        EXPECT_EQ(disabled_names(), disabled);
        EXPECT_EQ(stage.focusable(stage.nodes(*ring)).size(), std::string(stop).empty() ? 0u : 1u);
    }
    // Across the group: Down walks A, B, C, D, skipping what is disabled.
    stage.act([&] { group_off->set(false); bar_off->set(false); });
    const auto nodes = stage.nodes(*ring);
    stage.focus(nodes[0]);
    for (size_t i : {1, 2, 3, 0}) {
        stage.press("down");
        EXPECT_EQ(stage.focused(), nodes[i]);
    }
    stage.act([&] { group_off->set(true); });
    stage.press("down");
    EXPECT_EQ(stage.focused(), nodes[3]);
}

}  // namespace
}  // namespace kiv_base::roving
