// Texts and drawings in the commit round, through whole commits over the fixed text engine (a
// character is half its font size wide, a line 1.25 font sizes tall): when a stored layout is
// reused, what listeners of `onTextLayout` hear, inline views made, placed and taken out, font
// scaling, and texts that shrink their font to fit their box; a text block refreshed for colours
// only, for characters in a box its style fixes, and with the paragraph settings its styles and
// classes give; followers placed against their targets, with a target switch animated alone;
// frames scoped to a node's layout transition; layout listeners that join a node already laid out,
// also while its component renders again; the names of a native component's numbers; and canvas
// drawings whose placeholders take the element's paint, colour, background and size.

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/classes/class_list.h"
#include "kiv-core/core/components/components.h"
#include "kiv-core/core/core.h"
#include "kiv-core/core/text/mounted_drawing.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/listener.h"
#include "kiv-core/element/events/events.h"
#include "kiv-core/element/follow_target.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace kiv_core {
namespace kt = kiv_core::testing;
using ops::EventKind;
using ops::Tag;

namespace {

struct RoundText : ::testing::Test {
    kt::CoreHarness h;

    void text(uint32_t id, uint32_t parent, const style::Style& s = {}) {
        h.create(id, Tag::Text);
        h.style(id, s);
        h.insert(parent, id);
    }
    void raw(uint32_t id, uint32_t parent, std::string chars) {
        h.create_text(id, std::move(chars));
        h.insert(parent, id);
    }
    // The text items of the last commit for the node.
    std::vector<mount::item::Text> sent(uint32_t id) {
        std::vector<mount::item::Text> out;
        for (const auto& item : h.sink.last().items)
            if (auto* t = std::get_if<mount::item::Text>(&item); t && t->id == id) out.push_back(*t);
        return out;
    }
    std::vector<core::JsEvent> take_events() {
        std::vector<core::JsEvent> out;
        h.core.take_events(out);
        return out;
    }
};

TEST_F(RoundText, AStoredLayoutIsReusedWhereTheChangeAllows) {
    style::Style box = kt::CoreHarness::sized(200, 40);
    text(2, 1, box);
    raw(3, 2, "hello");
    h.commit();
    auto first = sent(2);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_TRUE(first[0].layout);

    // A move changes no box: nothing is sent.
    style::Style moved = box;
    moved.layout.margin.top = kiv_layout::Length::points(10);
    h.style(2, moved);
    EXPECT_EQ(h.commit({"Text"}), "");

    // A padding that moves the content box keeps its size: the stored layout goes out again.
    style::Style shifted = moved;
    shifted.layout.size.width = kiv_layout::Length::points(210);
    shifted.layout.padding.left = kiv_layout::Length::points(10);
    h.style(2, shifted);
    h.commit();
    auto again = sent(2);
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].rect.x, 10.0f);
    EXPECT_EQ(again[0].layout, first[0].layout) << "laid out once";

    // New characters need a new layout.
    h.must(ops::op::SetText{3, "hello there"});
    h.commit();
    auto changed = sent(2);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_NE(changed[0].layout, first[0].layout);
}

TEST_F(RoundText, AHiddenTextIsSentOnceWithTheEmptyBox) {
    h.view(2, 1, 100, 100);
    text(3, 2);
    raw(4, 3, "abc");
    h.commit();
    style::Style gone = kt::CoreHarness::sized(100, 100);
    gone.layout.display = kiv_layout::Display::None;
    h.style(2, gone);
    EXPECT_EQ(h.commit({"Text"}), "Text #3 \"abc\" at 0,0 0x0\n");
    h.style(2, gone);
    h.core.mark(h.key(3), core::dirty::TEXT_LAYOUT);
    EXPECT_EQ(h.commit({"Text"}), "") << "still hidden, nothing new";
}

TEST_F(RoundText, OnTextLayoutListenersHearTheLinesOfEveryNewLayout) {
    text(2, 1, kt::CoreHarness::sized(40, 80));
    raw(3, 2, "ab cd ef");
    h.must(ops::op::Listen{2, EventKind::TextLayout, true});
    h.commit();
    std::vector<core::JsEvent> events = take_events();
    const ops::payload::TextLayout* lines = nullptr;
    for (const auto& e : events)
        if (e.node == 2 && e.kind == EventKind::TextLayout)
            if (auto* p = std::get_if<ops::EventPayload>(&e.payload)) lines = p->get_if<ops::payload::TextLayout>();
    ASSERT_TRUE(lines);
    // 40 points hold five characters of 7 points: "ab cd " breaks before "ef".
    ASSERT_EQ(lines->lines.size(), 2u);
    EXPECT_EQ(lines->lines[1].bounds.origin.y.value, 17.5f);

    // A reused layout tells nothing new.
    style::Style moved = kt::CoreHarness::sized(50, 80);
    moved.layout.padding.left = kiv_layout::Length::points(10);
    h.style(2, moved);
    h.commit();
    for (const auto& e : take_events()) EXPECT_NE(e.kind, EventKind::TextLayout);
}

