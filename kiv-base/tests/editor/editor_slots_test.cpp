// The slot list of the editor's row elements: rows that stay keep their slots, entering rows take
// freed slots smallest first and then new ones, rows that left stay in their slots off-screen until
// they cease to exist.

#include "kiv-base/editor/view/slots.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace kiv_base::editor::view {
namespace {

SlotList editor_slots_run(size_t start, size_t end) { return next_slots({}, start, end, 1000); }

TEST(EditorSlots, FirstRunNumbersInRowOrder) {
    const SlotList list = editor_slots_run(0, 30);
    ASSERT_EQ(list.size(), 30u);
    for (size_t i = 0; i < 30; ++i) EXPECT_EQ(list[i], (SlotEntry{i, i}));
    EXPECT_EQ(next_slots({}, 0, 1, 1), (SlotList{{0, 0}}));
    EXPECT_TRUE(next_slots({}, 0, 0, 0).empty());
}

TEST(EditorSlots, MovingRangesReuseSlots) {
    const SlotList first = editor_slots_run(0, 30);
    {
        // Overlap: rows 10..29 stay, rows 30..39 take the freed slots 0..9 in order.
        const SlotList list = next_slots(first, 10, 40, 1000);
        ASSERT_EQ(list.size(), 30u);
        for (size_t s = 0; s < 10; ++s) EXPECT_EQ(list[s], (SlotEntry{s, 30 + s}));
        for (size_t s = 10; s < 30; ++s) EXPECT_EQ(list[s], (SlotEntry{s, s}));
    }
    {
        // A jump: rows 100..109 take slots 0..9, slots 10..29 keep their rows off-screen.
        const SlotList list = next_slots(first, 100, 110, 1000);
        ASSERT_EQ(list.size(), 30u);
        for (size_t s = 0; s < 10; ++s) EXPECT_EQ(list[s], (SlotEntry{s, 100 + s}));
        for (size_t s = 10; s < 30; ++s) EXPECT_EQ(list[s], (SlotEntry{s, s}));
    }
    {
        // Growing: the old rows keep their slots, the new rows get new slots.
        const SlotList list = next_slots(first, 0, 40, 1000);
        ASSERT_EQ(list.size(), 40u);
        for (size_t s = 0; s < 40; ++s) EXPECT_EQ(list[s], (SlotEntry{s, s}));
    }
    // The same range again gives an equal list, so a memo stops there.
    EXPECT_EQ(next_slots(first, 0, 30, 1000), first);
}

TEST(EditorSlots, RowsThatCeaseToExistDrop) {
    const SlotList first = next_slots({}, 60, 90, 100);
    // The text shrinks to 20 rows and the range becomes [0, 20): every slot is reused for rows 0..19
    // and the ten leftover entries (rows 80..89) are gone.
    const SlotList list = next_slots(first, 0, 20, 20);
    ASSERT_EQ(list.size(), 20u);
    for (size_t s = 0; s < 20; ++s) EXPECT_EQ(list[s], (SlotEntry{s, s}));
    // A leftover below the row count survives; one at or past it does not.
    EXPECT_EQ(next_slots({{0, 5}, {1, 50}}, 10, 11, 50), (SlotList{{0, 10}}));
    EXPECT_EQ(next_slots({{0, 5}, {1, 50}}, 10, 11, 51), (SlotList{{0, 10}, {1, 50}}));
}

TEST(EditorSlots, InvariantsHoldOverAWalk) {
    SlotList list;
    size_t largest = 0;
    const std::pair<size_t, size_t> ranges[] = {{0, 40}, {5, 45}, {300, 340}, {2, 20}, {0, 60}, {590, 600}, {0, 1}};
    for (const auto& [start, end] : ranges) {
        list = next_slots(list, start, end, 600);
        std::set<size_t> slots, rows;
        for (size_t i = 0; i < list.size(); ++i) {
            EXPECT_TRUE(slots.insert(list[i].slot).second);
            EXPECT_TRUE(rows.insert(list[i].row).second);
            if (i) {
                EXPECT_LT(list[i - 1].slot, list[i].slot);
            }
        }
        for (size_t r = start; r < end; ++r) EXPECT_TRUE(rows.count(r)) << r;
        largest = std::max(largest, end - start);
        EXPECT_GE(list.size(), largest);  // elements are never fewer than the largest range seen
    }
}

}  // namespace
}  // namespace kiv_base::editor::view
