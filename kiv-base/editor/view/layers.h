#pragma once
// The layers the editor draws around its text rows, each a region that asks the editor state for
// the geometry of the visible rows and turns every rectangle into one pointer-transparent view with
// the editor's own look, then the caller's part class and style: active lines, indent guides,
// search matches, selections, bracket boxes, whitespace marks, diagnostic underlines, carets (their
// blink an opacity binding), vertical rulers; and the one mapping of a diagnostic severity to its
// colour.

#include "kiv-base/editor/controller.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/style/adaptive_color.h"

#include <cstdint>

namespace kiv_base::editor::view {

// Where the text overlay's coordinates start: the top of visual row `row` (the row window's first
// row) and `x` points along the rows. The overlay's rows and layers are placed relative to it, and
// the overlay itself at the origin less the scroll offsets: far down a long text or far along a long
// line the text's own positions pass 2^24 points, where a float steps by whole points and more,
// while positions relative to the origin stay small and exact.
struct Origin {
    uint64_t row = 0;
    double x = 0;
    bool operator==(const Origin&) const = default;
};

// The horizontal origin moves in steps this wide: a horizontal scroll inside a step moves only the
// overlay, and a text narrower than a step keeps its own x.
inline constexpr double ORIGIN_X_STEP = 65536.0;

// The overlay's origin as a memo: the row window's first row, and the horizontal scroll offset
// rounded down to a step (0 while soft wrap is on).
kiv_core::element::reactive::Memo<Origin> origin(const Ed& ed);

// The origin's y for rows `row_height` high.
double origin_y(const Origin& o, double row_height);

// A position of the text less the origin's, as the points a view is placed at.
float from_origin(double at, double origin);

// The colour of a diagnostic severity: error the theme's destructive colour, warning and info fixed
// pairs, hint the theme's muted foreground. Read from the theme each time it is called.
kiv_core::element::style::AdaptiveColor severity_look(data::EditorDiagnosticSeverity severity);

// The active lines lie in the scrolled content layer, at their rows in the text.
kiv_core::element::builder::ElNode active_lines(const Ed& ed);
// The overlay's layers, placed relative to its origin.
using OriginMemo = kiv_core::element::reactive::Memo<Origin>;
kiv_core::element::builder::ElNode indent_guides(const Ed& ed, OriginMemo origin);
kiv_core::element::builder::ElNode match_rects(const Ed& ed, OriginMemo origin);
kiv_core::element::builder::ElNode selection_rects(const Ed& ed, OriginMemo origin);
kiv_core::element::builder::ElNode bracket_rects(const Ed& ed, OriginMemo origin);
kiv_core::element::builder::ElNode whitespace_marks(const Ed& ed, OriginMemo origin);
kiv_core::element::builder::ElNode diagnostic_marks(const Ed& ed, OriginMemo origin);
kiv_core::element::builder::ElNode carets(const Ed& ed, OriginMemo origin);
// Vertical rulers at the `rulers` columns: one 1-point line per column at column × the width of
// one space in the editor font.
kiv_core::element::builder::ElNode rulers(const Ed& ed, OriginMemo origin);

}  // namespace kiv_base::editor::view
