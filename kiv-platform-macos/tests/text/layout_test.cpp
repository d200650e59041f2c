#include "kiv-platform-macos/text/attributes.h"
#include "kiv-platform-macos/text/engine.h"
#include "support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace kiv_platform_macos::text;
using kiv_test::ascent;
using kiv_test::descent;
using kiv_test::line_height;
using kiv_test::style;
using kiv_test::text_of;
using kiv_test::width_of;
namespace ct = kiv_core::text;

namespace {

struct Laid {
    std::unique_ptr<ct::Prepared> prepared;
    ct::TextLayout handle;
    const CoreTextLayout* layout;
    const LaidLines& lines() const { return layout->laid(); }
};

Laid lay(CoreTextEngine& engine, std::shared_ptr<ct::AttributedText> text, float width, float height,
         const ct::AttachmentAlignments& alignments = {}) {
    Laid out;
    out.prepared = engine.prepare_aligned(std::move(text), alignments);
    out.handle = engine.layout(*out.prepared, width, height);
    out.layout = core_text_layout(out.handle);
    return out;
}

const kiv_host::text::Run* token_run(const LaidLine& line) {
    for (const auto& run : line.line->runs())
        if (run.token) return &run;
    return nullptr;
}

class ForeignLayout : public ct::LaidOutText {};

}  // namespace

TEST(Layout, AnEmptyTextMeasuresNothingAndHasNoLines) {
    CoreTextEngine engine;
    auto prepared = engine.prepare_aligned(text_of(""), {});
    EXPECT_EQ(engine.measure(*prepared, true, 100), (kiv_core::geometry::Size<float>{0, 0}));
    auto handle = engine.layout(*prepared, 100, 50);
    EXPECT_TRUE(engine.lines(handle).empty());
    EXPECT_TRUE(engine.attachments(handle).empty());
}

TEST(Layout, MeasureGivesTheWidestLineAndTheSumOfLineHeights) {
    CoreTextEngine engine;
    auto prepared = engine.prepare_aligned(text_of("Hello world"), {});
    auto unconstrained = engine.measure(*prepared, false, 0);
    EXPECT_FLOAT_EQ(unconstrained.width, float(width_of(u"Hello world")));
    EXPECT_FLOAT_EQ(unconstrained.height, float(line_height()));
    auto narrow = engine.measure(*prepared, true, float(width_of(u"world") + 2));
    EXPECT_FLOAT_EQ(narrow.width, float(width_of(u"world")));
    EXPECT_FLOAT_EQ(narrow.height, float(2 * line_height()));
}

TEST(Layout, AnEmptyLineBetweenTwoBreaksIsAsHighAsTheOthers) {
    CoreTextEngine engine;
    auto laid = lay(engine, text_of("a\n\nb"), 100, 100);
    auto lines = engine.lines(laid.handle);
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[1].start, 2u);
    EXPECT_EQ(lines[1].end, 3u);
    EXPECT_NEAR(lines[1].height, line_height(), 1e-4);
    EXPECT_NEAR(lines[2].y, 2 * line_height(), 1e-4);
    EXPECT_NEAR(lines[1].width, 0, 1e-9);
}

TEST(Layout, MeasuringWithALineLimitCountsOnlyThoseLines) {
    CoreTextEngine engine;
    auto text = text_of("one two three");
    text->number_of_lines = 2;
    auto prepared = engine.prepare_aligned(text, {});
    auto size = engine.measure(*prepared, true, float(width_of(u"three") + 1));
    EXPECT_FLOAT_EQ(size.height, float(2 * line_height()));
}

TEST(Layout, LinesReportTheirRangesAndMetricsFromTheTop) {
    CoreTextEngine engine;
    auto laid = lay(engine, text_of("one two"), float(width_of(u"one") + 1), 100);
    auto lines = engine.lines(laid.handle);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].start, 0u);
    EXPECT_EQ(lines[0].end, 4u);
    EXPECT_EQ(lines[1].start, 4u);
    EXPECT_EQ(lines[1].end, 7u);
    EXPECT_FLOAT_EQ(lines[0].y, 0);
    EXPECT_NEAR(lines[1].y, line_height(), 1e-4);
    EXPECT_NEAR(lines[0].ascender, ascent(), 1e-4);
    EXPECT_NEAR(lines[0].descender, descent(), 1e-4);
    EXPECT_NEAR(lines[0].height, line_height(), 1e-4);
    // DejaVu Sans: "H" stands 1493 units high, "x" 1120.
    EXPECT_NEAR(lines[0].cap_height, 1493 * 14.0 / 2048, 1e-4);
    EXPECT_NEAR(lines[0].x_height, 1120 * 14.0 / 2048, 1e-4);
    EXPECT_TRUE(lines[0].text.empty());
}

