#pragma once
// Frames, paddings, margins and colour surfaces of the character-cell layout.
//
// On a cell grid a border is a box-drawing line one cell thick or nothing, a padding is a whole
// number of columns or rows, and a background is worth a cell only when it is visibly different from
// what lies under it. These functions make those decisions; the cell layout calls them while it sizes
// and arranges nodes, and reads the tree through `CellTree` so that they stay free of the layout
// tree's storage and can be tried on small hand-built trees.
//
// Colours are 32-bit RGBA values: red in the top byte, alpha in the low byte.

#include "kiv-core/geometry/shapes.h"
#include "kiv-layout/geometry.h"

#include <cstdint>
#include <optional>
#include <utility>

namespace kiv_layout {
struct Style;
}

namespace kiv_core::core {
struct CellGrid;
}

namespace kiv_core::core::terminal_layout {

// --- whole-cell rounding -------------------------------------------------------------------------

// A style length in cells: to nearest, an exact half rounding down (2.5 cells give 2, 2.51 give 3),
// keeping the sign. Callers clamp at zero where a count cannot be negative.
int32_t nearest_cells(float points, float cell);
// An extent that came back from a layout or a measurement: floored, with a little slack, at least 0.
int32_t measured_cells(float points, float cell);
// An extent handed in by a layout input: floored, with a little slack, at least 0.
int32_t input_cells(float points, float cell);
// A measured text extent: rounded up, so a partly filled cell is never lost; at least 0.
int32_t covering_cells(float points, float cell);
// A value held by an optional minimum and maximum; the minimum wins over the maximum; never below 0.
int32_t clamp(int32_t value, std::optional<int32_t> min, std::optional<int32_t> max);

// --- records -------------------------------------------------------------------------------------

// A node's cell insets: box-drawing frame lines (0 or 1 per side) and paddings in whole cells.
struct Insets {
    kiv_layout::Rect<int32_t> frame;
    kiv_layout::Rect<int32_t> padding;

    int32_t left() const { return frame.left + padding.left; }
    int32_t right() const { return frame.right + padding.right; }
    int32_t top() const { return frame.top + padding.top; }
    int32_t bottom() const { return frame.bottom + padding.bottom; }
    bool has_frame() const { return frame.left || frame.right || frame.top || frame.bottom; }
    bool has_padding() const { return padding.left || padding.right || padding.top || padding.bottom; }
    bool operator==(const Insets&) const = default;
};

// How far a node runs into the padding of the nearest padded ancestor (bleed) and how many cells of
// that padding it takes over so that its content stays where it was (inset), per side.
struct Reach {
    int32_t left_bleed = 0;
    int32_t left_inset = 0;
    int32_t right_bleed = 0;
    int32_t right_inset = 0;
    bool operator==(const Reach&) const = default;
};

// What a node is on a cell grid, as the classification of cell views finds it.
struct CellKind {
    bool text_leaf = false;
    bool icon_control = false;
    bool empty = false;
    bool boxed = false;
    bool keeps_height = false;
    bool operator==(const CellKind&) const = default;
};

// The part of a node's cell role that frames and the arrangement of children read.
struct FrameRole {
    uint32_t background = 0;
    uint32_t border_color = 0;
    // The largest border width over the four sides, in points.
    float border_width = 0.0f;
    // 0: does not scroll; 1: scrolls vertically; 2: horizontally.
    uint8_t list_axis = 0;
    // Characters of a control's accessibility label.
    uint16_t label_len = 0;
    // 1: a column splitter; 2: a row splitter; 0: none.
    uint8_t splitter = 0;
    bool control = false;
    bool text_bearing = false;
    bool rows_box = false;
    bool screen = false;
    bool input = false;
    bool overlay = false;
    // The text has a line limit, so it may be truncated.
    bool truncates = false;
    // Counts as visible content even without a background.
    bool marked = false;
    bool operator==(const FrameRole&) const = default;
};

// The layout tree as frames and the arrangement of children read it, during one layout pass. Children are in layout order with
// pass-through holders seen through, and `parent` answers the parent whose children list the node
// that way. `stored_insets` are the insets a node stored when it was last laid out (none before).
class CellTree {
public:
    virtual std::optional<uint32_t> parent(uint32_t node) = 0;
    // The node that hosts a parentless node (a hosted popup's content).
    virtual std::optional<uint32_t> host(uint32_t node) = 0;
    virtual size_t child_count(uint32_t node) = 0;
    virtual uint32_t child_at(uint32_t node, size_t index) = 0;
    virtual const kiv_layout::Style& style(uint32_t node) = 0;
    virtual FrameRole role(uint32_t node) = 0;
    virtual std::optional<Insets> stored_insets(uint32_t node) = 0;
    // The margins of the node's last unrounded layout, in points.
    virtual kiv_layout::Rect<float> last_margin(uint32_t node) = 0;
    virtual const std::optional<CellGrid>& grid() = 0;
    // Whether the node being laid out lies inside an ancestor that draws frame lines or insets.
    virtual bool frame_context() = 0;

