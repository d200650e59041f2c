#include "kiv-host/text/unicode.h"

#include <unicode/ubidi.h>
#include <unicode/ubrk.h>
#include <unicode/uchar.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace kiv_host::text {

std::u16string utf16_from_utf8(std::string_view text) {
    // Most text is ASCII throughout: its leading ASCII, found a word at a time, is widened in one step.
    size_t i = 0;
    for (uint64_t word; i + 8 <= text.size(); i += 8) {
        std::memcpy(&word, text.data() + i, 8);
        if (word & 0x8080808080808080ULL) break;
    }
    while (i < text.size() && static_cast<unsigned char>(text[i]) < 0x80) ++i;
    std::u16string out;
    out.reserve(text.size());
    out.resize(i);
    std::copy(text.begin(), text.begin() + ptrdiff_t(i), out.begin());
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out.push_back(c);
            ++i;
            continue;
        }
        if (c < 0xC0) {  // a continuation byte outside a sequence counts for nothing
            ++i;
            continue;
        }
        // Every lead byte counts one unit, a four-byte lead two, whether its sequence is sound or not:
        // text offsets elsewhere are counted that way from the same bytes.
        size_t units = c >= 0xF0 ? 2 : 1;
        size_t need = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : 1;
        char32_t cp = c >= 0xF0 ? (c & 0x07) : c >= 0xE0 ? (c & 0x0F) : (c & 0x1F);
        size_t k = 1;
        for (; k <= need && i + k < text.size(); ++k) {
            unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) break;
            cp = (cp << 6) | (cc & 0x3F);
        }
        bool ok = k == need + 1 && c >= 0xC2 && c < 0xF5;
        if (ok && need == 2 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) ok = false;
        if (ok && need == 3 && (cp < 0x10000 || cp > 0x10FFFF)) ok = false;
        if (!ok) {
            out.append(units, char16_t(0xFFFD));
        } else if (cp >= 0x10000) {
            out.push_back(char16_t(0xD800 + ((cp - 0x10000) >> 10)));
            out.push_back(char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF)));
        } else {
            out.push_back(char16_t(cp));
        }
        i += k;
    }
    return out;
}

