#include "kiv-base/editor/edit/expand.h"

#include <unicode/utf8.h>

#include <string>

#include "kiv-base/editor/edit/movement.h"

namespace kiv_base::editor::select {

void ExpandStack::push(const Selections& current, const Selections& expanded) {
    if (!m_last || !(*m_last == current)) m_stack.clear();
    m_stack.push_back(current);
    m_last = expanded;
}

std::optional<Selections> ExpandStack::pop(const Selections& current) {
    if (m_last && *m_last == current) {
        if (m_stack.empty()) return std::nullopt;
        Selections top = std::move(m_stack.back());
        m_stack.pop_back();
        m_last = top;
        return top;
    }
    m_stack.clear();
    m_last.reset();
    return std::nullopt;
}

namespace {

uint64_t expand_utf8_len(char32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// The byte length of the character at a character boundary before the text's end.
uint64_t expand_char_len_at(const Buffer& b, uint64_t at) {
    const std::string t = b.slice(at, std::min(b.len(), at + 4));
    int32_t i = 0;
    UChar32 c = 0;
    U8_NEXT(t.data(), i, int32_t(t.size()), c);
    (void)c;
    return uint64_t(i);
}

// The innermost closed string on the line (text relative to `line_start`) holding rel_s..rel_e:
// (opening quote, closing quote, quote length), relative to the line.
struct ExpandQuoted {
    uint64_t open = 0;
    uint64_t close = 0;
    uint64_t quote_len = 1;
};

std::optional<ExpandQuoted> expand_quoted(std::string_view line, std::u32string_view quotes, uint64_t rel_s,
                                          uint64_t rel_e) {
    std::optional<ExpandQuoted> best;
    for (const char32_t q : quotes) {
        std::optional<uint64_t> open;
        bool escaped = false;
        for (int32_t i = 0; i < int32_t(line.size());) {
            const uint64_t at = uint64_t(i);
            UChar32 c = 0;
            U8_NEXT(line.data(), i, int32_t(line.size()), c);
            if (escaped) {
                escaped = false;
                continue;
            }
            if (c == U'\\') {
                escaped = true;
                continue;
            }
            if (char32_t(c) != q) continue;
            if (!open) {
                open = at;
                continue;
            }
            const ExpandQuoted s{*open, at, expand_utf8_len(q)};
            open.reset();
            if (s.open <= rel_s && rel_e <= s.close + s.quote_len && (!best || s.close - s.open < best->close - best->open))
                best = s;
        }
    }
    return best;
}

}  // namespace

std::optional<ByteRange> expand(const Buffer& b, const language::LanguageConfig& lang, uint64_t start, uint64_t end) {
    const uint64_t s = b.clip(std::min(start, end)), e = b.clip(std::max(start, end));
    std::vector<ByteRange> candidates;
    candidates.reserve(8);
    const uint64_t sline = b.line_of(s), eline = b.line_of(e);
    if (sline == eline) {
        candidates.push_back(movement::word_range(b, s, lang.word_chars));
        const uint64_t ls = b.line_start(sline);
        const std::string line = b.slice(ls, b.line_end(sline));
        if (const auto q = expand_quoted(line, lang.quotes, s - ls, e - ls)) {
            candidates.emplace_back(ls + q->open + q->quote_len, ls + q->close);
            candidates.emplace_back(ls + q->open, ls + q->close + q->quote_len);
        }
    }
    if (const auto pair = movement::enclosing_brackets(b, s, e, lang.brackets)) {
        const uint64_t open_len = expand_char_len_at(b, pair->first);
        const uint64_t close_len = expand_char_len_at(b, pair->second);
        candidates.emplace_back(pair->first + open_len, pair->second);
        candidates.emplace_back(pair->first, pair->second + close_len);
    }
    candidates.emplace_back(movement::first_non_blank(b, sline), b.line_end(eline));
    candidates.emplace_back(b.line_start(sline), eline + 1 < b.line_count() ? b.line_start(eline + 1) : b.len());
    candidates.emplace_back(0, b.len());

    const uint64_t n = e - s;
    auto fits = [&](const ByteRange& c) { return c.second - c.first > n && c.first <= s && e <= c.second; };
    std::optional<ByteRange> pick;
    for (const ByteRange& c : candidates) {
        if (!fits(c)) continue;
        if (!pick || c.second - c.first < pick->second - pick->first) pick = c;
    }
    return pick;
}

std::optional<Selections> expand_all(const Buffer& b, const language::LanguageConfig& lang,
                                     const Selections& selections) {
    Selections out = selections;
    bool changed = false;
    for (Selection& sel : out.list) {
        if (const auto r = expand(b, lang, sel.start(), sel.end())) {
            sel = Selection::span(r->first, r->second);
            changed = true;
        }
    }
    if (!changed) return std::nullopt;
    out.normalize();
    return out;
}

std::vector<ByteRange> scope_of(const Buffer& b, const Selections& selections) {
    std::vector<ByteRange> out;
    for (const Selection& sel : selections.list)
        if (!sel.empty()) out.push_back(sel.range());
    if (!out.empty()) return out;
    for (const Selection& sel : selections.list) {
        const uint64_t line = b.line_of(sel.head);
        out.emplace_back(b.line_start(line), b.line_end(line));
    }
    return out;
}

}  // namespace kiv_base::editor::select
