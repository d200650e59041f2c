// Classes on nodes: class texts and lists, state styles and their precedence against class rules and
// the inline style, tracked states, structural position (of nodes and of the rows a component
// builds), sibling spacing and part classes.

#include "kiv-core/classes/class_list.h"
#include "kiv-core/classes/engine.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/core/lists/list_state.h"
#include "kiv-core/log/log.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/style/patch.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::core_classes_nodes_test {
namespace kt = kiv_core::testing;
namespace cc = kiv_core::core::classes;
using kiv_layout::Length;
using V = style::StyleValue;

namespace {

const auto patch_of = kt::CoreHarness::patch_of;

struct ClassesOnNodes : ::testing::Test {
    kt::CoreHarness h;

    void prop(uint32_t id, ops::Prop p) { h.prop(id, std::move(p)); }
    void cls(uint32_t id, std::string text) { prop(id, ops::prop::Class{std::move(text)}); }
    void inline_style(uint32_t id, std::shared_ptr<const style::StylePatch> patch) {
        ASSERT_TRUE(h.apply(ops::op::SetStyle{id, std::move(patch), nullptr}));
    }
    void child(uint32_t id, uint32_t parent = 1) {
        h.create(id);
        h.insert(parent, id);
    }
    const kiv_layout::Style& layout_style(uint32_t id) { return h.core.layout.style(*h.node(id).layout_node); }
};

TEST_F(ClassesOnNodes, ClassTextIsTheStringFollowedByTheNames) {
    child(2);
    cls(2, "p-2");
    prop(2, ops::prop::ClassList{{"m-1", "text-red-500"}});
    EXPECT_EQ(layout_style(2).padding.top, Length::points(8));
    EXPECT_EQ(layout_style(2).margin.left, Length::points(4));
    EXPECT_EQ(h.node(2).text_style->color, style::Color(0xFB2C36FFu));
    // A new names list keeps the class string in front.
    prop(2, ops::prop::ClassList{{"m-2"}});
    EXPECT_EQ(layout_style(2).padding.top, Length::points(8));
    EXPECT_EQ(layout_style(2).margin.left, Length::points(8));
    EXPECT_EQ(h.node(2).text_style->color, std::nullopt);
}

TEST_F(ClassesOnNodes, UnknownClassesWarnOncePerCachedText) {
    log::Capture capture;
    child(2);
    child(3);
    cls(2, "p-2 no-such-thing bogus-1");
    cls(3, "p-2 no-such-thing bogus-1");
    EXPECT_EQ(capture.messages("kiv_core::core::classes"),
              std::vector<std::string>{"unknown classes: no-such-thing bogus-1"});
    // The known utilities still apply.
    EXPECT_EQ(layout_style(3).padding.top, Length::points(8));
}

TEST_F(ClassesOnNodes, WhiteSpaceTextIsNoList) {
    child(2);
    cls(2, "bg-[#102030]");
    cls(2, "  \t ");
    EXPECT_EQ(h.node(2).cls.classes, nullptr);
    EXPECT_EQ(h.node(2).view_style->background_color.value, 0u);
}

// Precedence, first to last: class rules and state styles by rank (the state style after a class
// rule of equal rank), the inline style, important class rules.
TEST_F(ClassesOnNodes, StateStylesClassRulesInlineAndImportantRules) {
    struct Case {
        const char* name;
        const char* classes;
        const char* inline_bg;
        const char* hover_bg;
        bool hovered;
        uint32_t expected;
    };
    const Case cases[] = {
        {"class rule alone", "bg-[#111111]", nullptr, nullptr, false, 0x111111FF},
        {"inline beats a class rule", "bg-[#111111]", "#222222", nullptr, false, 0x222222FF},
        {"important beats inline", "!bg-[#111111]", "#222222", nullptr, false, 0x111111FF},
        {"state style waits for its state", "bg-[#111111]", nullptr, "#333333", false, 0x111111FF},
        {"state style beats a plain rule", "bg-[#111111]", nullptr, "#333333", true, 0x333333FF},
        {"state style after an equal-rank rule", "hover:bg-[#444444]", nullptr, "#333333", true, 0x333333FF},
        {"equal-rank rule without the state style", "hover:bg-[#444444]", nullptr, nullptr, true, 0x444444FF},
        {"inline beats a state style", "bg-[#111111]", "#222222", "#333333", true, 0x222222FF},
        {"important beats state style and inline", "!bg-[#111111]", "#222222", "#333333", true, 0x111111FF},
        {"no classes, state style alone", "", nullptr, "#333333", true, 0x333333FF},
    };
    uint32_t id = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        child(id);
        if (c.inline_bg) inline_style(id, patch_of({{"backgroundColor", V::str(c.inline_bg)}}));
        cls(id, c.classes);
        if (c.hover_bg)
            prop(id, ops::prop::HoverStyle{ops::StyleDecls{patch_of({{"backgroundColor", V::str(c.hover_bg)}})}});
        if (c.hovered) h.core.set_node_states(h.key(id), 0x0002);
        EXPECT_EQ(h.node(id).view_style->background_color.value, c.expected);
        ++id;
    }
    std::string listing = h.commit({"ViewStyle"});
    EXPECT_NE(listing.find("ViewStyle #6 background 333333ff"), std::string::npos) << listing;
}

