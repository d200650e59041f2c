#include "kiv-host/text/typesetter.h"
#include "kiv-host/text/frame.h"
#include "kiv-host/text/unicode.h"

#include <gtest/gtest.h>

using namespace kiv_host::text;

namespace {

FontRef sans(double size = 14) {
    return std::make_shared<const Font>(FontSystem::shared().match_family("DejaVu Sans", 400, false), size);
}

AttributesRef plain(double size = 14) {
    auto a = std::make_shared<Attributes>();
    a->font = sans(size);
    return a;
}

std::shared_ptr<AttributedString> string_of(std::u16string text, AttributesRef attributes = plain()) {
    auto s = std::make_shared<AttributedString>();
    s->text = std::move(text);
    s->ranges.push_back({0, uint32_t(s->text.size()), std::move(attributes)});
    return s;
}

double width_of(std::u16string_view text, double size = 14) {
    auto face = FontSystem::shared().match_family("DejaVu Sans", 400, false);
    double w = 0;
    for (char16_t c : text) w += face->advance_of(c, size);
    return w;
}

LineRef token_line() {
    static Typesetter typesetter(string_of(u"\u2026"));
    return typesetter.create_line(0, 1);
}

}  // namespace

TEST(Typesetter, LineWidthIsTheSumOfTheFontsAdvances) {
    Typesetter t(string_of(u"Hello"));
    auto line = t.create_line(0, 5);
    // DejaVu Sans: H 1540, e 1260, l 569, l 569, o 1253 units of 2048.
    EXPECT_NEAR(line->width(), (1540 + 1260 + 569 + 569 + 1253) * 14.0 / 2048, 1e-9);
    EXPECT_NEAR(line->ascent(), 1901 * 14.0 / 2048, 1e-9);
    EXPECT_NEAR(line->descent(), 483 * 14.0 / 2048, 1e-9);
    ASSERT_EQ(line->runs().size(), 1u);
    EXPECT_EQ(line->runs()[0].glyphs.size(), 5u);
}

struct BreakCase {
    const char16_t* text;
    double width;  // in widths of the text's prefix of this many units
    uint32_t fit_prefix;
    uint32_t expected;
};

class LineBreakCases : public ::testing::TestWithParam<BreakCase> {};

TEST_P(LineBreakCases, SuggestsTheLastFittingBreak) {
    const BreakCase& c = GetParam();
    std::u16string text = c.text;
    Typesetter t(string_of(text));
    double width = width_of(std::u16string_view(text).substr(0, c.fit_prefix)) + c.width;
    EXPECT_EQ(t.suggest_line_break(0, width), c.expected) << std::string(text.begin(), text.end());
}

INSTANTIATE_TEST_SUITE_P(
    Typesetter, LineBreakCases,
    ::testing::Values(BreakCase{u"hello world again", 0.5, 11, 12},  // after the space ending "world"
                      BreakCase{u"hello world again", -0.5, 11, 6},  // "world" no longer fits
                      BreakCase{u"hello   world", 0, 5, 8},          // spaces hang past the edge
                      BreakCase{u"abcdefgh", 0.1, 3, 3},             // no word fits: characters
                      BreakCase{u"abcdefgh", -100, 0, 1},            // at least one character
                      BreakCase{u"ab\ncd", 1000, 5, 3},              // a hard break ends the line
                      BreakCase{u"ab\r\ncd", 1000, 6, 4}));

TEST(Typesetter, IdeographsFallBackToTheCjkFaceAndRaiseTheLine) {
    Typesetter t(string_of(u"ab\u6F22\u5B57"));
    auto line = t.create_line(0, 4);
    ASSERT_EQ(line->runs().size(), 2u);
    EXPECT_EQ(line->runs()[0].face->family(), "DejaVu Sans");
    EXPECT_EQ(line->runs()[1].face->family().rfind("Noto Sans CJK", 0), 0u);
    EXPECT_GT(line->descent(), 483 * 14.0 / 2048);
    // Ideographs break anywhere.
    EXPECT_EQ(t.suggest_line_break(0, width_of(u"ab") + 15), 3u);
}

