#include "kiv-base/text_view/markdown/streaming.h"

#include "kiv-base/text_view/markdown/chars.h"
#include "kiv-base/text_view/markdown/cjk.h"
#include "kiv-base/text_view/markdown/container.h"

#include <algorithm>
#include <array>

namespace kiv_base::text_view::markdown::streaming {

namespace {

constexpr size_t STREAMING_NONE = std::string_view::npos;

// Walks protected spans in step with a forward scan.
class StreamingSpanCursor {
public:
    explicit StreamingSpanCursor(const std::vector<Span>& spans) : m_spans(spans) {}
    // The end of the span that starts at `i`, or `i` when none does.
    size_t skip(size_t i) {
        while (m_next < m_spans.size() && m_spans[m_next].start < i) ++m_next;
        if (m_next < m_spans.size() && m_spans[m_next].start == i) return m_spans[m_next++].end;
        return i;
    }

private:
    const std::vector<Span>& m_spans;
    size_t m_next = 0;
};

bool streaming_in_span(const SpanScan& scan, size_t i) {
    const auto after = std::upper_bound(scan.spans.begin(), scan.spans.end(), i,
                                        [](size_t v, const Span& s) { return v < s.start; });
    return after != scan.spans.begin() && i < (after - 1)->end;
}

// The offset after the character at `i`.
size_t streaming_step(std::string_view text, size_t i) { return i + chars::at(text, i).length; }

bool streaming_is_marker(char b) { return b == '*' || b == '_' || b == '~'; }
bool streaming_is_delimiter(char b) { return b == '*' || b == '_' || b == '~' || b == '$'; }

bool streaming_is_alphanumeric(std::optional<char32_t> c) { return c && kiv_core::text::is_alphanumeric(*c); }

// --- The marker tokens -------------------------------------------------------------------------

// The size past which a growing work list takes room for the rest of the text at once.
constexpr size_t STREAMING_RESERVE_AFTER = 4096;

enum class StreamingToken : uint8_t { Star, Strong, Under, StrongUnder, Strike, Dollar, DisplayDollar };
constexpr size_t STREAMING_TOKEN_KINDS = 7;

std::string_view streaming_token_text(StreamingToken t) {
    static constexpr std::array<std::string_view, STREAMING_TOKEN_KINDS> TEXTS = {"*", "**", "_", "__", "~~", "$", "$$"};
    return TEXTS[size_t(t)];
}

// The tokens of a delimiter run, in order (none for runs that make no marker).
std::vector<StreamingToken> streaming_run_tokens(char b, size_t length) {
    switch (b) {
        case '*':
            if (length == 1) return {StreamingToken::Star};
            if (length == 2) return {StreamingToken::Strong};
            if (length == 3) return {StreamingToken::Star, StreamingToken::Strong};
            return {};
        case '_':
            if (length == 1) return {StreamingToken::Under};
            if (length == 2) return {StreamingToken::StrongUnder};
            if (length == 3) return {StreamingToken::Under, StreamingToken::StrongUnder};
            return {};
        case '~':
            if (length == 2) return {StreamingToken::Strike};
            return {};
        case '$':
            if (length == 1) return {StreamingToken::Dollar};
            if (length == 2) return {StreamingToken::DisplayDollar};
            return {};
        default:
            return {};
    }
}

// The open markers, with the entries a closer removed left in place as dead: the search for the
// nearest open entry of a token is the top of that token's own chain, each entry linking to the
// open entry of its token below it.
struct StreamingOpenStack {
    static constexpr size_t NONE = ~size_t(0);
    struct Entry {
        size_t position;
        size_t below;  // the next open entry of the same token, or NONE
        StreamingToken token;
        bool alive;
    };
    std::vector<Entry> entries;
    std::array<size_t, STREAMING_TOKEN_KINDS> top;

