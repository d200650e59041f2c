// Properties of the line model on texts drawn from a few lines (so many lines repeat): hunks in
// order and in range, unchanged lines equal, splicing every hunk into the old text gives the new
// one, and the rows of every hunk hold each of its lines once, in order on both sides.
#include "kiv-base/diff/model/model.h"
#include "kiv-base/diff/model/script.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <algorithm>
#include <string>

namespace kiv_base::diff::model {
namespace {

std::string props_text() {
    static const char* const pieces[] = {"a\n", "b\n",     "a\r\n", "    a\n", "\n",
                                         "}\n", "\tb c\n", "é\n",   "x"};
    const int n = *rc::gen::inRange(0, 40);
    std::string out;
    for (int k = 0; k < n; ++k) out += pieces[*rc::gen::inRange(0, 9)];
    return out;
}

void props_check(const std::string& old_text, const std::string& new_text) {
    const DiffModel m = DiffModel::compute(old_text, new_text);
    RC_ASSERT(m.old_lines == line_starts(old_text).size());
    RC_ASSERT(m.new_lines == line_starts(new_text).size());
    uint32_t last_old = 0, last_new = 0;
    for (const Hunk& h : m.hunks) {
        RC_ASSERT(h.old.begin >= last_old && h.new_.begin >= last_new);
        RC_ASSERT(h.old.begin <= h.old.end && h.old.end <= m.old_lines);
        RC_ASSERT(h.new_.begin <= h.new_.end && h.new_.end <= m.new_lines);
        RC_ASSERT(h.old.size() + h.new_.size() > 0);
        // Between hunks the lines correspond one to one.
        RC_ASSERT(h.old.begin - last_old == h.new_.begin - last_new);
        for (uint32_t k = 0; k < h.old.begin - last_old; ++k)
            RC_ASSERT(line_in(old_text, m.old_starts, last_old + k) ==
                      line_in(new_text, m.new_starts, last_new + k));
        last_old = h.old.end;
        last_new = h.new_.end;
    }
    RC_ASSERT(m.old_lines - last_old == m.new_lines - last_new);
    std::string spliced = old_text;
    for (size_t i = m.hunks.size(); i-- > 0;)
        spliced = splice(spliced, m.hunks[i].old, new_text, m.hunks[i].new_);
    RC_ASSERT(spliced == new_text);
    for (size_t i = 0; i < m.hunks.size(); ++i) {
        const Hunk& h = m.hunks[i];
        uint32_t next_old = h.old.begin, next_new = h.new_.begin;
        for (const Pair& row : m.pairs(i, old_text, new_text)) {
            RC_ASSERT(row.old || row.new_);
            if (row.old) RC_ASSERT(*row.old == next_old++);
            if (row.new_) RC_ASSERT(*row.new_ == next_new++);
        }
        RC_ASSERT(next_old == h.old.end && next_new == h.new_.end);
    }
}

RC_GTEST_PROP(DiffModelProps, HunksSpliceOldIntoNewAndRowsCoverEachLineOnce, ()) {
    const std::string old_text = props_text();
    // Half the time the new text is an edit of the old one, else unrelated.
    std::string new_text;
    if (*rc::gen::arbitrary<bool>()) {
        const std::vector<size_t> starts = line_starts(old_text);
        new_text = old_text;
        const int edits = *rc::gen::inRange(0, 5);
        for (int e = 0; e < edits; ++e) {
            const std::vector<size_t> now = line_starts(new_text);
            const auto at = uint32_t(*rc::gen::inRange<size_t>(0, now.size() + 1));
            const auto drop = uint32_t(*rc::gen::inRange(0, 3));
            new_text =
                splice(new_text, {at, at + drop}, props_text(), {0, uint32_t(*rc::gen::inRange(0, 4))});
        }
    } else {
        new_text = props_text();
    }
    props_check(old_text, new_text);
    props_check(new_text, old_text);
}

}  // namespace
}  // namespace kiv_base::diff::model

