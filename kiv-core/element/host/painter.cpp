#include "kiv-core/element/host/painter.h"

#include "kiv-core/color/color.h"
#include "kiv-core/fatal.h"

#include <fmt/format.h>

#include <algorithm>
#include <limits>

namespace kiv_core::element::host {

using namespace canvas;

CanvasPaint::CanvasPaint(const color::Hsla& hsla) : m_kind(::kiv_core::style::Color::from(hsla)) {}

ViewColor ViewColor::fixed(const color::Hsla& hsla) { return fixed(::kiv_core::style::Color::from(hsla)); }

Painter Painter::save() && { return std::move(*this).op(op::Save{}); }
Painter Painter::restore() && { return std::move(*this).op(op::Restore{}); }
Painter Painter::begin_path() && { return std::move(*this).op(op::BeginPath{}); }
Painter Painter::path(PathOp segment) && { return std::move(*this).op(op::Path{std::move(segment)}); }
Painter Painter::close_path() && { return std::move(*this).path(path::ClosePath{}); }

Painter Painter::quadratic_curve_to(float cpx, float cpy, float x, float y) && {
    return std::move(*this).path(path::QuadraticCurveTo{Num::of(cpx), Num::of(cpy), Num::of(x), Num::of(y)});
}

Painter Painter::bezier_curve_to(float cp1x, float cp1y, float cp2x, float cp2y, float x, float y) && {
    return std::move(*this).path(path::BezierCurveTo{Num::of(cp1x), Num::of(cp1y), Num::of(cp2x),
                                                     Num::of(cp2y), Num::of(x), Num::of(y)});
}

Painter Painter::round_rect_corners(float x, float y, float w, float h, float tl, float tr, float br,
                                    float bl) && {
    return std::move(*this).path(path::RoundRect{Num::of(x),
                                                 Num::of(y),
                                                 Num::of(w),
                                                 Num::of(h),
                                                 {Num::of(tl), Num::of(tr), Num::of(br), Num::of(bl)}});
}

Painter Painter::round_rect(float x, float y, float w, float h, float radius) && {
    return std::move(*this).round_rect_corners(x, y, w, h, radius, radius, radius, radius);
}

Painter Painter::fill() && { return std::move(*this).op(op::Fill{std::nullopt, FillRule::NonZero}); }
Painter Painter::stroke() && { return std::move(*this).op(op::Stroke{std::nullopt}); }
Painter Painter::clip() && { return std::move(*this).op(op::Clip{std::nullopt, FillRule::NonZero}); }
Painter Painter::line_cap(LineCap cap) && { return std::move(*this).op(op::SetLineCap{cap}); }
Painter Painter::line_join(LineJoin join) && { return std::move(*this).op(op::SetLineJoin{join}); }

Painter Painter::fill_style(CanvasPaint paint) && {
    Paint bound = bind(std::move(paint));
    return std::move(*this).op(op::FillStyle{std::move(bound)});
}

Painter Painter::stroke_style(CanvasPaint paint) && {
    Paint bound = bind(std::move(paint));
    return std::move(*this).op(op::StrokeStyle{std::move(bound)});
}

Painter Painter::fill_style_from_view(ViewColor color) && {
    record_view_paint(view_paint::FillStyle{color.fallback},
                      op::FillStyle{Paint::color(::kiv_core::style::Color::transparent())});
    return std::move(*this);
}

Painter Painter::stroke_style_from_view(ViewColor color) && {
    record_view_paint(view_paint::StrokeStyle{color.fallback},
                      op::StrokeStyle{Paint::color(::kiv_core::style::Color::transparent())});
    return std::move(*this);
}

Painter Painter::line_width_from_view() && {
    record_view_paint(view_paint::LineWidth{}, op::LineWidth{Num::of(1.0f)});
    return std::move(*this);
}

Painter Painter::line_dash_from_view() && {
    // The placeholder's empty dash never changes: every drawing shares one (a chart of a thousand
    // marks records one per mark each time it draws).
    static const std::shared_ptr<const std::vector<float>> no_dash =
        std::make_shared<const std::vector<float>>();
    record_view_paint(view_paint::LineDash{}, op::LineDash{SharedDash{no_dash}});
    return std::move(*this);
}

Painter Painter::fill_background_from_view(float x, float y, float w, float h) && {
    record_view_paint(view_paint::Background{{x, y, w, h}, FillRule::NonZero},
                      op::Fill{std::nullopt, FillRule::NonZero});
    return std::move(*this);
}

Painter Painter::op(CanvasOp op) && {
    record(std::move(op));
    return std::move(*this);
}

Painter Painter::view_paint(ViewPaint paint, CanvasOp placeholder) && {
    record_view_paint(std::move(paint), std::move(placeholder));
    return std::move(*this);
}

void Painter::record_view_paint(ViewPaint paint, CanvasOp placeholder) {
    // The entry names the placeholder's own index, which later recording never moves.
    drawing.paints.emplace_back(static_cast<uint32_t>(drawing.ops.size()), std::move(paint));
    drawing.ops.push_back(std::move(placeholder));
}

uint32_t Painter::slot(const LiveNode& node) {
    // A drawing refers to its slots with 16 bits; a wider index would bind another value.
    const auto index = drawing.slot(node->id());
    if (!index) fatal(fmt::format("a drawing reads at most {} animated values", Drawing::MAX_SLOTS));
    live.push_back(node);
    return *index;
}

Paint Painter::bind(CanvasPaint paint) {
    CanvasPaint::Kind kind = std::move(paint).take();
    return std::visit(
        [&](auto& p) -> Paint {
            using T = std::decay_t<decltype(p)>;
            if constexpr (std::is_same_v<T, ::kiv_core::style::Color>) {
                return Paint::color(p);
            } else if constexpr (std::is_same_v<T, LiveNode>) {
                return Paint::animated(static_cast<uint16_t>(slot(p)));
            } else {
                return std::move(p);
            }
        },
        kind);
}

builder::ElNode canvas(reactive::Reactive<Painter> painter) {
    builder::ElNode node;
    node.tag = ops::Tag::Canvas;
    auto store = [](builder::Attrs& attrs, Painter p) {
        attrs.drawing = std::make_shared<const Drawing>(std::move(p.drawing));
        attrs.live = std::move(p.live);
    };
    if (const Painter* fixed = painter.fixed()) {
        store(node.attrs.mut(), *fixed);
    } else {
        node.bind_attr<Painter>(*painter.closure(), store);
    }
    return node;
}

}  // namespace kiv_core::element::host
