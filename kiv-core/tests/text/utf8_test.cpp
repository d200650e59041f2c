#include "kiv-core/text/unicode.h"
#include "kiv-core/text/white_space.h"

#include <gtest/gtest.h>

#include <string>

namespace kiv_core::text {
namespace {

TEST(StrictUtf8, ReadsWellFormedCharactersAndNamesEachMalformedSubpart) {
    struct Case {
        const char* bytes;
        char32_t code_point;
        uint8_t length;
        bool valid;
    };
    const Case cases[] = {
        {"A", U'A', 1, true},
        {"\xC3\xA9", U'\u00E9', 2, true},
        {"\xE2\x80\x83", U'\u2003', 3, true},
        {"\xF0\x9F\x98\x80", U'\U0001F600', 4, true},
        {"\xF4\x8F\xBF\xBF", U'\U0010FFFF', 4, true},
        {"\x9C", 0xFFFD, 1, false},              // a stray continuation byte
        {"\xC0\xA0", 0xFFFD, 1, false},          // an overlong space: C0 never starts a character
        {"\xC1\xBF", 0xFFFD, 1, false},
        {"\xE0\x80\xA0", 0xFFFD, 1, false},      // overlong three-byte form
        {"\xF0\x80\x80\xA0", 0xFFFD, 1, false},  // overlong four-byte form
        {"\xED\xA0\x80", 0xFFFD, 1, false},      // a surrogate
        {"\xF4\x90\x80\x80", 0xFFFD, 1, false},  // past U+10FFFF
        {"\xF5\x80\x80\x80", 0xFFFD, 1, false},
        {"\xFF", 0xFFFD, 1, false},
        {"\xE2\x80", 0xFFFD, 2, false},          // cut short: the two bytes go as one
        {"\xE2\x80" "A", 0xFFFD, 2, false},
        {"\xF0\x9F\x98" "A", 0xFFFD, 3, false},
    };
    for (const Case& c : cases) {
        const Utf8Char got = read_utf8(c.bytes, 0);
        EXPECT_EQ(got.code_point, c.code_point) << c.bytes;
        EXPECT_EQ(got.length, c.length) << c.bytes;
        EXPECT_EQ(got.valid, c.valid) << c.bytes;
        EXPECT_EQ(decode_utf8(c.bytes), c.code_point);
        EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    }
}

TEST(StrictUtf8, ReplacesEachMalformedSubpartOnce) {
    EXPECT_EQ(to_valid_utf8("#\x9C" "A"), "#\uFFFD" "A");
    EXPECT_EQ(to_valid_utf8("\xFF\xFE\xFD"), "\uFFFD\uFFFD\uFFFD");
    EXPECT_EQ(to_valid_utf8("a\xE2\x80" "b\xF0\x9F\x98\x80"), "a\uFFFD" "b\U0001F600");
    EXPECT_EQ(to_valid_utf8("plain \u00E9"), "plain \u00E9");
    EXPECT_TRUE(is_valid_utf8(to_valid_utf8("\xC0\xA0\xED\xA0\x80")));
}

TEST(StrictUtf8, AnOverlongSpaceIsNotWhiteSpace) {
    EXPECT_EQ(white_space_at("\xC0\xA0red"), 0u);
    EXPECT_EQ(white_space_at("\xE0\x80\xA0red"), 0u);
    EXPECT_EQ(trim("\xC0\xA0red"), "\xC0\xA0red");
    EXPECT_EQ(white_space_at("\xC2\xA0red"), 2u);  // the real no-break space still is
    EXPECT_EQ(trim("\xE3\x80\x80red\xC2\x85"), "red");
}

}  // namespace
}  // namespace kiv_core::text
