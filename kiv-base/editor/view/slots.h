#pragma once
// The slot list through which the editor renders its text rows and gutter rows: pairs (slot, visual
// row) where a slot is the stable key of one row element. A row that stays in the wanted range
// keeps its slot; rows that enter take the freed slots smallest first, then new slots; a slot whose
// row left the range keeps showing that row off-screen until the row ceases to exist.

#include <cstddef>
#include <utility>
#include <vector>

namespace kiv_base::editor::view {

struct SlotEntry {
    size_t slot = 0;
    size_t row = 0;
    bool operator==(const SlotEntry&) const = default;
    auto operator<=>(const SlotEntry&) const = default;
};
using SlotList = std::vector<SlotEntry>;

// The slot list for the wanted rows [start, end) of a text of `row_count` visual rows, given the
// list of the previous run; sorted by slot, each slot and each row at most once.
SlotList next_slots(const SlotList& previous, size_t start, size_t end, size_t row_count);

}  // namespace kiv_base::editor::view