TEST(Typesetter, EachFontDrawsACharacterItLacksWithItsOwnCascade) {
    // Faces chosen for characters are remembered between texts: one font's answer must never stand in
    // for another's, however the fonts come and go.
    FontSystem& fonts = FontSystem::shared();
    auto face = fonts.match_family("DejaVu Sans", 400, false);
    auto serif_cjk = fonts.match_family("Noto Serif CJK SC", 400, false);
    ASSERT_TRUE(serif_cjk);
    auto family_of_ideograph = [&](FontRef font) {
        auto attributes = std::make_shared<Attributes>();
        attributes->font = std::move(font);
        Typesetter t(string_of(u"a\u6F22", attributes));
        auto line = t.create_line(0, 2);
        return line->runs().back().face->family();
    };
    auto plain_font = std::make_shared<const Font>(face, 14);
    for (int round = 0; round < 3; ++round) {
        auto cascading =
            std::make_shared<const Font>(face, 14, std::vector<Feature>{}, std::vector<FaceRef>{serif_cjk});
        EXPECT_EQ(family_of_ideograph(plain_font).rfind("Noto Sans CJK", 0), 0u);
        EXPECT_EQ(family_of_ideograph(cascading).rfind("Noto Serif CJK", 0), 0u);
        EXPECT_EQ(family_of_ideograph(std::make_shared<const Font>(face, 14)).rfind("Noto Sans CJK", 0), 0u);
    }
}

TEST(Shaper, PiecesAppendedToOneVectorGrowItByDoublingNotPieceByPiece) {
    // A text with more glyphs than were reserved for (a script that splits characters into several
    // glyphs) must not copy every glyph so far for each further piece.
    auto face = FontSystem::shared().match_family("DejaVu Sans", 400, false);
    const std::u16string text = u"abcdefgh";
    std::vector<ShapedGlyph> glyphs;
    glyphs.reserve(8);
    size_t moves = 0;
    const ShapedGlyph* data = glyphs.data();
    for (int piece = 0; piece < 1000; ++piece) {
        shape_into(glyphs, text, 0, uint32_t(text.size()), *face, 14, {}, false);
        if (glyphs.data() != data) ++moves;
        data = glyphs.data();
    }
    EXPECT_EQ(glyphs.size(), 8000u);
    EXPECT_LE(moves, 12u);
}

TEST(Typesetter, LetterSpacingFollowsEveryCharacter) {
    auto spaced = std::make_shared<Attributes>(*plain());
    spaced->kern = 2.0;
    Typesetter t(string_of(u"abc", spaced));
    EXPECT_NEAR(t.create_line(0, 3)->width(), width_of(u"abc") + 6, 1e-9);
    spaced->kern = -1.0;
    Typesetter n(string_of(u"abc", spaced));
    EXPECT_NEAR(n.create_line(0, 3)->width(), width_of(u"abc") - 3, 1e-9);
}

TEST(Typesetter, AnInlineObjectTakesItsBoxInTheLine) {
    auto s = string_of(u"a\uFFFCb");
    auto boxed = std::make_shared<Attributes>(*plain());
    boxed->delegate = RunDelegate{30, 25, 5};
    s->set(1, 2, boxed);
    Typesetter t(s);
    auto line = t.create_line(0, 3);
    ASSERT_EQ(line->runs().size(), 3u);
    EXPECT_NEAR(line->runs()[1].width, 30, 1e-9);
    EXPECT_NEAR(line->ascent(), 25, 1e-9);
    EXPECT_NEAR(line->width(), width_of(u"ab") + 30, 1e-9);
}

TEST(Line, CaretsAndHitsFollowTheGlyphs) {
    Typesetter t(string_of(u"abc"));
    auto line = t.create_line(0, 3);
    double a = width_of(u"a");
    EXPECT_NEAR(line->offset_for_index(0), 0, 1e-9);
    EXPECT_NEAR(line->offset_for_index(1), a, 1e-9);
    EXPECT_NEAR(line->offset_for_index(3), width_of(u"abc"), 1e-9);
    EXPECT_EQ(line->index_for_position(a * 0.4), 0u);
    EXPECT_EQ(line->index_for_position(a * 0.6), 1u);
    EXPECT_EQ(line->index_for_position(-50), 0u);
    EXPECT_EQ(line->index_for_position(500), 3u);
}

TEST(Line, RightToLeftRunsAreReversedAndHaveCaretsFromTheRight) {
    Typesetter t(string_of(u"ab \u05D0\u05D1"));
    auto line = t.create_line(0, 5);
    ASSERT_EQ(line->runs().size(), 2u);
    const kiv_host::text::Run& hebrew = line->runs()[1];
    EXPECT_TRUE(hebrew.rtl);
    EXPECT_EQ(hebrew.start, 3u);
    EXPECT_EQ(hebrew.indices.front(), 4u);  // visual order: the last letter is leftmost
    EXPECT_NEAR(line->offset_for_index(3), hebrew.x + hebrew.width, 1e-9);
    EXPECT_NEAR(line->offset_for_index(5), hebrew.x, 1e-9);
}

