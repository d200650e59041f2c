#include "kiv-platform-macos/canvas/damage.h"

#include "kiv-platform-macos/canvas/state.h"
#include "kiv-platform-macos/view/kiv_view.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <tuple>

namespace kiv_platform_macos::canvas {

namespace cc = kiv_core::canvas;
namespace op = kiv_core::canvas::op;
namespace path = kiv_core::canvas::path;
using kiv_core::canvas::Affine2;
using ScanState = kiv_core::canvas::damage::State;

namespace {

bool any_dep(const DependsRule& rule, std::initializer_list<Num> nums) {
    return std::any_of(nums.begin(), nums.end(), [&](const Num& n) { return rule.depends(n); });
}

bool own_path_dep(const std::vector<PathOp>& ops, const DependsRule& rule) {
    return std::any_of(ops.begin(), ops.end(), [&](const PathOp& o) { return path_op_dep(o, rule); });
}

Bounds own_path_bounds(const std::vector<PathOp>& ops, const Affine2& t, const Slots& slots) {
    PathBounds pb;
    for (const auto& o : ops) add_path_bounds(pb, o, t, slots);
    return pb.bounds;
}

// Without a current point an arc starts the subpath at its first point.
void start_arc(PathBounds& pb, const Affine2& t, float first_x, float first_y) {
    if (pb.has_current) return;
    auto f = t.apply(first_x, first_y);
    pb.start_x = f[0];
    pb.start_y = f[1];
}

// Grows the bounds to hold the box's four corners under the transform. One that only moves takes
// the two opposite corners moved (for finite numbers the same as the four through the whole
// transform: 1·x + 0·y adds at most a signed zero, which no bounds tell apart).
void add_box(Bounds& b, const Affine2& t, float x0, float y0, float x1, float y1) {
    if (t.a == 1 && t.b == 0 && t.c == 0 && t.d == 1 && std::isfinite(x0) && std::isfinite(y0) &&
        std::isfinite(x1) && std::isfinite(y1)) {
        b.add(x0 + t.tx, y0 + t.ty);
        b.add(x1 + t.tx, y1 + t.ty);
        return;
    }
    b.add_box(t, x0, y0, x1, y1);
}

// How far the replay's curves may bulge past their circle, as a part of its radius: each takes at
// most a quarter turn, which strays under 2.8e-4 of the radius.
constexpr double ARC_BULGE = 3e-4;

// The room a whole circle's box needs for the curves' bulge: under a point the margin every drawn
// area is given already holds it, so only large circles (thousands of points across) grow.
double whole_turn_bulge(double r) {
    const double bulge = ARC_BULGE * r;
    return bulge > 1 ? bulge : 0;
}

// The box of the arc of the circle around (cx, cy) from `start` turning by `sweep`, as the replay
// draws it: its two ends and the circle's extremes it passes, grown by the curves' bulge, so that a
// thin slice of a large ring claims its own part of the ring rather than the whole circle. A whole
// turn, or angles too large to tell the quarter turns apart, take the circle's box. The arc's end
// becomes the current point.
void add_arc_bounds(PathBounds& pb, const Affine2& t, float cx, float cy, float r, float start, float sweep) {
    const double a0 = start, a1 = double(start) + double(sweep);
    const double c0 = std::cos(a0), s0 = std::sin(a0), c1 = std::cos(a1), s1 = std::sin(a1);
    start_arc(pb, t, float(cx + r * c0), float(cy + r * s0));
    if (!(std::abs(double(sweep)) < 2 * M_PI) || !(std::abs(a0) < 1e9)) {
        const double big = r + whole_turn_bulge(r);
        add_box(pb.bounds, t, float(cx - big), float(cy - big), float(cx + big), float(cy + big));
    } else {
        double x0 = std::min(c0, c1), x1 = std::max(c0, c1), y0 = std::min(s0, s1), y1 = std::max(s0, s1);
        // The quarter turns the sweep passes: 0 the circle's right end, 1 its bottom, 2 its left, 3 its top.
        constexpr double QUARTER = M_PI / 2;
        const double hi = std::max(a0, a1);
        for (double k = std::ceil(std::min(a0, a1) / QUARTER); k * QUARTER <= hi; k += 1) {
            // k is a whole number well within 64 bits (the angles are under 1e9).
            const int64_t turn = int64_t(k);
            switch (int((turn % 4 + 4) % 4)) {
            case 0: x1 = 1; break;
            case 1: y1 = 1; break;
            case 2: x0 = -1; break;
            default: y0 = -1; break;
            }
        }
        const double grow = ARC_BULGE * r;
        add_box(pb.bounds, t, float(cx + r * x0 - grow), float(cy + r * y0 - grow), float(cx + r * x1 + grow),
                float(cy + r * y1 + grow));
    }
    auto p = t.apply(float(cx + r * c1), float(cy + r * s1));
    pb.point(p[0], p[1]);
}

// Whether any argument of an operation other than `globalAlpha` depends: a change of slots read by
// `globalAlpha` alone moves nothing and adds or hides no shape, so the area it repaints is the
// same before and after it, whatever the values.
bool depends_beyond_alpha(const std::vector<CanvasOp>& ops, const DependsRule& rule) {
    const auto paint_dep = [&](const Paint& paint) {
        const auto* a = std::get_if<Paint::Animated>(&paint.kind);
        return a && rule.depends(Num::slot(a->slot));
    };
    const auto own_dep = [&](const std::optional<cc::SharedPath>& own) { return own && own->ops && own_path_dep(*own->ops, rule); };
    return std::any_of(ops.begin(), ops.end(), [&](const CanvasOp& any) {
        return std::visit(
            [&](const auto& o) -> bool {
                using T = std::decay_t<decltype(o)>;
                if constexpr (std::is_same_v<T, op::Translate> || std::is_same_v<T, op::Scale>) return any_dep(rule, {o.x, o.y});
                else if constexpr (std::is_same_v<T, op::Rotate>) return rule.depends(o.angle);
                else if constexpr (std::is_same_v<T, op::Transform> || std::is_same_v<T, op::SetTransform>)
                    return std::any_of(std::begin(o.m), std::end(o.m), [&](const Num& n) { return rule.depends(n); });
                else if constexpr (std::is_same_v<T, op::Path>) return path_op_dep(o.segment, rule);
                else if constexpr (std::is_same_v<T, op::Fill> || std::is_same_v<T, op::Stroke> || std::is_same_v<T, op::Clip>)
                    return own_dep(o.path);
                else if constexpr (std::is_same_v<T, op::FillRect> || std::is_same_v<T, op::StrokeRect> ||
                                   std::is_same_v<T, op::ClearRect> || std::is_same_v<T, op::DrawImage>)
                    return any_dep(rule, {o.x, o.y, o.w, o.h});
                else if constexpr (std::is_same_v<T, op::FillStyle> || std::is_same_v<T, op::StrokeStyle>)
                    return paint_dep(o.paint);
                else if constexpr (std::is_same_v<T, op::LineWidth>) return rule.depends(o.width);
                else if constexpr (std::is_same_v<T, op::LineDashOffset>) return rule.depends(o.offset);
                else if constexpr (std::is_same_v<T, op::FillText> || std::is_same_v<T, op::StrokeText>)
                    return any_dep(rule, {o.x, o.y});
                else return false;
            },
            any);
    });
}

}  // namespace

bool DependsRule::depends(const Num& n) const {
    if (painted_after || n.kind != Num::Kind::Slot) return false;
    return std::find(changed.begin(), changed.end(), n.slot_index) != changed.end();
}

bool path_op_dep(const PathOp& any, const DependsRule& rule) {
    return std::visit(
        [&](const auto& o) -> bool {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, path::MoveTo> || std::is_same_v<T, path::LineTo>) return any_dep(rule, {o.x, o.y});
            else if constexpr (std::is_same_v<T, path::QuadraticCurveTo>) return any_dep(rule, {o.cpx, o.cpy, o.x, o.y});
            else if constexpr (std::is_same_v<T, path::BezierCurveTo>)
                return any_dep(rule, {o.cp1x, o.cp1y, o.cp2x, o.cp2y, o.x, o.y});
            else if constexpr (std::is_same_v<T, path::Arc>)
                return any_dep(rule, {o.x, o.y, o.radius, o.start_angle, o.end_angle});
            else if constexpr (std::is_same_v<T, path::ArcTo>) return any_dep(rule, {o.x1, o.y1, o.x2, o.y2, o.radius});
            else if constexpr (std::is_same_v<T, path::Ellipse>)
                return any_dep(rule, {o.x, o.y, o.radius_x, o.radius_y, o.rotation, o.start_angle, o.end_angle});
            else if constexpr (std::is_same_v<T, path::Rect>) return any_dep(rule, {o.x, o.y, o.w, o.h});
            else if constexpr (std::is_same_v<T, path::RoundRect>)
                return any_dep(rule, {o.x, o.y, o.w, o.h, o.radii[0], o.radii[1], o.radii[2], o.radii[3]});
            else return false;
        },
        any);
}

