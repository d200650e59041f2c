#include "kiv-base/editor/display/rows.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include "kiv-base/editor/edit/movement.h"
#include "kiv-base/editor/state.h"

namespace kiv_base::editor::rows {

std::string shortest_decimal(float value) {
    std::array<char, 64> out{};
    const auto done = std::to_chars(out.data(), out.data() + out.size(), value, std::chars_format::fixed);
    return std::string(out.data(), done.ptr);
}

}  // namespace kiv_base::editor::rows

namespace kiv_base::editor::state {

namespace {

bool rows_generic_family(std::string_view family) {
    return family == "serif" || family == "sans-serif" || family == "monospace" || family == "system-ui" ||
           family == "ui-monospace";
}

}  // namespace

std::string Font::css() const {
    const std::string_view name = family ? std::string_view(*family) : std::string_view();
    std::string out = rows::shortest_decimal(size) + "px ";
    if (rows_generic_family(name)) return out.append(name);
    out.push_back('"');
    for (const char c : name) {
        if (c != '"') out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::vector<uint64_t> State::active_rows(uint64_t first, uint64_t end) const {
    std::vector<uint64_t> out;
    const uint64_t count = display.row_count();
    for (const Selection& s : selections.list) {
        if (!s.empty()) continue;
        const uint64_t row = display.line_row(buffer.line_of(buffer.clip(s.head)));
        for (uint64_t r = row; r < count && (r == row || !display.row(r).starts_line); ++r) {
            if (r >= first && r < end && std::find(out.begin(), out.end(), r) == out.end()) out.push_back(r);
        }
    }
    return out;
}

std::vector<rows::Rect> State::range_rects(uint64_t x, uint64_t y, uint64_t first, uint64_t end, bool extend) const {
    std::vector<rows::Rect> out;
    if (x >= y && !extend) return out;
    if (end == 0) return out;
    const Buffer snapshot = buffer.snapshot();
    const uint64_t rx = display.locate(snapshot, x).first;
    const uint64_t ry = display.locate(snapshot, y).first;
    const double lh = font.line_height;
    const double space = display.metrics().width(" ");
    for (uint64_t i = std::max(first, rx); i <= std::min(ry, end - 1); ++i) {
        const display::Row& row = display.row(i);
        const double left = row.start < x ? display.x_in_row(snapshot.rope(), i, x) : 0;
        double right = display.x_in_row(snapshot.rope(), i, std::min(y, row.end));
        if (extend && row.end < y) right += space;
        if (left < right) out.push_back({left, double(i) * lh, right - left, lh});
    }
    return out;
}

std::vector<rows::Rect> State::selection_rects(uint64_t first, uint64_t end) const {
    std::vector<rows::Rect> out;
    for (const Selection& s : selections.list) {
        if (s.empty()) continue;
        const auto rects = range_rects(s.start(), s.end(), first, end, true);
        out.insert(out.end(), rects.begin(), rects.end());
    }
    return out;
}

std::pair<uint64_t, uint64_t> State::byte_window(uint64_t first, uint64_t end) const {
    const uint64_t count = display.row_count();
    if (count == 0) return {0, 0};
    const uint64_t last = count - 1;
    const uint64_t lo = display.row(std::min(first, last)).start;
    const uint64_t hi = display.row(std::min(end == 0 ? 0 : end - 1, last)).end;
    return {lo, hi};
}

bool State::in_window(uint64_t row, uint64_t first, uint64_t end) const {
    return row >= first && row < end;
}

std::vector<std::pair<rows::Rect, bool>> State::match_rects(uint64_t first, uint64_t end) const {
    std::vector<std::pair<rows::Rect, bool>> out;
    const auto primary = selections.main().range();
    const auto& matches = search.matches;
    const auto cur = std::lower_bound(matches.begin(), matches.end(), primary);
    const size_t current = cur != matches.end() && *cur == primary ? size_t(cur - matches.begin()) : matches.size();
    const auto [lo, hi] = byte_window(first, end);
    auto it = std::partition_point(matches.begin(), matches.end(), [&](const auto& m) { return m.second < lo; });
    for (; it != matches.end() && it->first <= hi; ++it) {
        const bool is_current = size_t(it - matches.begin()) == current;
        for (const auto& r : range_rects(it->first, it->second, first, end, false)) out.emplace_back(r, is_current);
    }
    return out;
}

std::vector<rows::Rect> State::bracket_rects(uint64_t first, uint64_t end) const {
    const Selection& s = selections.main();
    if (!s.empty()) return {};
    const auto pair = movement::matching_bracket(buffer, s.head, language->brackets);
    if (!pair) return {};
    auto out = range_rects(pair->first, movement::next_grapheme(buffer, pair->first), first, end, false);
    const auto close = range_rects(pair->second, movement::next_grapheme(buffer, pair->second), first, end, false);
    out.insert(out.end(), close.begin(), close.end());
    return out;
}

std::vector<rows::Point> State::caret_points(uint64_t first, uint64_t end) const {
    std::vector<rows::Point> out;
    const Buffer snapshot = buffer.snapshot();
    for (const Selection& s : selections.list) {
        const auto [row, x] = display.locate(snapshot, s.head);
        if (in_window(row, first, end)) out.push_back({double(x), double(row) * font.line_height});
    }
    return out;
}

std::vector<rows::Guide> State::indent_guides(uint64_t first, uint64_t end) const {
    std::vector<rows::Guide> out;
    if (end <= first) return out;
    const uint64_t g = std::max<uint32_t>(options.tab_size, 1);
    const double w = display.metrics().width(" ");
    const uint64_t count = display.row_count();
    const size_t n = size_t(end - first);
    // Per row of the window: its own indentation, none for continuation rows, blank lines marked.
    std::vector<std::optional<uint64_t>> indent(n);
    std::vector<bool> blank(n, false);
    for (size_t k = 0; k < n; ++k) {
        const uint64_t i = first + k;
        if (i >= count) {
            indent[k] = 0;
            continue;
        }
        const display::Row row = display.row(i);
        if (!row.starts_line) continue;
        uint64_t columns = 0;
        bool content = false;
        for (uint64_t at = row.start; at < buffer.len(); ++at) {
            const uint8_t c = buffer.rope().byte_at(at);
            if (c == ' ') {
                columns += 1;
            } else if (c == '\t') {
                columns = (columns / g + 1) * g;
            } else {
                content = c != '\n';
                break;
            }
        }
        if (content) {
            indent[k] = columns;
        } else {
            blank[k] = true;
        }
    }
    // Blank lines take the smaller of the indentations around them.
    std::vector<uint64_t> before(n, 0), after(n, 0);
    std::optional<uint64_t> seen;
    for (size_t k = 0; k < n; ++k) {
        before[k] = seen.value_or(0);
        if (indent[k] && !blank[k]) seen = indent[k];
    }
    seen.reset();
    for (size_t k = n; k-- > 0;) {
        after[k] = seen.value_or(0);
        if (indent[k] && !blank[k]) seen = indent[k];
    }
    for (size_t k = 0; k < n; ++k) {
        if (blank[k]) indent[k] = std::min(after[k], before[k]);
    }
    std::vector<std::pair<uint64_t, uint64_t>> open;  // (level, first row)
    uint64_t previous = 0;
    const auto close = [&](uint64_t at) {
        const auto [level, from] = open.back();
        open.pop_back();
        if (from < at) out.push_back({double(level * g) * w, from, at});
    };
    for (size_t k = 0; k < n; ++k) {
        const uint64_t i = first + k;
        const uint64_t columns = indent[k] ? *indent[k] : previous;
        previous = columns;
        const uint64_t levels = columns / g;
        while (open.size() > levels) close(i);
        while (open.size() < levels) open.emplace_back(open.size(), i);
    }
    for (const auto& [level, from] : open) {
        if (from < end) out.push_back({double(level * g) * w, from, end});
    }
    return out;
}

std::vector<rows::Glyphs> State::whitespace_marks(uint64_t first, uint64_t end) const {
    std::vector<rows::Glyphs> out;
    const double lh = font.line_height;
    for (uint64_t r = first; r < std::min<uint64_t>(end, display.row_count()); ++r) {
        for (const auto& run : display.whitespace(buffer, r)) {
            std::string text;
            if (run.tab) {
                text = "\u2192";
            } else {
                for (uint64_t k = 0; k < run.count; ++k) text += "\u00b7";
            }
            out.push_back({{run.x, double(r) * lh, run.width, lh}, std::move(text)});
        }
    }
    return out;
}

}  // namespace kiv_base::editor::state
