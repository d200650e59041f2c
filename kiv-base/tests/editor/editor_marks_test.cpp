// Marks carried through changes of the text: the start and end rules at insertion points and in
// replaced ranges, marks whose text is deleted, several changes in one step, re-sorting, the length
// bound that leaves marks before the change unread, per-line severities, resolving application
// ranges and finding the marks near a range.

#include "kiv-base/editor/language/diagnostics.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <string>
#include <vector>

namespace kiv_base::editor::diagnostics {
namespace {

using MarksSpan = std::pair<uint64_t, uint64_t>;

MarksSpan marks_carry(MarksSpan m, const std::vector<Change>& changes) {
    std::vector<Mark<Empty>> list = {{m.first, m.second, {}}};
    adjust(list, exact_bound(list), changes);
    return {list[0].start, list[0].end};
}

Change marks_change(uint64_t start, uint64_t old_end, uint64_t new_len) { return {start, old_end, new_len}; }

TEST(EditorMarks, OneMarkThroughOneChange) {
    struct MarksRow {
        const char* what;
        Change change;
        MarksSpan expected;
    };
    const std::vector<MarksRow> rows = {
        {"insert at start stays outside", marks_change(5, 5, 2), {7, 10}},
        {"insert at end stays outside", marks_change(8, 8, 2), {5, 8}},
        {"insert inside joins", marks_change(6, 6, 2), {5, 10}},
        {"insert before shifts", marks_change(1, 1, 3), {8, 11}},
        {"insert after leaves", marks_change(9, 9, 3), {5, 8}},
        {"replace from start", marks_change(5, 6, 3), {5, 10}},
        {"replace across start", marks_change(4, 6, 3), {7, 9}},
        {"delete across end", marks_change(7, 9, 0), {5, 7}},
        {"delete around", marks_change(3, 10, 0), {3, 3}},
        {"replace around", marks_change(3, 10, 2), {3, 3}},
        {"replace up to end", marks_change(3, 8, 2), {5, 5}},
        {"replace exactly", marks_change(5, 8, 3), {5, 8}},
        {"replace ending at end keeps text inside", marks_change(6, 8, 4), {5, 10}},
    };
    for (const MarksRow& row : rows) EXPECT_EQ(marks_carry({5, 8}, {row.change}), row.expected) << row.what;
    EXPECT_EQ(marks_carry({5, 5}, {marks_change(5, 5, 4)}), (MarksSpan{5, 5}));
    // Two changes of one step, the second in the text the first left.
    EXPECT_EQ(marks_carry({20, 30}, {marks_change(2, 2, 1), marks_change(10, 12, 0)}), (MarksSpan{19, 29}));
    // Descending changes as an undo replays them: apart, and touching (a deletion, then text put
    // back where it began: the mark's end stays before it).
    EXPECT_EQ(marks_carry({20, 30}, {marks_change(40, 41, 0), marks_change(10, 12, 5)}), (MarksSpan{23, 33}));
    EXPECT_EQ(marks_carry({0, 1}, {marks_change(0, 2, 0), marks_change(0, 0, 1), marks_change(0, 0, 1)}),
              (MarksSpan{0, 0}));
}

TEST(EditorMarks, MarksThatCrossAfterADeletionAreSortedAgain) {
    std::vector<Mark<int>> marks = {{4, 9, 1}, {6, 7, 2}};
    adjust(marks, 5, {marks_change(3, 8, 0)});
    ASSERT_EQ(marks.size(), 2u);
    EXPECT_EQ(marks[0], (Mark<int>{3, 3, 2}));
    EXPECT_EQ(marks[1], (Mark<int>{3, 4, 1}));
}

TEST(EditorMarks, TheBoundLeavesMarksBeforeTheChangeUnreadAndGrows) {
    // A mark that claims a range no change could give shows it was never looked at.
    std::vector<Mark<int>> marks = {{50, 40, 1}, {98, 99, 2}, {200, 203, 3}};
    EXPECT_EQ(adjust(marks, 5, {marks_change(100, 100, 7)}), 12u);
    EXPECT_EQ(marks[0], (Mark<int>{50, 40, 1}));
    EXPECT_EQ(marks[1], (Mark<int>{98, 99, 2}));
    EXPECT_EQ(marks[2], (Mark<int>{207, 210, 3}));
    // No changes: nothing moves, the bound stays.
    EXPECT_EQ(adjust(marks, 12, {}), 12u);
    EXPECT_EQ(marks[2], (Mark<int>{207, 210, 3}));
    EXPECT_EQ(adjust(marks, NO_BOUND, {marks_change(0, 0, 1)}), NO_BOUND);
}

// Random steps against the plain rules: every mark carried point by point through every change
// (the start rule, the end rule, an empty mark where the carried end falls before the start), for
// steps of ascending changes as a batch makes, descending ones as an undo replays, and any others.
// The list stays sorted and the bound stays above every mark's length.
RC_GTEST_PROP(EditorMarksProps, ListsCarryAsThePlainRulesSayAndStaySorted, ()) {
    uint64_t len = 200;
    std::vector<Mark<size_t>> marks;
    const size_t n = *rc::gen::inRange<size_t>(0, 40);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t a = *rc::gen::inRange<uint64_t>(0, len + 1), z = *rc::gen::inRange<uint64_t>(0, len + 1);
        marks.push_back({std::min(a, z), std::max(a, z), i});
    }
    sort(marks);
    uint64_t bound = exact_bound(marks);
    for (int step = 0; step < 20; ++step) {
        std::vector<Change> changes;
        const int kind = *rc::gen::inRange(0, 3);  // 0 any, 1 ascending, 2 descending
        const int k = *rc::gen::inRange(0, 5);
        uint64_t floor = 0, ceiling = len;
        for (int c = 0; c < k; ++c) {
            const uint64_t lo = kind == 1 ? floor : 0, hi = kind == 2 ? ceiling : len;
            if (lo > hi) break;
            const uint64_t s = *rc::gen::inRange<uint64_t>(lo, hi + 1);
            const uint64_t e = *rc::gen::inRange<uint64_t>(s, std::min(hi, s + 30) + 1);
            const uint64_t n_len = *rc::gen::inRange<uint64_t>(0, 20);
            if (s == e && n_len == 0) continue;
            changes.push_back({s, e, n_len});
            len = len - (e - s) + n_len;
            floor = s + n_len;
            ceiling = s;
        }
        std::vector<Mark<size_t>> expected = marks;
        for (auto& m : expected) {
            uint64_t s = m.start, e = m.end;
            for (const Change& c : changes) {
                s = carry_start(s, c);
                e = carry_end(e, c);
            }
            if (e < s) {
                s = m.start;
                for (const Change& c : changes) s = carry_end(s, c);
                e = s;
            }
            m.start = s;
            m.end = e;
        }
        sort(expected);
        bound = adjust(marks, bound, changes);
        RC_ASSERT(marks == expected);
        for (size_t i = 0; i < marks.size(); ++i) {
            RC_ASSERT(marks[i].start <= marks[i].end);
            RC_ASSERT(marks[i].end <= len);
            RC_ASSERT(marks[i].end - marks[i].start <= bound);
            if (i > 0) RC_ASSERT(std::pair(marks[i - 1].start, marks[i - 1].end) <= std::pair(marks[i].start, marks[i].end));
        }
    }
}

data::EditorDiagnostic marks_diagnostic(uint32_t l0, uint32_t c0, uint32_t l1, uint32_t c1,
                                        data::EditorDiagnosticSeverity severity) {
    data::EditorDiagnostic d;
    d.range = {{l0, c0}, {l1, c1}};
    d.severity = severity;
    d.message = data::SharedString("m");
    return d;
}

TEST(EditorMarks, LineSeveritiesCountDiagnosticsOnTheLineTheyStart) {
    using S = data::EditorDiagnosticSeverity;
    const Buffer b = std::move(*Buffer::make("zero\none\ntwo\nthree"));
    const auto marks = resolve(b, std::vector<data::EditorDiagnostic>{
                                      marks_diagnostic(0, 1, 1, 2, S::Error),
                                      marks_diagnostic(1, 0, 1, 1, S::Warning),
                                      marks_diagnostic(2, 0, 2, 1, S::Hint),
                                      marks_diagnostic(2, 2, 2, 3, S::Warning),
                                  });
    using Row = std::vector<std::pair<uint64_t, S>>;
    EXPECT_EQ(line_severities(marks, b, 1, 2), (Row{{1, S::Warning}}));
    EXPECT_EQ(line_severities(marks, b, 2, 3), (Row{{2, S::Warning}}));
    EXPECT_EQ(line_severities(marks, b, 0, 99), (Row{{0, S::Error}, {1, S::Warning}, {2, S::Warning}}));
    EXPECT_EQ(line_severities(marks, b, 3, 4), Row{});
    EXPECT_EQ(line_severities(marks, b, 4, 9), Row{});
}

TEST(EditorMarks, ResolvingTurnsRangesIntoOrderedSortedByteRanges) {
    // Line 1 holds an astral character: columns count UTF-16 units there.
    const Buffer b = std::move(*Buffer::make("abc\n\xF0\x9F\x98\x80x\nlast"));
    std::vector<data::EditorDecoration> decorations(4);
    decorations[0].range = {{2, 4}, {2, 0}};    // backwards: ends in order
    decorations[1].range = {{1, 2}, {1, 3}};    // after the astral character
    decorations[2].range = {{0, 9}, {9, 0}};    // past the line's end, past the last line
    decorations[3].range = {{1, 0}, {1, 2}};
    const auto marks = resolve(b, decorations);
    ASSERT_EQ(marks.size(), 4u);
    EXPECT_EQ(marks[0], (DecorationMark{3, b.len(), 2}));
    EXPECT_EQ(marks[1], (DecorationMark{4, 8, 3}));
    EXPECT_EQ(marks[2], (DecorationMark{8, 9, 1}));
    EXPECT_EQ(marks[3], (DecorationMark{10, 14, 0}));
    EXPECT_EQ(exact_bound(marks), b.len() - 3);
}

TEST(EditorMarks, NearYieldsTheCandidatesForARangeInListOrder) {
    const std::vector<Mark<int>> marks = {{0, 2, 0}, {1, 9, 1}, {5, 6, 2}, {7, 8, 3}, {12, 13, 4}};
    std::vector<size_t> seen;
    app_highlight::near(marks, exact_bound(marks), 6, 7, [&](size_t i, const Mark<int>&) { seen.push_back(i); });
    // From the first mark whose start plus the bound (8) reaches 6, to the last starting at 7.
    EXPECT_EQ(seen, (std::vector<size_t>{0, 1, 2, 3}));
    seen.clear();
    app_highlight::near(marks, 1, 6, 7, [&](size_t i, const Mark<int>&) { seen.push_back(i); });
    EXPECT_EQ(seen, (std::vector<size_t>{2, 3}));
}

}  // namespace
}  // namespace kiv_base::editor::diagnostics
