// Texts in the commit round, through whole commits over the fixed text engine (a character is half
// its font size wide, a line 1.25 font sizes tall): when a stored layout is reused, what listeners
// of `onTextLayout` hear, inline views made, placed and taken out, and font scaling.

#include "kiv-core/core/core.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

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
    EXPECT_EQ(h.core.cycle.inline_view_texts, std::vector<core::Key>{h.key(2)});
    EXPECT_LT(h.core.cycle.last_flush_passes, core::MAX_FLUSH_PASSES) << "the view's layout was filled";

    // Taken out of the text and left without a parent, its view goes.
    h.must(ops::op::Remove{2, 4});
    EXPECT_NE(h.commit({"Remove"}).find("Remove #4"), std::string::npos);
    EXPECT_TRUE(h.core.cycle.inline_view_texts.empty());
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
