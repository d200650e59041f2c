#pragma once
// Shared state of the grid algorithm (CSS Grid Layout Level 1), split by step: grid_explicit.cpp
// expands the templates, grid_placement.cpp places the items, grid_tracks.cpp sizes the tracks, and
// grid.cpp aligns and lays out.

#include "kiv-layout/compute/common.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace kiv_layout::detail {

// One axis of the explicit grid after expanding repetitions.
struct ExplicitAxis {
    std::vector<TrackSize> tracks;
    std::vector<bool> auto_fit;  // the track came from an auto-fit repetition (collapses when empty)
    // Line numbers (1-based, explicit grid) of each name, ascending; includes the lines that named
    // areas imply (`a-start`, `a-end`).
    std::unordered_map<std::string, std::vector<int>> names;
    int count() const { return static_cast<int>(tracks.size()); }
};

// Expand a template into explicit tracks. `size` is the container's content size in this axis when
// definite (for auto-fill and auto-fit), `min_size`/`max_size` its limits, `gap` the gap between tracks.
ExplicitAxis expand_template(const GridTemplate& tmpl, OptF size, OptF min_size, OptF max_size, float gap);
// Add the lines that named areas imply to both axes.
void add_area_names(const std::vector<GridTemplateArea>& areas, ExplicitAxis& rows, ExplicitAxis& columns);

struct GridItem {
    NodeId node = 0;
    uint32_t order = 0;
    const Style* style = nullptr;
    BoxModel box;
    // Placement as track indices of the final grid: [start, end) per axis.
    Line<int> row, column;
    ItemAlignment align_self = ItemAlignment::Stretch, justify_self = ItemAlignment::Stretch;
    // Cached contributions in the column axis.
    OptF min_content_width, max_content_width;
    float width = 0, height = 0;  // final border-box size
    float x = 0, y = 0;           // final border-box position in the content box
    Rect<float> used_margin;

    int span(AbsoluteAxis axis) const {
        const Line<int>& l = axis == AbsoluteAxis::Horizontal ? column : row;
        return l.end - l.start;
    }
    const Line<int>& lines(AbsoluteAxis axis) const {
        return axis == AbsoluteAxis::Horizontal ? column : row;
    }
};

struct Placement {
    std::vector<GridItem> items;
    int rows = 0, columns = 0;
    int row_offset = 0, column_offset = 0;  // implicit tracks before the explicit grid
};

// Place the in-flow children (CSS Grid Layout section 8.5). Returns every item with its area.
Placement place_grid_items(LayoutTree& tree, NodeId node, const Style& style, const ExplicitAxis& rows,
                           const ExplicitAxis& columns, Size<OptF> inner);

// Resolve the lines of an out-of-flow child: track indices per axis, or none for an auto edge.
Line<std::optional<int>> absolute_lines(const Line<GridPlacement>& placement, const ExplicitAxis& axis,
                                        int offset, int track_count);

struct GridTrack {
    TrackSize sizing;
    float base = 0;
    float limit = 0;
    bool collapsed = false;
    float planned = 0;
    bool infinitely_growable = false;
    bool is_flexible() const { return sizing.max.kind == MaxTrackKind::Fraction; }
};

// The track list of one axis of the final grid: explicit tracks plus implicit ones from the auto
// tracks, in order.
std::vector<GridTrack> build_tracks(const ExplicitAxis& axis, const std::vector<TrackSize>& auto_tracks,
                                    int offset, int count);

struct GridSizing {
    LayoutTree& tree;
    Size<OptF> inner;  // content-box size when definite
    Size<float> gap;
    std::vector<GridItem>& items;
};

// Size the tracks of one axis (CSS Grid Layout section 11.3-11.8). `room` is the content-box room in
// that axis; `stretch` allows auto tracks to take positive free space.
void size_tracks(GridSizing& gs, std::vector<GridTrack>& tracks, AbsoluteAxis axis, AvailableSpace room,
                 const std::vector<GridTrack>* columns, bool stretch);

}  // namespace kiv_layout::detail
