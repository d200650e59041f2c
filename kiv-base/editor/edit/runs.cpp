// Typing, paste and cut as editing runs.

#include "kiv-base/editor/edit/runs.h"

#include "kiv-base/editor/text/buffer.h"
#include "kiv-core/text/unicode.h"

#include <optional>

namespace kiv_base::editor::runs {

namespace {

// The one scalar value a UTF-8 text holds, or none when it holds more or less (or is malformed).
std::optional<char32_t> runs_single_char(std::string_view t) {
    if (t.empty()) return std::nullopt;
    const auto b = static_cast<unsigned char>(t[0]);
    size_t n = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (n == 0 || t.size() != n) return std::nullopt;
    char32_t c = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t i = 1; i < n; ++i) c = (c << 6) | (static_cast<unsigned char>(t[i]) & 0x3F);
    return c;
}

std::string runs_utf8(char32_t c) {
    std::string out;
    kiv_core::text::append_utf8(out, c);
    return out;
}

// The character starting at an offset, none at the end.
std::optional<char32_t> runs_char_at(const Buffer& b, uint64_t at) {
    if (at >= b.len()) return std::nullopt;
    const std::string s = b.slice(at, std::min<uint64_t>(at + 4, b.len()));
    const auto lead = static_cast<unsigned char>(s[0]);
    const size_t n = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : 4;
    return runs_single_char(std::string_view(s).substr(0, std::min(n, s.size())));
}

std::optional<char32_t> runs_char_before(const Buffer& b, uint64_t at) {
    if (at == 0) return std::nullopt;
    const std::string s = b.slice(at >= 4 ? at - 4 : 0, at);
    size_t i = s.size();
    while (i > 0 && (static_cast<unsigned char>(s[i - 1]) & 0xC0) == 0x80) --i;
    if (i == 0) return std::nullopt;
    return runs_single_char(std::string_view(s).substr(i - 1));
}

bool runs_blank(std::string_view t) {
    for (const char c : t)
        if (c != ' ' && c != '\t') return false;
    return true;
}

// The indentation the closing bracket's line takes, or none when the rule does not apply.
std::optional<std::string> runs_outdent_target(const Editing& e, uint64_t caret, const language::Pair& pair) {
    const Buffer& b = e.buffer;
    const uint64_t line = b.line_of(caret);
    const uint64_t ls = b.line_start(line);
    const std::string indent = b.slice(ls, caret);
    if (indent.empty() || !runs_blank(indent)) return std::nullopt;
    // Backwards from the line start for the opener at depth 0.
    std::optional<uint64_t> match;
    uint64_t at = ls;
    uint64_t depth = 0;
    uint64_t seen = 0;
    while (at > 0 && seen < OUTDENT_SCAN_LIMIT) {
        const auto c = runs_char_before(b, at);
        if (!c) break;
        at -= runs_utf8(*c).size();
        ++seen;
        if (*c == pair.close) ++depth;
        else if (*c == pair.open) {
            if (depth == 0) {
                match = at;
                break;
            }
            --depth;
        }
    }
    std::string target;
    if (match) {
        const uint64_t ml = b.line_start(b.line_of(*match));
        const std::string mline = b.slice(ml, b.line_end(b.line_of(*match)));
        target = std::string(commands::leading_whitespace(mline));
    } else {
        target = indent;
        if (target.back() == '\t') target.pop_back();
        else {
            uint64_t column = 0;
            for (const char c : target) column = c == '\t' ? (column / e.options.tab_size + 1) * e.options.tab_size : column + 1;
            uint64_t drop = (column - 1) % e.options.tab_size + 1;
            while (drop > 0 && !target.empty() && target.back() == ' ') {
                target.pop_back();
                --drop;
            }
        }
    }
    if (target == indent) return std::nullopt;
    return target;
}

}  // namespace

