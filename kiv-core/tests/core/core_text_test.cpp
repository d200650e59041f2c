#include "kiv-core/core/core.h"
#include "kiv-core/core/layout/layout.h"
#include "kiv-core/core/text/measure_text.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/testing/core_harness.h"

#include <gtest/gtest.h>

namespace kiv_core {
namespace kt = kiv_core::testing;
using ops::EventKind;
using ops::Tag;

namespace {

// Fixed engine: a character is half its font size wide, a line 1.25 font sizes tall.
struct TextBlocks : ::testing::Test {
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
    // The attributed text the last commit sent for the block.
    std::shared_ptr<const text::AttributedText> sent(uint32_t id) {
        for (const auto& batch : h.sink.batches())
            for (auto it = batch.items.rbegin(); it != batch.items.rend(); ++it)
                if (auto* t = std::get_if<mount::item::Text>(&*it); t && t->id == id) return t->text;
        return nullptr;
    }
    // The attributed text the newest commit that sent one sent for the block.
    std::shared_ptr<const text::AttributedText> sent_last(uint32_t id) {
        const auto& batches = h.sink.batches();
        for (auto b = batches.rbegin(); b != batches.rend(); ++b)
            for (auto it = b->items.rbegin(); it != b->items.rend(); ++it)
                if (auto* t = std::get_if<mount::item::Text>(&*it); t && t->id == id) return t->text;
        return nullptr;
    }
    core::TextContext& leaf(uint32_t id) {
        return std::get<core::TextContext>(*h.core.layout.context(*h.node(id).layout_node));
    }
};

style::Style font(float size) {
    style::Style s;
    s.text.font_size = size;
    return s;
}

TEST_F(TextBlocks, RawTextSpansAndViewsBecomeRunsAndAnAttachment) {
    text(2, 1);
    raw(3, 2, "ab");
    style::Style bold;
    bold.text.font_weight = 700;
    text(4, 2, bold);
    raw(5, 4, "cd");
    style::Style box = kt::CoreHarness::sized(10, 10);
    box.vertical_align = style::VerticalAlign::Middle;
    h.view(6, 2, 10, 10, Tag::Image);
    h.style(6, box);
    h.commit();

    auto t = sent(2);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text, std::string("abcd") + std::string(text::ATTACHMENT_CHAR));
    ASSERT_GE(t->spans.size(), 2u);
    EXPECT_EQ(t->spans[0].style.font_weight, 400);
    EXPECT_EQ(t->spans[0].end, 2u);
    EXPECT_EQ(t->spans[1].style.font_weight, 700);
    EXPECT_EQ(t->spans[1].end, 4u);
    ASSERT_EQ(t->attachments.size(), 1u);
    EXPECT_EQ(t->attachments[0].offset, 4u);
    EXPECT_EQ(leaf(2).alignments.get(4), static_cast<uint8_t>(style::VerticalAlign::Middle))
        << "the image's own vertical alignment";
    EXPECT_FALSE(h.node(4).layout_node) << "a span has no layout node of its own";
    EXPECT_TRUE(h.node(4).in_text_block);
}

// Blocks whose texts are equal in every way hold one text between them; a block whose text
// changes gets its own again, and the others keep theirs.
TEST_F(TextBlocks, BlocksWithEqualTextsShareOneText) {
    const struct {
        uint32_t id;
        const char* chars;
        float size;
    } blocks[] = {{2, "same", 14}, {4, "same", 14}, {6, "other", 14}, {8, "same", 20}};
    for (const auto& b : blocks) {
        text(b.id, 1, font(b.size));
        raw(b.id + 1, b.id, b.chars);
    }
    h.commit();
    EXPECT_EQ(leaf(2).text, leaf(4).text) << "the same characters in the same style";
    EXPECT_NE(leaf(2).text, leaf(6).text) << "other characters";
    EXPECT_NE(leaf(2).text, leaf(8).text) << "another font size";
    EXPECT_EQ(sent(4), leaf(4).text);

    h.must(ops::op::SetText{5, "changed"});
    h.commit();
    EXPECT_EQ(leaf(2).text->text, "same");
    EXPECT_EQ(leaf(4).text->text, "changed");
    EXPECT_EQ(sent_last(4)->text, "changed");
    EXPECT_EQ(sent_last(2)->text, "same");
}

TEST_F(TextBlocks, AUnitlessLineHeightMultipliesEveryNestedFontSize) {
    struct Case {
        const char* name;
        style::TextStyle outer, inner;
        float outer_height, inner_height;
    };
    auto ts = [](std::optional<float> size, std::optional<float> multiple, std::optional<float> em,
                 std::optional<float> points) {
        style::TextStyle t;
        t.font_size = size;
        t.line_height_multiple = multiple;
        t.line_height_percent = em;
        t.line_height = points;
        return t;
    };
    const Case cases[] = {
        {"multiplier passes on", ts(10, 1.5f, {}, {}), ts(30, {}, {}, {}), 15, 45},
        {"em-relative does not", ts(10, {}, 1.5f, {}), ts(30, {}, {}, {}), 15, 15},
        {"points do not", ts(10, {}, {}, 12), ts(30, {}, {}, {}), 12, 12},
        {"own points end a multiplier", ts(10, 2.0f, {}, {}), ts(30, {}, {}, 22), 20, 22},
    };
    uint32_t base = 10;
    for (const Case& c : cases) {
        text(base, 1, font(20));
        style::Style outer, inner;
        outer.text = c.outer;
        inner.text = c.inner;
        text(base + 1, base, outer);
        raw(base + 2, base + 1, "a");
        text(base + 3, base + 1, inner);
        raw(base + 4, base + 3, "b");
        h.commit();
        auto t = sent(base);
        ASSERT_TRUE(t) << c.name;
        ASSERT_EQ(t->spans.size(), 2u) << c.name;
        EXPECT_EQ(t->spans[0].style.line_height, c.outer_height) << c.name;
        EXPECT_EQ(t->spans[1].style.line_height, c.inner_height) << c.name;
        base += 10;
    }
}

TEST_F(TextBlocks, PressableAndHoveredSpansBecomeLinks) {
    text(2, 1);
    text(3, 2);  // pressable
    raw(4, 3, "ab");
    text(5, 3);  // pressable inside a pressable span
    raw(6, 5, "cd");
    text(7, 2);  // hover only
    raw(8, 7, "ef");
    text(9, 2);  // plain
    raw(10, 9, "gh");
    h.must(ops::op::Listen{3, EventKind::Press, true});
    h.must(ops::op::Listen{5, EventKind::LongPress, true});
    h.node(7).tracked_states = 0x2;
    h.commit();

    auto t = sent(2);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->links.size(), 3u);
    // Nested links end first.
    EXPECT_EQ(t->links[0].node, 5u);
    EXPECT_EQ(t->links[0].start, 2u);
    EXPECT_EQ(t->links[0].end, 4u);
    EXPECT_EQ(t->links[1].node, 3u);
    EXPECT_EQ(t->links[1].start, 0u);
    EXPECT_EQ(t->links[1].end, 4u);
    EXPECT_EQ(t->links[2].node, 7u);
    mount::EventSet hover;
    hover.words = t->links[2].listeners;
    EXPECT_TRUE(hover.has(EventKind::MouseEnter));
    EXPECT_TRUE(hover.has(EventKind::MouseLeave));
    EXPECT_EQ(t->links[2].flag, 0) << "a hover-only link takes no focus";
}