TEST(Layout, ABoxLowerThanOneLineStillShowsTheFirstLineFromTheTop) {
    CoreTextEngine engine;
    auto laid = lay(engine, text_of("alpha beta"), float(width_of(u"alpha") + 1), 5);
    ASSERT_EQ(laid.lines().lines.size(), 1u);
    EXPECT_EQ(laid.lines().lines[0].end, 10);  // the rest is truncated into the one line
    auto lines = engine.lines(laid.handle);
    EXPECT_NEAR(lines[0].y, 0, 1e-4);
    EXPECT_DOUBLE_EQ(laid.lines().height, 5);
}

TEST(Layout, TextCutByTheBoxEndsInAnEllipsisWithTheLastCharactersAttributes) {
    CoreTextEngine engine;
    auto text = text_of("aaa bbb ");
    text->push_run("ccc", style(20));
    double width = width_of(u"aaa") + 2;
    auto laid = lay(engine, text, float(width), float(2 * line_height() + 1));
    const auto& lines = laid.lines().lines;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].end, 11);
    EXPECT_EQ(lines[1].break_len, 0);
    const kiv_host::text::Run* token = token_run(lines[1]);
    ASSERT_TRUE(token);
    EXPECT_DOUBLE_EQ(token->font_size, 20);
    const KivAttributes* kiv = kiv_attributes(token->attributes.get());
    ASSERT_TRUE(kiv);
    EXPECT_EQ(kiv->ellipsis, 1);
    EXPECT_LE(lines[1].line->width(), width + 1e-3);
}

TEST(Layout, ClipMakesTheLastLineHoldAllTheRestUnbroken) {
    CoreTextEngine engine;
    auto text = text_of("aaa bbb ccc");
    text->text_overflow = ct::TextOverflow::Clip;
    auto laid = lay(engine, text, float(width_of(u"aaa") + 2), float(2 * line_height() + 1));
    const auto& lines = laid.lines().lines;
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].start, 4);
    EXPECT_EQ(lines[1].end, 11);
    EXPECT_EQ(lines[1].line->length(), 7u);
    EXPECT_EQ(token_run(lines[1]), nullptr);
    EXPECT_NEAR(lines[1].line->width(), width_of(u"bbb ccc"), 1e-6);
}

TEST(Layout, OneLineWithAMiddleEllipsisEndsAtTheTextsEnd) {
    CoreTextEngine engine;
    auto text = text_of("abcdefghij klmnopqrst");
    text->number_of_lines = 1;
    text->text_overflow = ct::TextOverflow::EllipsisMiddle;
    auto laid = lay(engine, text, float(width_of(u"abcdefghij")), 100);
    const auto& lines = laid.lines().lines;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].end, 21);
    EXPECT_EQ(lines[0].break_len, 0);
    const auto& runs = lines[0].line->runs();
    ASSERT_EQ(runs.size(), 3u);
    EXPECT_EQ(runs[0].start, 0u);
    EXPECT_TRUE(runs[1].token);
    EXPECT_EQ(runs[2].end, 21u);
}

TEST(Layout, OneLineOfTwoParagraphsShowsTheFirstWithAnEllipsis) {
    CoreTextEngine engine;
    auto text = text_of("abc\ndef");
    text->number_of_lines = 1;
    auto laid = lay(engine, text, 200, 100);
    const auto& lines = laid.lines().lines;
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].end, 7);
    EXPECT_EQ(lines[0].break_len, 0);
    ASSERT_TRUE(token_run(lines[0]));
    EXPECT_EQ(lines[0].line->runs().front().end, 3u);
}