TEST_F(RoundText, AnInlineViewIsMadeInsertedIntoItsTextAndPlacedOnItsLine) {
    text(2, 1, kt::CoreHarness::sized(200, 40));
    raw(3, 2, "ab");
    h.view(4, 2, 10, 10, Tag::Image);
    raw(5, 2, "cd");
    const std::string listing = h.commit({"Create", "Insert", "Frame"});
    EXPECT_NE(listing.find("Create #4"), std::string::npos) << listing;
    EXPECT_NE(listing.find("Insert #4 into #2\n"), std::string::npos) << listing;
    // "ab" is 14 points wide: the view starts there, on the first line.
    EXPECT_EQ(h.node(4).last_frame[0], 14.0f);
    EXPECT_EQ(h.node(4).last_frame[2], 10.0f);
    EXPECT_EQ(h.node(4).last_frame[3], 10.0f);
    EXPECT_EQ(h.core.cycle.inline_view_texts.texts(), std::vector<core::Key>{h.key(2)});
    EXPECT_LT(h.core.cycle.last_flush_passes, core::MAX_FLUSH_PASSES) << "the view's layout was filled";

    // Taken out of the text and left without a parent, its view goes.
    h.must(ops::op::Remove{2, 4});
    EXPECT_NE(h.commit({"Remove"}).find("Remove #4"), std::string::npos);
    EXPECT_TRUE(h.core.cycle.inline_view_texts.empty());
}

TEST_F(RoundText, AnInlineViewThatGrowsOnItsOwnHasItsTextLaidOutAgain) {
    text(2, 1, kt::CoreHarness::sized(200, 40));
    raw(3, 2, "ab");
    h.view(4, 2, 10, 10, Tag::Image);
    raw(5, 2, "cd");
    h.view(6, 2, 10, 10, Tag::Image);
    h.commit();
    ASSERT_EQ(h.node(6).last_frame[0], 38.0f);

    // Only the first view changes: the text keeps its layout until the flush finds the view's gone,
    // and the view after it moves along the line.
    h.style(4, kt::CoreHarness::sized(30, 10));
    h.commit();
    EXPECT_EQ(h.node(4).last_frame[0], 14.0f);
    EXPECT_EQ(h.node(4).last_frame[2], 30.0f);
    EXPECT_EQ(h.node(6).last_frame[0], 58.0f);
}

TEST_F(RoundText, TextFollowsTheSystemTextSizeWithinItsLargestMultiplier) {
    struct Case {
        const char* name;
        bool allow;
        float multiplier;
        float font_size;
    };
    const Case cases[] = {
        {"capped at the node's multiplier", true, 1.2f, 12.0f},
        {"a multiplier below one sets no cap", true, 0.5f, 13.0f},
        {"scaling not allowed", false, 0.0f, 10.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt::CoreHarness fresh;
        fresh.core.text_settings.font_scale = 1.3f;
        style::Style s;
        s.text.font_size = 10;
        fresh.create(2, Tag::Text);
        fresh.style(2, s);
        fresh.insert(1, 2);
        fresh.prop(2, ops::prop::AllowFontScaling{c.allow});
        if (c.multiplier > 0) fresh.prop(2, ops::prop::MaxFontSizeMultiplier{c.multiplier});
        fresh.create_text(3, "ab");
        fresh.insert(2, 3);
        fresh.commit();
        auto& tc = std::get<core::TextContext>(*fresh.core.layout.context(*fresh.node(2).layout_node));
        ASSERT_TRUE(tc.text);
        ASSERT_FALSE(tc.text->spans.empty());
        EXPECT_FLOAT_EQ(tc.text->spans[0].style.font_size, c.font_size);
    }
}

TEST_F(RoundText, AnAutoFittingTextShrinksItsFontUntilItFitsDownToItsLeastScale) {
    struct Case {
        const char* name;
        float width, height;
        float least;
        float low, high;  // the font size it is shown at lies within
    };
    // Ten characters of size 20 are 100 wide and 25 tall on one line.
    const Case cases[] = {
        {"fits as it is", 100, 25, 0.0f, 20, 20},
        // Half a point of overreach still counts as fitting.
        {"about half the size fits a box half as wide", 50, 25, 0.0f, 9.9f, 10.2f},
        {"not below its least scale", 50, 25, 0.8f, 16, 16},
        {"a least scale of 0 still keeps a tenth", 1, 1, 0.0f, 2, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt::CoreHarness fresh;
        style::Style boxed = kt::CoreHarness::sized(c.width, c.height);
        boxed.text.font_size = 20.0f;
        fresh.create(2, Tag::Text);
        fresh.style(2, boxed);
        fresh.insert(1, 2);
        fresh.create_text(4, "abcdefghij");
        fresh.insert(2, 4);
        fresh.prop(2, ops::prop::AdjustsFontSizeToFit{true});
        fresh.prop(2, ops::prop::MinimumFontScale{c.least});
        fresh.commit();
        const mount::item::Text* item = nullptr;
        for (const auto& it : fresh.sink.last().items)
            if (auto* t = std::get_if<mount::item::Text>(&it); t && t->id == 2) item = t;
        ASSERT_TRUE(item && item->text);
        ASSERT_FALSE(item->text->spans.empty());
        for (const text::TextSpan& span : item->text->spans) {
            EXPECT_GE(span.style.font_size, c.low);
            EXPECT_LE(span.style.font_size, c.high);
        }
        // The same text in the same box is not sent again.
        fresh.core.mark(fresh.key(2), core::dirty::TEXT);
        EXPECT_EQ(fresh.commit({"Text"}), "");
    }
}

TEST_F(RoundText, AChangeOfSpanTestIdsKeepsTheShownLayout) {
    text(2, 1, kt::CoreHarness::sized(200, 40));
    text(3, 2);
    raw(4, 3, "ab");
    h.commit();
    auto first = sent(2);
    ASSERT_EQ(first.size(), 1u);
    h.prop(3, ops::prop::TestId{element::SharedString("greeting")});
    h.core.mark(h.key(2), core::dirty::TEXT_LAYOUT);
    h.commit();
    auto after = sent(2);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].layout, first[0].layout) << "no new layout for metadata";
    ASSERT_EQ(after[0].text->test_ids.size(), 1u);
    EXPECT_EQ(after[0].text->test_ids[0].id, "greeting");
}

}  // namespace
}  // namespace kiv_core