TEST_F(TextBlocks, ALinkStyledForPressesHearsThemBeginAndEnd) {
    text(2, 1);
    text(3, 2);
    raw(4, 3, "ab");
    h.must(ops::op::Listen{3, EventKind::Press, true});
    h.prop(3, ops::prop::Class{"active:bg-red-500"});
    text(5, 2);  // hover-styled only
    raw(6, 5, "cd");
    h.prop(5, ops::prop::Class{"hover:bg-red-500"});
    h.commit();

    auto t = sent(2);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->links.size(), 2u);
    mount::EventSet pressed;
    pressed.words = t->links[0].listeners;
    EXPECT_TRUE(pressed.has(EventKind::Press));
    EXPECT_TRUE(pressed.has(EventKind::PressDown));
    EXPECT_TRUE(pressed.has(EventKind::PressUp));
    EXPECT_FALSE(pressed.has(EventKind::MouseEnter));
    mount::EventSet hovered;
    hovered.words = t->links[1].listeners;
    EXPECT_TRUE(hovered.has(EventKind::MouseEnter));
    EXPECT_FALSE(hovered.has(EventKind::PressDown)) << "a span that takes no presses hears none";

    // Dropping the pressed style sends the text again without the press events.
    h.prop(3, ops::prop::Class{""});
    h.commit();
    t = sent_last(2);
    ASSERT_TRUE(t);
    pressed.words = t->links[0].listeners;
    EXPECT_FALSE(pressed.has(EventKind::PressDown));
}

