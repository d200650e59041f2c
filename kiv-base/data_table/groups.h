#pragma once
// The column-group bands above the header cells: which groups each header region shows. A group
// covers the next `span` display positions of its row (a span of 0 covers one), so moving a column
// under a group changes what it covers, not where it is; a row is cut at the last column. A group
// reaching across a region's edge is listed for each region it reaches, and each region clips it.

#include "kiv-base/data_table/geometry.h"
#include "kiv-base/data_table/values.h"

#include <cstddef>
#include <vector>

namespace kiv_base::data_table::columns {
class Columns;
}

namespace kiv_base::data_table::groups {

// The most group rows the header shows: the header grows one band per row, so rows past this are
// neither drawn nor given a band (16 rows of 32 points already make a 544-point header).
inline constexpr size_t MAX_GROUP_ROWS = 16;
inline size_t shown_group_rows(size_t given) { return given < MAX_GROUP_ROWS ? given : MAX_GROUP_ROWS; }

// One group as one region shows it: display positions [start, end) of group row `row`.
struct GroupCell {
    SharedString label;
    size_t row = 0;
    size_t start = 0;
    size_t end = 0;
    bool operator==(const GroupCell& o) const {
        return row == o.row && start == o.start && end == o.end && label.view() == o.label.view();
    }
};

// The group cells of a region, row by row (the first MAX_GROUP_ROWS), left to right. For the scrolling region `middle` holds
// the mounted columns (column indices in display order) and `base` the first display position the
// strip carries: groups that end at or before it, or start past the last mounted column, are left
// out.
std::vector<GroupCell> group_cells(const columns::Columns& set, const DataTableGroups& groups,
                                   geometry::Region region, const std::vector<size_t>& middle, size_t base);

}  // namespace kiv_base::data_table::groups