TEST_F(ClassesOnNodes, RemovingTheLastStateStyleLeavesTheOwnList) {
    child(2);
    cls(2, "bg-[#111111]");
    auto own = h.node(2).cls.classes;
    prop(2, ops::prop::HoverStyle{ops::StyleDecls{patch_of({{"opacity", V::num(0.5f)}})}});
    EXPECT_NE(h.node(2).cls.classes, own);
    EXPECT_NE(h.node(2).cls.parts->state_list, nullptr);
    // The same declarations again change nothing; an empty patch removes the style.
    auto merged = h.node(2).cls.classes;
    prop(2, ops::prop::HoverStyle{ops::StyleDecls{patch_of({{"opacity", V::num(0.5f)}})}});
    EXPECT_EQ(h.node(2).cls.classes, merged);
    prop(2, ops::prop::HoverStyle{ops::StyleDecls{std::make_shared<const style::StylePatch>()}});
    EXPECT_EQ(h.node(2).cls.parts->state_list, nullptr);
    EXPECT_EQ(h.node(2).cls.classes, own);
}

TEST_F(ClassesOnNodes, TrackedStatesFollowTheRulesAndDropStaleHover) {
    child(2);
    h.commit();
    cls(2, "hover:bg-[#111111]");
    EXPECT_EQ(h.commit({"TrackStates"}), "TrackStates #2 0x2\n");
    h.core.set_node_states(h.key(2), 0x0002);
    EXPECT_EQ(h.node(2).view_style->background_color.value, 0x111111FFu);
    cls(2, "bg-[#222222]");
    EXPECT_EQ(h.node(2).cls.states & 0x0002, 0);
    EXPECT_EQ(h.commit({"TrackStates", "ViewStyle"}), "TrackStates #2 0x0\nViewStyle #2 background 222222ff\n");
}

TEST_F(ClassesOnNodes, StructuralPositionCountsElementChildrenOnly) {
    child(2);
    for (uint32_t id = 10; id < 15; ++id) child(id, 2);
    // A text run between the children does not count.
    h.create_text(20, "x");
    h.insert(2, 20, 12);
    struct Case {
        uint32_t id;
        uint8_t bits;
    };
    const Case cases[] = {{10, 0x01 | 0x04}, {11, 0x08}, {12, 0x04}, {13, 0x08}, {14, 0x04 | 0x02}};
    for (const Case& c : cases) EXPECT_EQ(h.core.position_bits(h.key(c.id)), c.bits) << c.id;
    child(30);
    child(31, 30);
    EXPECT_EQ(h.core.position_bits(h.key(31)), 0x01 | 0x02 | 0x04 | 0x10);
    h.create(40);
    EXPECT_EQ(h.core.position_bits(h.key(40)), 0x17);
}