TEST_F(TextBlocks, APressableLinkTakesFocusUnlessItsPropsOrStateSayOtherwise) {
    struct Case {
        const char* name;
        std::optional<bool> focusable;
        bool view_props;
        bool disabled;
        uint8_t flag;
    };
    const Case cases[] = {
        {"no view props", std::nullopt, false, false, 1},
        {"view props without a setting", std::nullopt, true, false, 1},
        {"focusable", true, true, false, 1},
        {"not focusable", false, true, false, 0},
        {"disabled", std::nullopt, true, true, 0},
        {"focusable but disabled", true, true, true, 0},
    };
    text(2, 1);
    uint32_t id = 10;
    for (const Case& c : cases) {
        text(id, 2);
        raw(id + 1, id, "x");
        h.must(ops::op::Listen{id, EventKind::Press, true});
        if (c.view_props) {
            auto& props = h.node(id).view_props = std::make_unique<mount::ViewProps>();
            props->focusable = c.focusable;
            props->accessibility.state.disabled = c.disabled;
        }
        id += 2;
    }
    h.commit();
    auto t = sent(2);
    ASSERT_TRUE(t);
    ASSERT_EQ(t->links.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(t->links[i].flag, cases[i].flag) << cases[i].name;

    // Turning focus off lays the block out again.
    h.prop(10, ops::prop::Focusable{false});
    h.commit();
    t = sent_last(2);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->links[0].flag, 0);
}

TEST_F(TextBlocks, AHiddenSpanKeepsItsCharactersButIsNotDrawnOrLinked) {
    text(2, 1);
    raw(3, 2, "ab");
    style::Style hidden;
    hidden.view.visibility = 1;
    hidden.view.background_color = style::Color(0xFF0000FF);
    text(4, 2, hidden);
    raw(5, 4, "cd");
    h.must(ops::op::Listen{4, EventKind::Press, true});
    h.commit();
    auto t = sent(2);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->text, "abcd");
    ASSERT_EQ(t->spans.size(), 2u);
    EXPECT_TRUE(t->spans[1].style.hidden);
    EXPECT_EQ(t->spans[1].style.color, style::Color(0));
    EXPECT_FALSE(t->spans[1].style.background);
    EXPECT_TRUE(t->links.empty());
    EXPECT_EQ(leaf(2).measured->width, 28.0f) << "the hidden characters keep their room";
}

TEST_F(TextBlocks, ASpanWithABackgroundGetsABoxOwnedByIt) {
    text(2, 1);
    style::Style marked;
    marked.view.background_color = style::Color(0x00FF00FF);
    marked.view.border_radius = -3;
    text(3, 2, marked);
    raw(4, 3, "ab");
    h.commit();
    auto t = sent(2);
    ASSERT_TRUE(t);
    ASSERT_TRUE(t->spans[0].style.background);
    EXPECT_EQ(*t->spans[0].style.background, (text::SpanBackground{style::Color(0x00FF00FF), 0.0f, 3}));
}

TEST_F(TextBlocks, ATextJoiningABlockLosesItsViewAndLeavingItGetsItsLayoutBack) {
    h.view(2, 1, 100, 100);
    text(3, 2, kt::CoreHarness::sized(50, 20));
    raw(4, 3, "x");
    text(5, 1);
    h.commit();

    h.insert(5, 3);
    EXPECT_EQ(h.commit({"Delete", "Create", "Remove", "Insert"}), "Delete #3\n");
    EXPECT_FALSE(h.node(3).layout_node);

    h.insert(2, 3);
    std::string out = h.commit({"Create", "Frame"});
    EXPECT_NE(out.find("Create #3"), std::string::npos) << out;
    EXPECT_NE(out.find("Frame #3 0,0 50x20"), std::string::npos) << "the kept style: " << out;
}

