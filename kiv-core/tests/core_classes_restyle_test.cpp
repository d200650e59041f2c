// Restyling: who is restyled when states, groups, data, colours and `ch` change, held and cancelled
// presses, focus-visible, and the `ch` resolution that must end even when the font alternates.

#include "kiv-core/classes/class_list.h"
#include "kiv-core/classes/utilities/decl.h"
#include "kiv-core/core/core.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/style/patch.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace kiv_core::core_classes_restyle_test {
namespace kt = kiv_core::testing;
namespace kc = kiv_core::classes;
using kiv_layout::Length;
using V = style::StyleValue;

namespace {

const auto patch_of = kt::CoreHarness::patch_of;

struct Restyling : ::testing::Test {
    kt::CoreHarness h;

    void prop(uint32_t id, ops::Prop p) { h.prop(id, std::move(p)); }
    void cls(uint32_t id, std::string text) { prop(id, ops::prop::Class{std::move(text)}); }
    void child(uint32_t id, uint32_t parent = 1) {
        h.create(id);
        h.insert(parent, id);
    }
    uint32_t background(uint32_t id) { return h.node(id).view_style->background_color.value; }
    bool active(uint32_t id) { return h.node(id).cls.states & 0x0001; }
    // Swaps the node's inline style behind the core's back: only a restyle shows it, so the next
    // batch names exactly the nodes that were restyled.
    void stale_inline(uint32_t id, float opacity) {
        h.node(id).patch = patch_of({{"opacity", V::num(opacity)}});
    }
};

TEST_F(Restyling, HoldingAPressMovesActiveFromOneNodeToTheNext) {
    child(2);
    child(3);
    for (uint32_t id : {2u, 3u}) cls(id, "active:bg-[#aa0000]");
    h.core.hold_pressed(true, 2);
    EXPECT_TRUE(active(2));
    EXPECT_EQ(background(2), 0xAA0000FFu);
    h.core.hold_pressed(true, 3);
    EXPECT_FALSE(active(2));
    EXPECT_EQ(background(2), 0u);
    EXPECT_TRUE(active(3));
    // A report without the active bit cannot clear it while the press is held.
    h.core.set_node_states(h.key(3), 0x0002);
    EXPECT_TRUE(active(3));
    h.core.hold_pressed(false, 3);
    EXPECT_FALSE(active(3));
}

TEST_F(Restyling, ACancelledPressKeepsDescendantsInactive) {
    h.create(2, ops::Tag::Scroll);
    h.insert(1, 2);
    child(3, 2);
    child(4, 3);
    h.core.class_core.cancelled = true;
    h.core.class_core.cancelled_id = 2;
    h.core.set_node_states(h.key(4), 0x0001);
    EXPECT_FALSE(active(4));
    h.core.class_core.cancelled = false;
    h.core.set_node_states(h.key(4), 0x0001);
    EXPECT_TRUE(active(4));
    // A press that event handling cancels counts the same, and takes the active state away.
    h.core.cancel_press(2);
    EXPECT_FALSE(active(4));
    h.core.set_node_states(h.key(4), 0x0001);
    EXPECT_FALSE(active(4));
}

TEST_F(Restyling, FocusBecomesVisibleOnlyWithoutPointerFocus) {
    child(2);
    child(3);
    struct Step {
        uint32_t id;
        bool pointer;
        bool visible;
    };
    const Step steps[] = {{2, true, false}, {3, false, true}, {2, false, true}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.id);
        for (uint32_t id : {2u, 3u}) h.core.set_node_states(h.key(id), 0);
        h.core.class_core.pointer_focus = s.pointer;
        h.core.set_node_states(h.key(s.id), 0x0004);
        h.core.update_focus_visible();
        EXPECT_EQ((h.node(s.id).cls.states & 0x0800) != 0, s.visible);
        uint32_t other = s.id == 2 ? 3 : 2;
        EXPECT_EQ(h.node(other).cls.states & 0x0800, 0);
    }
}

TEST_F(Restyling, TheRootNeverShowsVisibleFocus) {
    h.core.set_node_states(h.core.root, 0x0004);
    h.core.update_focus_visible();
    EXPECT_EQ(h.core.node(h.core.root).cls.states & 0x0800, 0);
    EXPECT_FALSE(h.core.class_core.focus_record.set);
}