namespace kiv_core {
namespace round_refresh_cases {
namespace kt = kiv_core::testing;
using ops::Tag;

namespace {

// The text fixture, with a look at a text's layout context.
struct RoundRefresh : RoundText {
    core::TextContext& context(uint32_t id) {
        return std::get<core::TextContext>(*h.core.layout.context(*h.node(id).layout_node));
    }
};

// --- text block refresh ---

TEST_F(RoundRefresh, AColourChangeRepaintsTheShownLinesWithoutLayout) {
    style::Style s = kt::CoreHarness::sized(200, 40);
    s.text.color = style::Color(0xFF0000FFu);
    text(2, 1, s);
    raw(3, 2, "hello");
    h.commit();
    auto first = sent(2);
    ASSERT_EQ(first.size(), 1u);

    s.text.color = style::Color(0x0000FFFFu);
    h.style(2, s);
    h.core.flush_dirty_once();
    EXPECT_TRUE(context(2).repaint) << "colours need no new text layout";
    h.commit();
    auto after = sent(2);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].layout, first[0].layout) << "the shown lines are sent again";
    EXPECT_EQ(after[0].text->spans[0].style.color, style::Color(0x0000FFFFu)) << "with the new colour";
    EXPECT_FALSE(context(2).repaint);
}

TEST_F(RoundRefresh, NewCharactersInABoxItsStyleFixesKeepTheLayoutClean) {
    text(2, 1, kt::CoreHarness::sized(200, 40));
    raw(3, 2, "hello");
    h.commit();
    auto first = sent(2);
    h.must(ops::op::SetText{3, "hello there"});
    h.core.flush_dirty_once();
    EXPECT_FALSE(h.core.layout.dirty(*h.node(2).layout_node)) << "the box holds whatever the text";
    h.commit();
    auto after = sent(2);
    ASSERT_EQ(after.size(), 1u);
    EXPECT_NE(after[0].layout, first[0].layout) << "the text is laid out again inside its box";
    EXPECT_EQ(after[0].rect.width, 200.0f);
}

TEST_F(RoundRefresh, NewCharactersInATextSizedByItsContentRelayout) {
    // At the start of its column rather than stretched across it, the text is as wide as its
    // characters.
    style::Style s;
    s.layout.align_self = kiv_layout::ItemAlignment::FlexStart;
    text(2, 1, s);
    raw(3, 2, "hi");
    h.commit();
    h.must(ops::op::SetText{3, "hello there"});
    h.core.flush_dirty_once();
    EXPECT_TRUE(h.core.layout.dirty(*h.node(2).layout_node));
}

TEST_F(RoundRefresh, AlignmentComesFromTheNodeOrItsAncestorsAndMirrorsRightToLeft) {
    struct Case {
        const char* name;
        bool rtl;
        bool on_parent;
        uint8_t align;
        bool physical;
        text::TextAlignment expected;
    };
    using A = text::TextAlignment;
    const Case cases[] = {
        {"start, left to right", false, false, 1, false, A::Left},
        {"start, right to left", true, false, 1, false, A::Right},
        {"end, right to left", true, false, 3, false, A::Left},
        {"inherited start, right to left", true, true, 1, false, A::Right},
        {"physical left stays left", true, false, 1, true, A::Left},
        {"center is not mirrored", true, false, 2, false, A::Center},
        {"none set", true, false, 0xFF, false, A::Auto},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt::CoreHarness fresh;
        style::Style holder = kt::CoreHarness::sized(200, 100);
        holder.direction = c.rtl;
        style::Style own;
        style::Style& aligned = c.on_parent ? holder : own;
        aligned.text.text_align = c.align;
        aligned.text.text_align_physical = c.physical;
        fresh.create(2);
        fresh.insert(1, 2);
        fresh.style(2, holder);
        fresh.create(3, Tag::Text);
        fresh.insert(2, 3);
        fresh.style(3, own);
        fresh.create_text(4, "ab");
        fresh.insert(3, 4);
        fresh.commit();
        auto& tc = std::get<core::TextContext>(*fresh.core.layout.context(*fresh.node(3).layout_node));
        ASSERT_TRUE(tc.text);
        EXPECT_EQ(tc.text->align, c.expected);
        EXPECT_EQ(tc.text->rtl, c.rtl);
    }
}

TEST_F(RoundRefresh, ClassesGiveTheLineLimitWrappingAndSelection) {
    struct Case {
        const char* name;
        const char* parent_classes;
        const char* own_classes;
        uint32_t lines;
        bool no_wrap;
        std::optional<bool> selectable;
    };
    const Case cases[] = {
        {"nothing set", "", "", 0, false, std::nullopt},
        {"own line limit", "", "line-clamp-2", 2, false, std::nullopt},
        {"a line limit of three", "", "line-clamp-3", 3, false, std::nullopt},
        {"selection from an ancestor", "select-text", "", 0, false, true},
        {"the nearest setting wins", "select-text", "select-none", 0, false, false},
        {"no wrapping of its own", "", "whitespace-nowrap", 0, true, std::nullopt},
        {"no wrapping from an ancestor", "text-nowrap", "", 0, true, std::nullopt},
        {"the nearest wrapping wins", "whitespace-nowrap", "text-wrap", 0, false, std::nullopt},
        {"a line limit leaves wrapping on", "", "line-clamp-2 whitespace-nowrap", 2, false, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt::CoreHarness fresh;
        fresh.view(2, 1, 200, 100);
        if (*c.parent_classes) fresh.prop(2, ops::prop::Class{c.parent_classes});
        fresh.create(3, Tag::Text);
        fresh.insert(2, 3);
        if (*c.own_classes) fresh.prop(3, ops::prop::Class{c.own_classes});
        fresh.create_text(4, "ab");
        fresh.insert(3, 4);
        fresh.commit();
        auto& tc = std::get<core::TextContext>(*fresh.core.layout.context(*fresh.node(3).layout_node));
        ASSERT_TRUE(tc.text);
        EXPECT_EQ(tc.text->number_of_lines, c.lines);
        EXPECT_EQ(tc.text->no_wrap, c.no_wrap);
        EXPECT_EQ(tc.text->selectable, c.selectable);
    }
}

TEST_F(RoundRefresh, ASelectionColourPropOnATextWinsOverClassesAndFollowsItsChanges) {
    kt::CoreHarness fresh;
    fresh.view(2, 1, 200, 100);
    fresh.prop(2, ops::prop::Class{"selection:bg-blue-200"});
    fresh.create(3, Tag::Text);
    fresh.insert(2, 3);
    fresh.create_text(4, "ab");
    fresh.insert(3, 4);
    fresh.commit();
    auto laid_out = [&] {
        auto& tc = std::get<core::TextContext>(*fresh.core.layout.context(*fresh.node(3).layout_node));
        EXPECT_TRUE(tc.text);
        return tc.text ? tc.text->selection_color : std::nullopt;
    };
    EXPECT_EQ(laid_out(), style::Color(0xBEDBFFFFu)) << "an ancestor's class gives the colour";

    fresh.prop(3, ops::prop::SelectionColor{0x11223344u});
    fresh.commit();
    EXPECT_EQ(laid_out(), style::Color(0x11223344u)) << "the text's own prop wins";

    fresh.prop(3, ops::prop::SelectionColor{std::nullopt});
    fresh.commit();
    EXPECT_EQ(laid_out(), style::Color(0xBEDBFFFFu)) << "clearing the prop gives the class's colour back";
}

// --- followers ---

std::shared_ptr<const ops::FollowTarget> follow_target_of(uint32_t id) {
    auto target = std::make_shared<element::element_ref::Target>();
    *target->node = id;
    return std::make_shared<const ops::FollowTarget>(element::element_ref::FollowTarget{target});
}

TEST_F(RoundRefresh, AFollowerTakesItsTargetsExtentLessItsInsets) {
    struct Case {
        const char* name;
        bool vertical;
        float target_size;
        std::array<float, 4> expected;
    };
    const Case cases[] = {
        {"along x", false, 100, {24, 0, 92, 10}},
        {"a target narrower than the insets", false, 6, {24, 0, 0, 10}},
        {"along y", true, 100, {0, 54, 10, 92}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt::CoreHarness fresh;
        // The target sits at 20,50 inside a holder at 0,0; the follower is the holder's sibling.
        fresh.view(2, 1, 300, 200);
        style::Style placed = kt::CoreHarness::sized(c.target_size, c.target_size);
        placed.layout.position = kiv_layout::Position::Absolute;
        placed.layout.inset_mut().left = kiv_layout::Length::points(20);
        placed.layout.inset_mut().top = kiv_layout::Length::points(50);
        fresh.create(3);
        fresh.style(3, placed);
        fresh.insert(2, 3);
        style::Style follower = kt::CoreHarness::sized(10, 10);
        follower.layout.position = kiv_layout::Position::Absolute;
        fresh.create(4);
        fresh.style(4, follower);
        fresh.insert(1, 4);
        fresh.prop(4, ops::prop::Follow{follow_target_of(3)});
        core::follow::Following* record = fresh.core.following(fresh.key(4), false);
        ASSERT_TRUE(record);
        record->leading = 4;
        record->trailing = 4;
        record->vertical = c.vertical;
        fresh.commit();
        EXPECT_EQ(fresh.node(4).last_frame, c.expected);
        EXPECT_EQ(record->last_target, 3u);
    }
}

TEST_F(RoundRefresh, OnlyASwitchBetweenTargetsAnimatesAndOnlyTheFollower) {
    h.view(2, 1, 50, 20);
    h.view(3, 1, 80, 20);
    style::Style follower = kt::CoreHarness::sized(10, 10);
    follower.layout.position = kiv_layout::Position::Absolute;
    h.create(4);
    h.style(4, follower);
    h.insert(1, 4);
    ops::LayoutTransition t;
    t.duration_ms = 200;
    h.prop(4, ops::prop::FollowTransition{t});
    h.prop(4, ops::prop::Follow{follow_target_of(2)});
    const std::vector<std::string_view> watched{"LayoutAnimation", "Frame"};
    EXPECT_EQ(h.commit({"LayoutAnimation"}), "") << "the first placement jumps";
    EXPECT_EQ(h.node(4).last_frame[2], 50.0f);

    h.prop(4, ops::prop::Follow{follow_target_of(3)});
    const std::string listing = h.commit(watched);
    EXPECT_NE(listing.find("LayoutAnimation"), std::string::npos) << listing;
    EXPECT_EQ(h.node(4).last_frame, (std::array<float, 4>{0, 0, 80, 10}));
    // Exactly one scope, ended after the follower's frame.
    const auto& items = h.sink.last().items;
    size_t scoped = 0;
    for (size_t i = 0; i < items.size(); ++i)
        if (auto* a = std::get_if<mount::item::LayoutAnimation>(&items[i]); a && a->animation) {
            ++scoped;
            ASSERT_LT(i + 1, items.size());
            auto* f = std::get_if<mount::item::Frame>(&items[i + 1]);
            ASSERT_TRUE(f);
            EXPECT_EQ(f->id, 4u);
            EXPECT_EQ(a->animation->update, t);
        }
    EXPECT_EQ(scoped, 1u);

    h.prop(4, ops::prop::Follow{follow_target_of(3)});
    h.core.mark(h.key(4), core::dirty::VIEW_STYLE);
    EXPECT_EQ(h.commit({"LayoutAnimation"}), "") << "the same target again animates nothing";
}

// --- layout transitions scoped to a node ---

TEST_F(RoundRefresh, ANodesLayoutTransitionScopesTheFramesItMoves) {
    h.view(2, 1, 100, 50);
    h.view(3, 2, 20, 20);
    // A holder that stays where it is: what moves inside it is outside the scope.
    style::Style apart = kt::CoreHarness::sized(100, 100);
    apart.layout.position = kiv_layout::Position::Absolute;
    apart.layout.inset_mut().top = kiv_layout::Length::points(200);
    h.create(5);
    h.style(5, apart);
    h.insert(1, 5);
    h.view(6, 5, 20, 20);
    h.commit();
    ops::LayoutAnimation animation;
    ops::LayoutTransition t;
    t.duration_ms = 300;
    animation.update = t;
    h.must(ops::op::Command{ops::Command(ops::command::LayoutAnimation{animation}), 2});
    h.style(2, kt::CoreHarness::sized(100, 80));
    h.style(3, kt::CoreHarness::sized(40, 20));
    h.style(6, kt::CoreHarness::sized(30, 20));
    EXPECT_EQ(h.commit({"LayoutAnimation", "Frame"}),
              "LayoutAnimation\nFrame #2 0,0 100x80\nFrame #3 0,0 40x20\nLayoutAnimation\nFrame #6 0,0 30x20\n");
    const auto& items = h.sink.last().items;
    std::vector<std::optional<ops::LayoutTransition>> given;
    for (const auto& item : items)
        if (auto* a = std::get_if<mount::item::LayoutAnimation>(&item))
            given.push_back(a->animation ? a->animation->update : std::nullopt);
    EXPECT_EQ(given, (std::vector<std::optional<ops::LayoutTransition>>{t, std::nullopt}))
        << "the scope's transition, then none for the frame outside it";
}

// --- layout listeners joining a node already laid out ---

TEST_F(RoundRefresh, AJoiningLayoutListenerAloneHearsTheCurrentFrame) {
    using element::builder::Position;
    using element::builder::View;
    using Listener = element::builder::Listener<ops::EventPayload>;
    h.create(2);
    h.insert(1, 2);
    h.commit();
    {
        auto entered = h.core.comps().runtime.enter();
        auto wrapper = std::make_shared<const std::function<core::components::ElNode(
            const core::components::Child&, const Position&)>>(
            [](const core::components::Child&, const Position&) -> core::components::ElNode {
                return View().w(100).h(40);
            });
        core::components::add_instance(h.core, 2, nullptr, core::components::inner::Row{wrapper});
        h.core.comps().mark(2);
    }
    h.core.render_components();
    h.commit();
    std::vector<std::string> heard;
    auto listener = [&](int which) {
        return Listener::of_event([&heard, which](const ops::EventPayload& payload) {
            if (auto r = element::events::layout(payload))
                heard.push_back(fmt::format("{}: {}x{}", which, r->size.width.value, r->size.height.value));
        });
    };
    using Listeners = std::vector<std::pair<ops::EventKind, Listener>>;
    auto apply = [&](Listeners listeners, mount::EventSet previous) {
        auto entered = h.core.comps().runtime.enter();
        return h.core.apply_handlers(2, 2, std::move(listeners), nullptr, previous, nullptr);
    };
    mount::EventSet none;
    mount::EventSet one = apply({{ops::EventKind::Layout, listener(1)}}, none);
    EXPECT_FALSE(h.core.run_layout_seeds()) << "a node that starts listening hears its frame from the listen op";
    apply({{ops::EventKind::Layout, listener(1)}}, one);
    EXPECT_FALSE(h.core.run_layout_seeds()) << "the listener in its place again: nobody is told";
    apply({{ops::EventKind::Layout, listener(1)}, {ops::EventKind::Layout, listener(2)}}, one);
    EXPECT_TRUE(h.core.run_layout_seeds());
    EXPECT_EQ(heard, (std::vector<std::string>{"2: 100x40"}));
}

TEST_F(RoundRefresh, ALayoutListenerThatJoinsWhenItsComponentRendersAgainHearsTheFrame) {
    using element::builder::Position;
    using element::builder::View;
    h.create(2);
    h.insert(1, 2);
    h.commit();
    int listeners = 1;
    std::vector<std::string> heard;
    auto told = [&heard](int which) {
        return [&heard, which](const element::events::Rect& r) {
            heard.push_back(fmt::format("{}: {}x{}", which, r.size.width.value, r.size.height.value));
        };
    };
    {
        auto entered = h.core.comps().runtime.enter();
        auto wrapper = std::make_shared<const std::function<core::components::ElNode(
            const core::components::Child&, const Position&)>>(
            [&](const core::components::Child&, const Position&) -> core::components::ElNode {
                if (listeners == 1) return View().w(100).h(40).on_layout(told(1));
                return View().w(100).h(40).on_layout(told(1)).on_layout(told(2));
            });
        core::components::add_instance(h.core, 2, nullptr, core::components::inner::Row{wrapper});
        h.core.comps().mark(2);
    }
    auto render_again = [&] {
        {
            auto entered = h.core.comps().runtime.enter();
            h.core.comps().mark(2);
        }
        h.core.render_components();
        h.commit();
        heard.clear();
        h.core.run_layout_seeds();
        return heard;
    };
    h.core.render_components();
    h.commit();
    EXPECT_FALSE(h.core.run_layout_seeds()) << "a node that starts listening hears its frame from the listen op";
    EXPECT_EQ(render_again(), std::vector<std::string>{}) << "the same listener in its place: nobody is told";
    listeners = 2;
    EXPECT_EQ(render_again(), std::vector<std::string>{"2: 100x40"}) << "the one that joined, alone";
    EXPECT_EQ(render_again(), std::vector<std::string>{});
}

// --- native component numbers ---

TEST_F(RoundRefresh, NumberNamesGoOutOnceBeforeTheNumbersBindings) {
    h.create(2, Tag::Native);
    h.insert(1, 2);
    h.commit();
    auto number = [](const char* name, uint32_t id) {
        return ops::Prop(ops::prop::ComponentNumber{ops::NamedAnimated{element::SharedString(name), ops::AnimatedRef{id, 0}}});
    };
    h.prop(2, number("zoom", 5));
    h.prop(2, number("tilt", 6));
    EXPECT_EQ(h.commit({"NativeComponentData", "AnimatedBindings"}), "NativeComponentData #2\nAnimatedBindings #2\n");
    const auto& items = h.sink.last().items;
    const mount::item::NativeComponentData* names = nullptr;
    const mount::item::AnimatedBindings* bindings = nullptr;
    for (const auto& item : items) {
        if (auto* n = std::get_if<mount::item::NativeComponentData>(&item)) names = n;
        if (auto* b = std::get_if<mount::item::AnimatedBindings>(&item)) bindings = b;
    }
    ASSERT_TRUE(names && bindings);
    ASSERT_EQ(names->buffers.size(), 2u);
    EXPECT_EQ(std::string(names->buffers[1]->begin(), names->buffers[1]->end()), "tilt");
    ASSERT_EQ(bindings->bindings.size(), 2u);
    EXPECT_EQ(bindings->bindings[1].slot, 8u | (1u << 16)) << "a component property, by its index";
    EXPECT_EQ(bindings->bindings[1].live_id, 6u);

    h.prop(2, number("zoom", 7));
    EXPECT_EQ(h.commit({"NativeComponentData", "AnimatedBindings"}), "AnimatedBindings #2\n")
        << "known names are not sent again";
}

}  // namespace
}  // namespace round_refresh_cases
}  // namespace kiv_core

