#include "kiv-core/selection/order.h"

#include "kiv-core/text/attributed.h"
#include "kiv-core/text/unicode.h"

#include <algorithm>
#include <numeric>

namespace kiv_core::selection {

namespace {

// One character of a text with the UTF-16 offsets where it starts and ends.
struct Character {
    char32_t c = 0;
    uint32_t start = 0;
    uint32_t end = 0;
};

std::vector<Character> characters_of(std::string_view text) {
    std::vector<Character> out;
    uint32_t unit = 0;
    for (size_t i = 0; i < text.size();) {
        const auto ch = text::read_utf8(text, i);
        const uint32_t width = ch.code_point > 0xFFFF ? 2 : 1;
        out.push_back({ch.code_point, unit, unit + width});
        unit += width;
        i += ch.length;
    }
    return out;
}

bool is_line_break(char32_t c) { return c == '\n' || c == '\r'; }

std::string_view text_of(const SelectionTexts& texts, size_t run) { return texts.text(run).text; }

}  // namespace

bool is_combining_mark(char32_t c) {
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) || (c >= 0x1DC0 && c <= 0x1DFF) ||
           (c >= 0x20D0 && c <= 0x20FF) || (c >= 0xFE20 && c <= 0xFE2F) || c == 0x200D || c == 0xFE0F;
}

CharKind char_kind(char32_t c) {
    if (c == '\n' || c == '\r' || c == 0x2028 || c == 0x2029) return CharKind::Other;
    if (text::is_white_space(c)) return CharKind::Space;
    if ((c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) || (c >= 0x3400 && c <= 0x4DBF) ||
        (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xF900 && c <= 0xFAFF) || (c >= 0xFF66 && c <= 0xFF9F) ||
        (c >= 0x20000 && c <= 0x3FFFF))
        return CharKind::Other;
    if ((c < 0x80 && ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) || c == '_' ||
        text::is_alphanumeric(c) || is_combining_mark(c))
        return CharKind::Word;
    return CharKind::Other;
}

uint32_t utf16_len(std::string_view text) { return text::utf16_length(text); }

uint32_t snap(std::string_view text, uint32_t offset) {
    uint32_t boundary = 0;
    uint32_t unit = 0;
    for (size_t i = 0; i < text.size();) {
        const auto ch = text::read_utf8(text, i);
        const uint32_t next = unit + (ch.code_point > 0xFFFF ? 2 : 1);
        if (next > offset) return boundary;
        boundary = unit = next;
        i += ch.length;
    }
    return unit;
}

std::optional<std::vector<size_t>> reading_order(const std::vector<Block>& blocks) {
    for (size_t a = 0; a < blocks.size(); ++a)
        for (size_t b = a + 1; b < blocks.size(); ++b) {
            const Frame& x = blocks[a].frame;
            const Frame& y = blocks[b].frame;
            if (x.y + x.height > y.y && x.y < y.y + y.height) return std::nullopt;
        }
    std::vector<size_t> order(blocks.size());
    std::iota(order.begin(), order.end(), size_t{0});
    // Tops that are not numbers compare equal to everything and keep their place.
    std::stable_sort(order.begin(), order.end(),
                     [&](size_t a, size_t b) { return blocks[a].frame.y < blocks[b].frame.y; });
    if (std::is_sorted(order.begin(), order.end())) return std::nullopt;
    std::vector<size_t> runs;
    for (size_t k : order)
        for (size_t r = blocks[k].runs.first; r < blocks[k].runs.second; ++r) runs.push_back(r);
    return runs;
}

std::pair<uint32_t, uint32_t> word_range(std::string_view text, uint32_t offset) {
    const auto chars = characters_of(text);
    const uint32_t length = chars.empty() ? 0 : chars.back().end;
    const uint32_t p = snap(text, std::min(offset, length));
    auto at = std::find_if(chars.begin(), chars.end(), [p](const Character& c) { return c.start >= p; });
    size_t k = size_t(at - chars.begin());
    if (at == chars.end() || is_line_break(at->c)) {
        if (k == 0 || is_line_break(chars[k - 1].c)) return {p, p};
        --k;
    }
    const CharKind kind = char_kind(chars[k].c);
    if (kind == CharKind::Other) return {chars[k].start, chars[k].end};
    size_t first = k, last = k;
    while (first > 0 && char_kind(chars[first - 1].c) == kind) --first;
    while (last + 1 < chars.size() && char_kind(chars[last + 1].c) == kind) ++last;
    return {chars[first].start, chars[last].end};
}

bool joins_word(const SelectionTexts& texts, size_t i, size_t j) {
    const auto a = characters_of(text_of(texts, i));
    const auto b = characters_of(text_of(texts, j));
    if (a.empty() || b.empty()) return false;
    const CharKind last = char_kind(a.back().c);
    return last != CharKind::Other && last == char_kind(b.front().c);
}

std::pair<Position, Position> unit_at(const SelectionTexts& texts, size_t run, uint32_t offset, Unit unit) {
    switch (unit) {
    case Unit::Character: return {{run, offset}, {run, offset}};
    case Unit::Word: {
        auto [s, e] = word_range(text_of(texts, run), offset);
        Position start{run, s};
        // A word that reaches the start of a run may have begun in the run it continues.
        while (start.offset == 0 && start.run > 0) {
            const size_t previous = start.run - 1;
            if (!texts.continues_previous(start.run) || !joins_word(texts, previous, start.run)) break;
            const std::string_view before = text_of(texts, previous);
            start = {previous, word_range(before, utf16_len(before)).first};
        }
        Position end{run, e};
        while (end.offset == utf16_len(text_of(texts, end.run)) && end.run + 1 < texts.count()) {
            const size_t next = end.run + 1;
            if (!texts.continues_previous(next) || !joins_word(texts, end.run, next)) break;
            end = {next, word_range(text_of(texts, next), 0).second};
        }
        return {start, end};
    }
    case Unit::Line: {
        size_t first = run;
        while (first > 0 && texts.continues_previous(first)) --first;
        size_t last = run;
        while (last + 1 < texts.count() && texts.continues_previous(last + 1)) ++last;
        return {{first, 0}, {last, utf16_len(text_of(texts, last))}};
    }
    }
    return {{run, offset}, {run, offset}};
}

}  // namespace kiv_core::selection