TEST_F(TextBlocks, OnlyTheColourOfATextAncestorReachesABlockBelowIt) {
    style::Style red;
    red.text.color = style::Color(0xFF0000FF);
    h.create(2);
    h.style(2, red);
    h.insert(1, 2);
    text(3, 2, font(30));
    h.view(4, 3, 100, 100);
    text(5, 4);
    raw(6, 5, "a");
    text::ResolvedTextStyle inherited = h.core.inherited_text_style(h.key(5));
    EXPECT_EQ(inherited.color, style::Color(0xFF0000FF));
    EXPECT_EQ(inherited.font_size, 14.0f);

    style::Style blue = font(30);
    blue.text.color = style::Color(0x0000FFFF);
    h.style(3, blue);
    EXPECT_EQ(h.core.inherited_text_style(h.key(5)).color, style::Color(0x0000FFFF));
    EXPECT_EQ(h.core.inherited_text_style(h.key(5)).font_size, 14.0f);
}

TEST_F(TextBlocks, AStyleChangeAboveABlockLaysItOutAgain) {
    h.create(2);
    h.insert(1, 2);
    text(3, 2);
    raw(4, 3, "abcd");
    h.commit();
    EXPECT_EQ(leaf(3).measured->width, 28.0f);
    h.style(2, font(20));
    std::string out = h.commit({"Frame", "Text"});
    EXPECT_NE(out.find("Frame #3 0,0 400x25"), std::string::npos) << out;
    EXPECT_EQ(leaf(3).measured->width, 40.0f);
}

// Many blocks flushed together, each under its own chain: a coloured section above groups of rows,
// each row with its own font size and every third with its own alignment. Every block gets what its
// own chain gives, whatever other chains the same flush resolved before it, and a later change
// above a block reaches it in the next flush.
TEST_F(TextBlocks, BlocksFlushedTogetherEachTakeTheirOwnAncestorsStyles) {
    constexpr uint32_t SECTIONS = 3, ROWS = 20;
    auto section_id = [](uint32_t s) { return 1000 + s; };
    auto row_id = [](uint32_t s, uint32_t r) { return 2000 + s * 100 + r * 3; };
    auto colour = [](uint32_t s) { return style::Color(0x10203000u + s * 0x01000000u + 0xFF); };
    for (uint32_t s = 0; s < SECTIONS; ++s) {
        style::Style section;
        section.text.color = colour(s);
        h.create(section_id(s));
        h.style(section_id(s), section);
        h.insert(1, section_id(s));
        for (uint32_t r = 0; r < ROWS; ++r) {
            const uint32_t row = row_id(s, r);
            style::Style own = font(float(10 + r));
            if (r % 3 == 0) own.text.text_align = 2;
            h.create(row);
            h.style(row, own);
            h.insert(section_id(s), row);
            text(row + 1, row);
            raw(row + 2, row + 1, "ab");
        }
    }
    h.commit();
    for (uint32_t s = 0; s < SECTIONS; ++s) {
        for (uint32_t r = 0; r < ROWS; ++r) {
            auto t = sent(row_id(s, r) + 1);
            ASSERT_TRUE(t) << s << " " << r;
            ASSERT_EQ(t->spans.size(), 1u);
            EXPECT_EQ(t->spans[0].style.font_size, float(10 + r)) << s << " " << r;
            EXPECT_EQ(t->spans[0].style.color, colour(s)) << s << " " << r;
            EXPECT_EQ(t->align, r % 3 == 0 ? text::TextAlignment::Center : text::TextAlignment::Auto)
                << s << " " << r;
        }
    }

    h.style(row_id(1, 4), font(40));
    h.commit();
    auto changed = sent_last(row_id(1, 4) + 1);
    ASSERT_TRUE(changed);
    EXPECT_EQ(changed->spans[0].style.font_size, 40.0f);
    EXPECT_EQ(changed->spans[0].style.color, colour(1));
}

