// The slot assignment of the editor's row elements.

#include "kiv-base/editor/view/slots.h"

#include <algorithm>
#include <unordered_map>

namespace kiv_base::editor::view {

SlotList next_slots(const SlotList& previous, size_t start, size_t end, size_t row_count) {
    end = std::max(start, end);
    std::unordered_map<size_t, size_t> kept;  // row -> slot
    kept.reserve(previous.size());
    SlotList free;
    size_t next = 0;
    for (const SlotEntry& e : previous) {
        next = std::max(next, e.slot + 1);
        if (e.row >= start && e.row < end)
            kept.emplace(e.row, e.slot);
        else
            free.push_back(e);
    }
    // Descending, so that the entry with the smallest slot is taken from the back.
    std::sort(free.begin(), free.end(), [](const SlotEntry& a, const SlotEntry& b) { return b < a; });
    SlotList out;
    out.reserve(std::max(previous.size(), end - start));
    for (size_t r = start; r < end; ++r) {
        if (auto it = kept.find(r); it != kept.end()) {
            out.push_back({it->second, r});
        } else if (!free.empty()) {
            out.push_back({free.back().slot, r});
            free.pop_back();
        } else {
            out.push_back({next++, r});
        }
    }
    for (const SlotEntry& e : free)
        if (e.row < row_count) out.push_back(e);
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace kiv_base::editor::view