TEST(Layout, TheEllipsisSkipsATrailingAttachmentForItsAttributes) {
    CoreTextEngine engine;
    auto text = text_of("aaa bbb c", style(14));
    text->push_run("d", style(18));
    ct::AttachmentAlignments alignments;
    alignments.push(*text, 0, style(30), 10, 10);
    text->number_of_lines = 1;
    auto laid = lay(engine, text, float(width_of(u"aaa") + 2), 100, alignments);
    const kiv_host::text::Run* token = token_run(laid.lines().lines[0]);
    ASSERT_TRUE(token);
    EXPECT_DOUBLE_EQ(token->font_size, 18);
    // The attachment was cut off: it has no position.
    ASSERT_EQ(laid.lines().attachments.size(), 1u);
    EXPECT_FALSE(laid.lines().attachments[0]);
}

TEST(Layout, AttachmentsArePlacedAtTheirRunWithTheirTopFromTheBox) {
    CoreTextEngine engine;
    auto text = text_of("ab");
    ct::AttachmentAlignments alignments;
    alignments.push(*text, 0, style(), 20, 30);
    text->push_run("cd", style());
    auto laid = lay(engine, text, 200, 100, alignments);
    auto points = engine.attachments(laid.handle);
    ASSERT_EQ(points.size(), 1u);
    ASSERT_TRUE(points[0]);
    EXPECT_NEAR(points[0]->x, width_of(u"ab"), 1e-4);
    // The baseline-aligned attachment stands 30 above the baseline, which its height sets.
    const LaidLine& line = laid.lines().lines[0];
    EXPECT_NEAR(line.line->ascent(), 30, 1e-9);
    EXPECT_NEAR(points[0]->y, 100 - line.y - 30, 1e-4);
    EXPECT_NEAR(points[0]->y, 0, 1e-4);
}

TEST(Layout, AttachmentsListedInAnyOrderEachBoxTheirOwnCharacter) {
    // Attachments at offsets 4 and 1, listed backwards, a second one at offset 1 (the last listed
    // wins the character), and one past the text, which has no character and so no box or position.
    CoreTextEngine engine;
    auto text = text_of(
        "a\uFFFC"
        "bc\uFFFC",
        style(14));
    text->push_run("d", style(20));  // in another style
    text->attachments = std::vector<ct::TextAttachment>{{4, 10, 10}, {1, 20, 10}, {1, 30, 10}, {9, 40, 10}};
    auto laid = lay(engine, text, 500, 100);
    const auto& mine = static_cast<const Prepared&>(*laid.prepared);
    struct Piece {
        uint32_t start, end;
        double box;  // the box's width, or -1 for text
        bool operator==(const Piece&) const = default;
    };
    std::vector<Piece> pieces;
    for (const auto& range : mine.shape->string.ranges)
        pieces.push_back(
            {range.start, range.end, range.attributes->delegate ? range.attributes->delegate->width : -1});
    EXPECT_EQ(pieces, (std::vector<Piece>{{0, 1, -1}, {1, 2, 30}, {2, 4, -1}, {4, 5, 10}, {5, 6, -1}}));
    // A box keeps the font of the text around it.
    EXPECT_EQ(mine.shape->string.ranges[3].attributes->font, mine.shape->string.ranges[2].attributes->font);
    auto points = engine.attachments(laid.handle);
    ASSERT_EQ(points.size(), 4u);
    ASSERT_TRUE(points[0] && points[1] && points[2]);
    EXPECT_NEAR(points[1]->x, width_of(u"a"), 1e-4);
    EXPECT_EQ(points[1]->x, points[2]->x);  // both at the one character
    EXPECT_NEAR(points[0]->x, width_of(u"a") + 30 + width_of(u"bc"), 1e-4);
    EXPECT_FALSE(points[3]);
}

TEST(AttachmentMetrics, VerticalAlignmentSetsHowFarTheBoxStandsAboveTheBaseline) {
    CoreTextEngine engine;
    // DejaVu Sans at 14: ascent 12.995, descent 3.302, "x" 1120 units high.
    double x_height = 1120 * 14.0 / 2048;
    struct Case {
        uint8_t alignment;
        double above;
    };
    for (Case c :
         {Case{0, 30}, {1, ascent()}, {2, 30 - descent()}, {3, double((30.0f + float(x_height)) * 0.5f)}}) {
        auto text = text_of("a");
        ct::AttachmentAlignments alignments;
        alignments.push(*text, c.alignment, style(), 10, 30);
        auto m = engine.attachment_metrics(*text, text->attachments[0], alignments);
        EXPECT_NEAR(m.above, c.above, 1e-5) << int(c.alignment);
        EXPECT_NEAR(m.ascent, std::max(c.above, 0.0), 1e-5);
        EXPECT_NEAR(m.descent, std::max(30 - c.above, 0.0), 1e-5);
    }
}

