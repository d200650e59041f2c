#include "kiv-base/text_view/math/formula.h"

#include "kiv-core/canvas/drawing.h"
#include "kiv-core/color/color.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/geometry/units.h"

#include <algorithm>
#include <cmath>

namespace kiv_base::text_view::math {

namespace {

namespace host = kiv_core::element::host;
namespace canvas = kiv_core::canvas;
using canvas::Num;

canvas::PathOp formula_move(double x, double y) { return canvas::path::MoveTo{Num::of(float(x)), Num::of(float(y))}; }
canvas::PathOp formula_line(double x, double y) { return canvas::path::LineTo{Num::of(float(x)), Num::of(float(y))}; }

}  // namespace

void Outline::move_to(double x, double y) {
    painter = std::move(painter).path(formula_move(origin_x + x * k, origin_y - y * k));
}

void Outline::line_to(double x, double y) {
    painter = std::move(painter).path(formula_line(origin_x + x * k, origin_y - y * k));
}

void Outline::quad_to(double x1, double y1, double x, double y) {
    painter = std::move(painter).quadratic_curve_to(float(origin_x + x1 * k), float(origin_y - y1 * k),
                                                    float(origin_x + x * k), float(origin_y - y * k));
}

void Outline::curve_to(double x1, double y1, double x2, double y2, double x, double y) {
    painter = std::move(painter).bezier_curve_to(float(origin_x + x1 * k), float(origin_y - y1 * k),
                                                 float(origin_x + x2 * k), float(origin_y - y2 * k),
                                                 float(origin_x + x * k), float(origin_y - y * k));
}

void Outline::close() { painter = std::move(painter).close_path(); }

host::Painter paint(host::Painter painter, const kiv_tex::Rgba& colour) {
    if (colour == kiv_tex::Rgba{0, 0, 0, 1})
        return std::move(painter).fill_style_from_view(host::ViewColor::current_color());
    const kiv_core::color::Rgba rgba{colour.r, colour.g, colour.b, colour.a};
    return std::move(painter).fill_style(host::CanvasPaint(kiv_core::color::Hsla::from(rgba)));
}

std::optional<Formula> lay_out(std::string_view tex, bool display) {
    const kiv_tex::ParseResult parsed = kiv_tex::parse(tex);
    if (!parsed) return std::nullopt;
    kiv_tex::Options options;
    options.display = display;
    options.color = kiv_tex::Rgba{0, 0, 0, 1};
    kiv_tex::Box box = kiv_tex::layout(*parsed.nodes, options, face::metrics(), face::params());
    if (!kiv_tex::validate(box).empty()) return std::nullopt;
    Formula list = kiv_tex::display_list(std::move(box));
    if (!std::isfinite(list.width) || !std::isfinite(list.height) || !std::isfinite(list.depth)) return std::nullopt;
    return list;
}

Drawn draw(const Formula& formula, bool display, float size) {
    double above, below;
    if (display) {
        above = formula.height + 0.05;
        below = formula.depth + 0.05;
    } else {
        const double half = std::max(formula.height - 0.25, formula.depth + 0.25) + 0.05;
        above = half + 0.25;
        below = half - 0.25;
    }
    const double s = size;
    const double oy = s * (above - formula.height);
    const double w = std::max(s * 0.04, 1.0);
    host::Painter p;
    // The operations are counted first, so that recording never moves them.
    size_t count = 0;
    for (const kiv_tex::Item& item : formula.items) {
        count += 4;
        if (item.kind == kiv_tex::Item::Kind::Path && item.path) count += item.path->size();
        if (item.kind != kiv_tex::Item::Kind::Glyph) continue;
        const face::Face* f = face::face(item.font);
        const std::optional<uint32_t> glyph = f ? f->glyph_index(kiv_tex::alphabet_char(item.font, item.ch)) : std::nullopt;
        if (glyph) count += f->outline_size(*glyph);
    }
    p.drawing.ops.reserve(count);
    for (const kiv_tex::Item& item : formula.items) {
        const double x = s * item.x, y = oy + s * item.y;
        switch (item.kind) {
            case kiv_tex::Item::Kind::Glyph: {
                const face::Face* f = face::face(item.font);
                if (!f) break;
                const std::optional<uint32_t> glyph = f->glyph_index(kiv_tex::alphabet_char(item.font, item.ch));
                if (!glyph) break;
                Outline outline;
                outline.painter = std::move(paint(std::move(p), item.color)).begin_path();
                outline.origin_x = x;
                outline.origin_y = y;
                outline.k = s * item.scale / f->units_per_em();
                f->outline(*glyph, outline);
                p = std::move(outline.painter).fill();
                break;
            }
            case kiv_tex::Item::Kind::Line: {
                const double t = std::max(s * item.height, 1.0);
                p = std::move(paint(std::move(p), item.color))
                        .op(canvas::op::FillRect{Num::of(float(x)), Num::of(float(y - t / 2)),
                                                 Num::of(float(s * item.width)), Num::of(float(t))});
                break;
            }
            case kiv_tex::Item::Kind::Rect:
                p = std::move(paint(std::move(p), item.color))
                        .op(canvas::op::FillRect{Num::of(float(x)), Num::of(float(y)), Num::of(float(s * item.width)),
                                                 Num::of(float(s * item.height))});
                break;
            case kiv_tex::Item::Kind::Path: {
                p = std::move(paint(std::move(p), item.color)).begin_path();
                if (item.path) {
                    for (const kiv_tex::PathCommand& c : *item.path) {
                        const auto& q = c.points;
                        auto px = [&](size_t i) { return float(x + s * q[i]); };
                        auto py = [&](size_t i) { return float(y + s * q[i]); };
                        switch (c.kind) {
                            case kiv_tex::PathCommand::Kind::MoveTo: p = std::move(p).path(formula_move(px(0), py(1))); break;
                            case kiv_tex::PathCommand::Kind::LineTo: p = std::move(p).path(formula_line(px(0), py(1))); break;
                            case kiv_tex::PathCommand::Kind::CurveTo:
                                p = std::move(p).bezier_curve_to(px(0), py(1), px(2), py(3), px(4), py(5));
                                break;
                            case kiv_tex::PathCommand::Kind::QuadTo:
                                p = std::move(p).quadratic_curve_to(px(0), py(1), px(2), py(3));
                                break;
                            case kiv_tex::PathCommand::Kind::Close: p = std::move(p).close_path(); break;
                        }
                    }
                }
                if (item.fill) {
                    p = std::move(p).fill();
                } else {
                    p = std::move(p)
                            .stroke_style_from_view(host::ViewColor::current_color())
                            .op(canvas::op::LineWidth{Num::of(float(w))})
                            .stroke();
                }
                break;
            }
        }
    }
    Drawn out;
    out.painter = std::move(p);
    out.width = float(s * formula.width);
    out.height = float(s * (above + below));
    return out;
}

std::optional<kiv_core::element::builder::ElNode> formula(std::string_view tex, bool display, float size) {
    const std::optional<Formula> laid = lay_out(tex, display);
    if (!laid) return std::nullopt;
    Drawn drawn = draw(*laid, display, size);
    namespace setters = kiv_core::element::style::setters;
    using kiv_core::geometry::Length;
    using kiv_core::geometry::Points;
    using kiv_core::style::StyleKey;
    const float width = drawn.width, height = drawn.height;
    return host::CanvasView(std::move(drawn.painter))
        .style_with([width, height](kiv_core::element::style::StyleRefinement& r) {
            setters::length(r, StyleKey::Width, Length(Points(width)));
            setters::length(r, StyleKey::Height, Length(Points(height)));
            setters::number(r, StyleKey::FlexGrow, 0.0f);
            setters::number(r, StyleKey::FlexShrink, 0.0f);
        })
        .into_element();
}

}  // namespace kiv_base::text_view::math