Outcome type_text(Editing& e, std::string_view raw) {
    if (raw.empty() || e.options.read_only) return Outcome{};
    const std::string text = commands::normalize(raw);
    if (text == "\n") return e.newline();
    const std::optional<char32_t> typed = runs_single_char(text);
    const Buffer& b = e.buffer;
    Plan plan;
    plan.primary = e.selections.primary;
    for (const Selection& s : e.selections.list) {
        const uint64_t lo = s.start();
        const uint64_t hi = s.end();
        if (typed) {
            const char32_t c = *typed;
            const size_t clen = text.size();
            if (e.options.auto_close) {
                bool closes = false;
                bool opens = false;
                char32_t close = 0;
                for (const language::Pair& p : e.language.auto_close) {
                    if (p.close == c) closes = true;
                    if (p.open == c && !opens) {
                        opens = true;
                        close = p.close;
                    }
                }
                // Overtype: stepping over the closing character already there.
                if (closes && lo == hi && runs_char_at(b, lo) == c) {
                    plan.follows.push_back({Anchor::old(lo + clen, true), Anchor::old(lo + clen, true)});
                    continue;
                }
                if (opens && lo != hi) {
                    const std::string inner = b.slice(lo, hi);
                    const size_t i = plan.edit(lo, hi, text + inner + runs_utf8(close));
                    const Anchor a = Anchor::in_edit(i, clen);
                    const Anchor z = Anchor::in_edit(i, clen + inner.size());
                    if (s.head < s.anchor) plan.follows.push_back({z, a});
                    else plan.follows.push_back({a, z});
                    continue;
                }
                if (opens && lo == hi &&
                    e.language.should_auto_close(c, runs_char_before(b, lo), runs_char_at(b, lo))) {
                    const size_t i = plan.edit(lo, lo, text + runs_utf8(close));
                    plan.follows.push_back({Anchor::in_edit(i, clen), Anchor::in_edit(i, clen)});
                    continue;
                }
            }
            if (e.options.auto_indent && lo == hi) {
                const language::Pair* pair = nullptr;
                for (const language::Pair& p : e.language.brackets)
                    if (p.close == c) {
                        pair = &p;
                        break;
                    }
                if (pair) {
                    if (const auto target = runs_outdent_target(e, lo, *pair)) {
                        const uint64_t ls = b.line_start(b.line_of(lo));
                        const std::string put = *target + text;
                        const size_t i = plan.edit(ls, lo, put);
                        plan.follows.push_back({Anchor::in_edit(i, put.size()), Anchor::in_edit(i, put.size())});
                        continue;
                    }
                }
            }
        }
        const size_t i = plan.edit(lo, hi, text);
        plan.follows.push_back({Anchor::in_edit(i, text.size()), Anchor::in_edit(i, text.size())});
    }
    return e.commit(std::move(plan), buffer::EditKind::Typing);
}

Outcome paste(Editing& e, std::string_view raw, bool line_copy) {
    if (raw.empty() || e.options.read_only) return Outcome{};
    std::string text = commands::normalize(raw);
    const auto& list = e.selections.list;
    bool carets = true;
    for (const Selection& s : list) carets = carets && s.anchor == s.head;
    Plan plan;
    plan.primary = e.selections.primary;
    if (line_copy && carets) {
        if (text.back() != '\n') text.push_back('\n');
        std::vector<std::string_view> pieces;
        size_t from = 0;
        while (from < text.size()) {
            const size_t nl = text.find('\n', from);
            pieces.push_back(std::string_view(text).substr(from, nl + 1 - from));
            from = nl + 1;
        }
        const bool each = list.size() >= 2 && pieces.size() == list.size();
        for (size_t i = 0; i < list.size(); ++i) {
            const uint64_t ls = e.buffer.line_start(e.buffer.line_of(list[i].head));
            plan.edit(ls, ls, each ? pieces[i] : std::string_view(text));
            plan.follows.push_back({Anchor::old(list[i].anchor, true), Anchor::old(list[i].head, true)});
        }
        return e.commit(std::move(plan), buffer::EditKind::Other);
    }
    std::string_view counted = text;
    if (!counted.empty() && counted.back() == '\n') counted.remove_suffix(1);
    std::vector<std::string_view> lines;
    size_t from = 0;
    while (true) {
        const size_t nl = counted.find('\n', from);
        lines.push_back(counted.substr(from, nl == std::string_view::npos ? std::string_view::npos : nl - from));
        if (nl == std::string_view::npos) break;
        from = nl + 1;
    }
    const bool each = list.size() >= 2 && lines.size() == list.size();
    for (size_t i = 0; i < list.size(); ++i) {
        const std::string_view put = each ? lines[i] : std::string_view(text);
        const size_t k = plan.edit(list[i].start(), list[i].end(), put);
        plan.follows.push_back({Anchor::in_edit(k, put.size()), Anchor::in_edit(k, put.size())});
    }
    return e.commit(std::move(plan), buffer::EditKind::Other);
}

std::tuple<std::string, bool, Outcome> cut(Editing& e) {
    auto [text, lines] = Editing::copy(e.buffer, e.selections);
    if (e.options.read_only) return {std::move(text), lines, Outcome{}};
    if (lines) return {std::move(text), lines, e.delete_lines()};
    Plan plan;
    plan.primary = e.selections.primary;
    for (const Selection& s : e.selections.list) {
        if (s.anchor == s.head) {
            plan.follow(s.anchor, s.head);
            continue;
        }
        const size_t k = plan.edit(s.start(), s.end(), "");
        plan.follows.push_back({Anchor::in_edit(k, 0), Anchor::in_edit(k, 0)});
    }
    return {std::move(text), lines, e.commit(std::move(plan), buffer::EditKind::Other)};
}

}  // namespace kiv_base::editor::runs