TEST(AttachmentMetrics, ABoxShorterThanTheLineHeightTakesTheLinesShare) {
    CoreTextEngine engine;
    auto s = style();
    s.line_height = 30;
    auto text = text_of("a", s);
    ct::AttachmentAlignments alignments;
    alignments.push(*text, 0, s, 10, 8);
    auto m = engine.attachment_metrics(*text, text->attachments[0], alignments);
    double half = (30 - line_height()) / 2;
    EXPECT_NEAR(m.above, 8, 1e-9);
    EXPECT_NEAR(m.ascent, ascent() + half, 1e-9);
    EXPECT_NEAR(m.descent, descent() + half, 1e-9);
}

TEST(Layout, CharactersThePrimaryFontLacksComeFromItsCascadeFirst) {
    CoreTextEngine engine;
    auto laid = lay(engine, text_of("ab\xE6\xBC\xA2", style(14, "DejaVu Sans, Noto Sans CJK JP")), 200, 100);
    const auto& runs = laid.lines().lines.at(0).line->runs();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].face->family(), "DejaVu Sans");
    EXPECT_EQ(runs[1].face->family(), "Noto Sans CJK JP");
    // Without a cascade the font system's own fallback is asked.
    auto plain = lay(engine, text_of("ab\xE6\xBC\xA2"), 200, 100);
    EXPECT_EQ(plain.lines().lines.at(0).line->runs().at(1).face->family().rfind("Noto Sans CJK", 0), 0u);
}

TEST(Layout, BreakLengthCountsTheLineBreakAtTheEndOfEachLine) {
    CoreTextEngine engine;
    auto crlf = lay(engine, text_of("a\r\nb"), 100, 100);
    ASSERT_EQ(crlf.lines().lines.size(), 2u);
    EXPECT_EQ(crlf.lines().lines[0].break_len, 2);
    EXPECT_EQ(crlf.lines().lines[0].length, 3);
    auto separator = lay(engine,
                         text_of("a\xE2\x80\xA8"
                                 "b"),
                         100, 100);
    ASSERT_EQ(separator.lines().lines.size(), 2u);
    EXPECT_EQ(separator.lines().lines[0].break_len, 1);
    EXPECT_EQ(separator.lines().lines[1].break_len, 0);
}

TEST(Layout, ALineHeightHoldsEveryLineButTheOneWithATallAttachment) {
    CoreTextEngine engine;
    auto s = style();
    s.line_height = 20;
    auto plain = engine.prepare_aligned(text_of("a\nb\nc", s), {});
    EXPECT_FLOAT_EQ(engine.measure(*plain, false, 0).height, 60);

    auto text = text_of("a\nb", s);
    ct::AttachmentAlignments alignments;
    alignments.push(*text, 0, s, 10, 40);
    text->push_run("\nc", s);
    auto prepared = engine.prepare_aligned(text, alignments);
    // The attachment's line grows evenly around a 20-point line: 40 above, and as much below as it grew.
    double half = (20 - line_height()) / 2;
    double grow = 40 - (ascent() + half);
    double tall = 20 + 2 * grow;
    EXPECT_NEAR(engine.measure(*prepared, false, 0).height, 40 + tall, 1e-3);
}

TEST(Layout, AutoAlignmentInARightToLeftTextIsRightAlignedAndLeftIsLeft) {
    CoreTextEngine engine;
    auto rtl = text_of("abc");
    rtl->rtl = true;
    auto right = lay(engine, rtl, 100, 100);
    EXPECT_NEAR(right.lines().lines[0].x, 100 - width_of(u"abc"), 1e-9);
    auto left = text_of("\xD7\x90\xD7\x91");  // Hebrew, naturally right to left
    left->align = ct::TextAlignment::Left;
    EXPECT_NEAR(lay(engine, left, 100, 100).lines().lines[0].x, 0, 1e-9);
    auto centred = text_of("abc");
    centred->align = ct::TextAlignment::Center;
    EXPECT_NEAR(lay(engine, centred, 100, 100).lines().lines[0].x, (100 - width_of(u"abc")) / 2, 1e-9);
}

