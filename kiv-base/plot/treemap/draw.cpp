// The painter of one treemap layer: its cells of the shown pose and those leaving, each moving
// from where it was (entering ones growing from their centres, leaving ones shrinking into them),
// growing about its centre while the plot appears, dimmed off the hovered path and fading from its
// old colour to its new one, all as live expressions recorded once per run.

#include "kiv-base/plot/treemap/treemap.h"

#include "kiv-base/plot/pie/pie_var.h"

#include "kiv-core/log/log.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <unordered_map>
#include <utility>

namespace kiv_base::plot::treemap {

namespace {

namespace host = kiv_core::element::host;
namespace cpath = kiv_core::canvas::path;
using kiv_core::animation::ops::MathOp;
using kiv_core::canvas::Num;
using kiv_core::element::animated::AnimatedNode;
using pie::Var;

// The animated values one cell can add to a drawing: four corners, the enter factor, an opacity
// and a colour fade.
constexpr size_t TREEMAP_CELL_SLOTS = 8;

float treemap_radius(float r) { return r > 0 ? r : 0.0f; }

// A coordinate moving from `a` to `b`: a constant where they agree.
Var treemap_live(const std::optional<AnimatedNode>& progress, float a, float b) {
    if (!progress || a == b) return Var(b);
    return Var::of(progress->math(MathOp::Multiply, b - a).math(MathOp::Add, a), b);
}

layout::Rect treemap_centre(const layout::Rect& r) {
    const float cx = (r.x0 + r.x1) / 2, cy = (r.y0 + r.y1) / 2;
    return {cx, cy, cx, cy};
}

struct TreemapCorners {
    bool square = true;
    float tl = 0, tr = 0, br = 0, bl = 0;
};

host::Painter treemap_path(host::Painter p, const TreemapCorners& c, const Var& x, const Var& y, const Var& w,
                           const Var& h) {
    p = std::move(p).begin_path();
    const Num nx = pie::num(p, x), ny = pie::num(p, y), nw = pie::num(p, w), nh = pie::num(p, h);
    if (c.square) return std::move(p).path(cpath::Rect{nx, ny, nw, nh});
    return std::move(p).path(
        cpath::RoundRect{nx, ny, nw, nh, {Num::of(c.tl), Num::of(c.tr), Num::of(c.br), Num::of(c.bl)}});
}

host::ViewColor treemap_fill(const std::optional<kiv_core::color::Hsla>& c) {
    return c ? host::ViewColor::fixed(*c) : host::ViewColor::none();
}

}  // namespace

bool Layer::holds(const pose::Spot& spot) const {
    if (spot.group != group) return false;
    if (group && spot.depth != depth) return false;
    return spot.class_name.view() == class_name.view();
}

std::optional<float> dim_amount(const std::optional<kiv_core::geometry::Percentage>& inactive) {
    if (!inactive) return std::nullopt;
    const float v = inactive->value;
    if (std::isnan(v)) return std::nullopt;
    const float d = 1 - std::clamp(v, 0.0f, 1.0f);
    if (!(d > 0)) return std::nullopt;
    return d;
}

AnimatedNode dim_opacity(const PlotContext& context, const AnimatedNode& first, const AnimatedNode& last,
                         const kiv_core::element::animated::AnimatedValue& start,
                         const kiv_core::element::animated::AnimatedValue& end, float d) {
    // I1: the hover end reaches `first`; I2: the hover start stays at or below `last`. Both ranges
    // move with the two values that hold this cell's own range.
    const AnimatedNode end_over = end.node().math(MathOp::Subtract, first);  // ≥ 0 when end ≥ first
    const AnimatedNode start_past = start.node().math(MathOp::Subtract, last);  // ≤ 0 when start ≤ last
    const float in1[] = {-1.0f, 0.0f}, out1[] = {0.0f, 1.0f};
    const float in2[] = {0.0f, 1.0f}, out2[] = {1.0f, 0.0f};
    const AnimatedNode active = end_over.interpolate(in1, out1).math(MathOp::Multiply, start_past.interpolate(in2, out2));
    return active.math(MathOp::Multiply, -1.0f)
        .math(MathOp::Add, 1.0f)
        .math(MathOp::Multiply, context.hover_opacity.node())
        .math(MathOp::Multiply, -d)
        .math(MathOp::Add, 1.0f);
}

host::Painter draw(host::Painter p, const Layer& layer, const DrawInputs& in) {
    const PlotContext& ctx = in.context;
    const std::optional<TreemapShown> shown = in.mover.shown.get();
    if (!shown) return p;
    p = std::move(p).stroke_style_from_view(host::ViewColor::none()).line_width_from_view().line_dash_from_view();
    const BarCornerRadii radii = in.props.corner_radii.get();
    TreemapCorners corners{true, treemap_radius(radii.top_left), treemap_radius(radii.top_right),
                           treemap_radius(radii.bottom_right), treemap_radius(radii.bottom_left)};
    corners.square = corners.tl == 0 && corners.tr == 0 && corners.br == 0 && corners.bl == 0;
    const bool appearing = ctx.appearing.get();
    size_t tops = 0;
    float stagger = 0;
    if (appearing) {
        tops = in.top_count.get();
        const float s = in.props.stagger.get().value;
        stagger = std::isnan(s) ? 0.0f : std::clamp(s, 0.0f, 0.95f);
    }
    std::optional<float> d = dim_amount(in.props.inactive_opacity.get());
    if (d && !ctx.interactive.get()) d.reset();

    const std::vector<pose::Spot>& target = *shown->to.spots;
    const std::vector<pose::Spot>* leaving = shown->from ? shown->from->spots.get() : nullptr;
    std::unordered_map<std::string_view, const pose::Spot*> before;
    std::vector<const pose::Spot*> exiting;
    if (leaving) {
        before.reserve(leaving->size());
        for (const pose::Spot& s : *leaving) before[s.key.view()] = &s;
        std::unordered_map<std::string_view, bool> kept;
        kept.reserve(target.size());
        for (const pose::Spot& s : target) kept.emplace(s.key.view(), true);
        for (const pose::Spot& s : *leaving)
            if (!kept.count(s.key.view())) exiting.push_back(&s);
    }
    std::optional<AnimatedNode> progress;
    if (leaving) progress = in.mover.progress.node();

    const auto paint_spot = [&](const pose::Spot& spot, bool exits) {
        if (!layer.holds(spot)) return;
        // Past the drawing's animated values the rest of the layer shows its target, undimmed.
        const bool room = p.drawing.slots.size() + TREEMAP_CELL_SLOTS <= MAX_LAYER_SLOTS;
        if (!room && !std::exchange(*in.slots_said, true))
            kiv_core::log::warn("kiv_base::plot::treemap",
                                "a treemap layer animates at most {} values; the rest show where they end",
                                MAX_LAYER_SLOTS);
        const std::optional<AnimatedNode> moving = room ? progress : std::nullopt;
        layout::Rect a = spot.rect, b = spot.rect;
        const pose::Spot* previous = nullptr;
        if (leaving) {
            if (exits) {
                b = treemap_centre(spot.rect);
            } else if (auto it = before.find(spot.key.view()); it != before.end()) {
                previous = it->second;
                a = previous->rect;
            } else {
                a = treemap_centre(spot.rect);
            }
        }
        if (!room && exits) return;  // where a leaving cell ends: nothing
        const Var x0 = treemap_live(moving, a.x0, b.x0), y0 = treemap_live(moving, a.y0, b.y0);
        const Var x1 = treemap_live(moving, a.x1, b.x1), y1 = treemap_live(moving, a.y1, b.y1);
        Var x = x0, y = y0, w = x1.sub(x0), h = y1.sub(y0);
        if (appearing && !exits && room) {
            const Var grown = Var::of(ctx.appear.staggered(static_cast<uint32_t>(spot.slot),
                                                           static_cast<uint32_t>(tops), stagger),
                                      1.0f);
            const Var half_rest = (Var(1.0f).sub(grown)) * Var(0.5f);
            x = x + w * half_rest;
            y = y + h * half_rest;
            w = w * grown;
            h = h * grown;
        }
        Var opacity(1.0f);
        if (d && room) {
            // The cell's own range is fixed while this drawing lasts: constants in the expression.
            const float in1[] = {static_cast<float>(spot.first) - 1, static_cast<float>(spot.first)};
            const float out1[] = {0.0f, 1.0f};
            const float in2[] = {static_cast<float>(spot.last), static_cast<float>(spot.last) + 1};
            const float out2[] = {1.0f, 0.0f};
            const AnimatedNode active =
                in.hover_end.interpolate(in1, out1).math(MathOp::Multiply, in.hover_start.interpolate(in2, out2));
            opacity = Var::of(active.math(MathOp::Multiply, -1.0f)
                                  .math(MathOp::Add, 1.0f)
                                  .math(MathOp::Multiply, ctx.hover_opacity.node())
                                  .math(MathOp::Multiply, -*d)
                                  .math(MathOp::Add, 1.0f),
                              1.0f);
        }
        const bool fades = previous && previous->color != spot.color && moving;
        p = std::move(p).op(kiv_core::canvas::op::GlobalAlpha{pie::num(p, opacity)});
        if (fades) {
            p = std::move(p).fill_style_from_view(treemap_fill(previous->color));
            p = treemap_path(std::move(p), corners, x, y, w, h).fill();
            const Var faded = d && room ? opacity * Var::of(*moving, 1.0f) : Var::of(*moving, 1.0f);
            p = std::move(p).op(kiv_core::canvas::op::GlobalAlpha{pie::num(p, faded)});
        }
        p = std::move(p).fill_style_from_view(treemap_fill(spot.color));
        p = treemap_path(std::move(p), corners, x, y, w, h).fill().stroke();
    };
    for (const pose::Spot& s : target) paint_spot(s, false);
    for (const pose::Spot* s : exiting) paint_spot(*s, true);
    return p;
}

}  // namespace kiv_base::plot::treemap