TEST(Line, ShortenedLinesCarryTheTokenWhereTextWasTakenOut) {
    Typesetter t(string_of(u"hello world"));
    LineRef token = token_line();
    double room = width_of(u"hello w") + token->width() + 0.01;
    auto end = t.create_truncated_line(0, 11, room, Truncation::End, *token);
    ASSERT_TRUE(end);
    ASSERT_EQ((*end)->runs().size(), 2u);
    EXPECT_TRUE((*end)->runs()[1].token);
    EXPECT_EQ((*end)->runs()[0].end, 7u);
    EXPECT_EQ((*end)->start(), 0u);
    EXPECT_EQ((*end)->length(), 11u);

    auto start =
        t.create_truncated_line(0, 11, width_of(u"world") + token->width() + 0.01, Truncation::Start, *token);
    ASSERT_TRUE(start);
    EXPECT_TRUE((*start)->runs()[0].token);
    EXPECT_EQ((*start)->runs()[1].start, 6u);

    auto middle =
        t.create_truncated_line(0, 11, width_of(u"held") + token->width() + 0.01, Truncation::Middle, *token);
    ASSERT_TRUE(middle);
    ASSERT_EQ((*middle)->runs().size(), 3u);
    EXPECT_EQ((*middle)->runs()[0].end, 2u);    // "he"
    EXPECT_EQ((*middle)->runs()[2].start, 9u);  // "ld"
    EXPECT_TRUE((*middle)->runs()[1].token);
}

TEST(Line, ALineThatFitsIsNotShortenedAndATooNarrowBoxGivesNothing) {
    Typesetter t(string_of(u"hi"));
    LineRef token = token_line();
    auto fits = t.create_truncated_line(0, 2, 100, Truncation::End, *token);
    ASSERT_TRUE(fits);
    EXPECT_EQ((*fits)->runs().size(), 1u);
    EXPECT_FALSE(t.create_truncated_line(0, 2, 1, Truncation::End, *token));
}

TEST(Frame, KeepsTheLinesThatFitAndSetsBaselinesFromTheBottom) {
    Typesetter t(string_of(u"one two three"));
    double w = width_of(u"three") + 1;
    FrameSize size = suggest_frame_size(t, 0, 13, w, 1e9);
    double line = (1901 + 483) * 14.0 / 2048;
    EXPECT_NEAR(size.height, 3 * line, 1e-9);
    // The widest line, as shaped (DejaVu kerns some of these pairs).
    EXPECT_NEAR(size.width, t.create_line(8, 5)->width(), 1e-9);
    auto lines = create_frame(t, 0, 13, w, 2.5 * line);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NEAR(lines[0].y, 2.5 * line - 1901 * 14.0 / 2048, 1e-9);
    EXPECT_EQ(lines[1].line->start(), 4u);
    EXPECT_TRUE(create_frame(t, 0, 13, w, line * 0.5).empty());
}

TEST(Frame, NaturalAlignmentFollowsTheParagraphDirection) {
    auto s = string_of(u"\u05D0\u05D1");
    Typesetter rtl(s);
    auto lines = create_frame(rtl, 0, 2, 100, 100);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(lines[0].x, 100 - lines[0].line->width(), 1e-9);
    auto centred = string_of(u"ab");
    centred->paragraph.alignment = TextAlignment::Center;
    Typesetter c(centred);
    EXPECT_NEAR(create_frame(c, 0, 2, 100, 100)[0].x, (100 - width_of(u"ab")) / 2, 1e-9);
}

TEST(Frame, LineHeightLimitsShareTheDifferenceAboveAndBelow) {
    auto s = string_of(u"ab");
    s->paragraph.min_line_height = 30;
    s->paragraph.max_line_height = 30;
    Typesetter t(s);
    auto lines = create_frame(t, 0, 2, 100, 30);
    ASSERT_EQ(lines.size(), 1u);
    double natural = (1901 + 483) * 14.0 / 2048;
    EXPECT_NEAR(lines[0].y, 30 - (1901 * 14.0 / 2048 + (30 - natural) / 2), 1e-9);
    EXPECT_NEAR(suggest_frame_size(t, 0, 2, 100, 1e9).height, 30, 1e-9);
}

