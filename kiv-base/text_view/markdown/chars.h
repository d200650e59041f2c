#pragma once
// Character stepping shared by the Markdown text passes. The passes work on byte offsets into UTF-8
// text; a malformed byte reads as one U+FFFD of one byte, so every walk advances and every offset a
// pass produces stays on a boundary of the bytes it was given.

#include "kiv-core/text/unicode.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::text_view::markdown::chars {

// One character read at an offset: its code point and the bytes it takes.
struct Char {
    char32_t c = 0;
    size_t length = 0;
};

// The character that starts at `i` (below the size).
inline Char at(std::string_view text, size_t i) {
    const auto ch = kiv_core::text::read_utf8(text, i);
    return {ch.code_point, ch.length};
}

// The start of the character that ends at `i` (above 0): the walk back over continuation bytes is
// accepted only when the sequence read from there ends exactly at `i`.
inline size_t start_before(std::string_view text, size_t i) {
    size_t j = i - 1;
    for (size_t k = 0; k < 3 && j > 0 && (static_cast<unsigned char>(text[j]) & 0xC0) == 0x80; ++k) --j;
    if (j + kiv_core::text::read_utf8(text, j).length == i) return j;
    return i - 1;
}

// The character that ends at `i`, none at the text start.
inline std::optional<char32_t> before(std::string_view text, size_t i) {
    if (i == 0) return std::nullopt;
    return at(text, start_before(text, i)).c;
}

// The character that starts at `i`, none at the text end.
inline std::optional<char32_t> after(std::string_view text, size_t i) {
    if (i >= text.size()) return std::nullopt;
    return at(text, i).c;
}

// Whether the text is all ASCII, eight bytes at a time.
inline bool is_ascii(std::string_view text) {
    size_t i = 0;
    const char* p = text.data();
    for (; i + 8 <= text.size(); i += 8) {
        uint64_t word = 0;
        __builtin_memcpy(&word, p + i, 8);
        if (word & 0x8080808080808080ULL) return false;
    }
    for (; i < text.size(); ++i)
        if (static_cast<unsigned char>(p[i]) & 0x80) return false;
    return true;
}

inline bool is_space_or_tab(char b) { return b == ' ' || b == '\t'; }

// Unicode White_Space, with the ASCII cases answered without a call.
inline bool is_white(char32_t c) {
    if (c < 0x80) return (c >= 9 && c <= 13) || c == 32;
    return kiv_core::text::is_white_space(c);
}

// Whether the text is empty or White_Space only.
inline bool is_blank(std::string_view text) {
    for (size_t i = 0; i < text.size();) {
        const Char ch = at(text, i);
        if (!is_white(ch.c)) return false;
        i += ch.length;
    }
    return true;
}

// The length of the text without White_Space at its end.
inline size_t end_trimmed_length(std::string_view text) {
    size_t n = text.size();
    while (n > 0) {
        const size_t s = start_before(text, n);
        if (!is_white(at(text, s).c)) break;
        n = s;
    }
    return n;
}

inline std::string_view end_trimmed(std::string_view text) { return text.substr(0, end_trimmed_length(text)); }

// The offset of the first character that is not White_Space (the size when none is).
inline size_t start_trimmed_offset(std::string_view text) {
    size_t i = 0;
    while (i < text.size()) {
        const Char ch = at(text, i);
        if (!is_white(ch.c)) break;
        i += ch.length;
    }
    return i;
}

inline std::string_view trimmed(std::string_view text) {
    const std::string_view rest = text.substr(start_trimmed_offset(text));
    return end_trimmed(rest);
}

// The text with `mark` inserted at each of `positions[first..]` (ascending offsets into `text`),
// built in one allocation.
inline std::string with_marks(std::string_view text, const std::vector<size_t>& positions, size_t first,
                              std::string_view mark) {
    std::string out;
    out.reserve(text.size() + (positions.size() - first) * mark.size());
    size_t copied = 0;
    for (size_t k = first; k < positions.size(); ++k) {
        out.append(text.substr(copied, positions[k] - copied));
        out.append(mark);
        copied = positions[k];
    }
    out.append(text.substr(copied));
    return out;
}

// The next occurrence of a fixed needle at or after an offset, remembered: asked again from an
// offset not past the last answer, it answers without searching, so that a run of openers that all
// look for the same closer costs one pass over the text, not one pass each.
class NextFinder {
public:
    NextFinder(std::string_view text, std::string_view needle) : m_text(text), m_needle(needle) {}
    // The offset of the next occurrence at or after `from`, npos when there is none.
    size_t find(size_t from) {
        if (m_searched && from >= m_from && (m_found == std::string_view::npos || m_found >= from)) return m_found;
        m_found = from > m_text.size() ? std::string_view::npos : m_text.find(m_needle, from);
        m_from = from;
        m_searched = true;
        return m_found;
    }

private:
    std::string_view m_text;
    std::string_view m_needle;
    bool m_searched = false;
    size_t m_from = 0;
    size_t m_found = std::string_view::npos;
};

}  // namespace kiv_base::text_view::markdown::chars