TEST_F(ClassesOnNodes, StructuralVariantsFollowInsertions) {
    child(2);
    child(10, 2);
    child(11, 2);
    for (uint32_t id : {10u, 11u}) cls(id, "odd:bg-[#0000aa] even:bg-[#00aa00]");
    EXPECT_TRUE(h.node(2).cls.position_dependent_children);
    EXPECT_EQ(h.node(11).view_style->background_color.value, 0x00AA00FFu);
    // A new first child turns the others' positions over, in the commit's round.
    h.create(12);
    h.insert(2, 12, 10);
    h.commit();
    EXPECT_EQ(h.node(10).view_style->background_color.value, 0x00AA00FFu);
    EXPECT_EQ(h.node(11).view_style->background_color.value, 0x0000AAFFu);
}

TEST_F(ClassesOnNodes, SiblingSpacingGoesToEveryElementChildButTheLast) {
    struct Case {
        bool rtl;
        Length right, left;
    };
    const Case cases[] = {{false, Length::points(16), Length::points(0)}, {true, Length::points(0), Length::points(16)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rtl ? "rtl" : "ltr");
        kt::CoreHarness fresh;
        auto& core = fresh.core;
        fresh.create(2);
        fresh.insert(1, 2);
        for (uint32_t id : {3u, 4u, 5u}) {
            fresh.create(id);
            fresh.insert(2, id);
        }
        ASSERT_TRUE(fresh.apply(ops::op::SetProp{2, std::make_shared<const ops::Prop>(ops::prop::Class{"space-x-4"})}));
        if (c.rtl) {
            ASSERT_TRUE(fresh.apply(ops::op::SetStyle{2, patch_of({{"direction", V::str("rtl")}}), nullptr}));
        }
        auto layout = [&](uint32_t id) { return core.layout.style(*fresh.node(id).layout_node).margin; };
        for (uint32_t id : {3u, 4u}) {
            EXPECT_EQ(layout(id).right, c.right) << id;
            EXPECT_EQ(layout(id).left, c.left) << id;
        }
        EXPECT_EQ(layout(5).right, Length::points(0));
        EXPECT_EQ(layout(5).left, Length::points(0));
    }
}

TEST_F(ClassesOnNodes, ChangingTheSpacingRestylesElementChildrenNotTextRuns) {
    child(2);
    child(3, 2);
    h.create_text(4, "t");
    h.insert(2, 4);
    child(5, 2);
    cls(2, "space-y-2");
    EXPECT_EQ(layout_style(3).margin.bottom, Length::points(8));
    cls(2, "space-y-4");
    EXPECT_EQ(layout_style(3).margin.bottom, Length::points(16));
    EXPECT_EQ(layout_style(5).margin.bottom, Length::points(0));
    EXPECT_FALSE(h.node(4).cls.has_space);
}

TEST_F(ClassesOnNodes, AppendingAfterTheLastChildMovesTheSpacing) {
    child(2);
    cls(2, "space-x-2");
    child(3, 2);
    child(4, 2);
    EXPECT_TRUE(h.node(3).cls.has_space);
    EXPECT_FALSE(h.node(4).cls.has_space);
    child(5, 2);
    EXPECT_TRUE(h.node(4).cls.has_space);
    EXPECT_EQ(layout_style(4).margin.right, Length::points(8));
    EXPECT_FALSE(h.node(5).cls.has_space);
    // Removing the last child hands the end back.
    ASSERT_TRUE(h.apply(ops::op::Remove{2, 5}));
    EXPECT_FALSE(h.node(4).cls.has_space);
    EXPECT_EQ(layout_style(4).margin.right, Length::points(0));
}

TEST_F(ClassesOnNodes, TextUnderAMaxWidthClassWrapsWithinTheClampedRoom) {
    // Words of 28 points (14-point font): two do not fit in 56 points, so each takes a line of
    // 17.5 points. Measured at the column's full width the text would stay on one line.
    h.create(2, ops::Tag::Text);
    h.insert(1, 2);
    h.create_text(3, "aaaa bbbb cccc");
    h.insert(2, 3);
    cls(2, "max-w-[56px]");
    // 52.5 points snap to the pixel grid.
    EXPECT_EQ(h.commit({"Frame"}), "Frame #1 0,0 400x300\nFrame #2 0,0 56x53\n");
}