TEST_F(Restyling, ProjectedDataRestylesOnlyWhenTheTokensChange) {
    child(2);
    cls(2, "data-open:bg-[#00aa00]");
    prop(2, ops::prop::ProjectedData{{"open", "wide"}});
    EXPECT_EQ(background(2), 0x00AA00FFu);
    h.commit();
    struct Case {
        std::vector<element::SharedString> tokens;
        bool restyled;
    };
    const Case cases[] = {{{"open", "wide"}, false}, {{"wide", "open"}, true}, {{"wide", "open"}, false}};
    for (const Case& c : cases) {
        stale_inline(2, 0.5f);
        prop(2, ops::prop::ProjectedData{c.tokens});
        EXPECT_EQ(h.commit({"ViewStyle"}) == "ViewStyle #2 background 00aa00ff\n", c.restyled);
        stale_inline(2, 1.0f);
        h.core.restyle(h.key(2));
        h.commit();
    }
}

// A node's class names and its projected tokens are kept together: taking the tokens away keeps
// the names (a theme change still finds the node by them), whichever of the two came first.
TEST_F(Restyling, ProjectedDataThatGoesKeepsTheClassNames) {
    for (const bool data_first : {false, true}) {
        SCOPED_TRACE(data_first ? "data first" : "classes first");
        const uint32_t id = data_first ? 3 : 2;
        child(id);
        if (data_first) prop(id, ops::prop::ProjectedData{{"open"}});
        cls(id, "data-open:bg-[#00aa00]");
        if (!data_first) prop(id, ops::prop::ProjectedData{{"open"}});
        EXPECT_EQ(background(id), 0x00AA00FFu);
        prop(id, ops::prop::ProjectedData{std::vector<element::SharedString>{}});
        EXPECT_EQ(background(id), 0u);
        const std::vector<core::Key> named = h.core.nodes_with_class_text(kc::dep::ALL);
        EXPECT_NE(std::find(named.begin(), named.end(), h.key(id)), named.end());
        prop(id, ops::prop::ProjectedData{{"open"}});
        EXPECT_EQ(background(id), 0x00AA00FFu);
    }
}

TEST_F(Restyling, GroupStatesReachDependentDescendants) {
    child(2);
    cls(2, "group");
    child(3, 2);
    child(4, 3);
    cls(4, "group-hover:bg-[#0000cc]");
    child(5, 3);
    cls(5, "bg-[#333333]");
    h.commit();
    stale_inline(5, 0.5f);
    h.core.set_node_states(h.key(2), 0x0002);
    EXPECT_EQ(background(4), 0x0000CCFFu);
    // The group's change leaves nodes that do not read groups alone.
    EXPECT_EQ(h.commit({"ViewStyle"}), "ViewStyle #4 background 0000ccff\n");
}

TEST_F(Restyling, MovingUnderAnActiveGroupRestylesTheMovedNode) {
    child(2);
    cls(2, "group");
    h.core.set_node_states(h.key(2), 0x0002);
    h.create(3);
    cls(3, "group-hover:bg-[#0000cc]");
    EXPECT_EQ(background(3), 0u);
    h.insert(2, 3);
    EXPECT_EQ(background(3), 0x0000CCFFu);
}

TEST_F(Restyling, AColourReaderIsQueuedOnceUntilTheCommit) {
    child(2);
    child(3, 2);
    cls(3, "border-2 border-current");
    child(4, 2);
    cls(4, "text-[#00ff00]");
    child(5, 4);
    cls(5, "border-current");
    h.commit();
    for (const char* color : {"#ff0000", "#0000ff"}) {
        style::Style s;
        s.text.color = style::Color::parse(color).value();
        h.style(2, s);
    }
    // The child reading the colour is queued once; the subtree below a node with its own colour is
    // not visited.
    ASSERT_EQ(h.core.class_core.color_queue.size(), 1u);
    EXPECT_EQ(h.core.class_core.color_queue[0].second, 3u);
    h.commit();
    EXPECT_TRUE(h.core.class_core.color_queue.empty());
    EXPECT_FALSE(h.node(3).cls.color_queued);
    EXPECT_EQ(h.node(3).cls.resolved_color(), h.node(3).current_color);
}