    StreamingOpenStack() { top.fill(NONE); }
    bool has(StreamingToken t) const { return top[size_t(t)] != NONE; }
    void remove_top(StreamingToken t) {
        Entry& entry = entries[top[size_t(t)]];
        entry.alive = false;
        top[size_t(t)] = entry.below;
    }
    void push(StreamingToken t, size_t position) {
        entries.push_back({position, top[size_t(t)], t, true});
        top[size_t(t)] = entries.size() - 1;
    }
};

// Step 1 of `close`: trailing marker runs after white space are dropped. Gives the kept length, or
// nothing when the text is markers only.
std::optional<size_t> streaming_drop_trailing_markers(std::string_view text, const SpanScan& scan) {
    size_t n = chars::end_trimmed_length(text);
    while (true) {
        size_t run = n;
        while (run > 0 && streaming_is_marker(text[run - 1])) --run;
        if (run == 0) return std::nullopt;
        if (run == n) return n;
        if (scan.unclosed && run >= scan.unclosed->start) return n;
        const size_t before = chars::start_before(text, run);
        if (!chars::is_white(chars::at(text, before).c)) return n;
        n = chars::end_trimmed_length(text.substr(0, run));
        if (n == 0) return std::nullopt;
    }
}

// The matching `)` of every `(`, nested parentheses counted and the character after a backslash
// skipped, found in one pass: one entry per `(` (in text order), its closer STREAMING_NONE when it
// never closes.
class StreamingParens {
public:
    explicit StreamingParens(std::string_view text) {
        std::vector<size_t> open;
        for (size_t i = 0; i < text.size(); ++i) {
            const char b = text[i];
            if (b == '\\') {
                ++i;
            } else if (b == '(') {
                open.push_back(m_pairs.size());
                m_pairs.push_back({i, STREAMING_NONE});
            } else if (b == ')' && !open.empty()) {
                m_pairs[open.back()].end = i;
                open.pop_back();
            }
        }
    }
    // The closer of the `(` at `i` (which must be one the scan saw).
    size_t closer(size_t i) const {
        const auto at = std::lower_bound(m_pairs.begin(), m_pairs.end(), i,
                                         [](const Span& pair, size_t v) { return pair.start < v; });
        return at != m_pairs.end() && at->start == i ? at->end : STREAMING_NONE;
    }

private:
    std::vector<Span> m_pairs;
};

// Step 1 of the inline repair: an unclosed `\(` or `\[` is closed, or dropped when nothing follows.
std::string streaming_repair_tex_opener(std::string_view text) {
    const SpanScan scan = spans(text, false);
    const size_t stop = scan.unclosed ? scan.unclosed->start : text.size();
    StreamingSpanCursor cursor(scan.spans);
    chars::NextFinder paren_closer(text, "\\)");
    chars::NextFinder bracket_closer(text, "\\]");
    size_t i = 0;
    while (i < stop) {
        const size_t skipped = cursor.skip(i);
        if (skipped != i) {
            i = skipped;
            continue;
        }
        if (text[i] != '\\') {
            i = streaming_step(text, i);
            continue;
        }
        if (i + 1 >= text.size()) break;
        const char next = text[i + 1];
        if (next != '(' && next != '[') {
            i = streaming_step(text, i + 1);
            continue;
        }
        const size_t closer = (next == '(' ? paren_closer : bracket_closer).find(i + 2);
        if (closer != STREAMING_NONE) {
            i = closer + 2;
            continue;
        }
        std::string_view body = chars::end_trimmed(text.substr(i + 2));
        size_t slashes = 0;
        while (slashes < body.size() && body[body.size() - 1 - slashes] == '\\') ++slashes;
        if (slashes % 2 == 1) body.remove_suffix(1);
        if (chars::is_blank(body)) return std::string(chars::end_trimmed(text.substr(0, i)));
        std::string out(chars::end_trimmed(text.substr(0, i + 2 + body.size())));
        if (next == '(')
            out += "\\)";
        else
            out += body.find('\n') != std::string_view::npos ? "\n\\]" : "\\]";
        return out;
    }
    return std::string(text);
}

// Step 2 of the inline repair: links whose destination is still being typed, and open brackets.
std::string streaming_repair_brackets(std::string text) {
    const SpanScan scan = spans(text, true);
    const size_t stop = scan.unclosed ? scan.unclosed->start : text.size();
    StreamingSpanCursor cursor(scan.spans);
    std::optional<StreamingParens> parens;
    std::vector<size_t> open;
    std::vector<Span> removals;
    bool stopped = false;
    const size_t n = text.size();
    size_t i = 0;
    while (i < stop) {
        const size_t skipped = cursor.skip(i);
        if (skipped != i) {
            i = skipped;
            continue;
        }
        const char b = text[i];
        if (b == '\\') {
            i = i + 1 < n ? streaming_step(text, i + 1) : n;
            continue;
        }
        if (b == '[') {
            if (open.size() == open.capacity() && open.size() >= STREAMING_RESERVE_AFTER) {
                // Past a few thousand open brackets, room for every one left at once (as for markers).
                const auto more = static_cast<size_t>(std::count(text.begin() + static_cast<std::ptrdiff_t>(i),
                                                                 text.begin() + static_cast<std::ptrdiff_t>(stop), '['));
                open.reserve(std::max(open.size() + more, 2 * open.capacity()));
            }
            open.push_back(i);
        } else if (b == ']' && !open.empty()) {
            const size_t start = open.back();
            open.pop_back();
            if (i + 1 < n && text[i + 1] == '(') {
                if (!parens) parens.emplace(text);
                if (parens->closer(i + 1) == STREAMING_NONE) {
                    if (start > 0 && text[start - 1] == '!') {
                        removals.push_back({start - 1, n});
                    } else {
                        removals.push_back({start, start + 1});
                        removals.push_back({i, n});
                    }
                    stopped = true;
                    break;
                }
            }
        }
        ++i;
    }
    if (!stopped) {
        for (size_t start : open) {
            if (start > 0 && text[start - 1] == '!')
                removals.push_back({start - 1, n});
            else if (start + 1 < n && text[start + 1] == '^')
                removals.push_back({start, n});
            else
                removals.push_back({start, start + 1});
        }
    }
    if (removals.empty()) return text;
    std::sort(removals.begin(), removals.end(),
              [](const Span& a, const Span& b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
    std::string out;
    out.reserve(text.size());
    size_t copied = 0;
    for (const Span& r : removals) {
        if (r.start > copied) out.append(text, copied, r.start - copied);
        copied = std::max(copied, r.end);
    }
    if (copied < n) out.append(text, copied, n - copied);
    return out;
}

// Step 3 of the inline repair: a tag still being typed at the end.
std::string streaming_repair_trailing_tag(std::string text) {
    const size_t lt = text.rfind('<');
    if (lt == std::string::npos) return text;
    if (text.find('>', lt) != std::string::npos) return text;
    if (lt > 0 && text[lt - 1] == '\\') return text;
    const SpanScan scan = spans(text, true);
    if (streaming_in_span(scan, lt) || (scan.unclosed && lt >= scan.unclosed->start)) return text;
    bool cut = lt + 1 == text.size();
    if (!cut) {
        const char next = text[lt + 1];
        const bool starts_tag = (next >= 'a' && next <= 'z') || (next >= 'A' && next <= 'Z') || next == '!' || next == '/';
        cut = starts_tag && text.find('\n', lt) == std::string::npos;
    }
    if (!cut) return text;
    size_t end = lt;
    while (end > 0 && chars::is_space_or_tab(text[end - 1])) --end;
    text.resize(end);
    return text;
}

bool streaming_is_digit(char b) { return b >= '0' && b <= '9'; }

// Whether the line is only `c`, at least once (after trimming at the end).
bool streaming_only(std::string_view s, std::string_view allowed) {
    if (s.empty()) return false;
    for (char b : s)
        if (allowed.find(b) == std::string_view::npos) return false;
    return true;
}

// The table header repair: a typed header row and a delimiter row in progress.
std::optional<std::string> streaming_repair_table_header(std::string_view tail) {
    while (!tail.empty() && tail.back() == '\n') tail.remove_suffix(1);
    const size_t newline = tail.find('\n');
    if (newline == std::string_view::npos || tail.find('\n', newline + 1) != std::string_view::npos) return std::nullopt;
    const std::string_view head = tail.substr(0, newline);
    const std::string_view second = tail.substr(newline + 1);
    if (head.find('|') == std::string_view::npos) return std::nullopt;
    const std::string_view typed = chars::trimmed(second);
    if (!streaming_only(typed, "|:- \t")) return std::nullopt;
    std::string out(head);
    if (second.find('-') == std::string_view::npos) return out;
    const size_t columns = std::max<size_t>(1, cells(head).size());
    const std::vector<std::string_view> typed_cells = cells(second);
    out += "\n|";
    for (size_t i = 0; i < columns; ++i) {
        out += ' ';
        const std::string_view cell = i < typed_cells.size() ? chars::trimmed(typed_cells[i]) : std::string_view();
        out += !cell.empty() && cell.front() == ':' ? ":---" : "---";
        if (cell.size() > 1 && cell.back() == ':') out += ':';
        out += " |";
    }
    return out;
}

// The text before its last line, end-trimmed.
std::string_view streaming_cut_line(std::string_view text, size_t line_start) {
    return chars::end_trimmed(text.substr(0, line_start));
}

std::optional<std::string> streaming_repair_from(std::string_view text);

// The repair of a text whose last line is dropped (an opening fence, a closing fence being typed):
// always a new text.
std::string streaming_repair_before(std::string_view text, size_t line_start) {
    const std::string_view before = chars::end_trimmed(text.substr(0, line_start));
    if (auto repaired = streaming_repair_from(before)) return std::move(*repaired);
    return std::string(before);
}

enum class StreamingBlockState : uint8_t { Normal, Fence, DisplayMath };

bool streaming_starts_display_math(std::string_view content) {
    const std::string_view s = content.substr(chars::start_trimmed_offset(content));
    return s.size() >= 2 && s[0] == '$' && s[1] == '$';
}

std::optional<std::string> streaming_repair_from(std::string_view text) {
    if (text.empty()) return std::nullopt;
    StreamingBlockState state = StreamingBlockState::Normal;
    container::Fence fence;
    size_t safe_start = 0;
    size_t start = 0;
    while (start <= text.size()) {
        const size_t newline = text.find('\n', start);
        const bool last = newline == std::string_view::npos;
        const size_t end = last ? text.size() : newline;
        const std::string_view content = container::strip_containers(text.substr(start, end - start));
        switch (state) {
            case StreamingBlockState::Normal:
                if (const auto opened = container::fence_opens(content)) {
                    if (last) return streaming_repair_before(text, start);
                    state = StreamingBlockState::Fence;
                    fence = *opened;
                } else if (streaming_starts_display_math(content) &&
                           content.substr(chars::start_trimmed_offset(content) + 2).find('$') == std::string_view::npos) {
                    state = StreamingBlockState::DisplayMath;
                } else if (!last && chars::is_blank(content)) {
                    safe_start = end + 1;
                }
                break;
            case StreamingBlockState::Fence:
                if (container::fence_closes(content, fence)) {
                    state = StreamingBlockState::Normal;
                    safe_start = last ? text.size() : end + 1;
                } else if (last) {
                    const std::string_view typed = chars::end_trimmed(content);
                    if (!typed.empty() && typed.size() < fence.length &&
                        typed.find_first_not_of(fence.marker) == std::string_view::npos)
                        return streaming_repair_before(text, start);
                }
                break;
            case StreamingBlockState::DisplayMath:
                if (streaming_starts_display_math(content)) {
                    state = StreamingBlockState::Normal;
                    safe_start = last ? text.size() : end + 1;
                }
                break;
        }
        if (last) break;
        start = end + 1;
    }
    if (state != StreamingBlockState::Normal) return std::nullopt;
    const std::string_view tail = text.substr(std::min(safe_start, text.size()));
    if (chars::is_blank(tail)) return std::nullopt;
    std::string repaired;
    if (auto table = streaming_repair_table_header(tail)) {
        repaired = std::move(*table);
    } else {
        std::string_view current = tail;
        const HeldLine held = held_line(current);
        if (held.held) current = streaming_cut_line(current, held.start);
        repaired = repair_inline(current);
        for (size_t round = 0;; ++round) {
            const HeldLine again = held_line(repaired);
            if (!again.held) break;
            if (round == MAX_HELD_LINE_ROUNDS) {
                // Drop every held line left without repairing in between, then repair once.
                std::string_view rest = repaired;
                for (HeldLine h = again; h.held; h = held_line(rest)) rest = streaming_cut_line(rest, h.start);
                repaired = repair_inline(rest);
                break;
            }
            const std::string cut(streaming_cut_line(repaired, again.start));
            repaired = repair_inline(cut);
        }
    }
    if (repaired == tail) return std::nullopt;
    std::string out;
    out.reserve(safe_start + repaired.size());
    out.append(text.substr(0, safe_start));
    out.append(repaired);
    return out;
}

}  // namespace

SpanScan spans(std::string_view text, bool tex) {
    SpanScan scan;
    chars::NextFinder paren_closer(text, "\\)");
    chars::NextFinder bracket_closer(text, "\\]");
    // A backtick run either finds its closer (and the scan goes on after it) or ends the scan, so
    // the searches for closing runs never pass over the same text twice.
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const char b = text[i];
        if (b == '\\') {
            if (tex && i + 1 < n && (text[i + 1] == '(' || text[i + 1] == '[')) {
                const size_t closer = (text[i + 1] == '(' ? paren_closer : bracket_closer).find(i + 2);
                if (closer != STREAMING_NONE) {
                    scan.spans.push_back({i, closer + 2});
                    i = closer + 2;
                    continue;
                }
            }
            i = i + 1 < n ? streaming_step(text, i + 1) : n;
            continue;
        }
        if (b != '`') {
            ++i;
            continue;
        }
        const size_t open = i;
        while (i < n && text[i] == '`') ++i;
        const size_t length = i - open;
        size_t j = i;
        size_t close_end = STREAMING_NONE;
        while (j < n) {
            const size_t run = text.find('`', j);
            if (run == std::string_view::npos) break;
            size_t k = run;
            while (k < n && text[k] == '`') ++k;
            if (k - run == length) {
                close_end = k;
                break;
            }
            j = k;
        }
        if (close_end == STREAMING_NONE) {
            scan.unclosed = OpenCode{open, length};
            return scan;
        }
        scan.spans.push_back({open, close_end});
        i = close_end;
    }
    return scan;
}

HeldLine held_line(std::string_view text) {
    if (text.empty() || text.back() == '\n') return {};
    const size_t newline = text.rfind('\n');
    const size_t start = newline == std::string_view::npos ? 0 : newline + 1;
    const std::string_view line = text.substr(start);
    if (chars::is_blank(line)) return {false, start};
    const std::string_view content = chars::end_trimmed(container::strip_containers(line));
    size_t lead = 0;
    while (lead < line.size() && (chars::is_space_or_tab(line[lead]) || line[lead] == '>')) ++lead;
    const std::string_view rest = chars::end_trimmed(line.substr(lead));
    bool held = content.empty() || streaming_only(content, "- \t") || streaming_only(content, "=") ||
                content == "*" || content == "+" || content == "-";
    if (!held) {
        size_t digits = 0;
        while (digits < rest.size() && streaming_is_digit(rest[digits])) ++digits;
        held = digits >= 1 && digits <= 9 &&
               (digits == rest.size() || (digits + 1 == rest.size() && (rest[digits] == ')' || rest[digits] == '.')));
    }
    return {held, start};
}

std::string repair_inline(std::string_view text) {
    std::string out = streaming_repair_tex_opener(text);
    out = streaming_repair_brackets(std::move(out));
    out = streaming_repair_trailing_tag(std::move(out));
    out = close(out);
    if (out != text) out.resize(chars::end_trimmed_length(out));
    return out;
}

std::string close(std::string_view input) {
    const SpanScan trailing_scan = spans(input, true);
    const std::optional<size_t> kept = streaming_drop_trailing_markers(input, trailing_scan);
    if (!kept) return {};
    const std::string_view text = input.substr(0, *kept);
    const SpanScan scan = spans(text, true);
    const size_t stop = scan.unclosed ? scan.unclosed->start : text.size();
    StreamingSpanCursor cursor(scan.spans);
    StreamingOpenStack stack;
    std::vector<StreamingToken> to_open;
    size_t i = 0;
    while (i < stop) {
        const size_t skipped = cursor.skip(i);
        if (skipped != i) {
            i = skipped;
            continue;
        }
        const char b = text[i];
        if (b == '\\') {
            i = i + 1 < text.size() ? streaming_step(text, i + 1) : text.size();
            continue;
        }
        if (!streaming_is_delimiter(b)) {
            i = streaming_step(text, i);
            continue;
        }
        const size_t start = i;
        while (i < stop && text[i] == b) ++i;
        const size_t length = i - start;
        const std::optional<char32_t> before = chars::before(text, start);
        const std::optional<char32_t> after = chars::after(text, i);
        bool can_open = after && !chars::is_white(*after);
        if (can_open && b == '$') can_open = !(*after >= '0' && *after <= '9');
        if (can_open && b == '_') can_open = !streaming_is_alphanumeric(before);
        if (can_open && b == '*' && length == 1)
            can_open = !(streaming_is_alphanumeric(before) && streaming_is_alphanumeric(after) && !cjk::is_cjk(*before) &&
                         !cjk::is_cjk(*after));
        bool can_close = before && !chars::is_white(*before);
        if (can_close && b == '_') can_close = !streaming_is_alphanumeric(after);
        to_open.clear();
        for (StreamingToken t : streaming_run_tokens(b, length)) {
            const bool found = stack.has(t);
            if (found && can_close)
                stack.remove_top(t);
            else if (can_open)
                to_open.push_back(t);
        }
        if (!to_open.empty() && stack.entries.size() + to_open.size() > stack.entries.capacity() &&
            stack.entries.size() >= STREAMING_RESERVE_AFTER) {
            // A marker run opens at most one entry per byte: past a few thousand entries the list
            // takes room at once for all the rest of the text can open, instead of copying itself
            // into a fresh block at every doubling.
            size_t markers = to_open.size();
            for (size_t k = i; k < stop; ++k) markers += streaming_is_delimiter(text[k]);
            stack.entries.reserve(std::max(stack.entries.size() + markers, 2 * stack.entries.capacity()));
        }
        for (auto t = to_open.rbegin(); t != to_open.rend(); ++t) stack.push(*t, start);
    }
    std::string out(text);
    auto append_from = [&](size_t top) {
        for (size_t k = top + 1; k-- > 0;)
            if (stack.entries[k].alive) out += streaming_token_text(stack.entries[k].token);
    };
    if (scan.unclosed) {
        const size_t after_run = scan.unclosed->start + scan.unclosed->length;
        if (!chars::is_blank(text.substr(after_run))) {
            out.resize(chars::end_trimmed_length(out));
            out.append(scan.unclosed->length, '`');
            if (!stack.entries.empty()) append_from(stack.entries.size() - 1);
            return out;
        }
        out.resize(scan.unclosed->start);
    }
    bool cut = scan.unclosed.has_value();
    for (size_t k = stack.entries.size(); k-- > 0;) {
        const auto& entry = stack.entries[k];
        if (!entry.alive) continue;
        size_t j = entry.position;
        while (j < out.size() && streaming_is_delimiter(out[j])) ++j;
        if (j >= out.size() || chars::is_blank(std::string_view(out).substr(j))) {
            out.resize(std::min(out.size(), entry.position));
            cut = true;
            continue;
        }
        out.resize(chars::end_trimmed_length(out));
        append_from(k);
        return out;
    }
    if (cut) out.resize(chars::end_trimmed_length(out));
    return out;
}

std::vector<std::string_view> cells(std::string_view row) {
    const std::string_view t = chars::trimmed(row);
    std::vector<std::string_view> pieces;
    size_t piece = 0;
    size_t i = 0;
    while (i < t.size()) {
        if (t[i] == '\\') {
            if (i + 1 >= t.size()) break;
            i += 2;
            continue;
        }
        if (t[i] == '|') {
            pieces.push_back(t.substr(piece, i - piece));
            piece = i + 1;
        }
        ++i;
    }
    pieces.push_back(t.substr(piece));
    if (!t.empty() && t.front() == '|') pieces.erase(pieces.begin());
    if (t.size() > 1 && t.back() == '|' && !pieces.empty()) pieces.pop_back();
    return pieces;
}

std::optional<std::string> repair_streaming(std::string_view text) { return streaming_repair_from(text); }

}  // namespace kiv_base::text_view::markdown::streaming