void add_path_bounds(PathBounds& pb, const PathOp& any, const Affine2& t, const Slots& slots) {
    auto v = [&](const Num& n) { return resolve(n, slots); };
    std::visit(
        [&](const auto& o) {
            using T = std::decay_t<decltype(o)>;
            if constexpr (std::is_same_v<T, path::MoveTo>) {
                auto p = t.apply(v(o.x), v(o.y));
                pb.move_to(p[0], p[1]);
            } else if constexpr (std::is_same_v<T, path::LineTo>) {
                auto p = t.apply(v(o.x), v(o.y));
                if (!pb.has_current) pb.start_x = p[0], pb.start_y = p[1];
                pb.point(p[0], p[1]);
            } else if constexpr (std::is_same_v<T, path::QuadraticCurveTo>) {
                auto c = t.apply(v(o.cpx), v(o.cpy));
                pb.bounds.add(c[0], c[1]);
                auto p = t.apply(v(o.x), v(o.y));
                pb.point(p[0], p[1]);
            } else if constexpr (std::is_same_v<T, path::BezierCurveTo>) {
                auto c1 = t.apply(v(o.cp1x), v(o.cp1y)), c2 = t.apply(v(o.cp2x), v(o.cp2y));
                pb.bounds.add(c1[0], c1[1]);
                pb.bounds.add(c2[0], c2[1]);
                auto p = t.apply(v(o.x), v(o.y));
                pb.point(p[0], p[1]);
            } else if constexpr (std::is_same_v<T, path::Arc>) {
                // As the replay draws it: a radius below zero (or none) is a point at the centre.
                const float given = v(o.radius);
                const float r = given > 0 ? given : 0;
                const float start = v(o.start_angle);
                add_arc_bounds(pb, t, v(o.x), v(o.y), r, start, cc::arc_sweep(o.counterclockwise, start, v(o.end_angle)));
            } else if constexpr (std::is_same_v<T, path::ArcTo>) {
                pb.arc_to(t, v(o.x1), v(o.y1), v(o.x2), v(o.y2), v(o.radius));
            } else if constexpr (std::is_same_v<T, path::Ellipse>) {
                const float rx = v(o.radius_x), ry = v(o.radius_y);
                if (rx < 0 || ry < 0) return;
                const float start = v(o.start_angle);
                const float e = start + cc::arc_sweep(o.counterclockwise, start, v(o.end_angle));
                const float cx = v(o.x), cy = v(o.y), rot = v(o.rotation);
                const float cr = std::cos(rot), sr = std::sin(rot);
                // The circle of the larger radius holds every arc of the ellipse.
                const float sx = rx * std::cos(start), sy = ry * std::sin(start);
                start_arc(pb, t, cx + cr * sx - sr * sy, cy + sr * sx + cr * sy);
                const float big = float(std::max(rx, ry) + whole_turn_bulge(std::max(rx, ry)));
                pb.bounds.add_box(t, cx - big, cy - big, cx + big, cy + big);
                const float ex = rx * std::cos(e), ey = ry * std::sin(e);
                auto p = t.apply(cx + cr * ex - sr * ey, cy + sr * ex + cr * ey);
                pb.point(p[0], p[1]);
            } else if constexpr (std::is_same_v<T, path::Rect> || std::is_same_v<T, path::RoundRect>) {
                const float x = v(o.x), y = v(o.y), w = v(o.w), h = v(o.h);
                pb.bounds.add_box(t, x, y, x + w, y + h);
                auto p = t.apply(x, y);
                pb.move_to(p[0], p[1]);
            } else {
                if (pb.has_current) pb.x = pb.start_x, pb.y = pb.start_y;
            }
        },
        any);
}

