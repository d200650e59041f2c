// Group cells per header region.

#include "kiv-base/data_table/groups.h"

#include "kiv-base/data_table/columns.h"

#include <algorithm>
#include <optional>

namespace kiv_base::data_table::groups {

std::vector<GroupCell> group_cells(const columns::Columns& set, const DataTableGroups& groups,
                                   geometry::Region region, const std::vector<size_t>& middle, size_t base) {
    const size_t n = set.count();
    const size_t left = set.left();
    const size_t r0 = n - set.right();
    std::optional<size_t> first;
    std::optional<size_t> last;
    if (region == geometry::Region::Middle) {
        if (!middle.empty() && middle.front() < n) first = set.position()[middle.front()];
        for (const size_t c : middle)
            if (c < n) last = std::max(last.value_or(0), set.position()[c]);
    }
    const size_t lo = std::max(left, first ? std::min(*first, base) : base);
    std::vector<GroupCell> out;
    for (size_t row = 0; row < shown_group_rows(groups.size()); ++row) {
        size_t p = 0;
        for (const DataTableColumnGroup& group : groups[row]) {
            if (p >= n) break;
            const size_t span = group.span == 0 ? 1 : group.span;
            const size_t start = p;
            const size_t end = std::min<size_t>(n, p + std::min<size_t>(span, n));
            p = end;
            bool belongs = false;
            switch (region) {
            case geometry::Region::Middle: belongs = end > lo && start < r0 && last && start <= *last; break;
            // The fixed regions mount their first columns only, and so the groups over them.
            case geometry::Region::Right: belongs = end > r0 && start < r0 + axis::MAX_MOUNTED_COLUMNS; break;
            default: belongs = start < std::min(left, axis::MAX_MOUNTED_COLUMNS); break;
            }
            if (belongs) out.push_back(GroupCell{group.label, row, start, end});
        }
    }
    return out;
}

}  // namespace kiv_base::data_table::groups
