#pragma once
// The rendered tables of a rich-text view as the table chrome needs them: each column's and row's
// extent in content coordinates, measured from the laid-out cells (tracks no cell measured share
// the table's extent evenly), with the table's resizing options.

#include "kiv-base/rich_editor/model/schema.h"
#include "kiv-base/rich_editor/view/geometry.h"

#include <cstddef>
#include <optional>
#include <utility>
#include <vector>

namespace kiv_base::rich_editor::view::table {

struct TableOptions {
    float cell_min_width = 25;
    bool resizable = true;
    bool last_column_resizable = true;
    bool operator==(const TableOptions&) const = default;
};

struct TableLayout {
    std::vector<std::pair<float, float>> cols;
    std::vector<std::pair<float, float>> rows;
    size_t pos = 0;  // before the table
    geometry::Rect bounds;
    float cell_min_width = 25;
    bool resizable = true;
    bool last_column_resizable = true;
};

// The (start, end) of each track from what was measured of its starts and ends, within [low, high].
std::vector<std::pair<float, float>> edges(const std::vector<std::optional<float>>& starts,
                                           const std::vector<std::optional<float>>& ends, float low, float high);

// The options a table node type's spec gives ("cellMinWidth", "resizable", "lastColumnResizable").
TableOptions options(const model::NodeType& type);

}  // namespace kiv_base::rich_editor::view::table