float stroke_margin(const ScanState& s) {
    const Affine2& t = s.transform;
    const float sum = t.a * t.a + t.b * t.b + t.c * t.c + t.d * t.d;
    const float det = t.a * t.d - t.b * t.c;
    const float sigma = std::sqrt((sum + std::sqrt(std::max(sum * sum - 4 * det * det, 0.0f))) / 2);
    float f = 1;
    if (s.line_join == 0) f = std::isnan(s.miter_limit) ? 1 : std::max(s.miter_limit, 1.0f);
    if (s.line_cap == 2) f = std::max(f, 1.41421f);
    return s.line_width / 2 * sigma * f;
}

DamageScan::Result DamageScan::scan(const std::vector<CanvasOp>& ops, const Slots& slots, const DependsRule& rule,
                                    std::vector<ScanState>& stack, std::optional<Result>* painted) {
    stack.clear();
    Result out;
    // What every operation paints, as a scan counting them all finds it.
    Result all;
    if (painted) painted->reset();
    ScanState st;
    PathBounds current;
    bool path_dirty = false;
    auto v = [&](const Num& n) { return resolve(n, slots); };
    auto dep = [&](std::initializer_list<Num> nums) { return any_dep(rule, nums); };
    // Whether the fill and the stroke style are wholly transparent colours (as the slots hold
    // them now), which laid plainly over the pixels paint nothing; kept with the saved states.
    bool fill_clear = false, stroke_clear = false;
    thread_local std::vector<std::pair<bool, bool>> clear_stack;
    clear_stack.clear();
    const auto clear = [&](const Paint& paint) {
        uint32_t packed = 0xff;  // a gradient: seen
        if (const auto* c = std::get_if<Paint::Color>(&paint.kind)) {
            packed = c->color.value;
        } else if (const auto* a = std::get_if<Paint::Animated>(&paint.kind)) {
            // As the replay reads it: transparent unless the slot holds a colour.
            packed = a->slot < slots.size() && slots[a->slot] && slots[a->slot]->kind == AnimatedPropValue::Kind::Color
                         ? slots[a->slot]->color
                         : 0;
        }
        return (packed & 255) == 0;
    };

    for (size_t i = 0; i < ops.size(); ++i) {
        const bool overlay = rule.painted_after.has_value();
        auto counts = [&](bool dirty) { return overlay ? i >= *rule.painted_after : dirty; };
        std::optional<Bounds> counted, drawn;
        bool stop = false, stop_all = false;
        // Set by a paint in a transparent style.
        bool unseen = false;
        std::visit(
            [&](const auto& o) {
                using T = std::decay_t<decltype(o)>;
                Affine2& t = st.transform;
                // The bounds and dirtiness of the path a fill, stroke or clip uses.
                auto path_of = [&](const std::optional<cc::SharedPath>& own) -> std::pair<Bounds, bool> {
                    if (own && own->ops)
                        return {own_path_bounds(*own->ops, t, slots), st.transform_dirty || own_path_dep(*own->ops, rule)};
                    return {current.bounds, path_dirty || st.transform_dirty};
                };
                if constexpr (std::is_same_v<T, op::Save>) {
                    stack.push_back(st);
                    clear_stack.emplace_back(fill_clear, stroke_clear);
                } else if constexpr (std::is_same_v<T, op::Restore>) {
                    if (!stack.empty()) {
                        st = stack.back();
                        stack.pop_back();
                        std::tie(fill_clear, stroke_clear) = clear_stack.back();
                        clear_stack.pop_back();
                    }
                } else if constexpr (std::is_same_v<T, op::Translate>) {
                    const float x = v(o.x), y = v(o.y);
                    t.tx += x * t.a + y * t.c;
                    t.ty += x * t.b + y * t.d;
                    st.transform_dirty = st.transform_dirty || dep({o.x, o.y});
                } else if constexpr (std::is_same_v<T, op::Scale>) {
                    const float x = v(o.x), y = v(o.y);
                    t.a *= x, t.b *= x, t.c *= y, t.d *= y;
                    st.transform_dirty = st.transform_dirty || dep({o.x, o.y});
                } else if constexpr (std::is_same_v<T, op::Rotate>) {
                    const float angle = v(o.angle), sn = std::sin(angle), k = std::cos(angle);
                    const float a = t.a, b = t.b, c = t.c, d = t.d;
                    t.a = k * a + sn * c, t.b = k * b + sn * d;
                    t.c = k * c - sn * a, t.d = k * d - sn * b;
                    st.transform_dirty = st.transform_dirty || dep({o.angle});
                } else if constexpr (std::is_same_v<T, op::Transform>) {
                    float m[6];
                    for (int k = 0; k < 6; ++k) m[k] = v(o.m[k]);
                    const float a = t.a, b = t.b, c = t.c, d = t.d;
                    t.a = m[0] * a + m[1] * c, t.b = m[0] * b + m[1] * d;
                    t.c = m[2] * a + m[3] * c, t.d = m[2] * b + m[3] * d;
                    t.tx += m[4] * a + m[5] * c, t.ty += m[4] * b + m[5] * d;
                    st.transform_dirty = st.transform_dirty || dep({o.m[0], o.m[1], o.m[2], o.m[3], o.m[4], o.m[5]});
                } else if constexpr (std::is_same_v<T, op::SetTransform>) {
                    t = {v(o.m[0]), v(o.m[1]), v(o.m[2]), v(o.m[3]), v(o.m[4]), v(o.m[5])};
                    st.transform_dirty = dep({o.m[0], o.m[1], o.m[2], o.m[3], o.m[4], o.m[5]});
                } else if constexpr (std::is_same_v<T, op::BeginPath>) {
                    current = PathBounds{};
                    path_dirty = false;
                } else if constexpr (std::is_same_v<T, op::Path>) {
                    add_path_bounds(current, o.segment, t, slots);
                    path_dirty = path_dirty || st.transform_dirty || path_op_dep(o.segment, rule);
                } else if constexpr (std::is_same_v<T, op::Fill>) {
                    unseen = fill_clear;
                    auto [b, dirty] = path_of(o.path);
                    if (counts(dirty || st.alpha_dirty || st.fill_paint_dirty)) counted = b;
                    if (painted) drawn = b;
                } else if constexpr (std::is_same_v<T, op::Stroke>) {
                    unseen = stroke_clear;
                    auto [b, dirty] = path_of(o.path);
                    const bool count = counts(dirty || st.alpha_dirty || st.stroke_paint_dirty || st.line_width_dirty ||
                                              st.line_dash_offset_dirty);
                    if (count || painted) {
                        const Bounds grown = b.inflated(stroke_margin(st));
                        if (count) counted = grown;
                        if (painted) drawn = grown;
                    }
                } else if constexpr (std::is_same_v<T, op::Clip>) {
                    // A clip that moves can uncover or hide anything after it.
                    if (!overlay && path_of(o.path).second) stop = true;
                } else if constexpr (std::is_same_v<T, op::FillRect> || std::is_same_v<T, op::ClearRect>) {
                    bool dirty = dep({o.x, o.y, o.w, o.h}) || st.transform_dirty;
                    if constexpr (std::is_same_v<T, op::FillRect>) {
                        dirty = dirty || st.alpha_dirty || st.fill_paint_dirty;
                        unseen = fill_clear;
                    }
                    const bool count = counts(dirty);
                    if (count || painted) {
                        const Bounds b = cc::damage::rect(t, v(o.x), v(o.y), v(o.w), v(o.h));
                        if (count) counted = b;
                        if (painted) drawn = b;
                    }
                } else if constexpr (std::is_same_v<T, op::StrokeRect>) {
                    unseen = stroke_clear;
                    const bool count = counts(dep({o.x, o.y, o.w, o.h}) || st.transform_dirty || st.alpha_dirty ||
                                              st.stroke_paint_dirty || st.line_width_dirty || st.line_dash_offset_dirty);
                    if (count || painted) {
                        const Bounds b = cc::damage::rect(t, v(o.x), v(o.y), v(o.w), v(o.h)).inflated(stroke_margin(st));
                        if (count) counted = b;
                        if (painted) drawn = b;
                    }
                } else if constexpr (std::is_same_v<T, op::FillStyle> || std::is_same_v<T, op::StrokeStyle>) {
                    auto* a = std::get_if<Paint::Animated>(&o.paint.kind);
                    const bool dirty = a && rule.depends(Num::slot(a->slot));
                    if constexpr (std::is_same_v<T, op::FillStyle>) {
                        st.fill_paint_dirty = dirty;
                        fill_clear = clear(o.paint);
                    } else {
                        st.stroke_paint_dirty = dirty;
                        stroke_clear = clear(o.paint);
                    }
                } else if constexpr (std::is_same_v<T, op::LineWidth>) {
                    const float w = v(o.width);
                    if (std::isfinite(w) && w > 0) st.line_width = w;
                    st.line_width_dirty = dep({o.width});
                } else if constexpr (std::is_same_v<T, op::SetLineCap>) {
                    st.line_cap = uint8_t(o.cap);
                } else if constexpr (std::is_same_v<T, op::SetLineJoin>) {
                    st.line_join = uint8_t(o.join);
                } else if constexpr (std::is_same_v<T, op::MiterLimit>) {
                    st.miter_limit = o.limit;
                } else if constexpr (std::is_same_v<T, op::ShadowBlur>) {
                    st.shadow_blur = o.blur;
                } else if constexpr (std::is_same_v<T, op::ShadowOffset>) {
                    st.shadow_x = o.x, st.shadow_y = o.y;
                } else if constexpr (std::is_same_v<T, op::TextAlign>) {
                    st.text_align = uint8_t(o.align);
                } else if constexpr (std::is_same_v<T, op::Font>) {
                    st.font_size = o.font.size;
                } else if constexpr (std::is_same_v<T, op::LineDashOffset>) {
                    st.line_dash_offset_dirty = dep({o.offset});
                } else if constexpr (std::is_same_v<T, op::GlobalAlpha>) {
                    st.alpha_dirty = dep({o.alpha});
                } else if constexpr (std::is_same_v<T, op::GlobalCompositeOperation>) {
                    st.source_over = o.mode == cc::Composite::SourceOver;
                    // "source-atop" paints only where its shape and the pixels under it meet; other
                    // composites are taken to reach the whole clip.
                    st.within_shape = st.source_over || o.mode == cc::Composite::SourceAtop;
                } else if constexpr (std::is_same_v<T, op::ShadowColor>) {
                    st.shadow_visible = o.color.a() != 0;
                } else if constexpr (std::is_same_v<T, op::FillText>) {
                    unseen = fill_clear;
                    const bool count = counts(dep({o.x, o.y}) || st.transform_dirty || st.alpha_dirty || st.fill_paint_dirty);
                    if (count || painted) {
                        const Bounds b = cc::damage::text_bounds(st, o.text.view(), v(o.x), v(o.y), o.max_width);
                        if (count) counted = b;
                        if (painted) drawn = b;
                    }
                } else if constexpr (std::is_same_v<T, op::StrokeText>) {
                    unseen = stroke_clear;
                    const bool count = counts(dep({o.x, o.y}) || st.transform_dirty || st.alpha_dirty ||
                                              st.stroke_paint_dirty || st.line_width_dirty || st.line_dash_offset_dirty);
                    if (count || painted) {
                        const Bounds b = cc::damage::text_bounds(st, o.text.view(), v(o.x), v(o.y), o.max_width)
                                             .inflated(stroke_margin(st));
                        if (count) counted = b;
                        if (painted) drawn = b;
                    }
                } else if constexpr (std::is_same_v<T, op::DrawImage>) {
                    const bool count = counts(dep({o.x, o.y, o.w, o.h}) || st.transform_dirty || st.alpha_dirty);
                    if (count || painted) {
                        const float w = v(o.w), h = v(o.h);
                        // Without a size the picture's own decides, which no scan knows.
                        const bool unknown = std::isnan(w) || std::isnan(h);
                        const Bounds b = unknown ? Bounds{} : cc::damage::rect(t, v(o.x), v(o.y), w, h);
                        if (count) {
                            if (unknown)
                                stop = true;
                            else
                                counted = b;
                        }
                        if (painted) {
                            if (unknown)
                                stop_all = true;
                            else
                                drawn = b;
                        }
                    }
                }
            },
            ops[i]);
        // A transparent colour laid plainly over the pixels, casting no shadow, changes none of them
        // (the replay passes it over).
        if (unseen && st.source_over && !st.shadow_visible) counted.reset(), drawn.reset();
        if (!stop && counted && !st.within_shape) stop = true;
        if (!stop_all && drawn && !st.within_shape) stop_all = true;
        if (stop) {
            out.everything = true;
            return out;
        }
        const auto shaded = [&](Bounds b) {
            if (st.shadow_visible) {
                Bounds shade = b.moved(st.shadow_x, st.shadow_y).inflated(2 * st.shadow_blur);
                b.unite(shade);
            }
            return b;
        };
        if (stop_all) all.everything = true;
        if (drawn && !all.everything) all.bounds.unite(shaded(*drawn));
        if (counted) out.bounds.unite(shaded(*counted));
    }
    if (painted) *painted = all;
    return out;
}