std::string utf8_from_utf16(std::u16string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t cp = code_point_at(text, i);
        if (cp >= 0x10000) ++i;
        if (cp < 0x80) {
            out.push_back(char(cp));
        } else if (cp < 0x800) {
            out.push_back(char(0xC0 | (cp >> 6)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            if (cp >= 0xD800 && cp < 0xE000) cp = 0xFFFD;
            out.push_back(char(0xE0 | (cp >> 12)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(char(0xF0 | (cp >> 18)));
            out.push_back(char(0x80 | ((cp >> 12) & 0x3F)));
            out.push_back(char(0x80 | ((cp >> 6) & 0x3F)));
            out.push_back(char(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

namespace {

struct BreakIteratorDeleter {
    void operator()(UBreakIterator* it) const { ubrk_close(it); }
};
using BreakIterator = std::unique_ptr<UBreakIterator, BreakIteratorDeleter>;

// Opening an ICU break iterator loads its rules; each thread keeps one of each kind and re-targets it.
UBreakIterator* iterator(UBreakIteratorType type, std::u16string_view text) {
    thread_local BreakIterator iterators[4];
    BreakIterator& slot = iterators[type == UBRK_LINE ? 0 : type == UBRK_WORD ? 1 : 2];
    UErrorCode status = U_ZERO_ERROR;
    if (!slot) {
        slot.reset(ubrk_open(type, "en", nullptr, 0, &status));
        if (U_FAILURE(status)) {
            slot.reset();
            return nullptr;
        }
    }
    status = U_ZERO_ERROR;
    ubrk_setText(slot.get(), reinterpret_cast<const UChar*>(text.data()), int32_t(text.size()), &status);
    return U_FAILURE(status) ? nullptr : slot.get();
}

}  // namespace

namespace {

// Whether the text holds only ASCII letters, digits, spaces, full stops and commas: most short labels
// and titles do. Between those the line-breaking rules allow a break only after spaces, before a
// letter, a digit or a stop that a digit follows (no break before a space or another stop, none
// within a word or a number, none after a stop that a letter or digit follows), so their breaks are
// found without the rule machine.
bool only_plain_words(std::u16string_view text) {
    for (char16_t c : text) {
        const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
        const bool digit = c >= u'0' && c <= u'9';
        if (!letter && !digit && c != u' ' && c != u'.' && c != u',') return false;
    }
    return true;
}

// Calls `found(offset, hard)` for every break opportunity after the start of the text.
template <typename Found>
void each_line_break(std::u16string_view text, Found found) {
    if (text.empty()) return;
    if (only_plain_words(text)) {
        auto digit = [&](size_t i) { return i < text.size() && text[i] >= u'0' && text[i] <= u'9'; };
        for (size_t i = 1; i < text.size(); ++i) {
            if (text[i - 1] != u' ' || text[i] == u' ') continue;
            const bool stop = text[i] == u'.' || text[i] == u',';
            if (!stop || digit(i + 1)) found(uint32_t(i), false);
        }
        found(uint32_t(text.size()), false);
        return;
    }
    UBreakIterator* it = iterator(UBRK_LINE, text);
    if (!it) {
        found(uint32_t(text.size()), false);
        return;
    }
    ubrk_first(it);
    for (int32_t pos = ubrk_next(it); pos != UBRK_DONE; pos = ubrk_next(it)) {
        // Only a line separator forces a break after it: the rule status is asked after those alone.
        bool hard = pos > 0 && is_line_separator(text[size_t(pos) - 1]);
        if (hard) {
            int32_t status = ubrk_getRuleStatus(it);
            hard = status >= UBRK_LINE_HARD && status < UBRK_LINE_HARD_LIMIT;
        }
        found(uint32_t(pos), hard);
    }
}

}  // namespace

std::vector<LineBreak> line_breaks(std::u16string_view text) {
    std::vector<LineBreak> out;
    each_line_break(text, [&](uint32_t offset, bool hard) { out.push_back({offset, hard}); });
    return out;
}

void mark_line_breaks(std::u16string_view text, std::vector<uint8_t>& marks) {
    each_line_break(text, [&](uint32_t offset, bool hard) { marks[offset] = hard ? 2 : 1; });
}

std::pair<uint32_t, uint32_t> word_bounds(std::u16string_view text, uint32_t offset) {
    if (text.empty()) return {0, 0};
    if (offset >= text.size()) offset = uint32_t(text.size());
    UBreakIterator* it = iterator(UBRK_WORD, text);
    if (!it) return {offset, offset};
    int32_t end = offset >= text.size() ? int32_t(text.size()) : ubrk_following(it, int32_t(offset));
    int32_t start = ubrk_preceding(it, end);
    if (start == UBRK_DONE) start = 0;
    if (end == UBRK_DONE) end = int32_t(text.size());
    return {uint32_t(start), uint32_t(end)};
}

namespace {

// Whether every unit of the text is a character of its own (Latin, CJK and most text is): none of them
// joins the one before or after it, but a line feed after a carriage return. Marks, joiners, Hangul
// jamo, surrogate pairs, regional indicators and the like need the full cluster rules.
bool only_single_characters(std::u16string_view text) {
    for (char16_t c : text) {
        if (c < 0x300) continue;  // below the combining marks: every character stands alone
        // Kana and the CJK ideographs stand alone but for the tone and voicing marks among them.
        if (c >= 0x3000 && c < 0xA000) {
            if ((c >= 0x302A && c <= 0x302F) || c == 0x3099 || c == 0x309A) return false;
            continue;
        }
        if (U16_IS_SURROGATE(c)) return false;
        auto kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
        if (kind != U_GCB_OTHER && kind != U_GCB_CONTROL && kind != U_GCB_CR && kind != U_GCB_LF)
            return false;
    }
    return true;
}

}  // namespace

namespace {

// Calls `found(offset)` for every offset where a character begins, from 0 to the text's length.
template <typename Found>
void each_character_boundary(std::u16string_view text, Found found) {
    found(uint32_t(0));
    if (text.empty()) return;
    if (only_single_characters(text)) {
        // Every offset is a boundary but the one between a carriage return and a line feed.
        for (uint32_t i = 1; i <= text.size(); ++i)
            if (!(i < text.size() && text[i - 1] == u'\r' && text[i] == u'\n')) found(i);
        return;
    }
    UBreakIterator* it = iterator(UBRK_CHARACTER, text);
    if (!it) {
        for (uint32_t i = 1; i <= text.size(); ++i) found(i);
        return;
    }
    ubrk_first(it);
    for (int32_t pos = ubrk_next(it); pos != UBRK_DONE; pos = ubrk_next(it)) found(uint32_t(pos));
}

}  // namespace

std::vector<uint32_t> character_boundaries(std::u16string_view text) {
    std::vector<uint32_t> out;
    out.reserve(text.size() + 1);
    each_character_boundary(text, [&](uint32_t offset) { out.push_back(offset); });
    return out;
}

void mark_character_boundaries(std::u16string_view text, std::vector<bool>& stops) {
    if (!text.empty() && only_single_characters(text)) {
        // Every offset but those between a carriage return and a line feed: set whole words at once.
        std::fill(stops.begin(), stops.begin() + std::ptrdiff_t(text.size() + 1), true);
        for (size_t i = text.find(u'\r'); i != std::u16string_view::npos && i + 1 < text.size();
             i = text.find(u'\r', i + 1))
            if (text[i + 1] == u'\n') stops[i + 1] = false;
        return;
    }
    each_character_boundary(text, [&](uint32_t offset) { stops[offset] = true; });
}

bool may_run_right_to_left(std::u16string_view text) {
    for (char16_t c : text) {
        if (c < 0x0590) continue;  // nothing before Hebrew runs right to left
        if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
            (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || U16_IS_SURROGATE(c) ||
            c == 0x200F)
            return true;
    }
    return false;
}

namespace {

// The characters that end a paragraph for the bidirectional algorithm (class B).
bool ends_bidi_paragraph(char16_t c) {
    return c == 0x000A || c == 0x000D || (c >= 0x001C && c <= 0x001E) || c == 0x0085 || c == 0x2029;
}

}  // namespace

BidiLevels bidi_levels(std::u16string_view text, BaseDirection base) {
    BidiLevels out;
    out.rtl = base == BaseDirection::RightToLeft;
    out.levels.assign(text.size(), out.rtl ? 1 : 0);
    if (text.empty()) return out;
    // Text without right-to-left characters needs no analysis when its base is left to right.
    if (base != BaseDirection::RightToLeft && !may_run_right_to_left(text)) return out;
    UErrorCode status = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(int32_t(text.size()), 0, &status);
    if (U_FAILURE(status)) return out;
    UBiDiLevel para = base == BaseDirection::Natural       ? UBIDI_DEFAULT_LTR
                      : base == BaseDirection::RightToLeft ? 1
                                                           : 0;
    // Each paragraph is resolved on its own, which gives the levels ICU gives the whole text: ICU
    // looks a character's paragraph up among all of them, so a text of many lines would cost its
    // length times its number of paragraphs.
    for (size_t start = 0; start < text.size();) {
        size_t end = start;
        while (end < text.size() && !ends_bidi_paragraph(text[end])) ++end;
        if (end < text.size()) {
            if (text[end] == 0x000D && end + 1 < text.size() && text[end + 1] == 0x000A) ++end;
            ++end;
        }
        status = U_ZERO_ERROR;
        ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text.data() + start), int32_t(end - start), para,
                      nullptr, &status);
        if (U_SUCCESS(status)) {
            const UBiDiLevel* levels = ubidi_getLevels(bidi, &status);
            if (U_SUCCESS(status) && levels)
                std::copy(levels, levels + (end - start), out.levels.begin() + ptrdiff_t(start));
            if (start == 0) out.rtl = (ubidi_getParaLevel(bidi) & 1) != 0;
        }
        start = end;
    }
    ubidi_close(bidi);
    return out;
}

std::vector<int32_t> visual_order(const std::vector<uint8_t>& run_levels) {
    std::vector<int32_t> order(run_levels.size());
    if (run_levels.empty()) return order;
    ubidi_reorderVisual(run_levels.data(), int32_t(run_levels.size()), order.data());
    return order;
}

}  // namespace kiv_host::text