TEST_F(ClassesOnNodes, PartClassesResolveApartFromTheNode) {
    // The list-content part belongs to lists: other nodes ignore it.
    h.create(2, ops::Tag::List);
    h.insert(1, 2);
    prop(2, ops::prop::ListContentClass{"p-[10px] gap-2"});
    auto part = h.core.part_resolved(h.key(2), cc::Part::ListContent);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->layout.padding.top, Length::points(10));
    EXPECT_EQ(part->layout.gap.height, Length::points(8));
    // The node's own style does not take the part's classes.
    EXPECT_EQ(layout_style(2).padding.top, Length::points(0));
    EXPECT_EQ(h.node(2).cls.parts->part_class_strings.size(), 1u);
    prop(2, ops::prop::ListContentClass{"  "});
    EXPECT_FALSE(h.core.part_resolved(h.key(2), cc::Part::ListContent));
    EXPECT_TRUE(h.node(2).cls.parts->part_class_strings.empty());
}

TEST_F(ClassesOnNodes, AListContentClassGivesTheListItsPaddingsAndGaps) {
    h.create(2, ops::Tag::List);
    h.insert(1, 2);
    const core::list::ListState& model = *h.node(2).list()->model;
    prop(2, ops::prop::ListContentClass{"pt-[10px] px-[4px] pb-[6px] gap-x-[3px] gap-y-[5px]"});
    EXPECT_EQ(model.padding(), (std::array<float, 4>{10, 4, 6, 4}));
    EXPECT_EQ(model.gaps(), (std::array<float, 2>{5, 3}));
    EXPECT_TRUE(h.node(2).list()->dirty);
    // A percentage has nothing to be a share of here: it counts as none.
    prop(2, ops::prop::ListContentClass{"p-[10%]"});
    EXPECT_EQ(model.padding(), (std::array<float, 4>{0, 0, 0, 0}));
    prop(2, ops::prop::ListContentClass{"p-[2px]"});
    prop(2, ops::prop::ListContentClass{" "});
    EXPECT_EQ(model.padding(), (std::array<float, 4>{0, 0, 0, 0})) << "no class, no paddings";
}

TEST_F(ClassesOnNodes, OverlaysPlacedAtANodeOrShownAsTooltipsAreNoElementChildren) {
    // Even ids: the engine takes odd ones for the tooltip's own overlay.
    child(2);
    cls(2, "space-x-2");
    child(4, 2);
    h.create(6, ops::Tag::Overlay);
    h.insert(2, 6);
    // A plain overlay counts as the last element child.
    EXPECT_TRUE(h.node(4).cls.has_space);
    EXPECT_FALSE(h.node(6).cls.has_space);
    EXPECT_TRUE(h.core.is_element_child(h.key(6)));

    // Anchored at a node, it stands apart: the child before it becomes the last one.
    prop(6, ops::prop::Overlay{ops::overlay_prop::Anchor{ops::OverlayAnchor{1, 4, {}, 0}}});
    EXPECT_FALSE(h.core.is_element_child(h.key(6)));
    EXPECT_FALSE(h.node(4).cls.has_space);
    EXPECT_EQ(layout_style(4).margin.right, Length::points(0));
    // Anchored at a point, it is a sibling again.
    prop(6, ops::prop::Overlay{ops::overlay_prop::Anchor{ops::OverlayAnchor{2, 0, {1, 2, 0, 0}, 0}}});
    EXPECT_TRUE(h.core.is_element_child(h.key(6)));
    EXPECT_TRUE(h.node(4).cls.has_space);

    // A tooltip's overlay does not count among its host's children: the host's own child stays
    // its last element child.
    child(8, 2);
    cls(8, "space-x-2");
    child(10, 8);
    h.create(12);
    prop(8, ops::prop::Tooltip{ops::TooltipValue{1, 12, 0}});
    const auto& tooltips = h.core.settling.overlays.tooltips;
    ASSERT_TRUE(tooltips.count(8));
    core::Key tooltip = h.core.ids.get(tooltips.at(8).overlay).value();
    EXPECT_EQ(h.node(8).children.back(), tooltip);
    EXPECT_FALSE(h.core.is_element_child(tooltip));
    EXPECT_FALSE(h.node(10).cls.has_space);
    EXPECT_EQ(h.core.position_bits(h.key(10)) & kiv_core::classes::position::LAST, kiv_core::classes::position::LAST);
}

