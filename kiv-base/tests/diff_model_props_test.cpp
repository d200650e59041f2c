// Properties of the line model on texts drawn from a few lines (so many lines repeat): hunks in
// order and in range, unchanged lines equal, splicing every hunk into the old text gives the new
// one, and the rows of every hunk hold each of its lines once, in order on both sides.
#include "kiv-base/diff/model/model.h"

#include <gtest/gtest.h>
#include <rapidcheck/gtest.h>

#include <string>

namespace kiv_base::diff::model {
namespace {

std::string props_text() {
    static const char* const pieces[] = {"a\n", "b\n", "a\r\n", "    a\n", "\n", "}\n", "\tb c\n", "é\n", "x"};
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
            RC_ASSERT(line_in(old_text, m.old_starts, last_old + k) == line_in(new_text, m.new_starts, last_new + k));
        last_old = h.old.end;
        last_new = h.new_.end;
    }
    RC_ASSERT(m.old_lines - last_old == m.new_lines - last_new);
    std::string spliced = old_text;
    for (size_t i = m.hunks.size(); i-- > 0;) spliced = splice(spliced, m.hunks[i].old, new_text, m.hunks[i].new_);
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
            new_text = splice(new_text, {at, at + drop}, props_text(), {0, uint32_t(*rc::gen::inRange(0, 4))});
        }
    } else {
        new_text = props_text();
    }
    props_check(old_text, new_text);
    props_check(new_text, old_text);
}

}  // namespace
}  // namespace kiv_base::diff::model
