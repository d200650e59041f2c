#pragma once
// Short builders for recorded canvas operations, as the canvas tests write drawings.

#include "kiv-core/canvas/drawing.h"

#include <cmath>
#include <memory>
#include <vector>

namespace kiv_test::canvas_ops {

namespace cc = kiv_core::canvas;
using cc::CanvasOp;
using cc::Num;

inline constexpr float PI = 3.14159265f;

inline Num n(float v) { return Num::of(v); }
inline Num slot(uint16_t i) { return Num::slot(i); }

inline CanvasOp save() { return cc::op::Save{}; }
inline CanvasOp restore() { return cc::op::Restore{}; }
inline CanvasOp translate(Num x, Num y) { return cc::op::Translate{x, y}; }
inline CanvasOp scale(Num x, Num y) { return cc::op::Scale{x, y}; }
inline CanvasOp rotate(Num a) { return cc::op::Rotate{a}; }
inline CanvasOp set_transform(float a, float b, float c, float d, float e, float f) {
    return cc::op::SetTransform{{n(a), n(b), n(c), n(d), n(e), n(f)}};
}
inline CanvasOp begin_path() { return cc::op::BeginPath{}; }
inline CanvasOp path(cc::PathOp p) { return cc::op::Path{std::move(p)}; }
inline CanvasOp move_to(Num x, Num y) { return path(cc::path::MoveTo{x, y}); }
inline CanvasOp line_to(Num x, Num y) { return path(cc::path::LineTo{x, y}); }
inline CanvasOp quad_to(float cx, float cy, float x, float y) {
    return path(cc::path::QuadraticCurveTo{n(cx), n(cy), n(x), n(y)});
}
inline CanvasOp bezier_to(float a, float b, float c, float d, float x, float y) {
    return path(cc::path::BezierCurveTo{n(a), n(b), n(c), n(d), n(x), n(y)});
}
inline CanvasOp arc(Num x, Num y, Num r, float start, float end, bool ccw = false) {
    return path(cc::path::Arc{x, y, r, n(start), n(end), ccw});
}
inline CanvasOp arc_to(float x1, float y1, float x2, float y2, float r) {
    return path(cc::path::ArcTo{n(x1), n(y1), n(x2), n(y2), n(r)});
}
inline CanvasOp ellipse(float x, float y, float rx, float ry, float rot, float start, float end) {
    return path(cc::path::Ellipse{n(x), n(y), n(rx), n(ry), n(rot), n(start), n(end), false});
}
inline CanvasOp rect(Num x, Num y, Num w, Num h) { return path(cc::path::Rect{x, y, w, h}); }
inline CanvasOp round_rect(float x, float y, float w, float h, float r) {
    return path(cc::path::RoundRect{n(x), n(y), n(w), n(h), {n(r), n(r), n(r), n(r)}});
}
inline CanvasOp close_path() { return path(cc::path::ClosePath{}); }
inline CanvasOp fill(cc::FillRule rule = cc::FillRule::NonZero) { return cc::op::Fill{std::nullopt, rule}; }
inline CanvasOp fill_own(std::vector<cc::PathOp> ops, cc::FillRule rule = cc::FillRule::NonZero) {
    return cc::op::Fill{cc::SharedPath{std::make_shared<const std::vector<cc::PathOp>>(std::move(ops))}, rule};
}
inline CanvasOp stroke() { return cc::op::Stroke{}; }
inline CanvasOp clip(cc::FillRule rule = cc::FillRule::NonZero) { return cc::op::Clip{std::nullopt, rule}; }
inline CanvasOp clip_own(std::vector<cc::PathOp> ops) {
    return cc::op::Clip{cc::SharedPath{std::make_shared<const std::vector<cc::PathOp>>(std::move(ops))}};
}
inline CanvasOp fill_rect(Num x, Num y, Num w, Num h) { return cc::op::FillRect{x, y, w, h}; }
inline CanvasOp fill_rect(float x, float y, float w, float h) { return fill_rect(n(x), n(y), n(w), n(h)); }
inline CanvasOp stroke_rect(float x, float y, float w, float h) { return cc::op::StrokeRect{n(x), n(y), n(w), n(h)}; }
inline CanvasOp clear_rect(float x, float y, float w, float h) { return cc::op::ClearRect{n(x), n(y), n(w), n(h)}; }
inline CanvasOp fill_color(uint32_t rgba) { return cc::op::FillStyle{cc::Paint::color(kiv_core::style::Color(rgba))}; }
inline CanvasOp stroke_color(uint32_t rgba) {
    return cc::op::StrokeStyle{cc::Paint::color(kiv_core::style::Color(rgba))};
}
inline CanvasOp fill_slot(uint16_t s) { return cc::op::FillStyle{cc::Paint::animated(s)}; }
inline cc::Paint gradient(cc::CanvasGradient::Shape shape, std::vector<std::pair<float, uint32_t>> stops) {
    auto g = std::make_shared<cc::CanvasGradient>();
    g->shape = shape;
    for (auto [o, c] : stops) g->stops.push_back({o, kiv_core::style::Color(c)});
    return cc::Paint{cc::Paint::Gradient{std::move(g)}};
}
inline CanvasOp fill_paint(cc::Paint p) { return cc::op::FillStyle{std::move(p)}; }
inline CanvasOp stroke_paint(cc::Paint p) { return cc::op::StrokeStyle{std::move(p)}; }
inline CanvasOp line_width(Num w) { return cc::op::LineWidth{w}; }
inline CanvasOp line_cap(cc::LineCap c) { return cc::op::SetLineCap{c}; }
inline CanvasOp line_join(cc::LineJoin j) { return cc::op::SetLineJoin{j}; }
inline CanvasOp miter_limit(float v) { return cc::op::MiterLimit{v}; }
inline CanvasOp dash(std::vector<float> d) {
    return cc::op::LineDash{cc::SharedDash{std::make_shared<const std::vector<float>>(std::move(d))}};
}
inline CanvasOp alpha(Num a) { return cc::op::GlobalAlpha{a}; }
inline CanvasOp composite(cc::Composite c) { return cc::op::GlobalCompositeOperation{c}; }
inline CanvasOp shadow_color(uint32_t rgba) { return cc::op::ShadowColor{kiv_core::style::Color(rgba)}; }
inline CanvasOp shadow_blur(float b) { return cc::op::ShadowBlur{b}; }
inline CanvasOp shadow_offset(float x, float y) { return cc::op::ShadowOffset{x, y}; }
inline CanvasOp font(float size, uint16_t weight = 400, const char* family = nullptr) {
    cc::CanvasFont f;
    f.size = size;
    f.weight = weight;
    if (family) f.family = family;
    return cc::op::Font{f};
}
inline CanvasOp text_align(cc::CanvasTextAlign a) { return cc::op::TextAlign{a}; }
inline CanvasOp text_baseline(cc::CanvasTextBaseline b) { return cc::op::TextBaseline{b}; }
inline CanvasOp fill_text(const char* t, Num x, Num y, std::optional<float> max = std::nullopt) {
    return cc::op::FillText{kiv_core::element::SharedString(t), x, y, max};
}
inline CanvasOp stroke_text(const char* t, float x, float y) {
    return cc::op::StrokeText{kiv_core::element::SharedString(t), n(x), n(y), std::nullopt};
}
inline CanvasOp draw_image(const char* src, Num x, Num y, Num w = Num::of(NAN), Num h = Num::of(NAN),
                           std::optional<std::array<float, 4>> source = std::nullopt) {
    return cc::op::DrawImage{kiv_core::element::SharedString(src), source, x, y, w, h};
}

inline std::shared_ptr<const cc::Drawing> drawing(std::vector<CanvasOp> ops) {
    auto d = std::make_shared<cc::Drawing>();
    d->ops = std::move(ops);
    return d;
}

}  // namespace kiv_test::canvas_ops
