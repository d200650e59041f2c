#pragma once
// The layout engine's style record: everything the block, flex, grid and out-of-flow algorithms read
// of one box. A default-constructed record is the engine's default style: display flex, row
// direction, no wrap, position static, flex-grow 0, flex-shrink 1, automatic sizes, insets and flex
// basis, zero margins, paddings, borders and gaps, and no alignment set.

#include "kiv-layout/geometry.h"
#include "kiv-layout/style/enums.h"
#include "kiv-layout/style/grid.h"
#include "kiv-layout/style/length.h"
#include "kiv-layout/style/shared_record.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace kiv_layout {

// Fields few boxes set: insets, maximum sizes, the aspect ratio, the scroll bar width and the order.
struct StyleExtras {
    // Insets of positioned boxes (points, percent, auto).
    Rect<Length> inset{Length::automatic(), Length::automatic(), Length::automatic(), Length::automatic()};
    // Maximum sizes (points, percent, auto meaning no maximum, and the keywords as for minimums).
    Size<Length> max_size{Length::automatic(), Length::automatic()};
    // Width divided by height, when the box keeps a preferred aspect ratio.
    std::optional<float> aspect_ratio;
    float scrollbar_width = 0.0f;
    // Flex and grid items are placed in ascending `order`, ties in document order.
    int32_t order = 0;

    bool operator==(const StyleExtras&) const = default;
};

// The grid container and grid item fields.
struct StyleGrid {
    GridTemplate grid_template_columns;
    GridTemplate grid_template_rows;
    std::vector<TrackSize> grid_auto_columns;  // empty: one `auto` track
    std::vector<TrackSize> grid_auto_rows;
    GridAutoFlow grid_auto_flow = GridAutoFlow::Row;
    std::vector<GridTemplateArea> grid_template_areas;
    Line<GridPlacement> grid_row;
    Line<GridPlacement> grid_column;

    bool operator==(const StyleGrid&) const = default;
};

// Every laid-out box holds a style, so the record keeps inline only what most boxes set or every
// pass reads (display, flex fields, sizes, minimums, margins, paddings, borders, gaps, alignment);
// the rest lives in shared out-of-line records that a style only gets once it sets one of their
// fields.
// Those fields are read through accessors (`inset()`) and written through `*_mut()`, which makes
// or unshares the record.
struct Style {
    Display display = Display::Flex;
    Position position = Position::Static;
    BoxSizing box_sizing = BoxSizing::BorderBox;
    // Inline direction: right-to-left mirrors start and end along the horizontal axis (flex rows,
    // grid columns, block auto margins and alignment).
    Direction direction = Direction::Ltr;
    // Non-visible overflow makes a scroll container: its automatic minimum size is zero, and
    // `Scroll` reserves `scrollbar_width` for a scroll bar along the other axis.
    Point<Overflow> overflow{Overflow::Visible, Overflow::Visible};
    // Flexbox.
    FlexDirection flex_direction = FlexDirection::Row;
    FlexWrap flex_wrap = FlexWrap::NoWrap;

    // Alignment; an absent value means "not set" and behaves as `normal` (items) or the property's
    // initial value (self: inherit the container's *-items).
    std::optional<ItemAlignment> align_items;
    std::optional<ItemAlignment> align_self;
    std::optional<ItemAlignment> justify_items;
    std::optional<ItemAlignment> justify_self;
    std::optional<ContentAlignment> align_content;
    std::optional<ContentAlignment> justify_content;

    float flex_grow = 0.0f;
    float flex_shrink = 1.0f;
    Length flex_basis = Length::automatic();  // as `size`

    // Sizes (points, percent, auto, min-content, max-content, fit-content).
    Size<Length> size{Length::automatic(), Length::automatic()};
    // Minimum sizes (points, percent, auto, min-content, max-content, fit-content). Auto is the
    // automatic minimum size of flex and grid items. In the height the three keywords all mean the
    // height of the box's content at its width.
    Size<Length> min_size{Length::automatic(), Length::automatic()};

    Rect<Length> margin;   // points, percent, auto
    Rect<Length> padding;  // points, percent
    Rect<Length> border;   // points, percent
    // Gaps between columns (`width`) and between rows (`height`): points or percent.
    Size<Length> gap;

    SharedRecord<StyleExtras> extras;
    SharedRecord<StyleGrid> grid;

    const Rect<Length>& inset() const { return extras.get().inset; }
    const Size<Length>& max_size() const { return extras.get().max_size; }
    const std::optional<float>& aspect_ratio() const { return extras.get().aspect_ratio; }
    float scrollbar_width() const { return extras.get().scrollbar_width; }
    int32_t order() const { return extras.get().order; }
    Rect<Length>& inset_mut() { return extras.edit().inset; }
    Size<Length>& max_size_mut() { return extras.edit().max_size; }
    std::optional<float>& aspect_ratio_mut() { return extras.edit().aspect_ratio; }
    float& scrollbar_width_mut() { return extras.edit().scrollbar_width; }
    int32_t& order_mut() { return extras.edit().order; }

    const GridTemplate& grid_template_columns() const { return grid.get().grid_template_columns; }
    const GridTemplate& grid_template_rows() const { return grid.get().grid_template_rows; }
    const std::vector<TrackSize>& grid_auto_columns() const { return grid.get().grid_auto_columns; }
    const std::vector<TrackSize>& grid_auto_rows() const { return grid.get().grid_auto_rows; }
    GridAutoFlow grid_auto_flow() const { return grid.get().grid_auto_flow; }
    const std::vector<GridTemplateArea>& grid_template_areas() const { return grid.get().grid_template_areas; }
    const Line<GridPlacement>& grid_row() const { return grid.get().grid_row; }
    const Line<GridPlacement>& grid_column() const { return grid.get().grid_column; }
    GridTemplate& grid_template_columns_mut() { return grid.edit().grid_template_columns; }
    GridTemplate& grid_template_rows_mut() { return grid.edit().grid_template_rows; }
    std::vector<TrackSize>& grid_auto_columns_mut() { return grid.edit().grid_auto_columns; }
    std::vector<TrackSize>& grid_auto_rows_mut() { return grid.edit().grid_auto_rows; }
    GridAutoFlow& grid_auto_flow_mut() { return grid.edit().grid_auto_flow; }
    std::vector<GridTemplateArea>& grid_template_areas_mut() { return grid.edit().grid_template_areas; }
    Line<GridPlacement>& grid_row_mut() { return grid.edit().grid_row; }
    Line<GridPlacement>& grid_column_mut() { return grid.edit().grid_column; }

    bool operator==(const Style&) const = default;

    bool is_absolutely_positioned() const {
        return position == Position::Absolute || position == Position::Fixed;
    }
    bool is_scroll_container(AbsoluteAxis axis) const {
        Overflow o = axis == AbsoluteAxis::Horizontal ? overflow.x : overflow.y;
        return o != Overflow::Visible && o != Overflow::Clip;
    }
};

// The inline part stays small: the record sits in every layout node.
static_assert(sizeof(Style) <= 200);

// The engine's default style (what a default-constructed record holds).
inline Style default_style() { return Style{}; }

}  // namespace kiv_layout
