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

// The code point at a UTF-16 offset (a lone surrogate is returned as itself).
char32_t code_point_at(std::u16string_view text, size_t index);

// A place where a line may end: after `offset` units; `hard` when the line must end there (after a line
// feed, carriage return, U+0085, U+2028 or U+2029).
struct LineBreak {
    uint32_t offset;
    bool hard;
};
// Every break opportunity after the start of the text, in order; the text's end is always the last one.
std::vector<LineBreak> line_breaks(std::u16string_view text);

// Start and end of the word (or the run of spaces or punctuation) at an offset.
std::pair<uint32_t, uint32_t> word_bounds(std::u16string_view text, uint32_t offset);

// Offsets where user-perceived characters begin, from 0 to the text's length inclusive.
std::vector<uint32_t> character_boundaries(std::u16string_view text);

enum class BaseDirection : uint8_t { Natural, LeftToRight, RightToLeft };

struct BidiLevels {
    std::vector<uint8_t> levels;  // one per UTF-16 unit; odd levels run right to left
    bool rtl = false;             // the (first) paragraph's own direction
};
BidiLevels bidi_levels(std::u16string_view text, BaseDirection base);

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
