#include "kiv-host/text/shaper.h"

#include <gtest/gtest.h>

#include <string>

using namespace kiv_host::text;

namespace {

// Script tags as the shaper takes them (ISO 15924, four letters big-endian); 0 for no script.
constexpr uint32_t LATIN = feature_tag("Latn");
constexpr uint32_t ARABIC = feature_tag("Arab");
constexpr uint32_t NO_SCRIPT = 0;

FaceRef face_of(const char* family, uint16_t weight) {
    FaceRef face = FontSystem::shared().match_family(family, weight, false);
    EXPECT_TRUE(face) << family;
    return face;
}

std::string describe(const ShapedGlyph& g) {
    return std::to_string(g.glyph) + "@" + std::to_string(g.cluster) + " " + std::to_string(g.advance) + " " +
           std::to_string(g.x_offset) + " " + std::to_string(g.y_offset);
}

// Both ways of shaping [start, end) of `text`, compared to the last bit.
void expect_same_glyphs(const std::u16string& text, uint32_t start, uint32_t end, const Face& face,
                        double size) {
    std::vector<ShapedGlyph> whole, words;
    shape_whole_into(whole, text, start, end, face, size, {}, false);
    shape_into(words, text, start, end, face, size, {}, false);
    ASSERT_EQ(words.size(), whole.size()) << std::string(text.begin(), text.end());
    for (size_t i = 0; i < whole.size(); ++i) {
        const ShapedGlyph &a = whole[i], &b = words[i];
        const bool same = a.glyph == b.glyph && a.cluster == b.cluster && a.advance == b.advance &&
                          a.x_offset == b.x_offset && a.y_offset == b.y_offset;
        EXPECT_TRUE(same) << "glyph " << i << " of \"" << std::string(text.begin(), text.end()) << "\" in "
                          << face.family() << ": " << describe(a) << " against " << describe(b);
    }
}

}  // namespace

TEST(Shaper, SpacesAndDigitsOfTheTestFontsSplitLatinTextIntoPieces) {
    // Shaping piece by piece pays only where it is taken: the fonts the tests (and many Linux desktops)
    // use must split at spaces and digits, or the comparison below compares a path with itself. Letters
    // that kern never split text.
    for (const char* family : {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"})
        for (uint16_t weight : {uint16_t(400), uint16_t(700)}) {
            FaceRef face = face_of(family, weight);
            ASSERT_TRUE(face);
            for (uint32_t script : {LATIN, NO_SCRIPT}) {
                const Face::Splits* splits = shaping_splits(*face, script);
                ASSERT_TRUE(splits);
                EXPECT_TRUE(splits->usable);
                EXPECT_TRUE(splits->ends_piece(u' ')) << family << " " << weight;
                // Digits are bases marks may attach to, and nothing else: a number is shaped digit by digit.
                for (char16_t digit = u'0'; digit <= u'9'; ++digit)
                    EXPECT_TRUE(splits->ends_piece(digit)) << family << " " << weight << " " << char(digit);
                if (std::string(family) != "DejaVu Sans Mono") {
                    EXPECT_FALSE(splits->ends_piece(u'V'));
                }
            }
            EXPECT_EQ(shaping_splits(*face, ARABIC), nullptr);
        }
}

TEST(Shaper, PieceByPieceGivesTheGlyphsOfOnePassOverTheWhole) {
    // Kerned pairs, ligatures, accented letters, digits only (no script), digits inside words, spaces at
    // either end and in runs, pieces longer than a remembered piece, and text that is shaped whole (a
    // dash, Greek, an ideograph, a combining mark).
    const std::u16string texts[] = {
        u"Item 123 of the week",
        u"Summary of item 123.",
        u"Tue, 07 May 2024 08:09:00 GMT",
        u"AVAWAY To Wa Ty, Yo. LT fi fl ffi ffl",
        u"  leading and trailing   ",
        u"0123456789 42 3.14",
        u"v2.0 build1234-5678, 3x4 A1 T7 Y9 f1 r2",
        u"\u00C0 la fa\u00E7ade, \u00FCber na\u00EFve \u00C6sir \u0141\u00F3d\u017A \u01C4",
        u"Pneumonoultramicroscopicsilicovolcanoconiosis and Floccinaucinihilipilification",
        u"I",
        u" ",
        u"a \u2014 b",
        u"\u03B1\u03B2\u03B3 abc",
        u"ab\u6F22 cd",
        u"e\u0301 cafe\u0301",
    };
    for (const char* family : {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono", "Noto Sans CJK SC"})
        for (uint16_t weight : {uint16_t(400), uint16_t(600), uint16_t(700)}) {
            FaceRef face = face_of(family, weight);
            ASSERT_TRUE(face);
            for (const std::u16string& text : texts)
                for (double size : {11.0, 16.0}) {
                    // Twice: shaped the first time, remembered the second.
                    expect_same_glyphs(text, 0, uint32_t(text.size()), *face, size);
                    expect_same_glyphs(text, 0, uint32_t(text.size()), *face, size);
                    // A range inside a longer text: clusters count from the text's start.
                    if (text.size() > 4) expect_same_glyphs(text, 2, uint32_t(text.size()) - 1, *face, size);
                }
        }
}