// A node that reads the current colour and measures in `ch`: the colour pass restyles it, which
// asks for its `ch` to be checked, and the `ch` pass of the same round finds it settled. Were the
// passes the other way round, the check would wait for a later round.
TEST_F(Restyling, TheColourPassRunsBeforeTheCeePassOfTheSameRound) {
    child(2);
    child(3, 2);
    cls(3, "w-[10ch] border-2 border-current");
    h.commit();
    EXPECT_TRUE(h.core.class_core.ch_queue.empty());
    for (const char* color : {"#ff0000", "#0000ff"}) {
        SCOPED_TRACE(color);
        style::Style s;
        s.text.color = style::Color::parse(color).value();
        h.style(2, s);
        ASSERT_EQ(h.core.class_core.color_queue.size(), 1u);
        h.core.commit_round();
        EXPECT_EQ(h.node(3).cls.resolved_color(), h.node(3).current_color);
        EXPECT_TRUE(h.core.class_core.color_queue.empty());
        EXPECT_TRUE(h.core.class_core.ch_queue.empty()) << "a `ch` check left for a later round";
        h.commit();
    }
}

TEST_F(Restyling, CeeUnitsWithoutAnInheritedFontUseEightPoints) {
    child(2);
    cls(2, "max-w-prose");
    EXPECT_EQ(h.core.layout.style(*h.node(2).layout_node).max_size().width, Length::points(520));
    EXPECT_EQ(h.core.class_core.ch_users, 1u);
}

TEST_F(Restyling, BracketedCeeLengthsResolveWithTheNodesCee) {
    struct Case {
        const char* classes;
        float width, margin_left;
    };
    // Without an inherited font one `ch` is 8 points.
    const Case cases[] = {
        {"w-[10ch]", 80, 0},
        {"w-[length:2.5ch] -ml-[1ch]", 20, -8},
        {"size-[3ch] ml-[0.5ch]", 24, 4},
    };
    uint32_t id = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.classes);
        child(id);
        cls(id, c.classes);
        const kiv_layout::Style& laid = h.core.layout.style(*h.node(id).layout_node);
        EXPECT_EQ(laid.size.width, Length::points(c.width));
        EXPECT_EQ(laid.margin.left, Length::points(c.margin_left));
        EXPECT_TRUE(h.node(id).cls.uses_ch);
        ++id;
    }
}

// A text engine whose digit zero is 10 points wide at 16 points and 8 points wide at 20 points, so
// that a font size of 2ch never settles.
struct AlternatingEngine : kt::FixedTextEngine {
    geometry::Size<float> measure(const text::Prepared& prepared, bool has_width, float width) override {
        geometry::Size<float> size = FixedTextEngine::measure(prepared, has_width, width);
        if (size.width == 8.0f)
            size.width = 10.0f;
        else if (size.width == 10.0f)
            size.width = 8.0f;
        return size;
    }
};