TEST(Prepare, TheLengthIsTheTextsOwnUtf16LengthEvenForMalformedBytes) {
    CoreTextEngine engine;
    for (std::string_view bytes : {std::string_view("a\xF0\x9F\x91\x8D"
                                                    "b"),
                                   std::string_view("\x80x\xC3\xF5 z")}) {
        auto text = text_of(bytes);
        auto prepared = engine.prepare_aligned(text, {});
        EXPECT_EQ(static_cast<const Prepared&>(*prepared).shape->length, text->len_utf16());
    }
}

TEST(Layout, SizesThatAreNotFiniteCountAsNotGiven) {
    CoreTextEngine engine;
    const float unlimited[] = {INFINITY, NAN};
    // A box without a finite height holds all the lines, their tops measured from its top.
    for (float height : unlimited) {
        auto laid = lay(engine, text_of("one two"), float(width_of(u"one") + 1), height);
        auto lines = engine.lines(laid.handle);
        ASSERT_EQ(lines.size(), 2u) << height;
        EXPECT_NEAR(lines[0].y, 0, 1e-4) << height;
        EXPECT_NEAR(lines[1].y, line_height(), 1e-4) << height;
    }
    // A box without a finite width is as wide as the text: one line, flush wherever it is aligned.
    for (float width : unlimited) {
        auto centred = text_of("one two");
        centred->align = ct::TextAlignment::Center;
        auto laid = lay(engine, centred, width, 100);
        auto lines = engine.lines(laid.handle);
        ASSERT_EQ(lines.size(), 1u) << width;
        EXPECT_NEAR(lines[0].x, 0, 1e-4) << width;
        EXPECT_NEAR(lines[0].width, width_of(u"one two"), 1e-4) << width;
        auto prepared = engine.prepare_aligned(text_of("one two"), {});
        EXPECT_EQ(engine.measure(*prepared, true, width), engine.measure(*prepared, false, 0)) << width;
    }
    // Style sizes that are not finite: the default font size, the font's own line height, no letter
    // spacing, and an attachment that takes no room.
    for (float bad : {INFINITY, -INFINITY, NAN}) {
        auto sized = style(bad);
        auto laid = lay(engine, text_of("ab", sized), 100, 100);
        auto lines = engine.lines(laid.handle);
        ASSERT_EQ(lines.size(), 1u) << bad;
        EXPECT_NEAR(lines[0].height, line_height(), 1e-4) << bad;
        EXPECT_NEAR(lines[0].width, width_of(u"ab"), 1e-4) << bad;

        auto spaced = style();
        spaced.line_height = bad;
        spaced.letter_spacing = bad;
        auto text = text_of("ab", spaced);
        ct::AttachmentAlignments alignments;
        alignments.push(*text, 0, spaced, bad, bad);
        auto with_box = lay(engine, text, 100, 100, alignments);
        lines = engine.lines(with_box.handle);
        ASSERT_EQ(lines.size(), 1u) << bad;
        EXPECT_NEAR(lines[0].height, line_height(), 1e-4) << bad;
        EXPECT_NEAR(lines[0].width, width_of(u"ab"), 1e-4) << bad;
        auto positions = engine.attachments(with_box.handle);
        ASSERT_EQ(positions.size(), 1u);
        ASSERT_TRUE(positions[0].has_value()) << bad;
        EXPECT_TRUE(std::isfinite(positions[0]->x) && std::isfinite(positions[0]->y)) << bad;
    }
}

TEST(Prepare, LetterSpacingSetsAKernOnlyWhenNotZero) {
    CoreTextEngine engine;
    for (float spacing : {0.0f, -1.0f, 2.5f}) {
        auto s = style();
        s.letter_spacing = spacing;
        auto prepared = engine.prepare_aligned(text_of("ab", s), {});
        const auto& mine = static_cast<const Prepared&>(*prepared);
        const auto& attributes = mine.shape->string.ranges.at(0).attributes;
        EXPECT_EQ(attributes->kern.has_value(), spacing != 0) << spacing;
        if (spacing != 0) {
            EXPECT_DOUBLE_EQ(*attributes->kern, spacing);
        }
    }
}