TEST_F(ClassesOnNodes, HeaderPartMarksAScreen) {
    h.create(2, ops::Tag::Screen);
    h.insert(1, 2);
    h.commit();
    prop(2, ops::prop::HeaderClass{"bg-[#123456]"});
    EXPECT_TRUE(h.node(2).dirty & core::dirty::SCREEN);
    auto part = h.core.part_resolved(h.key(2), cc::Part::Header);
    ASSERT_TRUE(part);
    EXPECT_EQ(part->view.background_color.value, 0x123456FFu);
}

TEST_F(ClassesOnNodes, AccessibilityStatesMapToTheirBits) {
    struct Case {
        ops::AccessibilityState state;
        uint16_t bits;
    };
    ops::AccessibilityState selected;
    selected.selected = true;
    ops::AccessibilityState checked;
    checked.checked = 1;
    ops::AccessibilityState mixed;
    mixed.checked = 2;
    ops::AccessibilityState expanded;
    expanded.expanded = true;
    ops::AccessibilityState collapsed;
    collapsed.expanded = false;
    ops::AccessibilityState pressed;
    pressed.pressed = 1;
    ops::AccessibilityState busy_invalid;
    busy_invalid.busy = true;
    busy_invalid.invalid = true;
    busy_invalid.disabled = true;
    const Case cases[] = {{selected, 0x0020}, {checked, 0x0040},  {mixed, 0x0080},
                          {expanded, 0x0100}, {collapsed, 0x0000}, {pressed, 0x0200},
                          {busy_invalid, 0x1400}};
    for (const Case& c : cases) EXPECT_EQ(cc::accessibility_states(c.state), c.bits);
}

}  // namespace
}  // namespace kiv_core::core_classes_nodes_test

// Rows a component builds take the `first:`, `last:`, `odd:`, `even:` and `only:` classes of the
// place they stand in among their siblings once they are inserted, and every row a change moves
// takes its new place in the same commit: rows added one by one, in a long run, in front, removed,
// moved and reordered by key.
namespace kiv_core::core::components::position_variants_test {
namespace {

using element::builder::Position;
using element::builder::View;
using kiv_layout::Length;

// Each place variant sets a length of its own, so a row's layout style tells all it takes.
const SharedString PLACES("h-[4px] first:mt-[1px] last:mb-[1px] odd:ml-[1px] even:mr-[1px] only:pt-[1px]");

// Each child's places as its style shows them: F first, L last, O odd, E even, S only.
std::string shown_places(testing::CoreHarness& h, uint32_t parent) {
    std::string out;
    for (Key k : h.node(parent).children) {
        const kiv_layout::Style& l = h.core.layout.style(*h.core.node(k).layout_node);
        const Length one = Length::points(1);
        out += l.margin.top == one ? "F" : "";
        out += l.margin.bottom == one ? "L" : "";
        out += l.margin.left == one ? "O" : "";
        out += l.margin.right == one ? "E" : "";
        out += l.padding.top == one ? "S" : "";
        out += ' ';
    }
    return out;
}

// A host view (#2) under the root rendering a column of one keyed view per key, each of the place
// classes.
class PlaceStage {
public:
    testing::CoreHarness h{400.0f, 300.0f};
    std::vector<std::string> keys;