TEST(CeeResolution, StopsAtAFixedPointOrAfterFourRounds) {
    struct Case {
        const char* name;
        bool alternating;
        float factor;
        float font_size;
        float ch;
    };
    const Case cases[] = {
        // 16pt inherited: ch 8 gives 16pt again at once.
        {"settles at once", false, 2.0f, 16.0f, 8.0f},
        // 8 → 24pt (12) → 36pt (18) → 54pt (27) → 81pt: four rounds, the last one stands.
        {"grows without end", false, 3.0f, 81.0f, 27.0f},
        // 10 → 20pt (8) → 16pt (10) → 20pt (8) → 16pt: alternates, stopped after four rounds.
        {"alternates", true, 2.0f, 16.0f, 8.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<text::TextEngine> engine =
            c.alternating ? std::shared_ptr<text::TextEngine>(std::make_shared<AlternatingEngine>())
                          : std::make_shared<kt::FixedTextEngine>();
        core::Core core(engine, 400, 300);
        ASSERT_TRUE(core.apply(ops::op::Create{2, ops::Tag::View}));
        ASSERT_TRUE(core.apply(ops::op::Create{3, ops::Tag::View}));
        ASSERT_TRUE(core.apply(ops::op::Insert{1, 2, std::nullopt}));
        ASSERT_TRUE(core.apply(ops::op::Insert{2, 3, std::nullopt}));
        style::Style parent;
        parent.text.font_size = 16.0f;
        ASSERT_TRUE(core.apply(ops::op::SetStyle{2, nullptr, std::make_shared<const style::Style>(parent)}));
        kc::Rule rule;
        rule.decls.push_back(kc::utilities::decl::Em{c.factor, kc::key_of("fontSize")});
        auto list = std::make_shared<const kc::ClassList>(kc::ClassList::from_rules({rule}, {}));
        core::Key key = *core.key(3);
        core.set_class_list(key, list);
        EXPECT_EQ(core.node(key).text_style->font_size, c.font_size);
        EXPECT_EQ(core.node(key).cls.ch, c.ch);
        ASSERT_FALSE(core.class_core.ch_queue.empty());
        EXPECT_EQ(core.class_core.ch_queue.back().first, key);
    }
}

TEST_F(Restyling, TheZeroAdvanceCacheIsEmptiedWhenFull) {
    for (int i = 0; i < 64; ++i) h.core.zero_advance(core::classes::FontKey{std::nullopt, 10.0f + float(i), 400, 0});
    EXPECT_EQ(h.core.class_core.zero_advances.size(), 64u);
    EXPECT_EQ(h.core.zero_advance(core::classes::FontKey{std::nullopt, 200.0f, 400, 0}), 100.0f);
    EXPECT_EQ(h.core.class_core.zero_advances.size(), 1u);
}

TEST_F(Restyling, DisablingMarksTheViewAndRestylesStateRules) {
    child(2);
    cls(2, "disabled:bg-[#999999]");
    h.commit();
    h.core.set_disabled(h.key(2), true);
    EXPECT_EQ(background(2), 0x999999FFu);
    EXPECT_TRUE(h.node(2).dirty & core::dirty::VIEW_PROPS);
    h.commit();
    h.core.set_disabled(h.key(2), true);
    EXPECT_EQ(h.node(2).dirty, 0u);
}

TEST_F(Restyling, DisablingResendsTheListenersOfEveryEventItWithholds) {
    struct Case {
        const char* name;
        ops::EventKind listened;
        bool resent;
    };
    const Case cases[] = {
        {"press", ops::EventKind::Press, true},
        {"context menu", ops::EventKind::ContextMenu, true},
        {"file drop", ops::EventKind::FileDrop, true},
        {"layout", ops::EventKind::Layout, false},
    };
    uint32_t id = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        child(id);
        h.must(ops::op::Listen{id, c.listened, true});
        h.commit();
        h.core.set_disabled(h.key(id), true);
        EXPECT_EQ((h.node(id).dirty & core::dirty::LISTENERS) != 0, c.resent);
        ++id;
    }
}

TEST_F(Restyling, AFieldOneTypesIntoShowsItsFocusEvenFromThePointer) {
    struct Case {
        const char* name;
        ops::Tag tag;
        bool read_only;
        bool visible;
    };
    const Case cases[] = {
        {"editable input", ops::Tag::Input, false, true},
        {"read-only input", ops::Tag::Input, true, false},
        {"view", ops::Tag::View, false, false},
    };
    uint32_t id = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.create(id, c.tag);
        h.insert(1, id);
        if (c.read_only) prop(id, ops::prop::Readonly{true});
        h.core.class_core.pointer_focus = true;
        h.core.set_node_states(h.key(id), 0x0004);
        h.core.update_focus_visible();
        EXPECT_EQ((h.node(id).cls.states & 0x0800) != 0, c.visible);
        h.core.set_node_states(h.key(id), 0);
        h.core.update_focus_visible();
        EXPECT_EQ(h.node(id).cls.states & 0x0800, 0);
        ++id;
    }
}

TEST_F(Restyling, ProjectedStatesReachOnlyAPlatformThatAskedForThem) {
    child(2);
    h.commit();
    prop(2, ops::prop::ProjectedStates{0x0002});
    EXPECT_EQ(h.commit({"TrackGroupStates"}), "");
    h.core.class_core.projected_report = true;
    prop(2, ops::prop::ProjectedStates{0x0006});
    EXPECT_EQ(h.commit({"TrackGroupStates"}), "TrackGroupStates #2 0x6\n");
    prop(2, ops::prop::ProjectedStates{0x0006});
    EXPECT_EQ(h.commit({"TrackGroupStates"}), "");
    // A view made after its states were projected hears them when it is created.
    h.create(3);
    prop(3, ops::prop::ProjectedStates{0x0001});
    EXPECT_EQ(h.commit({"TrackGroupStates"}), "");
    h.insert(1, 3);
    EXPECT_EQ(h.commit({"Create", "TrackGroupStates"}), "Create #3 View (class 0)\nTrackGroupStates #3 0x1\n");
}