Damage DamageScan::damage(const Result& r) {
    if (r.everything) return Damage::everything();
    if (r.bounds.empty()) return Damage::none();
    if (!r.bounds.finite()) return Damage::everything();
    const Bounds b = r.bounds.inflated(2);
    const float x0 = std::floor(b.min_x), y0 = std::floor(b.min_y);
    return Damage::rect(x0, y0, std::ceil(b.max_x) - x0, std::ceil(b.max_y) - y0);
}

Damage set_args(view::KivView& view, const std::vector<std::pair<uint16_t, AnimatedPropValue>>& values) {
    auto& cell = view.state().parts().canvas;
    if (!cell) return Damage::none();
    CanvasState& s = *cell;
    BorrowFlag::Write borrow(s.borrow, "The canvas view state was used again while already in use.");
    s.changed.clear();
    for (const auto& [slot, value] : values) {
        const bool same = slot < s.slots.size() && s.slots[slot] && s.slots[slot]->same(value);
        if (!same) s.changed.push_back(slot);
    }
    if (s.changed.empty()) return Damage::none();
    static const std::vector<CanvasOp> NONE;
    const auto& ops = s.drawing ? s.drawing->ops : NONE;
    const auto rule = DependsRule::on(s.changed);
    // An animation writes the same slots frame after frame: what they covered after the last
    // change is what they cover before this one, the slots unchanged since.
    const bool again = s.last_after && s.last_changed == s.changed;
    // Slots only `globalAlpha` reads (a fade shared by every shape of a drawing) change what the
    // shapes look like, not where they are: the area is the same after the change as before, and
    // what the whole drawing paints stays as it was found.
    const bool alpha_only = again ? s.last_alpha_only : !depends_beyond_alpha(ops, rule);
    const auto store = [&] {
        for (const auto& [slot, value] : values) {
            if (slot >= s.slots.size()) s.slots.resize(size_t(slot) + 1);
            s.slots[slot] = value;
        }
    };
    if (alpha_only && again) {
        store();
        return *s.last_after;
    }
    // A drawing just set is drawn again whole: the area of the last drawing's values in its slots
    // needs no scan of its own (none is kept before it).
    Damage before = Damage::none();
    if (again) {
        before = *s.last_after;
    } else if (!s.whole_redraw_held || alpha_only) {
        // The walk also finds what the whole drawing paints, which an alpha change leaves as it is.
        std::optional<DamageScan::Result> painted;
        before = DamageScan::damage(DamageScan::scan(ops, s.slots, rule, s.scan_stack, alpha_only && !s.painted ? &painted : nullptr));
        if (painted) s.painted = DamageScan::damage(*painted);
    }
    store();
    if (alpha_only) {
        s.last_after = before;
        s.last_changed = s.changed;
        s.last_alpha_only = true;
        return before;
    }
    s.painted.reset();
    s.last_after.reset();
    if (before.kind == Damage::Kind::Everything) return before;
    // The same walk finds what the whole drawing now paints, which the view asks for next.
    std::optional<DamageScan::Result> painted;
    const Damage after = DamageScan::damage(DamageScan::scan(ops, s.slots, rule, s.scan_stack, &painted));
    if (painted) s.painted = DamageScan::damage(*painted);
    s.last_after = after;
    s.last_changed = s.changed;
    s.last_alpha_only = false;
    return Damage::unite(before, after);
}