TEST_F(TextBlocks, AttachmentsAreFoundThroughSpansAndHiddenWithThem) {
    text(2, 1);
    text(3, 2);
    h.view(4, 3, 5, 5);
    h.view(5, 2, 5, 5);
    raw(6, 2, "x");
    std::vector<core::Key> found;
    h.core.attachments_of(h.key(2), found);
    EXPECT_EQ(found, (std::vector<core::Key>{h.key(4), h.key(5)}));

    h.core.hide_attachments(h.key(2), true);
    EXPECT_TRUE(h.node(4).hidden_in_text);
    EXPECT_TRUE(h.node(5).hidden_in_text);
    style::Style hidden;
    hidden.view.visibility = 1;
    h.style(3, hidden);
    h.core.hide_attachments(h.key(2), false);
    EXPECT_TRUE(h.node(4).hidden_in_text) << "its own span is still hidden";
    EXPECT_FALSE(h.node(5).hidden_in_text);
}

TEST_F(TextBlocks, NewFontsMeasureEveryTextAgain) {
    text(2, 1);
    raw(3, 2, "abc");
    h.commit();
    int before = h.engine->measure_count();
    h.core.fonts_changed();
    h.commit();
    EXPECT_GT(h.engine->measure_count(), before) << "nothing measured with the old fonts answers";
}

TEST_F(TextBlocks, AFontThatCannotBeReadIsRefusedAndChangesNothing) {
    text(2, 1);
    raw(3, 2, "abc");
    h.commit();
    const uint8_t junk[] = {1, 2, 3};
    EXPECT_FALSE(h.core.register_font(junk));
    EXPECT_EQ(h.commit(), "");
}

// --- measurement ---

struct Measuring : TextBlocks {};

TEST_F(Measuring, TheMinContentWidthIsTheWidestWordWithoutTrailingSpaces) {
    struct Case {
        const char* text;
        float width;
    };
    const Case cases[] = {
        {"hello wonderful", 63},  // nine characters of 7
        {"wonderful   hello", 63}, {"a\nbb", 14}, {"", 0}, {"one", 21},
    };
    for (const Case& c : cases) {
        core::TextContext context;
        auto t = std::make_shared<text::AttributedText>();
        t->push(c.text, text::ResolvedTextStyle{});
        context.hash = t->layout_hash();
        context.text = t;
        EXPECT_EQ(h.core.min_content_width(context), c.width) << c.text;
        EXPECT_EQ(context.min_width, c.width) << "cached: " << c.text;
    }
}

TEST_F(Measuring, ATextInAMinContentBoxWrapsAtItsWidestWord) {
    style::Style column;
    column.layout.display = kiv_layout::Display::Flex;
    column.layout.size.width = kiv_layout::Length::min_content();
    h.create(2);
    h.style(2, column);
    h.insert(1, 2);
    text(3, 2);
    raw(4, 3, "ab abcd");
    h.commit();
    EXPECT_EQ(h.node(3).last_frame[2], 28.0f);
    EXPECT_EQ(h.node(3).last_frame[3], 35.0f) << "two lines";
}

TEST_F(Measuring, EstimatesAnswerWithoutTheTextEngine) {
    core::TextContext context;
    auto t = std::make_shared<text::AttributedText>();
    t->push("ab cde fg", text::ResolvedTextStyle{});
    context.hash = t->layout_hash();
    context.text = t;
    context.estimate = true;
    // The answers are the layout's cheap estimates; the widest word bounds the minimum width.
    const core::Estimate wide = core::estimate_text(*t, false, 0);
    const core::Estimate narrow = core::estimate_text(*t, true, 40);
    EXPECT_GT(narrow.height, wide.height);
    EXPECT_EQ(h.core.measure_text(context, false, 0), (geometry::Size<float>{wide.width, wide.height}));
    EXPECT_EQ(h.core.measure_text(context, true, 40), (geometry::Size<float>{narrow.width, narrow.height}));
    EXPECT_EQ(h.core.min_content_width(context), core::estimate_line(*t, "cde"));
    EXPECT_TRUE(context.estimated);
    EXPECT_EQ(h.engine->measure_count(), 0);
}