namespace kiv_core {
namespace mounted_drawing_cases {
namespace kt = kiv_core::testing;
namespace cv = kiv_core::canvas;

namespace {

const style::Color RED(0xFF0000FFu);
const style::Color BLUE(0x0000FFFFu);
const style::Color GREEN(0x00FF00FFu);

cv::Drawing with_placeholder(cv::ViewPaint placeholder) {
    cv::Drawing d;
    d.ops.push_back(cv::op::BeginPath{});
    d.ops.push_back(cv::op::Save{});  // the placeholder's op
    d.ops.push_back(cv::op::Fill{});
    d.paints.emplace_back(1u, std::move(placeholder));
    return d;
}

style::SvgPaint svg(int32_t tag, style::Color c = {}) {
    style::SvgPaint p;
    p.tag = tag;
    p.color = c;
    return p;
}

TEST(MountedDrawing, PlaceholdersTakeThePaintColourAndSize) {
    namespace vp = cv::view_paint;
    using Tag = style::SvgPaint::Tag;
    const auto num = cv::Num::of;
    struct Case {
        const char* name;
        cv::ViewPaint placeholder;
        style::PaintStyle paint;
        cv::CanvasOp expected;
    };
    style::PaintStyle unset;
    style::PaintStyle green_fill;
    green_fill.fill = svg(Tag::Given, GREEN);
    style::PaintStyle no_stroke;
    no_stroke.stroke = svg(Tag::None);
    style::PaintStyle current_fill;
    current_fill.fill = svg(Tag::CurrentColor);
    style::PaintStyle wide;
    wide.stroke_width = 3.0f;
    const Case cases[] = {
        {"an unset fill takes the fallback", vp::FillStyle{cv::FillValue::of(BLUE)}, unset,
         cv::op::FillStyle{cv::Paint::color(BLUE)}},
        {"a set fill wins over the fallback", vp::FillStyle{cv::FillValue::of(BLUE)}, green_fill,
         cv::op::FillStyle{cv::Paint::color(GREEN)}},
        {"the current colour", vp::FillStyle{cv::FillValue::none()}, current_fill,
         cv::op::FillStyle{cv::Paint::color(RED)}},
        {"a stroke of none is transparent", vp::StrokeStyle{cv::FillValue::of(BLUE)}, no_stroke,
         cv::op::StrokeStyle{cv::Paint::color(style::Color(0))}},
        {"line width 1 by default", vp::LineWidth{}, unset, cv::op::LineWidth{num(1.0f)}},
        {"the style's line width", vp::LineWidth{}, wide, cv::op::LineWidth{num(3.0f)}},
        {"stroke in the current colour", vp::StrokeCurrentColor{}, green_fill,
         cv::op::StrokeStyle{cv::Paint::color(RED)}},
        {"a view box met in the middle", vp::Fit{std::array<float, 2>{0.5f, 0.5f}, {0, 0}, {10, 10}, {10, 10}, false},
         unset, cv::op::Transform{{num(5), num(0), num(0), num(5), num(25), num(0)}}},
        {"a view box sliced", vp::Fit{std::array<float, 2>{0.5f, 0.5f}, {0, 0}, {10, 10}, {10, 10}, true}, unset,
         cv::op::Transform{{num(10), num(0), num(0), num(10), num(0), num(-25)}}},
        {"a view box stretched", vp::Fit{std::nullopt, {2, 0}, {10, 10}, {10, 10}, false}, unset,
         cv::op::Transform{{num(10), num(0), num(0), num(5), num(-20), num(0)}}},
        {"an empty view box draws nothing", vp::Fit{std::nullopt, {0, 0}, {0, 10}, {0, 10}, false}, unset,
         cv::op::Transform{{num(0), num(0), num(0), num(0), num(0), num(0)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Drawing out = with_placeholder(c.placeholder).painted(c.paint, RED, style::Color(0), {}, 100, 50);
        EXPECT_TRUE(out.paints.empty());
        ASSERT_EQ(out.ops.size(), 3u);
        EXPECT_EQ(out.ops[1], c.expected);
    }
}

TEST(MountedDrawing, TheBackgroundFillsTheCurrentPathWhereItsPlaceholderStands) {
    cv::Drawing d = with_placeholder(cv::view_paint::Background{{0, 0, 10, 10}, cv::FillRule::EvenOdd});
    cv::Drawing out = d.painted({}, RED, BLUE, {}, 10, 10);
    const std::vector<cv::CanvasOp> expected{cv::op::BeginPath{}, cv::op::Save{},
                                             cv::op::FillStyle{cv::Paint::color(BLUE)},
                                             cv::op::Fill{std::nullopt, cv::FillRule::EvenOdd}, cv::op::Restore{},
                                             cv::op::Fill{}};
    EXPECT_EQ(out.ops, expected);
    cv::Drawing clear = d.painted({}, RED, style::Color(0), {}, 10, 10);
    EXPECT_EQ(clear.ops.size(), 4u) << "a transparent background only saves and restores";
}

TEST(MountedDrawing, ACanvasIsDrawnAgainForItsNewSize) {
    kt::CoreHarness h;
    h.view(2, 1, 100, 50, ops::Tag::Canvas);
    auto drawing = std::make_shared<const cv::Drawing>(with_placeholder(
        cv::view_paint::Fit{std::array<float, 2>{0.5f, 0.5f}, {0, 0}, {10, 10}, {10, 10}, false}));
    h.must(ops::op::Draw{2, drawing});
    h.commit();
    auto last_transform = [&]() -> std::optional<cv::CanvasOp> {
        std::optional<cv::CanvasOp> found;
        for (const auto& item : h.sink.last().items)
            if (auto* d = std::get_if<mount::item::Drawing>(&item); d && d->id == 2 && d->drawing)
                found = d->drawing->ops[1];
        return found;
    };
    const auto num = cv::Num::of;
    EXPECT_EQ(last_transform(), cv::CanvasOp(cv::op::Transform{{num(5), num(0), num(0), num(5), num(25), num(0)}}));
    h.style(2, kt::CoreHarness::sized(200, 50));
    h.commit();
    EXPECT_EQ(last_transform(), cv::CanvasOp(cv::op::Transform{{num(5), num(0), num(0), num(5), num(75), num(0)}}));
}

// Only a view box reads the canvas's size: a drawing whose placeholders follow the style alone is
// not mounted again when the canvas moves or is resized, one with a view box is.
TEST(MountedDrawing, OnlyAViewBoxMountsTheDrawingAgainForANewFrame) {
    namespace vp = cv::view_paint;
    struct Case {
        const char* name;
        cv::ViewPaint placeholder;
        bool again;
    };
    const Case cases[] = {
        {"a stroke from the style", vp::StrokeStyle{cv::FillValue::none()}, false},
        {"the style's line width", vp::LineWidth{}, false},
        {"the current colour", vp::FillCurrentColor{}, false},
        {"the background", vp::Background{{0, 0, 10, 10}, cv::FillRule::NonZero}, false},
        {"a view box", vp::Fit{std::array<float, 2>{0.5f, 0.5f}, {0, 0}, {10, 10}, {10, 10}, false}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        kt::CoreHarness h;
        h.view(2, 1, 100, 50, ops::Tag::Canvas);
        h.must(ops::op::Draw{2, std::make_shared<const cv::Drawing>(with_placeholder(c.placeholder))});
        h.commit();
        h.style(2, kt::CoreHarness::sized(200, 80));
        h.commit();
        bool framed = false, drawn = false;
        for (const auto& item : h.sink.last().items) {
            if (auto* f = std::get_if<mount::item::Frame>(&item); f && f->id == 2) framed = true;
            if (auto* d = std::get_if<mount::item::Drawing>(&item); d && d->id == 2) drawn = true;
        }
        EXPECT_TRUE(framed);
        EXPECT_EQ(drawn, c.again);
    }
}

// A drawing whose placeholders resolve to the operations recorded in their place (an unset stroke
// over a transparent one, the default width over width 1) mounts as it is, with no copy of its
// operations; a style that changes one of them mounts the resolved copy. Alike for a short drawing
// (painted whole at once) and a long one (its placeholders looked at first).
TEST(MountedDrawing, PlaceholdersResolvedAsRecordedMountTheDrawingItself) {
    namespace vp = cv::view_paint;
    for (const size_t more : {size_t(0), size_t(200)}) {
        SCOPED_TRACE(more ? "a long drawing" : "a short drawing");
        kt::CoreHarness h;
        h.view(2, 1, 100, 50, ops::Tag::Canvas);
        const auto num = cv::Num::of;
        cv::Drawing recorded;
        recorded.ops = {cv::op::StrokeStyle{cv::Paint::color(style::Color(0))}, cv::op::LineWidth{num(1.0f)},
                        cv::op::StrokeRect{num(0), num(0), num(10), num(10)}};
        for (size_t i = 0; i < more; ++i)
            recorded.ops.push_back(cv::op::StrokeRect{num(float(i)), num(0), num(10), num(10)});
        recorded.paints = {{0u, vp::StrokeStyle{cv::FillValue::none()}}, {1u, vp::LineWidth{}}};
        auto drawing = std::make_shared<const cv::Drawing>(recorded);
        h.must(ops::op::Draw{2, drawing});
        h.commit();
        auto last_drawing = [&]() -> std::shared_ptr<const cv::Drawing> {
            std::shared_ptr<const cv::Drawing> found;
            for (const auto& item : h.sink.last().items)
                if (auto* d = std::get_if<mount::item::Drawing>(&item); d && d->id == 2) found = d->drawing;
            return found;
        };
        EXPECT_EQ(last_drawing(), drawing) << "the recorded drawing itself";

        style::Style stroked = kt::CoreHarness::sized(200, 50);
        stroked.paint.stroke = svg(style::SvgPaint::Tag::Given, GREEN);
        stroked.paint.stroke_width = 3.0f;
        h.style(2, stroked);
        h.commit();
        const auto resolved = last_drawing();
        ASSERT_TRUE(resolved);
        EXPECT_NE(resolved, drawing);
        std::vector<cv::CanvasOp> expected = recorded.ops;
        expected[0] = cv::op::StrokeStyle{cv::Paint::color(GREEN)};
        expected[1] = cv::op::LineWidth{num(3.0f)};
        EXPECT_EQ(resolved->ops, expected);
        EXPECT_TRUE(resolved->paints.empty());
        EXPECT_EQ(drawing->ops, recorded.ops) << "the recorded drawing is left as it was";
    }
}

}  // namespace
}  // namespace mounted_drawing_cases
}  // namespace kiv_core