std::optional<kiv_host::geometry::Rect> CanvasState::layer_bounds(double width, double height) {
    if (!split || !drawing) return std::nullopt;
    BorrowFlag::Write borrow(bounds_borrow,
                             "The canvas overlay bounds state was used again while already in use.");
    const auto r = DamageScan::scan(drawing->ops, slots, DependsRule::after(*split), bounds_stack);
    if (r.everything || r.bounds.empty() || !r.bounds.finite()) return std::nullopt;
    const Bounds b = r.bounds.inflated(2);
    const double x0 = std::floor(b.min_x), y0 = std::floor(b.min_y), x1 = std::ceil(b.max_x), y1 = std::ceil(b.max_y);
    // A 32-point grid keeps the overlay from moving and resizing with every small change.
    const double left = std::max(std::floor(x0 / 32) * 32, 0.0), top = std::max(std::floor(y0 / 32) * 32, 0.0);
    const double right = std::min(std::ceil(x1 / 32) * 32, width), bottom = std::min(std::ceil(y1 / 32) * 32, height);
    const double w = right - left, h = bottom - top;
    if (!(w > 0) || !(h > 0) || w > 128 || h > 128 || w * h >= 0.75 * width * height) return std::nullopt;
    return kiv_host::geometry::Rect{left, top, w, h};
}

}  // namespace kiv_platform_macos::canvas
