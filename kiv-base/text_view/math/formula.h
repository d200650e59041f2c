#pragma once
// A TeX formula drawn on a canvas: laid out by the TeX math layout (`kiv_tex`), recorded as
// drawing operations on a `Painter` (glyph outlines from the math font table, rules, paths) and
// shown by a canvas element the formula's size at the requested font size.
//
// Limits: a formula nested over 64 levels, of more than 10,000 items, or over 1,000 em wide or tall
// gives nothing, like TeX that does not parse; the callers then show the source.

#include "kiv-base/text_view/math/face.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/host/painter.h"
#include "kiv-tex/tex.h"

#include <optional>
#include <string_view>

namespace kiv_base::text_view::math {

// The layout's display list: items in drawing order and the formula's width, height and depth in em.
using Formula = kiv_tex::DisplayList;

// Receives one glyph outline from a face and adds it to the painter's path: a font-unit point
// (gx, gy) goes to (origin_x + gx k, origin_y - gy k).
struct Outline final : face::OutlineSink {
    kiv_core::element::host::Painter painter;
    double origin_x = 0;
    double origin_y = 0;
    double k = 1;

    void move_to(double x, double y) override;
    void line_to(double x, double y) override;
    void quad_to(double x1, double y1, double x, double y) override;
    void curve_to(double x1, double y1, double x2, double y2, double x, double y) override;
    void close() override;
};

// Sets the fill style for the next item: opaque black follows the canvas element's own fill, any
// other colour is that colour.
kiv_core::element::host::Painter paint(kiv_core::element::host::Painter painter, const kiv_tex::Rgba& colour);

// Parses and lays out, in display or text style; nothing when the TeX does not parse or the layout
// is over the limits or not finite.
std::optional<Formula> lay_out(std::string_view tex, bool display);

// A formula recorded at a font size: the painter and the canvas size in points.
struct Drawn {
    kiv_core::element::host::Painter painter;
    float width = 0;
    float height = 0;
};
Drawn draw(const Formula& formula, bool display, float size);

// The canvas element of a formula (style width, height, flexGrow 0, flexShrink 0), or nothing.
std::optional<kiv_core::element::builder::ElNode> formula(std::string_view tex, bool display, float size);

}  // namespace kiv_base::text_view::math