TEST_F(Measuring, AWiderRoomIsProbedALittleFurtherSoNearbyWidthsNeedNoMeasuring) {
    core::TextContext context;
    auto t = std::make_shared<text::AttributedText>();
    t->push("abc", text::ResolvedTextStyle{});  // 21 wide
    context.hash = t->layout_hash();
    context.text = t;
    h.core.measure_text(context, true, 100);
    EXPECT_EQ(context.fit_high, 100.0f);
    int measured = h.engine->measure_count();
    EXPECT_EQ(h.core.measure_text(context, true, 200).width, 21.0f);
    EXPECT_EQ(context.fit_high, 208.0f) << "probed eight points past the width asked";
    EXPECT_FALSE(context.wider);
    h.core.measure_text(context, true, 205);
    EXPECT_EQ(h.engine->measure_count(), measured + 1) << "205 lies inside the probed range";
}

TEST_F(Measuring, ACharacterGridRoundsEachSideUpToWholeCells) {
    h.core.measure_cache.set_cell(geometry::Size<float>{8, 16});
    core::TextContext context;
    auto t = std::make_shared<text::AttributedText>();
    t->push("abc", text::ResolvedTextStyle{});  // 21 × 17.5
    context.hash = t->layout_hash();
    context.text = t;
    EXPECT_EQ(h.core.measure_text(context, false, 0), (geometry::Size<float>{24, 32}));
}

TEST_F(Measuring, DuringALiveResizeTextsKeepTheirSizeUntilItEnds) {
    // Far below the viewport: a text within reach is laid out at the new size at once.
    h.view(9, 1, 10, 1000);
    text(2, 1);
    raw(3, 2, "hello world");
    h.commit();
    EXPECT_EQ(h.node(2).last_frame[3], 18.0f);

    h.core.set_resizing(true);
    h.core.set_viewport(50, 300);
    h.commit();
    EXPECT_EQ(leaf(2).measured->width, 50.0f) << "the old size, clamped to the new width";
    EXPECT_EQ(h.node(2).last_frame[3], 18.0f) << "still one line";
    EXPECT_TRUE(leaf(2).stale);

    h.core.set_resizing(false);
    EXPECT_FALSE(leaf(2).stale);
    h.commit();
    EXPECT_EQ(leaf(2).measured->width, 35.0f);
    EXPECT_EQ(h.node(2).last_frame[3], 35.0f) << "wrapped into two lines";
}

TEST_F(Measuring, TextFitsWhenItsLinesAndWidthFitTheBox) {
    struct Case {
        const char* text;
        uint32_t lines;
        float width, height;
        bool fits;
    };
    const Case cases[] = {
        {"abcd", 0, 28, 18, true},        {"abcd", 0, 27, 18, false},  // wraps into more height than the box
        {"ab ab ab", 0, 14, 52.5f, true}, {"ab ab ab", 2, 14, 100, false},  // the line limit cuts the text
        {"abcd", 0, 28.4f, 17.9f, true},                                    // half a point of slack
    };
    for (const Case& c : cases) {
        text::AttributedText t;
        t.push(c.text, text::ResolvedTextStyle{});
        t.number_of_lines = c.lines;
        EXPECT_EQ(core::fitted(*h.engine, t, c.width, c.height), c.fits) << c.text << " in " << c.width;
    }
}

TEST_F(Measuring, LaidOutLinesCarryTheirOwnText) {
    auto t = std::make_shared<text::AttributedText>();
    t->push("ab cd", text::ResolvedTextStyle{});
    auto prepared = h.engine->prepare_aligned(t, text::AttachmentAlignments{});
    auto laid_out = h.engine->layout(*prepared, 14, 100);
    auto lines = core::text_lines(*h.engine, *t, laid_out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "ab ");
    EXPECT_EQ(lines[1].text, "cd");
    EXPECT_TRUE(core::text_lines(*h.engine, *t, nullptr).empty());
}

TEST_F(Measuring, LongUnbreakableRunsGetALineFeedEvery1024Characters) {
    std::string run(2050, 'a');
    std::string broken = core::broken_runs(run);
    EXPECT_EQ(broken.size(), 2052u);
    EXPECT_EQ(broken[1024], '\n');
    EXPECT_EQ(broken[2049], '\n');
    EXPECT_EQ(core::broken_runs("short words only"), "short words only");
}

// --- inputs ---

