// One pie slice as its own canvas: classed and styled per row, dimmed while another slice is
// hovered, lifted outwards while it is hovered, and painted from the pie's pose (sweeping out of
// the start angle while the plot appears, moving from the start pose while a change runs).

#include "kiv-base/plot/marks/mark_canvas.h"
#include "kiv-base/plot/pie/pie.h"

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/host/painter.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <cmath>

namespace kiv_base::plot::pie {

namespace {

namespace host = kiv_core::element::host;
using kiv_core::animation::ops::MathOp;
using kiv_core::element::animated::AnimatedNode;

// The slice of `row` in a pose (each row has one at most). A pie's slices come in rising row
// order, where the row is found by halving (each of a thousand slices asks); a row not found so is
// searched for through the list, whatever its order.
const Slice* slice_of_row(const PiePose& pose, uint32_t row) {
    if (!pose.slices) return nullptr;
    const std::vector<Slice>& list = *pose.slices;
    const auto at = std::lower_bound(list.begin(), list.end(), row,
                                     [](const Slice& s, uint32_t r) { return s.row < r; });
    if (at != list.end() && at->row == row) return &*at;
    for (const Slice& s : list)
        if (s.row == row) return &s;
    return nullptr;
}

}  // namespace

// The shape a slice of `row` starts from in `from`: its own slice there, or a zero-width slice
// where it grows from.
SectorShape start_shape(const PiePose& from, const PiePose& to, uint32_t row, float half) {
    const float inner = resolve(from.inner, half), outer = resolve(from.outer, half);
    if (const Slice* s = slice_of_row(from, row))
        return {inner, outer, std::min(s->start, s->end), std::max(s->start, s->end)};
    const float a = grow_angle(from, row, to.start);
    return {inner, outer, a, a};
}

ElNode slice_canvas(const PieParts& pie, SliceItem item, Signal<RowClasses> classes,
                    Memo<Shared<std::optional<Hsla>>> colors) {
    const PlotContext ctx = pie.context;
    const uint32_t row = item.row;
    const float dim = item.dim();
    const bool lifts = item.lift;
    const auto lift_value = dim > 0.0f || lifts ? hover_lift(ctx, row) : kiv_core::element::ambient::animated_value(0.0f);
    const auto ring = pie.ring;
    const auto size = ctx.size;
    const auto hover_lift_prop = pie.props.hover_lift;
    auto overflow = [ring, size, hover_lift_prop] {
        const float lift = hover_lift_prop.get().value;
        return ring.get().outer + (lift > 0.0f ? lift : 0.0f) - half_side(size.get());
    };
    const auto update = pie.update;
    const auto pad = pie.props.pad_angle;
    const auto corner = pie.props.corner_radius;
    auto paint = [ctx, row, lifts, lift_value, ring, size, update, colors, pad, corner,
                  hover_lift_prop](host::Painter p) {
        const Shown<PiePose> shown = update.shown();
        const Slice* target = slice_of_row(shown.target, row);
        if (!target) return p;
        const Ring r = ring.get();
        const float half = half_side(size.get());
        const SectorShape shape{resolve(shown.target.inner, half), resolve(shown.target.outer, half),
                                std::min(target->start, target->end), std::max(target->start, target->end)};
        std::optional<AnimatedNode> lift;
        if (lifts)
            lift = lift_value.node()
                       .math(MathOp::Multiply, ctx.hover_opacity.node())
                       .math(MathOp::Multiply, hover_lift_prop.get().value);
        std::optional<std::pair<SectorShape, AnimatedNode>> transition;
        if (ctx.appearing.get()) {
            const float s = shown.target.start;
            transition.emplace(SectorShape{shape.inner, shape.outer, s, s}, ctx.appear.staggered(0, 1, 0.0f));
        } else if (shown.transition) {
            transition.emplace(start_shape(shown.transition->from, shown.target, row, half),
                               shown.transition->progress);
        }
        // Room for the slice's whole drawing, made once: four paint settings, a path of at most
        // eight ops, its fill and stroke, and (while a change runs) the animated numbers it reads.
        const auto room = [](auto& list, size_t more) {
            if (list.capacity() - list.size() < more) list.reserve(list.size() + more);
        };
        room(p.drawing.ops, 14);
        room(p.drawing.paints, 4);
        if (transition) {
            room(p.drawing.slots, 32);
            room(p.live, 32);
        }
        const Shared<std::optional<Hsla>> fills = colors.get();
        const std::optional<Hsla> colour =
            fills && row < fills->size() ? (*fills)[row] : std::optional<Hsla>(std::nullopt);
        p = std::move(p)
                .fill_style_from_view(colour ? host::ViewColor::fixed(*colour) : host::ViewColor::current_color())
                .stroke_style_from_view(host::ViewColor::none())
                .line_width_from_view()
                .line_dash_from_view();
        const float pad_angle = pad.get(), corner_radius = corner.get().value;
        // An empty slice at rest keeps the paint settings and draws no path.
        if (!transition && !Outline::make(shape, clamp_pad(shape, pad_angle), corner_radius)) return p;
        auto traced = sector(std::move(p), shape, lift, transition, r.cx, r.cy, pad_angle, corner_radius);
        return std::move(*traced).fill().stroke();
    };
    const auto style = pie.props.slice_style;
    const auto presence = ctx.hover_opacity;
    auto dress = [classes, row, style, dim, lift_value, presence](host::CanvasView& view) {
        std::move(view)
            .app_class([classes, row]() -> std::optional<SharedString> {
                const RowClasses now = classes.get();
                if (!now || row >= now->size()) return std::nullopt;
                return (*now)[row];
            })
            .inline_style(style);
        if (dim > 0.0f) {
            // 1 − dim · (1 − lift) · presence.
            const AnimatedNode opacity = lift_value.node()
                                             .math(MathOp::Multiply, -1.0f)
                                             .math(MathOp::Add, 1.0f)
                                             .math(MathOp::Multiply, presence.node())
                                             .math(MathOp::Multiply, -dim)
                                             .math(MathOp::Add, 1.0f);
            std::move(view).bind(kiv_core::style::StyleKey::Opacity, opacity);
        }
    };
    return mark_canvas_reaching(ctx, overflow, paint, {}, dress);
}

}  // namespace kiv_base::plot::pie