TEST_F(Restyling, TheDisabledProjectedAndAccessibilityPropertiesReachTheClassRules) {
    child(2);
    cls(2, "disabled:bg-[#999999] checked:bg-[#00aa00] aria-selected:bg-[#0000aa]");
    h.commit();
    auto disabled = [](bool on) { return ops::prop::Native{ops::NativeProp(ops::native_prop::Disabled{on})}; };
    auto accessible = [](bool disabled, bool selected) {
        ops::AccessibilityState state;
        state.disabled = disabled;
        state.selected = selected;
        return ops::prop::Accessibility{ops::AccessibilityProp(ops::accessibility_prop::State{state})};
    };
    struct Step {
        const char* name;
        ops::Prop prop;
        const char* listing;
    };
    const Step steps[] = {
        {"disabled", disabled(true), "ViewStyle #2 background 999999ff\n"},
        {"enabled", disabled(false), "ViewStyle #2\n"},
        {"projected checked", ops::prop::ProjectedStates{0x0040}, "ViewStyle #2 background 00aa00ff\n"},
        {"projected nothing", ops::prop::ProjectedStates{0}, "ViewStyle #2\n"},
        // An element's disabled flag also reaches its accessibility state; clearing it there and
        // in the property leaves no disabled bit behind.
        {"accessibly disabled and selected", accessible(true, true), "ViewStyle #2 background 0000aaff\n"},
        {"accessibly enabled", accessible(false, true), ""},
        {"unselected", accessible(false, false), "ViewStyle #2\n"},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        prop(2, s.prop);
        EXPECT_EQ(h.commit({"ViewStyle"}), s.listing);
    }
    EXPECT_EQ(h.node(2).cls.states, 0);
}

TEST_F(Restyling, TheRootsDirectionRestylesRulesThatReadTheDirection) {
    child(2);
    cls(2, "rtl:bg-[#aa0000]");
    child(3);
    cls(3, "bg-[#00aa00]");
    h.commit();
    stale_inline(3, 0.5f);
    // Every node that follows the root's direction is sent again; only 2 resolves again.
    prop(1, ops::prop::LayoutDirectionRtl{true});
    EXPECT_EQ(h.commit({"ViewStyle"}), "ViewStyle #1\nViewStyle #2 background aa0000ff\nViewStyle #3 background 00aa00ff\n");
    prop(1, ops::prop::LayoutDirectionRtl{false});
    EXPECT_EQ(h.commit({"ViewStyle"}), "ViewStyle #1\nViewStyle #2\nViewStyle #3 background 00aa00ff\n");
    EXPECT_EQ(h.node(3).view_style->opacity, 1.0f) << "3 was not restyled";
}

TEST_F(Restyling, CeeUnitsMeasureTheInheritedTextStyle) {
    // The fixed engine's digit zero is half the font size wide.
    struct Case {
        const char* name;
        std::optional<float> parent_font_size;
        bool parent_colour;
        float width;
    };
    const Case cases[] = {
        // 65ch wide.
        {"nothing inherited", std::nullopt, false, 520},
        {"a colour hands down the default font", std::nullopt, true, 455},
        {"the parent's font size", 20.0f, false, 650},
    };
    uint32_t id = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        child(id);
        style::Style parent;
        parent.text.font_size = c.parent_font_size;
        if (c.parent_colour) parent.text.color = style::Color(0x112233FFu);
        h.style(id, parent);
        child(id + 1, id);
        cls(id + 1, "max-w-prose");
        EXPECT_EQ(h.core.layout.style(*h.node(id + 1).layout_node).max_size().width, Length::points(c.width));
        id += 2;
    }
}

TEST_F(Restyling, ClassDerivedPointerEventsQueueTheOutermostNone) {
    child(2);
    child(3, 2);
    child(4, 3);
    cls(2, "pointer-events-none");
    cls(4, "pointer-events-auto");
    EXPECT_EQ(h.core.class_core.pointer_none_count, 1u);
    h.commit();
    EXPECT_TRUE(h.core.class_core.pointer_queue.empty());
    EXPECT_TRUE(h.node(2).cls.pointer_auto);
    EXPECT_TRUE(h.node(3).cls.pointer_auto);
    EXPECT_FALSE(h.node(4).cls.pointer_auto);
}

