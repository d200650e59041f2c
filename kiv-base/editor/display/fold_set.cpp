#include "kiv-base/editor/display/fold_set.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include <unicode/utf8.h>

#include "kiv-base/editor/text/rope.h"

#include "kiv-base/kit/sort/sort.h"

namespace kiv_base::editor::fold_set {

namespace {

// Stably sorted by start line, longer ranges first.
std::vector<FoldRange> fold_set_sorted(const std::vector<FoldRange>& ranges) {
    const sort::Order order = sort::sorted_order(ranges.size(), [&](size_t i, size_t j) -> sort::Comparison {
        const FoldRange& a = ranges[i];
        const FoldRange& b = ranges[j];
        if (a.start_line != b.start_line) return a.start_line < b.start_line ? -1 : 1;
        if (a.end_line != b.end_line) return a.end_line > b.end_line ? -1 : 1;
        return 0;
    });
    std::vector<FoldRange> out;
    out.reserve(ranges.size());
    for (const size_t i : order) out.push_back(ranges[i]);
    return out;
}

uint64_t fold_set_shift(uint64_t v, int64_t d) {
    if (d < 0) return v > uint64_t(-d) ? v - uint64_t(-d) : 0;
    return v + uint64_t(d);
}

}  // namespace

std::vector<FoldRange> normalize(std::vector<FoldRange> ranges, uint64_t line_count) {
    const uint64_t last = line_count == 0 ? 0 : line_count - 1;
    std::erase_if(ranges, [&](FoldRange& r) {
        r.end_line = std::min(r.end_line, last);
        return r.start_line >= r.end_line;
    });
    std::vector<FoldRange> sorted = fold_set_sorted(ranges);
    std::vector<FoldRange> out;
    out.reserve(sorted.size());
    std::vector<FoldRange> stack;
    std::optional<uint64_t> seen_start;
    for (const FoldRange& r : sorted) {
        if (seen_start == r.start_line) continue;
        seen_start = r.start_line;
        while (!stack.empty() && stack.back().end_line < r.start_line) stack.pop_back();
        if (!stack.empty() && stack.back().end_line < r.end_line) continue;
        stack.push_back(r);
        out.push_back(r);
    }
    return out;
}

std::vector<uint32_t> levels(const std::vector<FoldRange>& ranges) {
    std::vector<uint32_t> out;
    out.reserve(ranges.size());
    std::vector<uint64_t> stack;
    for (const FoldRange& r : ranges) {
        while (!stack.empty() && stack.back() < r.start_line) stack.pop_back();
        stack.push_back(r.end_line);
        out.push_back(uint32_t(stack.size()));
    }
    return out;
}

std::vector<FoldRange> within(const std::vector<FoldRange>& ranges, FoldRange enclosing) {
    std::vector<FoldRange> out;
    auto it = std::partition_point(ranges.begin(), ranges.end(),
                                   [&](const FoldRange& r) { return r.start_line < enclosing.start_line; });
    for (; it != ranges.end() && it->start_line <= enclosing.end_line; ++it) {
        if (it->end_line <= enclosing.end_line) out.push_back(*it);
    }
    return out;
}

bool crosses(FoldRange a, FoldRange b) {
    const auto one = [](FoldRange x, FoldRange y) {
        return x.start_line < y.start_line && x.end_line >= y.start_line && x.end_line < y.end_line;
    };
    return one(a, b) || one(b, a);
}

std::vector<display::Fold> outermost(const std::vector<FoldRange>& ranges) {
    std::vector<display::Fold> out;
    for (const FoldRange& r : ranges) {
        if (out.empty() || r.start_line > out.back().last) out.push_back({r.start_line, r.end_line});
    }
    return out;
}

std::vector<FoldRange> edited(const std::vector<FoldRange>& ranges, const LineChange& change) {
    const uint64_t F = change.line;
    const uint64_t O = change.old_lines;
    const int64_t delta = int64_t(change.new_lines) - int64_t(O);
    std::vector<FoldRange> out;
    out.reserve(ranges.size());
    for (const FoldRange& r : ranges) {
        if (r.end_line < F) {
            out.push_back(r);
        } else if (r.start_line >= F + O) {
            out.push_back({fold_set_shift(r.start_line, delta), fold_set_shift(r.end_line, delta)});
        }
    }
    return out;
}

std::vector<FoldRange> follow(const std::vector<FoldRange>& ranges, const LineChange& change) {
    const uint64_t F = change.line;
    const uint64_t O = change.old_lines;
    const uint64_t N = change.new_lines;
    const int64_t delta = int64_t(N) - int64_t(O);
    const uint64_t M = std::max(F, F + N == 0 ? 0 : F + N - 1);
    std::vector<FoldRange> out;
    out.reserve(ranges.size());
    for (FoldRange r : ranges) {
        if (r.end_line < F) {
            out.push_back(r);
        } else if (r.start_line >= F + O) {
            out.push_back({fold_set_shift(r.start_line, delta), fold_set_shift(r.end_line, delta)});
        } else {
            r.start_line = std::min(r.start_line, M);
            r.end_line = r.end_line >= F + O ? fold_set_shift(r.end_line, delta) : std::min(r.end_line, M);
            if (r.start_line < r.end_line) out.push_back(r);
        }
    }
    return out;
}

}  // namespace kiv_base::editor::fold_set