    // Classification of cell views.
    virtual CellKind kind(uint32_t node) = 0;
    virtual bool popup_panel(uint32_t node) = 0;
    virtual int32_t disclosure_lead(uint32_t node) = 0;
    virtual bool ring(uint32_t node, const CellKind& kind, bool parent_width_known, float parent_width) = 0;
    virtual bool holds_rows(uint32_t node) = 0;
    virtual bool layers(uint32_t node) = 0;
    virtual bool shows_nothing(uint32_t node) = 0;
    virtual int32_t labels_held(uint32_t node) = 0;
    virtual bool trails(uint32_t node) = 0;
    virtual bool holds_glyphs(uint32_t node) = 0;
    virtual bool holds_words(uint32_t node) = 0;

protected:
    ~CellTree() = default;
};

// --- colours -------------------------------------------------------------------------------------

// CIE L* of the colour's red, green and blue (alpha is not read).
float lightness(uint32_t colour);
// The colour's channels spread by more than 50: a hue rather than a grey.
bool saturated(uint32_t colour);
// The colour composited over `under` with the colour's own alpha (the result is opaque).
uint32_t composite(uint32_t colour, uint32_t under);
// Whether a background shows over the colour under it: visibly lighter or darker, or a clear hue
// that changes what is under it. Backgrounds of at most 3% alpha never show.
bool surface(uint32_t background, uint32_t under);
// The background of the nearest ancestor above the node that paints an opaque one; else the grid's
// background; else (no grid) opaque black.
uint32_t colour_under(CellTree& tree, uint32_t node);
// Whether the colour, over what lies under the node, differs from it strongly enough to read as a
// mark of its own.
bool stands_out(CellTree& tree, uint32_t node, uint32_t colour);

// --- frames --------------------------------------------------------------------------------------

// A border of some colour and of positive length on some side.
bool outlined(uint32_t border_color, const kiv_layout::Style& style);
// A box with a border on every side and tall enough to hold a line of content inside frame lines.
bool framed_box(const kiv_layout::Style& style, float border_width);
// The node's frame lines and padding cells. `surface` is whether the caller found the node's
// background showing.
Insets insets(CellTree& tree, uint32_t node, const CellKind& kind, bool parent_width_known, const CellGrid& grid,
              bool surface, float parent_width);
// Margins in cells. Coarse margins (the usual case) only keep what reads as spacing; exact ones (a
// node laid out in layers) keep the nearest cells. Negative margins count 0.
kiv_layout::Rect<int32_t> margins(const CellGrid& grid, const kiv_layout::Style& style, bool parent_width_known,
                                  bool frame_context, bool exact, float parent_width);
// How a surface, a row of cards or a list's rows run to the edge of the nearest padded ancestor.
Reach reach(CellTree& tree, uint32_t node, const CellGrid& grid, bool parent_width_known, float parent_width);
// Columns a list's rows already bleed by (its own or a list parent's negative margins), left and right.
std::pair<int32_t, int32_t> rows_reach(CellTree& tree, uint32_t node, float cell_width);

// The parent of a list as the scroll-bar room reads it: its stored insets and its width in points.
struct BarParent {
    Insets insets;
    float width = 0.0f;
};
// Room in points that a list's scroll bar takes beside its rows (`flag`: the caller's choice, see
// the layout pass).
float list_bar_room(uint8_t list_axis, const geometry::Bounds<float>& list_box, const std::optional<BarParent>& parent,
                    bool flag, const CellGrid& grid);

}  // namespace kiv_core::core::terminal_layout