// Texts of one look share their attribute records, so that a long list of alike texts pays for one;
// two ranges that meet never share one, so that they stay two glyph runs as they were.
TEST(Prepare, TextsOfOneLookShareTheirAttributesButRangesThatMeetDoNot) {
    CoreTextEngine engine;
    auto first = engine.prepare_aligned(text_of("first", style(14)), {});
    auto second = engine.prepare_aligned(text_of("second", style(14)), {});
    auto larger = engine.prepare_aligned(text_of("larger", style(20)), {});
    auto ranges = [](const std::unique_ptr<ct::Prepared>& p) -> const std::vector<kiv_host::text::AttributeRange>& {
        return static_cast<const Prepared&>(*p).shape->string.ranges;
    };
    EXPECT_EQ(ranges(first).at(0).attributes, ranges(second).at(0).attributes);
    EXPECT_NE(ranges(first).at(0).attributes, ranges(larger).at(0).attributes);

    // Another colour is another span, with attributes alike.
    auto red = style(14);
    red.color = kiv_core::style::Color::rgba(255, 0, 0, 255);
    auto two = text_of("ab", style(14));
    two->push_run("cd", red);
    auto joined = engine.prepare_aligned(two, {});
    ASSERT_EQ(ranges(joined).size(), 2u);
    EXPECT_NE(ranges(joined)[0].attributes, ranges(joined)[1].attributes);
    EXPECT_EQ(ranges(joined)[0].attributes->font, ranges(joined)[1].attributes->font);
    auto laid = lay(engine, two, 500, 100);
    size_t runs = 0;
    for (const auto& line : laid.lines().lines) runs += line.line->runs().size();
    EXPECT_EQ(runs, 2u);
}

TEST(Prepare, OnlyAPlainSolidUnderlineIsLeftToTheTypesetter) {
    CoreTextEngine engine;
    auto solid = style();
    solid.underline = true;
    auto laid = lay(engine, text_of("ab", solid), 100, 100);
    const auto& attributes = laid.layout->shape->string.ranges.at(0).attributes;
    EXPECT_TRUE(attributes->underline);
    EXPECT_FALSE(kiv_attributes(attributes.get())->decoration);
    EXPECT_FALSE(laid.lines().decorated);

    auto dotted = solid;
    dotted.decoration_style = ct::DecorationStyle::Dotted;
    auto custom = lay(engine, text_of("ab", dotted), 100, 100);
    const auto& custom_attributes = custom.layout->shape->string.ranges.at(0).attributes;
    EXPECT_FALSE(custom_attributes->underline);
    const KivAttributes* kiv = kiv_attributes(custom_attributes.get());
    ASSERT_TRUE(kiv->decoration);
    EXPECT_EQ(std::get<0>(*kiv->decoration), 2);
    EXPECT_EQ(std::get<1>(*kiv->decoration), 0);
    EXPECT_TRUE(std::isnan(std::get<2>(*kiv->decoration)));
    EXPECT_TRUE(kiv->underline_color);
    EXPECT_TRUE(custom.lines().decorated);

    auto thick = solid;
    thick.decoration_thickness = 3;
    EXPECT_TRUE(lay(engine, text_of("ab", thick), 100, 100).lines().decorated);
    auto struck = style();
    struck.line_through = true;
    EXPECT_TRUE(lay(engine, text_of("ab", struck), 100, 100).lines().decorated);
}

TEST(Prepare, The65thParagraphSettingEmptiesTheParagraphCache) {
    CoreTextEngine engine;
    for (int i = 0; i < 64; ++i) {
        auto s = style();
        s.line_height = float(10 + i);
        engine.prepare_aligned(text_of("a", s), {});
    }
    EXPECT_EQ(engine.paragraph_cache_size(), 64u);
    auto s = style();
    s.line_height = 100;
    engine.prepare_aligned(text_of("a", s), {});
    EXPECT_EQ(engine.paragraph_cache_size(), 1u);
}