    PlaceStage() {
        h.create(2);
        h.insert(1, 2);
        h.commit();
        auto entered = h.core.comps().runtime.enter();
        auto wrapper = std::make_shared<const std::function<ElNode(const Child&, const Position&)>>(
            [this](const Child&, const Position&) {
                View list = View().flex_col().w(200);
                for (const std::string& k : keys) {
                    ElNode row = View().app_class(PLACES).into_element();
                    row.key = SharedString(k);
                    list = std::move(list).child(std::move(row));
                }
                return std::move(list).into_element();
            });
        add_instance(h.core, 2, nullptr, inner::Row{wrapper});
    }
    void render() {
        {
            auto entered = h.core.comps().runtime.enter();
            h.core.comps().mark(2);
        }
        h.core.render_components();
        h.commit();
    }
    // The rows' node: the host, which the row's view renders into.
    const Node& list() { return h.node(2); }
    std::string shown() { return shown_places(h, 2); }
};

// The places of `count` rows in order.
std::string places(size_t count) {
    std::string out;
    for (size_t i = 0; i < count; ++i) {
        out += i == 0 ? "F" : "";
        out += i + 1 == count ? "L" : "";
        out += i % 2 == 0 ? "O" : "E";
        out += count == 1 ? "S" : "";
        out += ' ';
    }
    return out;
}

std::vector<std::string> numbered(int from, int count) {
    std::vector<std::string> out;
    for (int i = from; i < from + count; ++i) out.push_back("r" + std::to_string(i));
    return out;
}

// Each step changes the rows of the step before; after each, every row shows the places it stands in.
TEST(PositionVariants, RowsTakeThePlacesEachChangeLeavesThemIn) {
    struct Step {
        const char* name;
        std::function<void(std::vector<std::string>&)> edit;
    };
    const Step steps[] = {
        {"one row", [](auto& k) { k = {"a"}; }},
        {"one appended", [](auto& k) { k.push_back("b"); }},
        {"another appended", [](auto& k) { k.push_back("c"); }},
        {"one in front", [](auto& k) { k.insert(k.begin(), "z"); }},
        {"one removed from the middle", [](auto& k) { k.erase(k.begin() + 1); }},
        {"the last removed", [](auto& k) { k.pop_back(); }},
        {"the two swapped", [](auto& k) { std::swap(k[0], k[1]); }},
        {"the first removed", [](auto& k) { k.erase(k.begin()); }},
        {"a run in place of it", [](auto& k) { k = numbered(0, 40); }},
        {"one in front of the run", [](auto& k) { k.insert(k.begin(), "x"); }},
        {"the run reversed", [](auto& k) { std::reverse(k.begin(), k.end()); }},
        {"the first three removed", [](auto& k) { k.erase(k.begin(), k.begin() + 3); }},
        {"the last moved to the middle",
         [](auto& k) {
             std::string last = k.back();
             k.pop_back();
             k.insert(k.begin() + 10, last);
         }},
        {"every other one removed",
         [](auto& k) {
             std::vector<std::string> kept;
             for (size_t i = 0; i < k.size(); i += 2) kept.push_back(k[i]);
             k = kept;
         }},
        {"one appended to the run", [](auto& k) { k.push_back("y"); }},
        {"a run in front of the run", [](auto& k) {
             std::vector<std::string> more = numbered(100, 20);
             k.insert(k.begin(), more.begin(), more.end());
         }},
        {"one left", [](auto& k) { k = {k[5]}; }},
        {"none", [](auto& k) { k.clear(); }},
        {"two again", [](auto& k) { k = {"p", "q"}; }},
    };
    PlaceStage s;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.edit(s.keys);
        s.render();
        ASSERT_EQ(s.list().children.size(), s.keys.size());
        EXPECT_EQ(s.shown(), places(s.keys.size()));
    }
}

// A script's children, each inserted in front of the one before and given its classes once it
// stands there (each class change resolving while the places wait for the round), take their
// places in the commit; so do they after removals and moves one op at a time.
TEST(PositionVariants, ChildrenAScriptClassesInFrontTakeTheirPlacesInTheCommit) {
    testing::CoreHarness h{400.0f, 300.0f};
    h.create(2);
    h.insert(1, 2);
    for (uint32_t id = 100; id < 140; ++id) {
        h.create(id);
        h.insert(2, id, id == 100 ? std::nullopt : std::optional<uint32_t>(id - 1));
        h.prop(id, ops::prop::Class{std::string(PLACES)});
    }
    h.commit();
    EXPECT_EQ(shown_places(h, 2), places(40));
    ASSERT_TRUE(h.apply(ops::op::Release{120}));
    h.insert(2, 139, std::nullopt);
    h.insert(2, 110, 130);
    ASSERT_TRUE(h.apply(ops::op::Release{100}));
    h.commit();
    EXPECT_EQ(shown_places(h, 2), places(38));
}

}  // namespace
}  // namespace kiv_core::core::components::position_variants_test
