// The one-time code's arithmetic: the edit between two texts on well-formed and broken UTF-8, the
// digit filter, the code an edit leaves (typing, deleting, pasting a whole code, digits beyond the
// length), group sizes, the active cell, the caret's character cell, UTF-16 lengths, the cap on
// cells, and edits of a code of a megabyte.

#include "kiv-base/otp_input/model.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>

namespace kiv_base::otp_input {
namespace {

using kiv_core::geometry::Points;

TEST(OtpCode, TheEditBetweenTwoTextsStartsAtTheFirstDifferentCharacter) {
    const struct {
        const char* before;
        const char* after;
        Edit edit;
    } cases[] = {
        {"1234", "12345", {0, "5"}},
        {"1234", "123", {1, ""}},
        {"1234", "12x", {2, "x"}},
        {"", "42 17", {0, "42 17"}},
        {"12", "12", {0, ""}},
        {"\u00e91", "\u00e82", {2, "\u00e82"}},  // é and è share their first byte: still two characters
        {"1\uff12", "1\uff13", {1, "\uff13"}},
        {"1\xff\xfe", "1", {2, ""}},            // stray bytes are a character each
        {"1\xe2\x82", "1\xe2\x82\xac", {2, "\xe2\x82\xac"}},  // a cut sequence, then completed
    };
    for (const auto& c : cases) EXPECT_EQ(diff(c.before, c.after), c.edit) << c.before << " -> " << c.after;
}

TEST(OtpCode, OnlyAsciiAndFullWidthDigitsPass) {
    EXPECT_EQ(digit(U'0'), '0');
    EXPECT_EQ(digit(U'9'), '9');
    EXPECT_EQ(digit(0xFF10), '0');
    EXPECT_EQ(digit(0xFF19), '9');
    for (const char32_t other : {U'a', U'-', U' ', char32_t(0x0661), char32_t(0xFF1A), char32_t(0x2212)})
        EXPECT_EQ(digit(other), std::nullopt) << uint32_t(other);
}

TEST(OtpCode, AnEditLeavesTheNextCode) {
    const struct {
        const char* base;
        const char* before;
        const char* after;
        uint32_t length;
        const char* next;
    } cases[] = {
        {"", "", "1", 6, "1"},
        {"12345", "12345", "123456", 6, "123456"},
        {"123456", "123456", "1234567", 6, "123456"},
        {"", "", "12-34-56", 6, "123456"},
        {"12", "12", "12987654321", 6, "987654"},
        {"1234", "1234", "123478", 6, "123478"},
        {"", "", "\uff11\uff12\uff13", 6, "123"},
        {"", "", "a", 6, ""},
        {"1234", "1234", "123", 6, "123"},
        {"", "", "42", 0, ""},
        // A code longer than the cells, from the owner: nothing more is appended, and a deletion
        // takes its last character.
        {"12345678", "12345678", "123456789", 6, "12345678"},
        {"12345678", "12345678", "1234567", 6, "1234567"},
        // The edit counts from the field's text; the code loses as many characters from its end.
        {"12", "12x", "12", 6, "1"},
        {"12", "12", "", 6, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(next_code(c.base, diff(c.before, c.after), c.length), c.next) << c.base << ": " << c.after;
}

TEST(OtpCode, LengthIsCappedAtTheMostCells) {
    EXPECT_EQ(cell_count(6), 6u);
    EXPECT_EQ(cell_count(MAX_CELLS), MAX_CELLS);
    EXPECT_EQ(cell_count(4'294'967'295u), MAX_CELLS);
    const std::string many(1000, '7');
    EXPECT_EQ(next_code("", Edit{0, many}, 4'294'967'295u), std::string(MAX_CELLS, '7'));
    EXPECT_EQ(active_cell(1000, 4'294'967'295u), size_t(MAX_CELLS - 1));
}

TEST(OtpCode, GroupsAndTheActiveCell) {
    const struct {
        uint32_t length, groups;
        size_t size;
    } sizes[] = {{6, 2, 3}, {7, 2, 4}, {6, 4, 2}, {0, 1, 1}, {6, 0, 6}, {3, 10, 1}, {6, 1, 6}};
    for (const auto& s : sizes) EXPECT_EQ(group_size(s.length, s.groups), s.size) << s.length << "/" << s.groups;
    EXPECT_EQ(active_cell(0, 6), 0u);
    EXPECT_EQ(active_cell(3, 6), 3u);
    EXPECT_EQ(active_cell(6, 6), 5u);
    EXPECT_EQ(active_cell(8, 6), 5u);
    EXPECT_EQ(active_cell(2, 0), 0u);
}

Bounds rect(float x, float y, float w, float h) { return Bounds{{Points(x), Points(y)}, {Points(w), Points(h)}}; }

TEST(OtpCode, TheCaretStandsInTheMiddleCharacterCellOfTheActiveCell) {
    // Cells of five characters by three lines, two groups of two; characters 8 by 16.
    const std::vector<Bounds> cells = {rect(0, 0, 40, 48), rect(48, 0, 40, 48), rect(0, 0, 40, 48),
                                       rect(48, 0, 32, 32)};
    const std::vector<Bounds> groups = {rect(0, 0, 88, 48), rect(100, 4, 88, 48)};
    auto at = caret_at(cells, groups, 0, 2, 8, 16);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->x.value, 16.0f);  // column (5 - 1) / 2
    EXPECT_EQ(at->y.value, 16.0f);  // row (3 - 1) / 2
    at = caret_at(cells, groups, 3, 2, 8, 16);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->x.value, 48.0f + 100.0f + 8.0f);  // four columns: the left middle one
    EXPECT_EQ(at->y.value, 0.0f + 4.0f + 0.0f);     // two rows: the upper one
    // Not laid out yet, or without a measure: none, or the cell's corner.
    EXPECT_FALSE(caret_at(cells, groups, 4, 2, 8, 16));
    EXPECT_FALSE(caret_at(cells, {groups[0]}, 2, 2, 8, 16));
    at = caret_at(cells, groups, 1, 2, 0, 0);
    ASSERT_TRUE(at);
    EXPECT_EQ(at->x.value, 48.0f);
}

TEST(OtpCode, Utf16LengthsAndCharacterCounts) {
    EXPECT_EQ(utf16_length("123"), 3u);
    EXPECT_EQ(utf16_length("\u00e9\u20ac"), 2u);
    EXPECT_EQ(utf16_length("\U0001F600"), 2u);
    // Bytes that start no well-formed sequence are one unit each, as they are one character each.
    const struct {
        std::string_view text;
        uint32_t units;
    } broken[] = {
        {"\xFF\xFF", 2}, {"\x80", 1}, {"\xF0\x9F\x98", 3}, {"a\xE2\x82", 3}, {"\xF8\x88\x80\x80\x80", 5},
    };
    for (const auto& b : broken) {
        EXPECT_EQ(utf16_length(b.text), b.units) << b.units;
        EXPECT_EQ(utf16_length(b.text), char_count(b.text)) << b.units;
    }
    EXPECT_EQ(char_count("1\U0001F6002"), 3u);
    EXPECT_EQ(prefix_bytes("1\U0001F6002", 2), 5u);
}

// A megabyte of code from the owner edits in one pass over it.
TEST(OtpCode, AMegabyteCodeEdits) {
    const std::string big(1 << 20, '4');
    EXPECT_EQ(diff(big, big + "5"), (Edit{0, "5"}));
    const Edit backspace = diff(big, big.substr(0, big.size() - 1));
    EXPECT_EQ(backspace, (Edit{1, ""}));
    EXPECT_EQ(next_code(big, backspace, 6), big.substr(0, big.size() - 1));
    EXPECT_EQ(next_code(big, diff(big, big + "5"), 6), big);
}

}  // namespace
}  // namespace kiv_base::otp_input