TEST(Layout, AHandleOfAnotherEngineGivesNothing) {
    CoreTextEngine engine;
    ct::TextLayout foreign = std::make_shared<const ForeignLayout>();
    EXPECT_TRUE(engine.lines(foreign).empty());
    EXPECT_TRUE(engine.attachments(foreign).empty());
    EXPECT_EQ(core_text_layout(foreign), nullptr);
}

TEST(Layout, LinesAreComputedOnceWhicheverThreadAsksFirst) {
    CoreTextEngine engine;
    auto laid = lay(engine, text_of("some words to lay out across a few lines"), 60, 400);
    std::vector<std::thread> threads;
    std::vector<const LaidLines*> seen(4);
    for (int i = 0; i < 4; ++i) threads.emplace_back([&, i] { seen[size_t(i)] = &laid.layout->laid(); });
    for (auto& t : threads) t.join();
    for (auto* s : seen) EXPECT_EQ(s, seen[0]);
    EXPECT_GT(seen[0]->lines.size(), 2u);
}

// The lines the core reads come from where the lines were placed, without building their glyph runs;
// they must be what the built lines report, to the last bit, whatever the text holds. Each text is
// also laid out after measuring it at the same width, and at another width between the two, so that
// line breaks kept from measuring give the same lines as breaking afresh.
TEST(Layout, LinesReadWithoutGlyphRunsAreThoseOfTheBuiltLines) {
    struct Case {
        const char* name;
        std::shared_ptr<ct::AttributedText> text;
        float width;
        float height;
        ct::AttachmentAlignments alignments;
    };
    std::vector<Case> cases;
    auto add = [&](const char* name, std::shared_ptr<ct::AttributedText> text, float width = 90,
                   float height = 400) {
        cases.push_back({name, std::move(text), width, height, {}});
    };
    add("words", text_of("some words to lay out across a few lines  "));
    add("one long word", text_of("abcdefghijklmnopqrstuvwxyz"), 40);
    add("hard breaks", text_of("a\r\nb\n\nc\xE2\x80\xA8"
                               "d"));
    add("combining marks",
        text_of("e\xCC\x81"
                "e\xCC\x81 o\xCC\x88o\xCC\x88 a\xCC\x8A affine ffi"),
        40);
    add("CJK",
        text_of("\xE6\x96\xB0\xE9\x97\xBB\xE6\x91\x98\xE8\xA6\x81 news \xE6\xBC\xA2\xE5\xAD\x97"
                "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"),
        60);
    {
        auto mixed = std::make_shared<ct::AttributedText>();
        auto bold = style();
        bold.font_weight = 700;
        auto big = style(20);
        big.letter_spacing = 1.5f;
        mixed->push_run("Lead ", bold);
        mixed->push_run("body \xE6\xBC\xA2\xE5\xAD\x97 text ", style());
        mixed->push_run("spaced out", big);
        add("styles and spacing", mixed);
    }
    for (auto align : {ct::TextAlignment::Center, ct::TextAlignment::Right, ct::TextAlignment::Justify}) {
        auto t = text_of("centred or right or justified words over lines  ");
        t->align = align;
        add("alignment", t);
    }
    {
        auto t = text_of("tall lines of text here");
        t->spans[0].style.line_height = 30;
        add("line height", t);
    }
    add("tabs", text_of("a\tb\tc words\tafter"));
    add("right to left", text_of("abc \xD7\x90\xD7\x91\xD7\x92 def \xD7\x93\xD7\x94"), 50);
    {
        auto t = text_of("plain text");
        t->writing_direction = true;
        add("right-to-left paragraph", t);
    }
    for (auto overflow : {ct::TextOverflow::EllipsisEnd, ct::TextOverflow::Clip}) {
        auto t = text_of("three lines of text cut after two of them");
        t->number_of_lines = 2;
        t->text_overflow = overflow;
        add("line limit", t, 70);
    }
    add("box lower than a line", text_of("first line here"), 60, 5);
    {
        Case c{"attachments", text_of("an "), 60, 400, {}};
        c.alignments.push(*c.text, 3, style(), 12, 20);
        c.text->push_run(" inline box", style());
        cases.push_back(std::move(c));
    }

    CoreTextEngine engine;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto prepared = engine.prepare_aligned(c.text, c.alignments);
        // Measured first, at this width and another, as the core does before it lays a text out.
        engine.measure(*prepared, true, c.width);
        engine.measure(*prepared, true, c.width * 2);
        auto measured = engine.layout(*prepared, c.width, c.height);
        auto fresh_prepared = engine.prepare_aligned(c.text, c.alignments);
        auto fresh = engine.layout(*fresh_prepared, c.width, c.height);
        auto read = engine.lines(measured);
        EXPECT_EQ(read, engine.lines(fresh));

        const LaidLines& laid = core_text_layout(measured)->laid();
        ASSERT_EQ(read.size(), laid.lines.size());
        ASSERT_FALSE(read.empty());
        for (size_t i = 0; i < read.size(); ++i) {
            const LaidLine& l = laid.lines[i];
            const auto& line = *l.line;
            EXPECT_EQ(read[i].start, uint32_t(l.start)) << i;
            EXPECT_EQ(read[i].end, uint32_t(l.start + l.length)) << i;
            EXPECT_EQ(read[i].x, float(l.x)) << i;
            EXPECT_EQ(read[i].y, float(laid.height - l.y - line.ascent())) << i;
            EXPECT_EQ(read[i].width, float(line.width())) << i;
            EXPECT_EQ(read[i].height, float(line.ascent() + line.descent() + line.leading())) << i;
            EXPECT_EQ(read[i].ascender, float(line.ascent())) << i;
            EXPECT_EQ(read[i].descender, float(line.descent())) << i;
            auto font = line_font(line);
            ASSERT_TRUE(font) << i;
            EXPECT_EQ(read[i].cap_height, float((*font)->metrics().cap_height)) << i;
            EXPECT_EQ(read[i].x_height, float((*font)->metrics().x_height)) << i;
        }
        // Measuring after the layout breaks the text again and still agrees with a fresh text.
        EXPECT_EQ(engine.measure(*prepared, true, c.width), engine.measure(*fresh_prepared, true, c.width));
    }
}

