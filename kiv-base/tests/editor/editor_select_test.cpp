// Normalising selection sets (order, merging, direction and the primary selection's new place) and
// the selection history behind undoing selection changes.

#include <gtest/gtest.h>

#include <vector>

#include "kiv-base/editor/edit/select.h"
#include "kiv-base/editor/types.h"

namespace kiv_base::editor {
namespace {

struct SelectLook {
    const char* name;
    std::vector<Selection> in;
    uint64_t primary;
    std::vector<Selection> out;
    uint64_t out_primary;
};

Selection select_span(uint64_t anchor, uint64_t head) { return Selection::span(anchor, head); }

TEST(EditorSelections, NormalizeSortsMergesAndFollowsThePrimary) {
    const Selection goal_caret{2.5f, 5, 5};
    const std::vector<SelectLook> looks = {
        {"carets 5, 2, 5", {Selection::caret(5), Selection::caret(2), Selection::caret(5)}, 2,
         {Selection::caret(2), Selection::caret(5)}, 1},
        {"touching ranges stay apart", {select_span(0, 4), select_span(4, 8)}, 0, {select_span(0, 4), select_span(4, 8)}, 0},
        {"overlapping ranges merge", {select_span(0, 5), select_span(3, 8)}, 1, {select_span(0, 8)}, 0},
        {"a backward primary turns the merge backward", {select_span(8, 3), select_span(0, 5)}, 0, {select_span(8, 0)}, 0},
        {"a backward non-primary keeps the earlier direction", {select_span(0, 5), select_span(8, 3)}, 0,
         {select_span(0, 8)}, 0},
        {"a caret at a range's end stays", {select_span(2, 6), Selection::caret(6)}, 1, {select_span(2, 6), Selection::caret(6)}, 1},
        {"a caret inside a range merges and loses its goal", {select_span(2, 6), goal_caret}, 1, {select_span(2, 6)}, 0},
        {"coinciding carets lose their goal", {goal_caret, goal_caret}, 0, {Selection::caret(5)}, 0},
        {"an untouched selection keeps its goal", {goal_caret}, 0, {goal_caret}, 0},
        {"the primary index is clamped", {Selection::caret(1), Selection::caret(9)}, 7,
         {Selection::caret(1), Selection::caret(9)}, 1},
        {"an empty set is a caret at 0", {}, 3, {Selection::caret(0)}, 0},
        {"a chain merges into one", {select_span(6, 9), select_span(0, 4), select_span(3, 7)}, 2, {select_span(0, 9)}, 0},
    };
    for (const SelectLook& look : looks) {
        Selections s{look.in, look.primary};
        s.normalize();
        EXPECT_EQ(s.list, look.out) << look.name;
        EXPECT_EQ(s.primary, look.out_primary) << look.name;
    }
}

TEST(EditorSelections, EqualityComparesGoalsAndThePrimary) {
    EXPECT_EQ((Selection{std::nullopt, 1, 2}), Selection::span(1, 2));
    EXPECT_NE((Selection{1.0f, 1, 2}), Selection::span(1, 2));
    EXPECT_TRUE((Selection{1.0f, 1, 2}).same_ends(Selection::span(1, 2)));
    const Selections a{{Selection::caret(1), Selection::caret(2)}, 0};
    Selections b = a;
    b.primary = 1;
    EXPECT_NE(a, b);
}

Selections select_at(uint64_t at) { return Selections::one(Selection::caret(at)); }

TEST(EditorSelectionHistory, RecordsUndoesAndRedoesSets) {
    SelectionHistory h;
    EXPECT_FALSE(h.undo());
    h.record(select_at(1));
    h.record(select_at(1));  // the same set again keeps one entry
    EXPECT_EQ(h.past_size(), 0u);
    h.record(select_at(2));
    h.record(select_at(3));
    EXPECT_EQ(h.undo(), select_at(2));
    EXPECT_EQ(h.undo(), select_at(1));
    EXPECT_FALSE(h.undo());
    EXPECT_EQ(h.future_size(), 2u);
    // Recording what undo returned changes nothing: it is current already.
    h.record(select_at(1));
    EXPECT_EQ(h.future_size(), 2u);
    EXPECT_EQ(h.redo(), select_at(2));
    // A new set empties the future.
    h.record(select_at(9));
    EXPECT_EQ(h.future_size(), 0u);
    EXPECT_FALSE(h.redo());
    EXPECT_EQ(h.undo(), select_at(2));

    h.reset(select_at(4));
    EXPECT_EQ(h.past_size(), 0u);
    EXPECT_EQ(h.future_size(), 0u);
    EXPECT_EQ(h.current(), select_at(4));
}

TEST(EditorSelectionHistory, KeepsAHundredSetsBehindTheCurrentOne) {
    SelectionHistory h;
    for (uint64_t i = 0; i <= 101; ++i) h.record(select_at(i));
    EXPECT_EQ(h.past_size(), 100u);
    std::optional<Selections> last;
    while (auto s = h.undo()) last = s;
    EXPECT_EQ(last, select_at(1));  // the oldest, 0, was dropped
}

}  // namespace
}  // namespace kiv_base::editor
