#include "kiv-base/text_view/markdown/cjk.h"

#include "kiv-base/text_view/markdown/chars.h"

#include <unicode/uchar.h>

#include <array>

namespace kiv_base::text_view::markdown::cjk {

namespace {

struct CjkRange {
    uint32_t lo;
    uint32_t hi;
};

// The wide and fullwidth East Asian characters, without emoji.
constexpr std::array<CjkRange, 64> CJK_RANGES = {{
    {0x1100, 0x11FF},   {0x20A9, 0x20A9},   {0x2329, 0x232A},   {0x2630, 0x2637},   {0x268A, 0x268F},
    {0x2E80, 0x2E99},   {0x2E9B, 0x2EF3},   {0x2F00, 0x2FD5},   {0x2FF0, 0x303E},   {0x3041, 0x3096},
    {0x3099, 0x30FF},   {0x3105, 0x312F},   {0x3131, 0x318E},   {0x3190, 0x31E5},   {0x31EF, 0x321E},
    {0x3220, 0x3247},   {0x3250, 0xA48C},   {0xA490, 0xA4C6},   {0xA960, 0xA97C},   {0xAC00, 0xD7A3},
    {0xD7B0, 0xD7C6},   {0xD7CB, 0xD7FB},   {0xF900, 0xFAFF},   {0xFE10, 0xFE19},   {0xFE30, 0xFE52},
    {0xFE54, 0xFE66},   {0xFE68, 0xFE6B},   {0xFF01, 0xFFBE},   {0xFFC2, 0xFFC7},   {0xFFCA, 0xFFCF},
    {0xFFD2, 0xFFD7},   {0xFFDA, 0xFFDC},   {0xFFE0, 0xFFE6},   {0xFFE8, 0xFFEE},   {0x16FE0, 0x16FE4},
    {0x16FF0, 0x16FF6}, {0x17000, 0x18CDA}, {0x18CFF, 0x18D20}, {0x18D80, 0x18DF2}, {0x18E00, 0x19191},
    {0x191A0, 0x191D2}, {0x1AFF0, 0x1AFF3}, {0x1AFF5, 0x1AFFB}, {0x1AFFD, 0x1AFFE}, {0x1B000, 0x1B128},
    {0x1B132, 0x1B132}, {0x1B150, 0x1B152}, {0x1B155, 0x1B155}, {0x1B164, 0x1B168}, {0x1B170, 0x1B2FB},
    {0x1D300, 0x1D356}, {0x1D360, 0x1D376}, {0x1F1AE, 0x1F1AE}, {0x1F200, 0x1F200}, {0x1F202, 0x1F202},
    {0x1F210, 0x1F219}, {0x1F21B, 0x1F22E}, {0x1F230, 0x1F231}, {0x1F237, 0x1F237}, {0x1F23B, 0x1F23B},
    {0x1F240, 0x1F248}, {0x1F260, 0x1F265}, {0x1F7DA, 0x1F7DA}, {0x20000, 0x3FFFD},
}};

// The run characters whose neighbours make the run part of a longer delimiter: no mark then.
bool cjk_is_delimiter_neighbour(std::optional<char32_t> c) { return c && (*c == '*' || *c == '_' || *c == '~'); }

bool cjk_is_variation_selector_ideographic(char32_t c) { return c >= 0xE0100 && c <= 0xE01EF; }
bool cjk_is_variation_selector_standard(char32_t c) { return c >= 0xFE00 && c <= 0xFE0E; }

}  // namespace

bool is_cjk(char32_t c) {
    if (c < 0x1100) return false;
    // Every range is compared, without branches, so the loop becomes vector compares.
    bool hit = false;
    for (const CjkRange& r : CJK_RANGES) hit |= (uint32_t(c) - r.lo) <= (r.hi - r.lo);
    return hit;
}

bool is_punctuation(char32_t c) {
    // ICU's character database answers the general category; its data is process-wide and read-only.
    return (U_GET_GC_MASK(UChar32(c)) & (U_GC_P_MASK | U_GC_S_MASK)) != 0;
}

uint8_t char_class(std::optional<char32_t> c) {
    if (!c) return 0;
    const char32_t v = *c;
    if (v < 0x80) {
        if ((v >= 9 && v <= 13) || v == 32) return 0;
        if ((v >= 33 && v <= 47) || (v >= 58 && v <= 64) || (v >= 91 && v <= 96) || (v >= 123 && v <= 126)) return 1;
        return 2;
    }
    if (kiv_core::text::is_white_space(v)) return 0;
    return is_punctuation(v) ? 1 : 2;
}

std::optional<std::string> mark(std::string_view text, std::vector<size_t>& positions) {
    if (chars::is_ascii(text)) return std::nullopt;
    if (text.find_first_of("*~") == std::string_view::npos) return std::nullopt;
    const size_t first = positions.size();
    // Whether the current line holds anything but spaces, tabs and `>` before the byte at hand: a
    // run that opens its line (after block-quote markers) has nothing to flank on its left.
    bool line_has_text = false;
    size_t i = 0;
    while (i < text.size()) {
        const char b = text[i];
        if (b != '*' && b != '~') {
            if (b == '\n')
                line_has_text = false;
            else if (b != ' ' && b != '\t' && b != '>')
                line_has_text = true;
            ++i;
            continue;
        }
        const size_t start = i;
        while (i < text.size() && text[i] == b) ++i;
        const size_t end = i;
        const bool opens_line = !line_has_text;
        line_has_text = true;
        size_t slashes = 0;
        while (slashes < start && text[start - 1 - slashes] == '\\') ++slashes;
        if (slashes % 2 == 1) continue;
        const std::optional<char32_t> before = chars::before(text, start);
        const std::optional<char32_t> after = chars::after(text, end);
        if (cjk_is_delimiter_neighbour(before) || cjk_is_delimiter_neighbour(after)) continue;
        const uint8_t f = char_class(before);
        const uint8_t g = char_class(after);
        if (f == 1 && g == 2) {
            if ((is_cjk(*before) || is_cjk(*after)) && !opens_line) positions.push_back(start);
        } else if (f == 2 && g == 1) {
            bool marked = is_cjk(*after) || cjk_is_variation_selector_ideographic(*before);
            if (!marked) {
                std::optional<char32_t> base = before;
                if (cjk_is_variation_selector_standard(*before))
                    base = chars::before(text, chars::start_before(text, start));
                marked = base && is_cjk(*base);
            }
            if (marked) positions.push_back(end);
        }
    }
    if (positions.size() == first) return std::nullopt;
    return chars::with_marks(text, positions, first, EMPHASIS_MARK);
}

}  // namespace kiv_base::text_view::markdown::cjk
