#include "kiv-base/text_view/markdown/latex.h"

#include "kiv-base/text_view/markdown/chars.h"
#include "kiv-base/text_view/markdown/cjk.h"
#include "kiv-base/text_view/markdown/container.h"
#include "kiv-base/text_view/markdown/streaming.h"

#include <vector>

namespace kiv_base::text_view::markdown::latex {

namespace {

constexpr size_t LATEX_NONE = std::string_view::npos;

bool latex_is_citation_separator(char32_t c) {
    return c == ',' || c == '-' || c == '~' || c == 0x2013 || c == 0x3001 || c == 0xFF0C;
}

std::string_view latex_line(std::string_view text, const container::Line& line) {
    return text.substr(line.start, line.end - line.start);
}

bool latex_ends_with_unescaped_closer(std::string_view s) {
    return s.size() >= 2 && s.substr(s.size() - 2) == "\\]" && (s.size() == 2 || s[s.size() - 3] != '\\');
}

// The search for the closing line of a display block, remembered: the first line at or after a
// start that is blank (the block fails) or closes it, which is the same for every start up to it.
class LatexDisplaySearch {
public:
    LatexDisplaySearch(std::string_view text, const std::vector<container::Line>& lines) : m_text(text), m_lines(lines) {}
    // The index of the stopping line at or after `from` and whether it closes; lines.size() when none.
    std::pair<size_t, bool> find(size_t from) {
        if (m_searched && from >= m_from && from <= m_found) return {m_found, m_closes};
        m_searched = true;
        m_from = from;
        for (size_t j = from; j < m_lines.size(); ++j) {
            const std::string_view d = chars::end_trimmed(container::strip_containers(latex_line(m_text, m_lines[j])));
            if (chars::is_blank(d)) {
                m_found = j;
                m_closes = false;
                return {j, false};
            }
            if (d.size() == 1) continue;
            if (d == "\\]" || latex_ends_with_unescaped_closer(d)) {
                m_found = j;
                m_closes = true;
                return {j, true};
            }
        }
        m_found = m_lines.size();
        m_closes = false;
        return {m_found, false};
    }

private:
    std::string_view m_text;
    const std::vector<container::Line>& m_lines;
    bool m_searched = false;
    size_t m_from = 0;
    size_t m_found = 0;
    bool m_closes = false;
};

// The text without trailing white space and its final `\]`.
std::string_view latex_without_closer(std::string_view s) {
    s = chars::end_trimmed(s);
    if (s.size() >= 2 && s.substr(s.size() - 2) == "\\]") s.remove_suffix(2);
    return s;
}

// Rewrites the display block opened at line `open` into `out`; gives the index of its closing line,
// or nothing (and writes nothing) when the lines do not make one.
std::optional<size_t> latex_display_formula(std::string_view text, const std::vector<container::Line>& lines,
                                            size_t open, LatexDisplaySearch& search, std::string& out) {
    const std::string_view raw = latex_line(text, lines[open]);
    const std::string_view c = container::strip_containers(raw);
    const std::string_view r = chars::end_trimmed(c);
    const std::string_view rest = r.substr(2);
    size_t closing = open;
    bool same_line = false;
    if (rest.find("\\]") != std::string_view::npos) {
        if (rest.size() < 2 || rest.substr(rest.size() - 2) != "\\]") return std::nullopt;
        const std::string_view content = rest.substr(0, rest.size() - 2);
        if (content.find("\\]") != std::string_view::npos || !is_formula(content)) return std::nullopt;
        same_line = rest.size() == 2 || rest[rest.size() - 3] != '\\';
    }
    if (!same_line) {
        const auto [j, closes] = search.find(open + 1);
        if (!closes) return std::nullopt;
        closing = j;
    }
    const size_t split = raw.find("\\[");
    const std::string_view prefix = raw.substr(0, split);
    std::string blank_prefix;
    for (size_t i = 0; i < prefix.size();) {
        const chars::Char ch = chars::at(prefix, i);
        if (chars::is_white(ch.c) || ch.c == '>')
            blank_prefix.append(prefix.substr(i, ch.length));
        else
            blank_prefix += ' ';
        i += ch.length;
    }
    out.append(prefix);
    out += "$$\n";
    std::string_view first = raw.substr(split + 2);
    if (same_line) first = latex_without_closer(first);
    first = chars::trimmed(first);
    if (!chars::is_blank(first)) {
        out += blank_prefix;
        out.append(first);
        out += '\n';
    }
    for (size_t j = open + 1; j <= closing && !same_line; ++j) {
        std::string_view line = latex_line(text, lines[j]);
        if (j == closing) line = latex_without_closer(line);
        if (chars::is_blank(container::strip_containers(line))) continue;
        out.append(chars::end_trimmed(line));
        out += '\n';
    }
    out += blank_prefix;
    out += "$$";
    if (closing + 1 < lines.size()) out += '\n';
    return closing;
}

}  // namespace

bool is_formula(std::string_view text) {
    const std::string_view t = chars::trimmed(text);
    std::string_view rest = t;
    if (!rest.empty() && rest.front() == '^') rest.remove_prefix(1);
    if (!rest.empty()) {
        bool digit = false;
        bool citation = true;
        for (size_t i = 0; i < rest.size();) {
            const chars::Char ch = chars::at(rest, i);
            if (ch.c >= '0' && ch.c <= '9')
                digit = true;
            else if (!chars::is_white(ch.c) && !latex_is_citation_separator(ch.c)) {
                citation = false;
                break;
            }
            i += ch.length;
        }
        if (citation && digit) return false;
    }
    if (t.find_first_of("_\\^{}=") != std::string_view::npos) return true;
    for (size_t i = 0; i < t.size();) {
        const chars::Char ch = chars::at(t, i);
        if (cjk::is_cjk(ch.c)) return false;
        i += ch.length;
    }
    return true;
}

void rewrite_inline(std::string_view chunk, std::string& out) {
    const streaming::SpanScan scan = streaming::spans(chunk, false);
    const size_t stop = scan.unclosed ? scan.unclosed->start : chunk.size();
    chars::NextFinder paren_closer(chunk, "\\)");
    chars::NextFinder bracket_closer(chunk, "\\]");
    size_t next_span = 0;
    size_t copied = 0;
    size_t i = 0;
    while (i < stop) {
        while (next_span < scan.spans.size() && scan.spans[next_span].start < i) ++next_span;
        if (next_span < scan.spans.size() && scan.spans[next_span].start == i) {
            i = scan.spans[next_span++].end;
            continue;
        }
        if (chunk[i] != '\\') {
            ++i;
            continue;
        }
        if (i + 1 < chunk.size() && (chunk[i + 1] == '(' || chunk[i + 1] == '[')) {
            const bool display = chunk[i + 1] == '[';
            const size_t closer = (display ? bracket_closer : paren_closer).find(i + 2);
            if (closer != LATEX_NONE) {
                const std::string_view content = chunk.substr(i + 2, closer - i - 2);
                bool refused = false;
                if (display)
                    refused = chunk.substr(closer + 2, 2) == "\\[" || (i >= 2 && chunk.substr(i - 2, 2) == "\\]") ||
                              !is_formula(content);
                if (!refused && !chars::is_blank(content) && content.find('$') == std::string_view::npos &&
                    content.find("\n\n") == std::string_view::npos) {
                    out.append(chunk.substr(copied, i - copied));
                    out += "$$";
                    out.append(content);
                    out += "$$";
                    i = closer + 2;
                    copied = i;
                    continue;
                }
            }
        }
        i += 2;
    }
    if (copied < chunk.size()) out.append(chunk.substr(copied));
}

std::optional<std::string> rewrite(std::string_view text) {
    const std::vector<container::Line> lines = container::lines(text);
    LatexDisplaySearch search(text, lines);
    std::string out;
    out.reserve(text.size() + 16);
    std::optional<size_t> pending;
    std::optional<container::Fence> fence;
    auto flush = [&](size_t end) {
        if (!pending) return;
        rewrite_inline(text.substr(*pending, end - *pending), out);
        pending.reset();
    };
    for (size_t i = 0; i < lines.size(); ++i) {
        const container::Line& line = lines[i];
        const std::string_view whole = text.substr(line.start, line.next - line.start);
        const std::string_view c = container::strip_containers(latex_line(text, line));
        if (fence) {
            out.append(whole);
            if (container::fence_closes(c, *fence)) fence.reset();
            continue;
        }
        const auto opened = container::fence_opens(c);
        const bool display = c.size() >= 2 && c[0] == '\\' && c[1] == '[';
        const bool blank = chars::is_blank(c);
        if (!opened && !display && !blank) {
            if (!pending) pending = line.start;
            continue;
        }
        flush(line.start);
        if (opened) {
            out.append(whole);
            fence = opened;
        } else if (display) {
            if (const auto closing = latex_display_formula(text, lines, i, search, out))
                i = *closing;
            else
                pending = line.start;
        } else {
            out.append(whole);
        }
    }
    flush(text.size());
    if (out == text) return std::nullopt;
    return out;
}

}  // namespace kiv_base::text_view::markdown::latex
