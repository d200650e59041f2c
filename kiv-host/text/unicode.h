#pragma once
// Unicode services the text engine needs, on ICU, with every offset in UTF-16 code units (the unit the
// system counts text positions in): UTF-8 to UTF-16 conversion, line-break opportunities, word and
// character boundaries, and the bidirectional embedding levels of a paragraph.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_host::text {

// Malformed UTF-8 becomes U+FFFD, keeping the length the system counts UTF-16 offsets with from the
// bytes: one unit per lead byte (two for a four-byte lead), nothing for a stray continuation byte.
std::u16string utf16_from_utf8(std::string_view text);
std::string utf8_from_utf16(std::u16string_view text);

// The code point at a UTF-16 offset (a lone surrogate is returned as itself). (Inline: asked for every
// character of every text prepared.)
inline char32_t code_point_at(std::u16string_view text, size_t index) {
    char16_t c = text[index];
    if (c >= 0xD800 && c < 0xDC00 && index + 1 < text.size() && text[index + 1] >= 0xDC00 &&
        text[index + 1] < 0xE000)
        return 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[index + 1]) - 0xDC00);
    return c;
}

// A place where a line may end: after `offset` units; `hard` when the line must end there (after a line
// feed, carriage return, U+0085, U+2028 or U+2029).
struct LineBreak {
    uint32_t offset;
    bool hard;
};
// Every break opportunity after the start of the text, in order; the text's end is always the last one.
std::vector<LineBreak> line_breaks(std::u16string_view text);
// The same marked per offset, without a list: `marks` holds one entry per offset from 0 to the text's
// length, all 0; a break opportunity becomes 1, a hard break 2.
void mark_line_breaks(std::u16string_view text, std::vector<uint8_t>& marks);

// Start and end of the word (or the run of spaces or punctuation) at an offset.
std::pair<uint32_t, uint32_t> word_bounds(std::u16string_view text, uint32_t offset);

// Offsets where user-perceived characters begin, from 0 to the text's length inclusive.
std::vector<uint32_t> character_boundaries(std::u16string_view text);
// The same marked per offset: `stops` holds one entry per offset from 0 to the text's length, all false.
void mark_character_boundaries(std::u16string_view text, std::vector<bool>& stops);

enum class BaseDirection : uint8_t { Natural, LeftToRight, RightToLeft };

struct BidiLevels {
    std::vector<uint8_t> levels;  // one per UTF-16 unit; odd levels run right to left
    bool rtl = false;             // the (first) paragraph's own direction
};
BidiLevels bidi_levels(std::u16string_view text, BaseDirection base);
// Whether a text may hold characters that run right to left (or directional controls); a text without
// any, in a paragraph that is not right to left, is left to right throughout.
bool may_run_right_to_left(std::u16string_view text);

// Visual order of runs with the given levels: the logical index of the run shown at each position,
// left to right.
std::vector<int32_t> visual_order(const std::vector<uint8_t>& run_levels);

// A line-break character for break length and hard-break purposes. (Inline: asked for every character
// of every line.)
inline bool is_line_separator(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x0085 || c == 0x2028 || c == 0x2029 || c == 0x000B ||
           c == 0x000C;
}
// Characters whose width hangs at the end of a line.
inline bool is_hanging_space(char16_t c) {
    if (c > u' ' && c < 0x0085) return false;  // the printable ASCII letters, digits and signs
    return c == u' ' || c == u'\t' || c == 0x3000 || c == 0x1680 || (c >= 0x2000 && c <= 0x2006) ||
           (c >= 0x2008 && c <= 0x200A) || c == 0x205F || is_line_separator(c);
}

}  // namespace kiv_host::text
