#pragma once
// What a performed grid layout reports beyond boxes: where each track lies and which area each item
// took, for inspectors and for drawing grid lines.

#include "kiv-layout/geometry.h"

#include <cstdint>
#include <vector>

namespace kiv_layout {

using NodeId = uint32_t;

struct GridTrackDetail {
    float start = 0;  // from the container's border-box origin
    float size = 0;
    bool collapsed = false;  // an empty auto-fit track
    bool operator==(const GridTrackDetail&) const = default;
};

struct GridItemDetail {
    NodeId node = 0;
    Line<uint32_t> row;  // track indices, end exclusive
    Line<uint32_t> column;
    bool operator==(const GridItemDetail&) const = default;
};

struct GridDetail {
    std::vector<GridTrackDetail> rows;
    std::vector<GridTrackDetail> columns;
    std::vector<GridItemDetail> items;
    bool operator==(const GridDetail&) const = default;
};

}  // namespace kiv_layout
