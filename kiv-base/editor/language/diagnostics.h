#pragma once
// Marks: byte ranges of the current text with a payload (a diagnostic, the index of a decoration,
// or nothing for the scope of a search in the selection), carried through every change of the text
// so that they stay on the text they were made for. A list of marks is kept sorted by (start, end),
// equal keys in their order; a mark is never dropped: one whose text is deleted becomes empty.
//
// Beside a list the editor keeps a length bound, never below the length of any of its marks, so
// that the marks that can reach an offset are found by bisection: carrying a list through a change
// looks only at the marks from the first one whose start plus the bound reaches the change.

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "kiv-base/editor/data.h"
#include "kiv-base/editor/text/buffer.h"
#include "kiv-base/kit/sort/sort.h"

namespace kiv_base::editor::diagnostics {

inline constexpr uint64_t NO_BOUND = std::numeric_limits<uint64_t>::max();

// The payload of a mark that carries nothing.
struct Empty {
    bool operator==(const Empty&) const = default;
};

template <typename T>
struct Mark {
    uint64_t start = 0;
    uint64_t end = 0;
    T payload{};
    bool operator==(const Mark&) const = default;
};

inline uint64_t saturating_add(uint64_t a, uint64_t b) { return a > NO_BOUND - b ? NO_BOUND : a + b; }

// Where one point goes through one change: `end_rule` keeps inserted text after the point at an
// insertion point, and puts the point at the change's start inside a replaced range.
uint64_t carry_start(uint64_t p, const Change& c);
uint64_t carry_end(uint64_t p, const Change& c);

// Sorts stably by (start, end).
template <typename T>
void sort(std::vector<Mark<T>>& marks) {
    const sort::Order order = sort::sorted_order(marks.size(), [&](size_t i, size_t j) -> sort::Comparison {
        const auto a = std::pair(marks[i].start, marks[i].end), b = std::pair(marks[j].start, marks[j].end);
        return a < b ? -1 : (b < a ? 1 : 0);
    });
    sort::permute(order, marks, +[](std::vector<Mark<T>>& m, size_t i, size_t j) { std::swap(m[i], m[j]); });
}

// The first mark, by bisection, whose start plus `bound` is not below `at`.
template <typename T>
size_t first_reaching(const std::vector<Mark<T>>& marks, uint64_t bound, uint64_t at) {
    size_t lo = 0, hi = marks.size();
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (saturating_add(marks[mid].start, bound) < at)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

// The changes of one step as one pass can carry points through them: in application order,
// ascending, each starting at or after the previous one's new text. A step whose changes descend
// (an undo replays its edits from the last to the first), each ending before the previous one's
// start, is turned into that order, which moves every point exactly as the step does (changes that
// touch would not: a point the higher one moved to its start would meet the lower one's text).
// Other steps are carried change by change.
class ChangeWalk {
public:
    explicit ChangeWalk(const std::vector<Change>& changes);
    // The point through every change of the step by the start rule or the end rule.
    uint64_t carry(uint64_t p, bool end_rule) const;

private:
    const std::vector<Change>& m_given;
    std::vector<Change> m_ascending;  // in application order, each in the text before it
    std::vector<uint64_t> m_old_end;  // each change's old end in the text before the step
    std::vector<int64_t> m_shift;     // what the changes before each one add to a point past them
    int64_t m_total = 0;              // what all of them add
    bool m_monotone = false;
};

// Carries the marks through the changes of one step, in place; returns the new length bound.
template <typename T>
uint64_t adjust(std::vector<Mark<T>>& marks, uint64_t bound, const std::vector<Change>& changes) {
    if (changes.empty()) return bound;
    uint64_t lo = NO_BOUND, inserted = 0;
    for (const Change& c : changes) {
        lo = std::min(lo, c.start);
        inserted = saturating_add(inserted, c.new_len);
    }
    const size_t first = first_reaching(marks, bound, lo);
    if (first == marks.size()) return saturating_add(bound, inserted);
    const ChangeWalk walk(changes);
    bool ordered = true;
    for (size_t i = first; i < marks.size(); ++i) {
        Mark<T>& m = marks[i];
        uint64_t s = walk.carry(m.start, false), e = walk.carry(m.end, true);
        if (e < s) e = s = walk.carry(m.start, true);
        m.start = s;
        m.end = e;
        if (i > first && std::pair(marks[i - 1].start, marks[i - 1].end) > std::pair(s, e)) ordered = false;
    }
    if (!ordered && marks.size() - first >= 2) {
        std::vector<Mark<T>> tail(std::make_move_iterator(marks.begin() + ptrdiff_t(first)),
                                  std::make_move_iterator(marks.end()));
        sort(tail);
        std::move(tail.begin(), tail.end(), marks.begin() + ptrdiff_t(first));
    }
    return saturating_add(bound, inserted);
}

using DiagnosticMark = Mark<data::EditorDiagnostic>;
using DecorationMark = Mark<uint64_t>;
using ScopeMark = Mark<Empty>;

// One (line, most severe severity) per line from first_line up to end_line on which a diagnostic
// starts, in line order.
std::vector<std::pair<uint64_t, data::EditorDiagnosticSeverity>> line_severities(
    const std::vector<DiagnosticMark>& marks, const Buffer& b, uint64_t first_line, uint64_t end_line);

// Byte offsets of a range's two ends, smaller first. Resolving many ranges in a row caches the last
// line it found.
class RangeResolver {
public:
    explicit RangeResolver(const Buffer& b) : m_buffer(b) {}
    uint64_t offset(const data::EditorPosition& p);
    std::pair<uint64_t, uint64_t> range(const data::EditorRange& r);

private:
    const Buffer& m_buffer;
    bool m_cached = false;
    uint32_t m_line = 0;
    uint64_t m_start = 0, m_end = 0;
    bool m_ascii = false;
};

// Marks for the diagnostics, each carrying a copy of its diagnostic, sorted.
std::vector<DiagnosticMark> resolve(const Buffer& b, const std::vector<data::EditorDiagnostic>& items);
// Marks for the decorations, each carrying its index in the list, sorted.
std::vector<DecorationMark> resolve(const Buffer& b, const std::vector<data::EditorDecoration>& items);

// The exact length bound of a list: its longest mark, 0 for none.
template <typename T>
uint64_t exact_bound(const std::vector<Mark<T>>& marks) {
    uint64_t out = 0;
    for (const Mark<T>& m : marks) out = std::max(out, m.end - m.start);
    return out;
}

}  // namespace kiv_base::editor::diagnostics

namespace kiv_base::editor::app_highlight {

// Calls f(index, mark) for every mark of the list that can touch a..b: from the first whose start
// plus the bound is not below a up to the last whose start is not above b, in list order.
template <typename T, typename F>
void near(const std::vector<diagnostics::Mark<T>>& marks, uint64_t bound, uint64_t a, uint64_t b, F&& f) {
    for (size_t i = diagnostics::first_reaching(marks, bound, a); i < marks.size() && marks[i].start <= b; ++i)
        f(i, marks[i]);
}

}  // namespace kiv_base::editor::app_highlight