struct Inputs : TextBlocks {
    // An input that keeps its own width in the window's column.
    void input(uint32_t id, bool multiline = false) {
        h.create(id, Tag::Input);
        style::Style s;
        s.layout.align_self = kiv_layout::ItemAlignment::Start;
        h.style(id, s);
        h.node(id).input()->multiline = multiline;
        h.core.measure_input(h.key(id));
        h.insert(1, id);
    }
    std::array<float, 4> frame(uint32_t id) {
        h.commit();
        return h.node(id).last_frame;
    }
};

TEST_F(Inputs, AnEmptyInputIsOneLineTallAndTwentyZerosWide) {
    input(2);
    auto f = frame(2);
    EXPECT_EQ(f[2], 140.0f);
    EXPECT_EQ(f[3], 18.0f);
}

TEST_F(Inputs, AMultiLineInputEndingInALineFeedIsOneLineTaller) {
    input(2, true);
    h.core.input_changed(2, "ab", 1);
    EXPECT_EQ(frame(2)[3], 18.0f);
    h.core.input_changed(2, "ab\n", 2);
    EXPECT_EQ(frame(2)[3], 35.0f) << "two lines of 17.5";
}

TEST_F(Inputs, ThePlaceholderIsMeasuredWhileTheValueIsEmpty) {
    input(2);
    h.node(2).input()->placeholder = "a placeholder that is long";
    h.core.measure_input(h.key(2));
    EXPECT_TRUE(h.node(2).input()->placeholder_shown);
    EXPECT_EQ(leaf(2).text->text, "a placeholder that is long");
    h.core.input_changed(2, "x", 1);
    EXPECT_FALSE(h.node(2).input()->placeholder_shown);
    EXPECT_EQ(leaf(2).text->text, "x");
}

TEST_F(Inputs, AnEditTheNodeAlreadyHoldsOnlyKeepsItsCount) {
    input(2);
    h.core.input_changed(2, "same", 4);
    h.commit();
    h.core.input_changed(2, "same", 9);
    EXPECT_EQ(h.node(2).input()->edits, 9u);
    EXPECT_FALSE(h.core.layout_dirty);
    EXPECT_EQ(h.commit(), "");
    h.core.input_changed(77, "unknown", 1);  // ignored
}

// The user's edits reach the node with the event that reports them, so the next value the engine
// sets (clearing the field, say) carries the platform's edit count and is not taken for a stale one.
TEST_F(Inputs, AReportedEditIsTheCountTheNextValueCarries) {
    input(2);
    h.commit();
    h.core.dispatch_event(2, ops::EventKind::ChangeText, ops::EventPayload(ops::payload::TextInput{"zq", 5}));
    EXPECT_EQ(h.node(2).input()->text, "zq");
    EXPECT_EQ(h.node(2).input()->edits, 5u);
    h.prop(2, ops::Prop(ops::prop::Value{""}));
    EXPECT_NE(h.commit({"InputValue"}).find("InputValue #2 \"\" edit 5"), std::string::npos);
}

TEST_F(Inputs, ABiggerTextSizeGrowsTheInput) {
    h.core.text_settings.font_scale = 2.0f;
    input(2);
    auto f = frame(2);
    EXPECT_EQ(f[2], 280.0f);
    EXPECT_EQ(f[3], 35.0f);
}

TEST_F(Inputs, ANewTextSizeReachesInputsWhenTextsAreLaidOutAgain) {
    input(2);
    EXPECT_EQ(frame(2)[2], 140.0f);
    h.core.text_settings.font_scale = 1.5f;
    EXPECT_EQ(frame(2)[2], 140.0f) << "nothing measured again yet";
    h.core.relayout_text();
    EXPECT_EQ(frame(2)[2], 210.0f);
}

TEST_F(Inputs, FontSettingsMeasureAnInputAgainAndTellItsView) {
    input(2);
    h.commit();
    h.core.text_settings.font_scale = 2.0f;
    h.core.font_settings_changed(h.key(2));
    EXPECT_NE(h.commit({"InputConfig", "Frame"}).find("InputConfig #2"), std::string::npos);
    EXPECT_EQ(h.node(2).last_frame[2], 280.0f);
}

}  // namespace
}  // namespace kiv_core