TEST(Line, TextAfterAnInnerLineBreakIsNeverJoinedOntoTheShortenedLine) {
    Typesetter t(string_of(u"abc\ndef"));
    LineRef token = token_line();
    auto end = t.create_truncated_line(0, 7, 200, Truncation::End, *token);
    ASSERT_TRUE(end);
    ASSERT_EQ((*end)->runs().size(), 2u);
    EXPECT_EQ((*end)->runs()[0].end, 3u);  // "abc", then the ellipsis
    EXPECT_TRUE((*end)->runs()[1].token);
    auto start = t.create_truncated_line(0, 7, 200, Truncation::Start, *token);
    ASSERT_TRUE(start);
    EXPECT_TRUE((*start)->runs()[0].token);
    EXPECT_EQ((*start)->runs()[1].start, 4u);  // "def"
    // A break at the very end is no reason to shorten.
    Typesetter ends(string_of(u"abc\n"));
    EXPECT_FALSE(ends.create_truncated_line(0, 4, 200, Truncation::End, *token).value()->runs().back().token);
}

TEST(Frame, JustifiedLinesFillTheWidthExceptAParagraphsLast) {
    auto s = string_of(u"aa bb cc dd\nee ff");
    s->paragraph.alignment = TextAlignment::Justified;
    Typesetter t(s);
    double w = width_of(u"aa bb cc") + 5;
    auto lines = create_frame(t, 0, uint32_t(s->text.size()), w, 1000);
    ASSERT_EQ(lines.size(), 3u);
    const Line& first = *lines[0].line;
    EXPECT_NEAR(first.width() - first.trailing_whitespace_width(), w, 1e-9);
    // The two gaps share the room evenly: "bb" moved by one share, "cc" by two.
    double share = (w - width_of(u"aa bb cc")) / 2;
    EXPECT_NEAR(first.offset_for_index(3), width_of(u"aa ") + share, 1e-9);
    EXPECT_NEAR(first.offset_for_index(6), width_of(u"aa bb ") + 2 * share, 1e-9);
    EXPECT_NEAR(lines[1].line->width(),
                t.create_line(lines[1].line->start(), lines[1].line->length())->width(), 1e-9);
    EXPECT_NEAR(lines[2].line->width(),
                t.create_line(lines[2].line->start(), lines[2].line->length())->width(), 1e-9);
}

TEST(Frame, TheSpaceEndingARightToLeftLineHangsOffItsLeftEnd) {
    Typesetter t(string_of(u"\u05D0\u05D1\u05D2 \u05D3\u05D4\u05D5"));
    double w = t.create_line(0, 3)->width() + 2;
    auto lines = create_frame(t, 0, 7, w, 100);
    ASSERT_EQ(lines.size(), 2u);
    const Line& first = *lines[0].line;
    EXPECT_TRUE(first.whitespace_hangs_left());
    EXPECT_GT(first.trailing_whitespace_width(), 0);
    // Right-aligned by its direction: the letters end at the box's right edge, the space left of them.
    EXPECT_NEAR(lines[0].x + first.width(), w, 1e-9);
    EXPECT_EQ(first.runs().front().start, 3u);
}

TEST(Line, TrailingSpacesAfterRightToLeftTextHangAtTheEndOfALeftToRightLine) {
    Typesetter t(string_of(u"ab \u05D0\u05D1 "));
    auto line = t.create_line(0, 6);
    ASSERT_EQ(line->runs().size(), 3u);
    EXPECT_FALSE(line->runs().back().rtl);
    EXPECT_EQ(line->runs().back().start, 5u);
    EXPECT_NEAR(line->pen_offset_for_flush(1, 100), 100 - (line->width() - line->trailing_whitespace_width()),
                1e-9);
}

TEST(Typesetter, TabsReachTheNextStopEvery28Points) {
    Typesetter t(string_of(u"a\tb\tc"));
    auto line = t.create_line(0, 5);
    EXPECT_NEAR(line->offset_for_index(2), 28, 1e-9);
    EXPECT_NEAR(line->offset_for_index(4), 56, 1e-9);
    EXPECT_NEAR(line->width(), 56 + width_of(u"c"), 1e-9);
    EXPECT_NEAR(t.visible_width(0, 5), line->width(), 1e-9);
    // Breaking sees the same widths: "c" does not fit before 56 + its width.
    EXPECT_EQ(t.suggest_line_break(0, 56 + width_of(u"c") - 0.5), 4u);
}