namespace kiv_base::diff::model {
namespace {

// Unmarked tokens correspond one to one, in order, and are equal.
bool script_marks_valid(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, const Marks& m) {
    if (m.old_changed.size() != a.size() || m.new_changed.size() != b.size()) return false;
    size_t i = 0, j = 0;
    for (;;) {
        while (i < a.size() && m.old_changed[i]) ++i;
        while (j < b.size() && m.new_changed[j]) ++j;
        if (i == a.size() || j == b.size()) return i == a.size() && j == b.size();
        if (a[i++] != b[j++]) return false;
    }
}

size_t script_marked(const Marks& m) {
    size_t n = 0;
    for (uint8_t c : m.old_changed) n += c;
    for (uint8_t c : m.new_changed) n += c;
    return n;
}

TEST(DiffModelScript, SearchesPastTheCostLimitStillGiveValidScripts) {
    // Sequences whose edit distance is far past the cost limit, and easy ones beside them.
    uint32_t seed = 3;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    struct {
        const char* name;
        std::vector<uint32_t> a, b;
    } cases[4];
    cases[0].name = "two tokens";
    for (int i = 0; i < 4000; ++i) cases[0].a.push_back(next() & 1), cases[0].b.push_back(next() & 1);
    cases[1].name = "reverse";
    for (uint32_t i = 0; i < 3000; ++i) cases[1].a.push_back(i), cases[1].b.push_back(2999 - i);
    cases[2].name = "one token repeated, scattered others";
    for (uint32_t i = 0; i < 3000; ++i) {
        cases[2].a.push_back(0);
        cases[2].b.push_back(0);
        if (next() % 50 == 0) cases[2].b.push_back(1 + i);
    }
    cases[3].name = "empty against something";
    cases[3].b = {1, 2, 3};
    for (const auto& c : cases) {
        for (const Marks& m : {myers_marks(c.a, c.b), histogram_marks(c.a, c.b)}) {
            EXPECT_TRUE(script_marks_valid(c.a, c.b, m)) << c.name;
            // Never worse than removing everything and adding everything.
            EXPECT_LE(script_marked(m), c.a.size() + c.b.size()) << c.name;
        }
    }
    // The repeated token with scattered inserts is found exactly: only the inserts are marked.
    const Marks m = histogram_marks(cases[2].a, cases[2].b);
    EXPECT_EQ(script_marked(m), cases[2].b.size() - cases[2].a.size());
    // Compaction keeps a valid script.
    Marks two = myers_marks(cases[0].a, cases[0].b);
    compact(cases[0].a, two.old_changed, two.new_changed, nullptr);
    compact(cases[0].b, two.new_changed, two.old_changed, nullptr);
    EXPECT_TRUE(script_marks_valid(cases[0].a, cases[0].b, two));
}


TEST(DiffModelScript, HistogramPastItsWorkBudgetHandsTheRestToMyers) {
    // Old x1..xn, new y1 x1 y2 x2 ... : every region anchors on its first x and leaves the rest, so
    // the recursion does quadratic work and spends its budget long before the end; Myers finishes.
    for (const uint32_t n : {3000u, 20000u}) {
        std::vector<uint32_t> a, b;
        for (uint32_t i = 0; i < n; ++i) {
            a.push_back(i);
            b.push_back(n + i);
            b.push_back(i);
        }
        const Marks m = histogram_marks(a, b);
        EXPECT_TRUE(script_marks_valid(a, b, m)) << n;
        // Only the inserted tokens are marked, before and after the hand-over.
        EXPECT_EQ(script_marked(m), size_t(n)) << n;
        for (uint32_t i = 0; i < n; ++i) {
            ASSERT_EQ(m.new_changed[2 * i], 1) << n << " " << i;
            ASSERT_EQ(m.new_changed[2 * i + 1], 0) << n << " " << i;
        }
    }
}

}  // namespace
}  // namespace kiv_base::diff::model

namespace kiv_base::diff::model {
namespace {

// Code as most files have it: blank lines and closing braces every few lines, statements that
// recur, and between them statements of a few words.
std::string recurring_code(uint32_t& seed, size_t lines) {
    static const char* const RECURRING[] = {"return result;", "break;", "continue;", "return false;",
                                            "return true;",   "++i;",   "} else {",  "default: break;"};
    static const char* const WORDS[] = {"value", "index", "count", "result", "items", "size_t",
                                        "const", "auto",  "for",   "if",     "text",  "line"};
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    std::string out;
    for (size_t i = 0; i < lines; ++i) {
        const uint32_t kind = next() % 100;
        if (kind < 20) {
            out += "\n";
            continue;
        }
        std::string line(size_t(next() % 4) * 4, ' ');
        if (kind < 36) {
            line += "}";
        } else if (kind < 40) {
            line += "{";
        } else if (kind < 46) {
            line += RECURRING[next() % 8];
        } else {
            for (uint32_t w = 0, words = 1 + next() % 6; w < words; ++w)
                line += std::string(WORDS[next() % 12]) + (w + 1 < words ? " " : ";");
        }
        out += line + "\n";
    }
    return out;
}

// The fewest lines any script removes and adds: all lines less twice the longest common subsequence.
size_t fewest_changes(std::string_view old_text, std::string_view new_text) {
    const std::vector<size_t> os = line_starts(old_text), ns = line_starts(new_text);
    const size_t n = os.size(), m = ns.size();
    std::vector<std::string_view> ol(n), nl(m);
    for (size_t i = 0; i < n; ++i) ol[i] = line_in(old_text, os, i);
    for (size_t j = 0; j < m; ++j) nl[j] = line_in(new_text, ns, j);
    std::vector<uint32_t> row(m + 1, 0), prev(m + 1, 0);
    for (size_t i = 1; i <= n; ++i) {
        std::swap(row, prev);
        for (size_t j = 1; j <= m; ++j)
            row[j] = ol[i - 1] == nl[j - 1] ? prev[j - 1] + 1 : std::max(prev[j], row[j - 1]);
    }
    return n + m - 2 * size_t(row[m]);
}

TEST(DiffModelScript, RecurringLinesAgainstReverseOrUnrelatedCodeChangeNearTheFewestLines) {
    // The rare lines two such texts share are coincidences: anchoring on them must not cost the
    // matches of the blank lines, braces and recurring statements around them.
    uint32_t seed = 11;
    const std::string code = recurring_code(seed, 3000);
    std::string reversed;
    const std::vector<size_t> starts = line_starts(code);
    for (size_t i = starts.size(); i-- > 0;) reversed += std::string(line_in(code, starts, i)) + "\n";
    const std::string other = recurring_code(seed, 3000);
    const struct {
        const char* name;
        const std::string &a, &b;
    } cases[] = {{"reverse", code, reversed}, {"unrelated", code, other}};
    for (const auto& c : cases) {
        const DiffModel m = DiffModel::compute(c.a, c.b);
        size_t changed = 0;
        for (const Hunk& h : m.hunks) changed += h.old.size() + h.new_.size();
        const size_t fewest = fewest_changes(c.a, c.b);
        EXPECT_LE(double(changed), 1.05 * double(fewest)) << c.name << ": " << changed << " against " << fewest;
        // The script still turns the old text into the new one.
        std::string spliced = c.a;
        for (size_t i = m.hunks.size(); i-- > 0;) spliced = splice(spliced, m.hunks[i].old, c.b, m.hunks[i].new_);
        EXPECT_EQ(spliced, c.b) << c.name;
    }
}

}  // namespace
}  // namespace kiv_base::diff::model
