// Display widths: the columns a character takes in a grid of fixed-width cells.

#include "kiv-core/text/unicode.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace kiv_core::text {
namespace {

TEST(DisplayWidth, ControlsMarksAndJoiningJamoTakeNoneWideCharactersTwo) {
    struct Case {
        char32_t c;
        uint32_t columns;
        const char* what;
    };
    const Case cases[] = {
        {0x00, 0, "NUL"},
        {0x09, 0, "a tab: its columns are the caller's"},
        {0x1F, 0, "the last C0 control"},
        {0x20, 1, "space"},
        {U'a', 1, "a letter"},
        {0x7E, 1, "the last printable ASCII character"},
        {0x7F, 0, "DEL"},
        {0x85, 0, "a C1 control"},
        {0x9F, 0, "the last C1 control"},
        {0xA0, 1, "no-break space"},
        {0xE9, 1, "a precomposed letter"},
        {0x0301, 0, "a combining acute accent"},
        {0x20DD, 0, "a combining enclosing circle"},
        {0x200B, 0, "zero width space (a format character)"},
        {0x200D, 0, "zero width joiner"},
        {0xFEFF, 0, "byte order mark"},
        {0x1100, 2, "a Hangul leading consonant"},
        {0x1160, 0, "a Hangul medial vowel"},
        {0x11FF, 0, "the last Hangul final consonant"},
        {0xD7B0, 0, "an extended Hangul medial vowel"},
        {0xD7FB, 0, "the last extended Hangul final consonant"},
        {0xAC00, 2, "a Hangul syllable"},
        {0x4E2D, 2, "a CJK ideograph"},
        {0x3000, 2, "ideographic space"},
        {0xFF21, 2, "a fullwidth Latin letter"},
        {0xFF61, 1, "a halfwidth katakana mark"},
        {0x00B7, 1, "an ambiguous character takes the narrow width"},
        {0x2500, 1, "a box-drawing line, ambiguous too"},
        {0x1F600, 2, "an emoji of wide presentation"},
        {0x20000, 2, "an ideograph past the first plane"},
        {0x10FFFF, 1, "the last code point"},
    };
    for (const Case& c : cases) EXPECT_EQ(display_width(c.c), c.columns) << c.what;
}

}  // namespace
}  // namespace kiv_core::text