namespace kiv_base::editor::fold {

namespace {

bool fold_is_space(char32_t c) {
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

// The line and those after it are read forward from the line's start, chunk by chunk: the
// indentation of each line up to its first other character, then the line's end from the line
// index (a long line is not read through), and no line looked up again. Chunks never split a
// character, so each decodes on its own.
std::optional<bool> starts_fold(const Buffer& buffer, uint32_t tab_size, uint64_t line, uint64_t reach) {
    const uint64_t g = std::max<uint32_t>(tab_size, 1);
    if (line >= buffer.line_count()) return false;
    const rope::Rope& rope = buffer.rope();
    const uint64_t size = rope.size();
    uint64_t at = buffer.line_start(line);
    uint64_t n = line;  // the line being read
    std::optional<uint64_t> own;
    uint64_t column = 0;
    bool in_indent = true;
    while (at < size) {
        const rope::Rope::Chunk chunk = rope.chunk_at(at);
        const auto* p = reinterpret_cast<const uint8_t*>(chunk.text.data());
        const auto len = int32_t(chunk.text.size());
        int32_t i = int32_t(at - chunk.start);
        while (i < len) {
            if (!in_indent) {
                // The own line's text past its indentation: only its end matters.
                const void* hit = std::memchr(p + i, '\n', size_t(len - i));
                if (hit == nullptr) {
                    i = len;
                    break;
                }
                i = int32_t(static_cast<const uint8_t*>(hit) - p);
            }
            UChar32 c = 0;
            U8_NEXT(p, i, len, c);
            if (c == '\n') {
                if (n == line && !own) return false;  // a blank line starts no block
                ++n;
                column = 0;
                in_indent = true;
                if (n - line > reach) return std::nullopt;
            } else if (c == '\t') {
                column = (column / g + 1) * g;
            } else if (c >= 0 && fold_is_space(char32_t(c))) {
                column += 1;
            } else if (n == line) {
                own = column;
                in_indent = false;
                // On from the line's end, which the index knows.
                const uint64_t end = buffer.line_end(line);
                if (end >= chunk.start + uint64_t(len)) {
                    i = len;
                    at = end;
                    break;
                }
                i = int32_t(end - chunk.start);
            } else {
                return column > *own;
            }
        }
        if (at < chunk.start + uint64_t(len)) at = chunk.start + uint64_t(len);
    }
    return false;
}

std::vector<fold_set::FoldRange> fold_ranges(const Buffer& buffer, uint32_t tab_size) {
    const uint64_t g = std::max<uint32_t>(tab_size, 1);
    std::vector<fold_set::FoldRange> out;
    std::vector<std::pair<uint64_t, uint64_t>> stack;  // (line, indentation)
    std::optional<uint64_t> last_content;
    uint64_t line = 0;
    uint64_t column = 0;
    bool in_indent = true;
    const auto content_line = [&](uint64_t n, uint64_t indent) {
        while (!stack.empty() && stack.back().second >= indent) {
            const uint64_t s = stack.back().first;
            stack.pop_back();
            if (last_content && s < *last_content) out.push_back({s, *last_content});
        }
        stack.emplace_back(n, indent);
        last_content = n;
    };
    // Chunks never split a character, so each decodes on its own.
    buffer.rope().for_each_chunk(0, buffer.len(), [&](uint64_t, std::string_view piece) {
        const auto* p = reinterpret_cast<const uint8_t*>(piece.data());
        const auto n = int32_t(piece.size());
        int32_t i = 0;
        while (i < n) {
            if (p[i] == '\n') {
                ++line;
                column = 0;
                in_indent = true;
                ++i;
                continue;
            }
            if (!in_indent) {
                const void* lf = std::memchr(p + i, '\n', size_t(n - i));
                i = lf ? int32_t(static_cast<const uint8_t*>(lf) - p) : n;
                continue;
            }
            UChar32 c = 0;
            U8_NEXT(p, i, n, c);
            if (c == '\t') {
                column = (column / g + 1) * g;
            } else if (c >= 0 && fold_is_space(char32_t(c))) {
                column += 1;
            } else {
                in_indent = false;
                content_line(line, column);
            }
        }
    });
    while (!stack.empty()) {
        const uint64_t s = stack.back().first;
        stack.pop_back();
        if (last_content && s < *last_content) out.push_back({s, *last_content});
    }
    const sort::Order order = sort::sorted_order(out.size(), [&](size_t i, size_t j) -> sort::Comparison {
        const auto& a = out[i];
        const auto& b = out[j];
        if (a.start_line != b.start_line) return a.start_line < b.start_line ? -1 : 1;
        if (a.end_line != b.end_line) return a.end_line > b.end_line ? -1 : 1;
        return 0;
    });
    std::vector<fold_set::FoldRange> sorted;
    sorted.reserve(out.size());
    for (const size_t i : order) sorted.push_back(out[i]);
    return sorted;
}

}  // namespace kiv_base::editor::fold
