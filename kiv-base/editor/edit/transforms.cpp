// The line and text transformations of the command context: line breaks, indentation, comments,
// deleting, joining, transposing, sorting, re-casing and trimming lines, and occurrences.

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <functional>
#include <memory>

#include "kiv-base/editor/edit/commands.h"
#include "kiv-base/editor/edit/movement.h"
#include "kiv-core/log/log.h"

namespace kiv_base::editor::commands {
namespace {

constexpr std::string_view TRANSFORMS_LOG = "kiv_base::editor::commands";

bool transforms_blank(char c) { return c == ' ' || c == '\t'; }

std::string_view transforms_trim_end(std::string_view t) {
    while (!t.empty() && transforms_blank(t.back())) t.remove_suffix(1);
    return t;
}

bool transforms_blank_line(std::string_view t) { return std::all_of(t.begin(), t.end(), transforms_blank); }

std::string transforms_line(const Buffer& b, uint64_t line) { return b.slice(b.line_start(line), b.line_end(line)); }

// The code point that starts at byte i of t, or none past the end.
std::optional<char32_t> transforms_char_at(std::string_view t, size_t i) {
    if (i >= t.size()) return std::nullopt;
    UChar32 c = 0;
    int32_t at = int32_t(i);
    U8_NEXT(reinterpret_cast<const uint8_t*>(t.data()), at, int32_t(t.size()), c);
    return char32_t(c < 0 ? 0xFFFD : c);
}

// The last code point of t, or none when t is empty.
std::optional<char32_t> transforms_last_char(std::string_view t) {
    if (t.empty()) return std::nullopt;
    UChar32 c = 0;
    int32_t at = int32_t(t.size());
    U8_PREV(reinterpret_cast<const uint8_t*>(t.data()), 0, at, c);
    return char32_t(c < 0 ? 0xFFFD : c);
}

// Moves an offset into t back to the start of its character.
uint64_t transforms_floor(std::string_view t, uint64_t at) {
    at = std::min<uint64_t>(at, t.size());
    while (at > 0 && at < t.size() && (uint8_t(t[at]) & 0xC0) == 0x80) --at;
    return at;
}

void transforms_place(Plan& plan, size_t edit, uint64_t at) {
    plan.follows.emplace_back(Anchor::in_edit(edit, at), Anchor::in_edit(edit, at));
}

struct TransformsCaseMap {
    UCaseMap* map = nullptr;
    TransformsCaseMap() {
        UErrorCode err = U_ZERO_ERROR;
        map = ucasemap_open("", 0, &err);
        if (U_FAILURE(err)) map = nullptr;
    }
    ~TransformsCaseMap() {
        if (map) ucasemap_close(map);
    }
    std::string convert(std::string_view text, bool upper) const {
        if (!map || text.empty()) return std::string(text);
        std::string out(text.size() + 16, '\0');
        for (int attempt = 0; attempt < 2; ++attempt) {
            UErrorCode err = U_ZERO_ERROR;
            const auto fn = upper ? ucasemap_utf8ToUpper : ucasemap_utf8ToLower;
            const int32_t n = fn(map, out.data(), int32_t(out.size()), text.data(), int32_t(text.size()), &err);
            if (err == U_BUFFER_OVERFLOW_ERROR) {
                out.assign(size_t(n), '\0');
                continue;
            }
            if (U_FAILURE(err)) return std::string(text);
            out.resize(size_t(n));
            return out;
        }
        return std::string(text);
    }
};

const TransformsCaseMap& transforms_case_map() {
    static const TransformsCaseMap map;
    return map;
}

bool transforms_alnum(UChar32 c) {
    return u_hasBinaryProperty(c, UCHAR_ALPHABETIC) || u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
}

}  // namespace

std::string_view leading_whitespace(std::string_view text) {
    size_t n = 0;
    while (n < text.size() && transforms_blank(text[n])) ++n;
    return text.substr(0, n);
}

std::string transforms::apply(Case c, std::string_view text) {
    const TransformsCaseMap& map = transforms_case_map();
    if (c == Case::Upper) return map.convert(text, true);
    if (c == Case::Lower) return map.convert(text, false);
    std::string out;
    out.reserve(text.size());
    bool in_word = false;
    int32_t i = 0;
    const int32_t n = int32_t(text.size());
    while (i < n) {
        const int32_t from = i;
        UChar32 ch = 0;
        U8_NEXT(reinterpret_cast<const uint8_t*>(text.data()), i, n, ch);
        const std::string_view piece = text.substr(size_t(from), size_t(i - from));
        if (ch >= 0 && transforms_alnum(ch)) {
            out += map.convert(piece, !in_word);
            in_word = true;
        } else {
            out += piece;
            if (ch != '\'') in_word = false;
        }
    }
    return out;
}

Outcome Editing::newline() {
    if (options.read_only) return Outcome{};
    const std::string unit = options.hard_tabs ? std::string("\t") : std::string(options.tab_size, ' ');
    Plan plan;
    for (const Selection& sel : selections.list) {
        const uint64_t s = buffer.clip(sel.start());
        const uint64_t e = buffer.clip(sel.end());
        if (!options.auto_indent) {
            transforms_place(plan, plan.edit(s, e, "\n"), 1);
            continue;
        }
        const std::string before = buffer.slice(buffer.line_start(buffer.line_of(s)), s);
        const std::string indent(leading_whitespace(before));
        const std::string_view trimmed = transforms_trim_end(before);
        const std::optional<char32_t> u = transforms_last_char(trimmed);
        const std::optional<char32_t> c = transforms_char_at(buffer.slice(e, std::min(e + 4, buffer.len())), 0);
        const bool between = u && c && std::any_of(language.brackets.begin(), language.brackets.end(), [&](const language::Pair& p) {
                                 return p.open == *u && p.close == *c;
                             });
        if (between) {
            const std::string text = "\n" + indent + unit + "\n" + indent;
            transforms_place(plan, plan.edit(s, e, text), 1 + indent.size() + unit.size());
            continue;
        }
        const std::string text = "\n" + indent + (language.indents_after(trimmed) ? unit : std::string());
        transforms_place(plan, plan.edit(s, e, text), text.size());
    }
    plan.primary = selections.primary;
    return commit(std::move(plan), buffer::EditKind::Other);
}

Outcome Editing::newline_below() {
    if (options.read_only) return Outcome{};
    const std::string unit = options.hard_tabs ? std::string("\t") : std::string(options.tab_size, ' ');
    Plan plan;
    for (const Selection& sel : selections.list) {
        const uint64_t line = buffer.line_of(buffer.clip(sel.head));
        std::string text = "\n";
        if (options.auto_indent) {
            const std::string content = transforms_line(buffer, line);
            text += leading_whitespace(content);
            if (language.indents_after(transforms_trim_end(content))) text += unit;
        }
        transforms_place(plan, plan.edit(buffer.line_end(line), buffer.line_end(line), text), text.size());
    }
    plan.primary = selections.primary;
    return commit(std::move(plan), buffer::EditKind::Other);
}

Outcome Editing::newline_above() {
    if (options.read_only) return Outcome{};
    const std::string unit = options.hard_tabs ? std::string("\t") : std::string(options.tab_size, ' ');
    Plan plan;
    for (const Selection& sel : selections.list) {
        const uint64_t line = buffer.line_of(buffer.clip(sel.head));
        std::string indent;
        if (options.auto_indent) {
            const std::string content = transforms_line(buffer, line);
            const std::string_view lead = leading_whitespace(content);
            indent = lead;
            if (language.outdents(std::string_view(content).substr(lead.size()))) indent += unit;
        }
        const size_t e = plan.edit(buffer.line_start(line), buffer.line_start(line), indent + "\n");
        transforms_place(plan, e, indent.size());
    }
    plan.primary = selections.primary;
    return commit(std::move(plan), buffer::EditKind::Other);
}

Outcome Editing::indent() {
    if (options.read_only) return Outcome{};
    const std::string unit = options.hard_tabs ? std::string("\t") : std::string(options.tab_size, ' ');
    Plan plan;
    const bool by_lines = std::any_of(selections.list.begin(), selections.list.end(), [&](const Selection& s) {
        return buffer.line_of(s.start()) != buffer.line_of(s.end());
    });
    if (by_lines) {
        for (const Block& block : blocks(buffer, selections.list))
            for (uint64_t line = block.first_line; line <= block.last_line; ++line)
                if (buffer.line_end(line) != buffer.line_start(line)) plan.edit(buffer.line_start(line), buffer.line_start(line), unit);
        for (const Selection& s : selections.list) plan.follow(s.anchor, s.head);
    } else {
        for (const Selection& sel : selections.list) {
            const uint64_t s = buffer.clip(sel.start());
            const uint64_t e = buffer.clip(sel.end());
            std::string text = "\t";
            if (!options.hard_tabs) {
                const std::string before = buffer.slice(buffer.line_start(buffer.line_of(s)), s);
                uint64_t column = 0;
                for (size_t i = 0; i < before.size(); ++i) {
                    if (before[i] == '\t') column = (column / options.tab_size + 1) * options.tab_size;
                    else if ((uint8_t(before[i]) & 0xC0) != 0x80) ++column;
                }
                text.assign(options.tab_size - column % options.tab_size, ' ');
            }
            transforms_place(plan, plan.edit(s, e, text), text.size());
        }
    }
    plan.primary = selections.primary;
    return commit(std::move(plan), buffer::EditKind::Other);
}

Outcome Editing::outdent() {
    if (options.read_only) return Outcome{};
    Plan plan;
    for (const Block& block : blocks(buffer, selections.list)) {
        for (uint64_t line = block.first_line; line <= block.last_line; ++line) {
            const std::string text = transforms_line(buffer, line);
            const uint64_t ls = buffer.line_start(line);
            if (!text.empty() && text[0] == '\t') {
                plan.edit(ls, ls + 1, "");
                continue;
            }
            uint64_t spaces = 0;
            while (spaces < text.size() && spaces < options.tab_size && text[spaces] == ' ') ++spaces;
            if (spaces > 0) plan.edit(ls, ls + spaces, "");
        }
    }
    for (const Selection& s : selections.list) plan.follow(s.anchor, s.head);
    plan.primary = selections.primary;
    return commit(std::move(plan), buffer::EditKind::Other);
}

void Editing::toggle_block_comment(const Buffer& buffer, Plan& plan, uint64_t anchor, uint64_t head,
                                   std::string_view open, std::string_view close) {
    uint64_t s = buffer.clip(std::min(anchor, head));
    uint64_t e = buffer.clip(std::max(anchor, head));
    if (s == e) {
        const uint64_t line = buffer.line_of(s);
        s = movement::first_non_blank(buffer, line);
        e = buffer.line_end(line);
    }
    const std::string x = buffer.slice(s, e);
    const std::string_view xv = x;
    const bool commented = xv.size() >= open.size() + close.size() && xv.starts_with(open) && xv.ends_with(close);
    if (!commented) {
        plan.edit(s, s, std::string(open) + " ");
        plan.edit(e, e, " " + std::string(close));
        return;
    }
    const std::string_view inner = xv.substr(open.size(), xv.size() - open.size() - close.size());
    const uint64_t open_end = s + open.size() + (!inner.empty() && inner.front() == ' ' ? 1 : 0);
    const uint64_t close_start = e - close.size() - (inner.size() >= 2 && inner.back() == ' ' ? 1 : 0);
    plan.edit(s, open_end, "");
    plan.edit(close_start, e, "");
}

Outcome Editing::toggle_block_comments() {
    if (options.read_only || !language.block_comment) return Outcome{};
    Plan plan;
    for (const Selection& s : selections.list) {
        toggle_block_comment(buffer, plan, s.anchor, s.head, language.block_comment->open, language.block_comment->close);
        plan.follow(s.anchor, s.head);
    }
    plan.primary = selections.primary;
    return commit(std::move(plan), buffer::EditKind::Other);
}

Outcome Editing::toggle_comment() {
    if (options.read_only) return Outcome{};
    if (!language.line_comment) return language.block_comment ? toggle_block_comments() : Outcome{};
    const std::string_view token = *language.line_comment;
    Plan plan;
    for (const Block& block : blocks(buffer, selections.list)) {
        struct TransformsLine {
            uint64_t start;
            std::string text;
        };
        std::vector<TransformsLine> lines;
        for (uint64_t line = block.first_line; line <= block.last_line; ++line)
            lines.push_back({buffer.line_start(line), transforms_line(buffer, line)});
        const bool any_code = std::any_of(lines.begin(), lines.end(), [](const TransformsLine& l) { return !transforms_blank_line(l.text); });
        const auto counts = [&](const TransformsLine& l) { return !any_code || !transforms_blank_line(l.text); };
        const bool commented = any_code && std::all_of(lines.begin(), lines.end(), [&](const TransformsLine& l) {
                                   return !counts(l) || std::string_view(l.text).substr(leading_whitespace(l.text).size()).starts_with(token);
                               });
        if (commented) {
            for (const TransformsLine& l : lines) {
                if (!counts(l)) continue;
                const uint64_t at = leading_whitespace(l.text).size();
                const uint64_t space = at + token.size() < l.text.size() && l.text[at + token.size()] == ' ' ? 1 : 0;
                plan.edit(l.start + at, l.start + at + token.size() + space, "");
            }
            continue;
        }
        uint64_t width = UINT64_MAX;
        for (const TransformsLine& l : lines)
            if (counts(l)) width = std::min<uint64_t>(width, leading_whitespace(l.text).size());
        for (const TransformsLine& l : lines)
            if (counts(l)) plan.edit(l.start + width, l.start + width, std::string(token) + " ");
    }
    for (const Selection& s : selections.list) plan.follow(s.anchor, s.head);
    plan.primary = selections.primary;
    return commit(std::move(plan), buffer::EditKind::Other);
}

Outcome Editing::delete_lines() {
    if (options.read_only) return Outcome{};
    Plan plan;
    const uint64_t lines = buffer.line_count();
    for (const Block& block : blocks(buffer, selections.list)) {
        const auto [a, b] = movement::lines_range(buffer, block.first_line, block.last_line);
        const size_t e = plan.edit(a, b, "");
        for (const Selection& s : block.selections) {
            const uint64_t head = buffer.clip(s.head);
            const uint64_t column = head - buffer.line_start(buffer.line_of(head));
            if (block.last_line + 1 < lines) {
                const uint64_t next = block.last_line + 1;
                const uint64_t ls = buffer.line_start(next);
                const uint64_t at = buffer.clip(std::min(ls + column, buffer.line_end(next))) - ls;
                transforms_place(plan, e, at);
            } else if (block.first_line > 0) {
                const uint64_t prev = block.first_line - 1;
                const uint64_t at = buffer.clip(std::min(buffer.line_start(prev) + column, buffer.line_end(prev)));
                plan.follows.emplace_back(Anchor::old(at, false), Anchor::old(at, false));
            } else {
                transforms_place(plan, e, 0);
            }
        }
    }
    plan.primary = selections.primary;
    return commit(std::move(plan), buffer::EditKind::Other);
}

Outcome Editing::join_lines() {
    if (options.read_only) return Outcome{};
    Plan plan;
    const uint64_t lines = buffer.line_count();
    for (const Block& block : blocks(buffer, selections.list)) {
        const bool one = block.first_line == block.last_line;
        const uint64_t last_pair = one ? block.first_line : block.last_line - 1;
        std::optional<size_t> join_edit;
        for (uint64_t i = block.first_line; i <= last_pair && i + 1 < lines; ++i) {
            const std::string here = transforms_line(buffer, i);
            const std::string next = transforms_line(buffer, i + 1);
            const uint64_t n = transforms_trim_end(here).size();
            const bool next_blank = transforms_blank_line(next);
            const uint64_t h = next_blank ? next.size() : leading_whitespace(next).size();
            const bool no_space = transforms_blank_line(here) || next_blank;
            join_edit = plan.edit(buffer.line_start(i) + n, buffer.line_start(i + 1) + h, no_space ? "" : " ");
        }
        for (const Selection& s : block.selections) {
            if (one && join_edit && s.empty()) transforms_place(plan, *join_edit, 0);
            else plan.follow(s.anchor, s.head);
        }
    }
    plan.primary = selections.primary;
    return commit(std::move(plan), buffer::EditKind::Other);
}

Outcome Editing::transpose() {
    if (options.read_only) return Outcome{};
    Plan plan;
    for (const Selection& s : selections.list) {
        const uint64_t c = buffer.clip(s.head);
        const uint64_t line = buffer.line_of(c);
        const uint64_t ls = buffer.line_start(line);
        const uint64_t le = buffer.line_end(line);
        if (!s.empty() || c == ls) {
            plan.follow(s.anchor, s.head);
            continue;
        }
        if (c < le) {
            const uint64_t p = movement::prev_grapheme(buffer, c);
            const uint64_t n = movement::next_grapheme(buffer, c);
            transforms_place(plan, plan.edit(p, n, buffer.slice(c, n) + buffer.slice(p, c)), n - p);
            continue;
        }
        const uint64_t p1 = movement::prev_grapheme(buffer, c);
        const uint64_t p0 = p1 > ls ? movement::prev_grapheme(buffer, p1) : p1;
        if (p0 < ls || p0 == p1) {
            plan.follow(s.anchor, s.head);
            continue;
        }
        transforms_place(plan, plan.edit(p0, c, buffer.slice(p1, c) + buffer.slice(p0, p1)), c - p0);
    }
    plan.primary = selections.primary;
    return commit(std::move(plan), buffer::EditKind::Other);
}

Outcome Editing::sort_lines(bool descending) {
    if (options.read_only) return Outcome{};
    std::vector<Block> ranges;
    if (selections.list.size() == 1 && selections.list[0].empty())
        ranges.push_back(Block{selections.list, 0, buffer.line_count() - 1});
    else
        ranges = blocks(buffer, selections.list);
    Plan plan;
    for (const Block& range : ranges) {
        const uint64_t rs = buffer.line_start(range.first_line);
        const uint64_t re = buffer.line_end(range.last_line);
        const std::string text = buffer.slice(rs, re);
        std::vector<std::string_view> pieces;
        for (size_t from = 0;;) {
            const size_t lf = text.find('\n', from);
            pieces.push_back(std::string_view(text).substr(from, lf == std::string::npos ? std::string::npos : lf - from));
            if (lf == std::string::npos) break;
            from = lf + 1;
        }
        std::stable_sort(pieces.begin(), pieces.end());
        if (descending) std::reverse(pieces.begin(), pieces.end());
        std::string sorted;
        sorted.reserve(text.size());
        for (size_t i = 0; i < pieces.size(); ++i) {
            if (i) sorted.push_back('\n');
            sorted += pieces[i];
        }
        if (pieces.size() < 2 || sorted == text) {
            for (const Selection& s : range.selections) plan.follow(s.anchor, s.head);
            continue;
        }
        const size_t e = plan.edit(rs, re, sorted);
        const auto end_of = [&](uint64_t x) {
            x = buffer.clip(x);
            if (x < rs || x > re) return Anchor::old(x, true);
            return Anchor::in_edit(e, transforms_floor(sorted, x - rs));
        };
        for (const Selection& s : range.selections) plan.follows.emplace_back(end_of(s.anchor), end_of(s.head));
    }
    plan.primary = selections.primary;
    return commit(std::move(plan), buffer::EditKind::Other);
}

Outcome Editing::change_case(Case c) {
    if (options.read_only) return Outcome{};
    Plan plan;
    for (const Selection& s : selections.list) {
        uint64_t rs = buffer.clip(s.start());
        uint64_t re = buffer.clip(s.end());
        if (s.empty()) std::tie(rs, re) = movement::word_range(buffer, rs, language.word_chars);
        const std::string old = buffer.slice(rs, re);
        const std::string fresh = transforms::apply(c, old);
        if (rs == re || fresh == old) {
            plan.follow(s.anchor, s.head);
            continue;
        }
        const size_t e = plan.edit(rs, re, fresh);
        if (s.empty()) {
            const uint64_t d = buffer.clip(s.head) - rs;
            const bool keeps = fresh.size() == old.size() && transforms_floor(fresh, d) == d;
            transforms_place(plan, e, keeps ? d : fresh.size());
        } else if (s.anchor < s.head) {
            plan.follows.emplace_back(Anchor::in_edit(e, 0), Anchor::in_edit(e, fresh.size()));
        } else {
            plan.follows.emplace_back(Anchor::in_edit(e, fresh.size()), Anchor::in_edit(e, 0));
        }
    }
    plan.primary = selections.primary;
    return commit(std::move(plan), buffer::EditKind::Other);
}

Outcome Editing::trim_trailing_whitespace() {
    if (options.read_only) return Outcome{};
    Plan plan;
    for (uint64_t line = 0; line < buffer.line_count(); ++line) {
        const std::string text = transforms_line(buffer, line);
        int32_t at = int32_t(text.size());
        while (at > 0) {
            int32_t prev = at;
            UChar32 ch = 0;
            U8_PREV(reinterpret_cast<const uint8_t*>(text.data()), 0, prev, ch);
            if (ch < 0 || !u_isUWhiteSpace(ch)) break;
            at = prev;
        }
        if (size_t(at) < text.size()) plan.edit(buffer.line_start(line) + uint64_t(at), buffer.line_end(line), "");
    }
    for (const Selection& s : selections.list) plan.follow(s.anchor, s.head);
    plan.primary = selections.primary;
    return commit(std::move(plan), buffer::EditKind::Other);
}

namespace {

// The primary selection's range, a caret widened to its word; none for a caret on no word.
std::optional<std::pair<uint64_t, uint64_t>> transforms_needle(const Editing& ed) {
    const Selection& p = ed.selections.main();
    if (!p.empty()) return std::make_pair(ed.buffer.clip(p.start()), ed.buffer.clip(p.end()));
    const auto range = movement::word_range(ed.buffer, ed.buffer.clip(p.head), ed.language.word_chars);
    if (range.first == range.second) return std::nullopt;
    return range;
}

bool transforms_selected(const Selections& s, uint64_t start, uint64_t end) {
    const auto it = std::lower_bound(s.list.begin(), s.list.end(), start, [](const Selection& x, uint64_t v) { return x.start() < v; });
    for (auto i = it; i != s.list.end() && i->start() == start; ++i)
        if (i->end() == end) return true;
    return false;
}

}  // namespace

Outcome Editing::select_next_occurrence() {
    const Selection& p = selections.main();
    if (p.empty()) {
        const auto range = transforms_needle(*this);
        if (!range) return Outcome{};
        Selections next = selections;
        next.list[size_t(next.primary)] = Selection::span(range->first, range->second);
        next.normalize();
        return replace_selections(std::move(next));
    }
    const std::string text = buffer.text();
    const uint64_t s = buffer.clip(p.start());
    const uint64_t e = buffer.clip(p.end());
    const std::string needle = text.substr(s, e - s);
    const std::boyer_moore_horspool_searcher search(needle.begin(), needle.end());
    std::optional<uint64_t> found;
    const auto scan = [&](uint64_t from, uint64_t to) {
        for (auto it = text.begin() + int64_t(from); !found;) {
            const auto [m, m_end] = search(it, text.begin() + int64_t(to));
            if (m == m_end && m == text.begin() + int64_t(to)) return;
            const uint64_t at = uint64_t(m - text.begin());
            if (!transforms_selected(selections, at, at + needle.size())) found = at;
            it = m_end;
        }
    };
    scan(e, text.size());
    if (!found) scan(0, std::min<uint64_t>(e, text.size()));
    if (!found) return Outcome{};
    Selections next = selections;
    next.list.push_back(Selection::span(*found, *found + needle.size()));
    next.primary = next.list.size() - 1;
    next.normalize();
    return replace_selections(std::move(next));
}

Outcome Editing::select_previous_occurrence() {
    const Selection& p = selections.main();
    if (p.empty()) return select_next_occurrence();
    const std::string text = buffer.text();
    const uint64_t s = buffer.clip(p.start());
    const uint64_t e = buffer.clip(p.end());
    const std::string needle = text.substr(s, e - s);
    std::optional<uint64_t> found;
    // Backwards from `to` (matches ending at or before it) down to matches starting at `from`.
    const auto scan = [&](uint64_t from, uint64_t to) {
        if (to < from + needle.size()) return;
        uint64_t limit = to - needle.size();
        while (!found) {
            const size_t at = std::string_view(text).rfind(needle, limit);
            if (at == std::string::npos || at < from) return;
            if (!transforms_selected(selections, at, at + needle.size())) found = at;
            if (at < needle.size()) return;
            limit = at - needle.size();
        }
    };
    scan(0, s);
    if (!found) scan(e, text.size());
    if (!found) return Outcome{};
    Selections next = selections;
    next.list.push_back(Selection::span(*found, *found + needle.size()));
    next.primary = next.list.size() - 1;
    next.normalize();
    return replace_selections(std::move(next));
}

Outcome Editing::select_all_occurrences() {
    const auto range = transforms_needle(*this);
    if (!range) return Outcome{};
    const std::string text = buffer.text();
    const std::string needle = text.substr(range->first, range->second - range->first);
    Selections next;
    bool capped = false;
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) {
        if (next.list.size() == MAX_SELECTIONS) {
            capped = true;
            break;
        }
        if (at == range->first) next.primary = next.list.size();
        next.list.push_back(Selection::span(at, at + needle.size()));
    }
    if (capped)
        kiv_core::log::warn(TRANSFORMS_LOG, "selecting all occurrences kept the first {} selections", MAX_SELECTIONS);
    next.normalize();
    return replace_selections(std::move(next));
}

}  // namespace kiv_base::editor::commands
