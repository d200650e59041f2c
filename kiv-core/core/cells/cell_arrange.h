#pragma once
// Arrangement of a container's in-flow children in whole cells: a flexbox (block containers arrange
// as a flex column) and a small grid.
//
// What sets the flexbox apart from one in points is what happens when cells run out: gaps between
// words and controls stay readable, truncatable text gives up cells first, labels of icon controls
// are shortened, then items shrink to their word minimums and finally to their hard minimums, always
// one cell at a time from the widest eligible item. The grid takes its columns from the template,
// places every item automatically row by row in child order, and spreads spare height over its rows.
//
// The container procedure of the cell layout measures and places children; it hands that in as
// `CellChildren`, and the values of the container as `FlexContainer` or `GridContainer`.

#include "kiv-core/core/cells/cell_frames.h"

#include "kiv-layout/geometry.h"
#include "kiv-layout/style/enums.h"
#include "kiv-layout/style/grid.h"

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace kiv_core::core::terminal_layout {

// A pair of optional cell counts: (width, height), or (main, cross) where a function says so.
using CellExtents = kiv_layout::Size<std::optional<int32_t>>;

// Measuring and placing children, as the container procedure does it.
class CellChildren {
public:
    // (main, cross) cells of the node laid out in compute-size mode. The extents are given in
    // (main, cross) order; a vertical main axis swaps them into (width, height) on the way in and the
    // result back on the way out. An absent available extent is max-content.
    virtual std::pair<int32_t, int32_t> measure(uint32_t node, bool horizontal, CellExtents known,
                                                CellExtents available, CellExtents parent) = 0;
    // Lays the node out at exactly (columns, rows) at (x, y) in its container and stores its layout.
    virtual void place(uint32_t order, uint32_t node, int32_t x, int32_t y, int32_t columns, int32_t rows,
                       CellExtents parent) = 0;
    // The narrowest width in columns the node's words need.
    virtual int32_t min_content_cols(uint32_t node) = 0;

protected:
    ~CellChildren() = default;
};

// --- flex ----------------------------------------------------------------------------------------

// Cross alignment classes of an item.
inline constexpr uint8_t ALIGN_START = 0;
inline constexpr uint8_t ALIGN_CENTER = 1;
inline constexpr uint8_t ALIGN_END = 2;
inline constexpr uint8_t ALIGN_STRETCH = 3;

// One in-flow child of a flex container; counts in cells.
struct Item {
    bool basis_set = false;
    int32_t basis = 0;
    bool min_set = false;
    int32_t min = 0;
    bool max_set = false;
    int32_t max = 0;
    uint32_t node = 0;
    kiv_layout::Rect<int32_t> margins;
    // Cells at the item's own left and right edges that show nothing (rows only).
    int32_t edge_left = 0;
    int32_t edge_right = 0;
    kiv_layout::Rect<bool> auto_margins;
    // The child's index among the container's children.
    int32_t order = 0;
    float grow = 0.0f;
    float shrink = 0.0f;
    // Filled only when shrinking reaches the words' minimum.
    int32_t content_min = 0;
    // Labels that gap and label trimming may shorten.
    int32_t labels = 0;
    int32_t main = 0;
    int32_t cross = 0;
    bool stretch = false;
    // The smallest main size shrinking may reach.
    uint8_t hard_min = 1;
    bool negative_margin = false;
    bool control = false;
    // The child's background shows against the colour under it.
    bool surface = false;
    // The child ends in a run of spaces (rows only).
    bool trails = false;
    bool truncates = false;
    uint8_t align = ALIGN_START;
    // The child holds a text with a letter or digit: a one-cell control without words is a mark,
    // with words it is a word.
    bool words = false;
};

// The container's values as the container procedure hands them in; extents are those of the
// content box, after the content offsets.
struct FlexContainer {
    // The main axis is horizontal (a flex row).
    bool horizontal = true;
    bool reverse = false;
    bool wrap = false;
    std::optional<kiv_layout::ContentAlignment> justify;
    std::optional<kiv_layout::ItemAlignment> align_items;
    // Determined extents along the main and cross axes.
    std::optional<int32_t> main;
    std::optional<int32_t> cross;
    // Definite available extents along the main and cross axes.
    std::optional<int32_t> available_main;
    std::optional<int32_t> available_cross;
    int32_t main_gap = 0;
    int32_t cross_gap = 0;
    // The container's background shows.
    bool surface = false;
    // The children lie inside something that draws frame lines or insets.
    bool frame_context = false;
    // The container is a Scroll or a List; a Screen or a Modal.
    bool rows_box = false;
    bool screen = false;
    // Where the content box starts inside the container.
    int32_t offset_left = 0;
    int32_t offset_top = 0;
    // The container's extents handed to children as their parent's (width, height).
    CellExtents parent;
    // The size of the content box in points, against which children's percentages resolve.
    kiv_layout::Size<std::optional<float>> percent_basis;
    // Place the children (perform mode) rather than only size the content.
    bool perform = false;
};

// The alignment class of a child from its align-self, else the container's align-items.
uint8_t align_class(std::optional<kiv_layout::ItemAlignment> align_self,
                    std::optional<kiv_layout::ItemAlignment> align_items);

// The item of one in-flow child (`order`: its index among the container's children).
Item flex_item(CellTree& tree, const CellGrid& grid, uint32_t child, int32_t order, const FlexContainer& container);

// Sizes and (in perform mode) places the items; answers the content (columns, rows).
kiv_layout::Size<int32_t> arrange_flex(std::vector<Item>& items, const FlexContainer& container,
                                       CellChildren& children);
// Builds the items of the in-flow children (node, index among the container's children), then
// arranges them.
kiv_layout::Size<int32_t> arrange_flex(CellTree& tree, const CellGrid& grid,
                                       std::span<const std::pair<uint32_t, int32_t>> in_flow,
                                       const FlexContainer& container, CellChildren& children);

// Takes `overflow` cells from the separations after the first that are above 1, then from labelled
// items, one cell at a time from the largest; answers the overflow left over. `line` lists the items
// (indices into `items`) that the separations belong to.
int32_t give_gaps_and_labels(std::vector<Item>& items, std::span<const size_t> line, std::vector<int32_t>& separations,
                             int32_t overflow);

// --- grid ----------------------------------------------------------------------------------------

enum class TrackKind : uint8_t { Fraction = 0, Fixed = 1, Auto = 2 };

// One column of a grid: a fraction of the free width, a fixed width, or sized by its items.
struct Track {
    TrackKind kind = TrackKind::Auto;
    // The fraction of a `Fraction` track.
    float fraction = 0.0f;
    // The width in columns of a `Fixed` track.
    int32_t columns = 0;
    bool operator==(const Track&) const = default;
};

// Where an item sits in the grid: 0-based row and column and its spans.
struct Placement {
    int32_t row = 0;
    int32_t column = 0;
    int32_t row_span = 1;
    int32_t column_span = 1;
    bool operator==(const Placement&) const = default;
};

inline constexpr int32_t MAX_ROW_SPAN = 64;

// The grid's columns from grid-template-columns (`available_columns`: the container's inner columns).
std::vector<Track> tracks(const kiv_layout::Style& style, const CellGrid& grid, bool parent_width_known,
                          int32_t available_columns);
// The span of one grid-row or grid-column placement: at least 1, at most 64 rows or `column_count`.
int32_t grid_span(const kiv_layout::Line<kiv_layout::GridPlacement>& placement, bool is_column, int32_t column_count);
// Auto-places items of the given (column span, row span) in order, row by row, in `column_count`
// columns.
std::vector<Placement> place_in_grid(std::span<const std::pair<int32_t, int32_t>> spans, int32_t column_count);

struct GridContainer {
    std::vector<Track> tracks;
    int32_t column_gap = 0;
    int32_t row_gap = 0;
    // Determined inner width and height.
    std::optional<int32_t> width;
    std::optional<int32_t> height;
    // The container's available inner width.
    std::optional<int32_t> available_width;
    int32_t offset_left = 0;
    int32_t offset_top = 0;
    CellExtents parent;
    bool perform = false;
};

// Sizes and (in perform mode) places the in-flow children (node, index among the container's
// children); answers the content (columns, rows).
kiv_layout::Size<int32_t> arrange_grid(CellTree& tree, std::span<const std::pair<uint32_t, int32_t>> in_flow,
                                       const GridContainer& container, CellChildren& children);

}  // namespace kiv_core::core::terminal_layout
