#pragma once
// The layers the editor draws around its text rows, each a region that asks the editor state for
// the geometry of the visible rows and turns every rectangle into one pointer-transparent view with
// the editor's own look, then the caller's part class and style: active lines, indent guides,
// search matches, selections, bracket boxes, whitespace marks, diagnostic underlines, carets (their
// blink an opacity binding), vertical rulers; and the one mapping of a diagnostic severity to its
// colour.

#include "kiv-base/editor/controller.h"

#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/style/adaptive_color.h"

namespace kiv_base::editor::view {

// The colour of a diagnostic severity: error the theme's destructive colour, warning and info fixed
// pairs, hint the theme's muted foreground. Read from the theme each time it is called.
kiv_core::element::style::AdaptiveColor severity_look(data::EditorDiagnosticSeverity severity);

kiv_core::element::builder::ElNode active_lines(const Ed& ed);
kiv_core::element::builder::ElNode indent_guides(const Ed& ed);
kiv_core::element::builder::ElNode match_rects(const Ed& ed);
kiv_core::element::builder::ElNode selection_rects(const Ed& ed);
kiv_core::element::builder::ElNode bracket_rects(const Ed& ed);
kiv_core::element::builder::ElNode whitespace_marks(const Ed& ed);
kiv_core::element::builder::ElNode diagnostic_marks(const Ed& ed);
kiv_core::element::builder::ElNode carets(const Ed& ed);
// Vertical rulers at the `rulers` columns: one 1-point line per column at column × the width of
// one space in the editor font.
kiv_core::element::builder::ElNode rulers(const Ed& ed);

}  // namespace kiv_base::editor::view