TEST(Frame, SizingAgreesWithTheLinesItWouldLayOut) {
    auto s = string_of(
        u"Mixed \u6F22\u5B57\u3068\u304B\u306A text, \u05E2\u05D1\u05E8\u05D9\u05EA too,\tand a tab; "
        u"then a long tail of words to wrap across several lines.");
    Typesetter t(s);
    for (double width : {40.0, 75.5, 120.0, 333.0, 1e6}) {
        FrameSize size = suggest_frame_size(t, 0, t.length(), width, 1e9);
        auto lines = create_frame(t, 0, t.length(), width, 1e9);
        double height = 0, widest = 0;
        for (const FrameLine& l : lines) {
            height += line_height(*l.line, s->paragraph).height;
            widest = std::max(widest, l.line->width() - l.line->trailing_whitespace_width());
        }
        EXPECT_NEAR(size.height, height, 1e-9) << width;
        EXPECT_NEAR(size.width, widest, 1e-9) << width;
        // Laying out at the measured size keeps every line.
        EXPECT_EQ(create_frame(t, 0, t.length(), width, size.height).size(), lines.size()) << width;
    }
}

// Between two letters of a text face, each character is drawn by the face named: those shown as pictures
// (emoji by default, or asked for with U+FE0F, and the sequences built on them) by the colour emoji face in
// one run and one glyph, those shown as text (by default, or asked for with U+FE0E) by the text face.
struct PresentationCase {
    const char16_t* text;  // the character between "a" and "b"
    const char* family;
    const char* what;
};

class PresentationCases : public ::testing::TestWithParam<PresentationCase> {};

TEST_P(PresentationCases, PicturesTakeTheColourFaceAndTextTheTextFace) {
    const PresentationCase& c = GetParam();
    const std::u16string middle = c.text;
    Typesetter t(string_of(u"a" + middle + u"b"));
    const uint32_t n = uint32_t(middle.size()) + 2;
    auto line = t.create_line(0, n);
    const bool picture = std::string_view(c.family) != "DejaVu Sans";
    if (!picture) {
        ASSERT_EQ(line->runs().size(), 1u) << c.what;
        EXPECT_EQ(line->runs()[0].face->family(), "DejaVu Sans") << c.what;
        return;
    }
    ASSERT_EQ(line->runs().size(), 3u) << c.what;
    EXPECT_EQ(line->runs()[0].face->family(), "DejaVu Sans") << c.what;
    EXPECT_EQ(line->runs()[2].face->family(), "DejaVu Sans") << c.what;
    const kiv_host::text::Run& run = line->runs()[1];
    EXPECT_EQ(run.face->family(), c.family) << c.what;
    EXPECT_EQ(run.start, 1u) << c.what;
    EXPECT_EQ(run.end, n - 1) << c.what;
    ASSERT_EQ(run.glyphs.size(), 1u) << c.what;
    EXPECT_NE(run.glyphs[0], 0u) << c.what << " draws no missing-glyph box";
}

INSTANTIATE_TEST_SUITE_P(
    Typesetter, PresentationCases,
    ::testing::Values(PresentationCase{u"\U0001F600", "Noto Color Emoji", "a smiley, emoji by default"},
                      PresentationCase{u"\u2764\uFE0F", "Noto Color Emoji", "a heart asked to be a picture"},
                      PresentationCase{u"\U0001F468\u200D\U0001F469\u200D\U0001F467", "Noto Color Emoji",
                                       "a family joined with ZWJ"},
                      PresentationCase{u"\U0001F44D\U0001F3FF", "Noto Color Emoji", "a thumb with a skin tone"},
                      PresentationCase{u"\U0001F1EF\U0001F1F5", "Noto Color Emoji", "a flag"},
                      PresentationCase{u"1\uFE0F\u20E3", "Noto Color Emoji", "a keycap"},
                      PresentationCase{u"\u263A", "DejaVu Sans", "a smiling face, text by default"},
                      PresentationCase{u"\u2764\uFE0E", "DejaVu Sans", "a heart asked to be text"},
                      PresentationCase{u"\U0001F600\uFE0E", "DejaVu Sans", "a smiley asked to be text"}));

TEST(Typesetter, TextWithoutPicturesKeepsOneRunOfTheTextFace) {
    // Digits, ASCII signs and characters that may be emoji but are text by default stay with the text.
    Typesetter t(string_of(u"12 #* \u00A9 \u2194 \u263A ok"));
    auto line = t.create_line(0, 14);
    ASSERT_EQ(line->runs().size(), 1u);
    EXPECT_EQ(line->runs()[0].face->family(), "DejaVu Sans");
}