TEST_F(Restyling, AParentsNewFontResizesCeeUnitsBelowAtTheCommit) {
    child(2);
    style::Style parent;
    parent.text.font_size = 16.0f;
    h.style(2, parent);
    child(3, 2);
    child(4, 3);
    cls(4, "max-w-prose");
    h.commit();
    auto width = [&] { return h.core.layout.style(*h.node(4).layout_node).max_size().width; };
    EXPECT_EQ(width(), Length::points(520));
    parent.text.font_size = 20.0f;
    h.style(2, parent);
    h.commit();
    EXPECT_EQ(width(), Length::points(650));
}

TEST_F(Restyling, ClassPointerEventsReachTheViewsAtTheCommit) {
    // 2 takes no events but holds 4, which takes them again; 5 takes none and holds 6.
    child(2);
    child(3, 2);
    child(4, 3);
    cls(2, "pointer-events-none");
    cls(4, "pointer-events-auto");
    child(5);
    child(6, 5);
    cls(5, "pointer-events-none");
    h.commit();
    struct Case {
        uint32_t id;
        uint8_t mode;
    };
    // 0 auto, 1 none, 2 only the children take events.
    const Case cases[] = {{2, 2}, {3, 2}, {4, 0}, {5, 1}, {6, 0}};
    for (const Case& c : cases) EXPECT_EQ(h.node(c.id).class_pointer_events, c.mode) << c.id;
}

TEST_F(Restyling, TiltedViewsTakeTheParentsPerspective) {
    using transform::TransformKind;
    child(2);
    child(3, 2);
    h.node(2).extras_mut().perspective = 500.0f;
    h.node(2).last_frame = {0, 0, 200, 100};
    h.node(3).last_frame = {20, 10, 40, 30};
    struct Case {
        const char* name;
        TransformKind rotation;
        uint8_t count;
    };
    const Case cases[] = {{"about y", TransformKind::RotateY, 6}, {"about x", TransformKind::RotateX, 6},
                          {"about z", TransformKind::Rotate, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        style::Style s;
        s.view.transform.push({45, c.rotation});
        h.style(3, s);
        style::ViewStyle view = h.core.mounted_view_style(h.key(3));
        ASSERT_EQ(view.transform.count, c.count);
        if (c.count == 1) continue;
        // The origin (the centre, 40,25) against the parent's centre (100,50).
        float dx = 20 + 20 - 100, dy = 10 + 15 - 50;
        const transform::TransformOp expected[] = {{-dx, TransformKind::TranslateX}, {-dy, TransformKind::TranslateY},
                                                   {500, TransformKind::Perspective}, {dx, TransformKind::TranslateX},
                                                   {dy, TransformKind::TranslateY},   {45, c.rotation}};
        for (size_t i = 0; i < 6; ++i) EXPECT_EQ(view.transform.ops[i], expected[i]) << i;
    }
    // Operations past the sixteenth are dropped.
    style::Style full;
    for (int i = 0; i < 16; ++i) full.view.transform.push({float(i), TransformKind::RotateY});
    h.style(3, full);
    style::ViewStyle view = h.core.mounted_view_style(h.key(3));
    EXPECT_EQ(view.transform.count, 16);
    EXPECT_EQ(view.transform.ops[15].value, 10.0f);
}

TEST_F(Restyling, ClassDerivedPropertiesMarkWhatReadsThem) {
    struct Case {
        const char* name;
        ops::Tag tag;
        const char* classes;
        uint32_t marked;
        uint32_t unmarked;
    };
    const Case cases[] = {
        {"selection on a text", ops::Tag::Text, "select-none", core::dirty::TEXT_LAYOUT, 0},
        {"placeholder colour on an input", ops::Tag::Input, "placeholder:text-red-500", core::dirty::INPUT, 0},
        {"placeholder colour on a view", ops::Tag::View, "placeholder:text-red-500", 0, core::dirty::INPUT},
    };
    uint32_t id = 2;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        h.create(id, c.tag);
        h.insert(1, id);
        h.commit();
        cls(id, c.classes);
        EXPECT_EQ(h.node(id).dirty & c.marked, c.marked);
        EXPECT_EQ(h.node(id).dirty & c.unmarked, 0u);
        ++id;
    }
}

}  // namespace
}  // namespace kiv_core::core_classes_restyle_test