TEST(Prewarm, RunsTheSampleTextsWithoutTrouble) { prewarm(); }

// A laid-out text lets its typesetter and its line breaks go: the engine is done with it until the box
// changes, and the lines drawing needs are built from a typesetter made again, which the built lines
// let go in turn. Measuring and laying out again afterwards find what they found the first time.
TEST(Layout, TheTypesetterIsLetGoOnceLaidOutAndMadeAgainAlike) {
    CoreTextEngine engine;
    const auto text = text_of("A title long enough to wrap over a few lines in a narrow box");
    auto prepared = engine.prepare_aligned(text, {});
    const auto& own = dynamic_cast<const Prepared&>(*prepared);
    const auto first_size = engine.measure(*prepared, true, 120);
    EXPECT_TRUE(own.shape->framesetter.held());
    EXPECT_FALSE(own.shape->breaks.empty());
    auto handle = engine.layout(*prepared, 120, 200);
    EXPECT_FALSE(own.shape->framesetter.held());
    EXPECT_TRUE(own.shape->breaks.empty());

    const auto first_lines = engine.lines(handle);
    ASSERT_GT(first_lines.size(), 1u);
    const auto* layout = core_text_layout(handle);
    const LaidLines& laid = layout->laid();
    EXPECT_FALSE(own.shape->framesetter.held());
    EXPECT_TRUE(own.shape->breaks.empty());
    ASSERT_EQ(laid.lines.size(), first_lines.size());

    EXPECT_EQ(engine.measure(*prepared, true, 120), first_size);
    EXPECT_EQ(engine.measure(*prepared, true, 80), engine.measure(*engine.prepare_aligned(text, {}), true, 80));
    auto again = engine.layout(*prepared, 120, 200);
    const auto second_lines = engine.lines(again);
    ASSERT_EQ(second_lines.size(), first_lines.size());
    for (size_t i = 0; i < first_lines.size(); ++i) {
        EXPECT_EQ(second_lines[i].start, first_lines[i].start) << i;
        EXPECT_EQ(second_lines[i].end, first_lines[i].end) << i;
        EXPECT_EQ(second_lines[i].width, first_lines[i].width) << i;
        EXPECT_EQ(laid.lines[i].start, int64_t(first_lines[i].start)) << i;
        EXPECT_EQ(float(laid.lines[i].line->width()), first_lines[i].width) << i;
    }
}
