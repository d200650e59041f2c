// The label of one pie slice: outside the ring off the middle of its slice, the text running
// away from the pie, with a leader line when the lines are styled. It follows its slice through
// the plot's enter animation, the pie's pose changes and the slice's hover lift, all as animated
// values.

#include "kiv-base/plot/marks/mark_canvas.h"
#include "kiv-base/plot/pie/pie.h"

#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/painter.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/props/pointer_events.h"
#include "kiv-core/style/keys.h"

#include <algorithm>
#include <cmath>

namespace kiv_base::plot::pie {

namespace {

namespace host = kiv_core::element::host;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
using kiv_core::animation::ops::MathOp;
using kiv_core::element::animated::AnimatedNode;
using kiv_core::element::builder::Text;
using kiv_core::element::builder::View;
using kiv_core::element::style::StyleRefinement;
using kiv_core::props::PointerEvents;
using kiv_core::style::StyleKey;

// What a label draws from: its slice's target shape, side and the change it moves along.
struct LabelFound {
    SectorShape shape;
    float side = -1.0f;
    Ring ring;
    float half = 0.0f;
    std::optional<std::pair<SectorShape, AnimatedNode>> transition;
};

// Reads tracked; none when the slice is gone or too thin for a label.
std::optional<LabelFound> label_found(const PieParts& pie, uint32_t row) {
    const Shown<PiePose> shown = pie.update.shown();
    const Slice* slice = nullptr;
    if (shown.target.slices)
        for (const Slice& s : *shown.target.slices)
            if (s.row == row) {
                slice = &s;
                break;
            }
    if (!slice) return std::nullopt;
    const float lo = std::isnan(slice->start) ? slice->end : std::isnan(slice->end) ? slice->start
                                                                                    : std::min(slice->start, slice->end);
    const float hi = std::isnan(slice->start) ? slice->end : std::isnan(slice->end) ? slice->start
                                                                                    : std::max(slice->start, slice->end);
    if (hi - lo < MIN_LABEL_SPAN) return std::nullopt;
    LabelFound f;
    f.half = half_side(pie.context.size.get());
    f.ring = pie.ring.get();
    f.shape = {resolve(shown.target.inner, f.half), resolve(shown.target.outer, f.half), lo, hi};
    f.side = std::sin((lo + hi) / 2.0f) > 0.0f ? 1.0f : -1.0f;
    if (pie.context.appearing.get()) {
        const float a = shown.target.start;
        f.transition.emplace(SectorShape{f.shape.inner, f.shape.outer, a, a}, pie.context.appear.staggered(0, 1, 0.0f));
    } else if (shown.transition) {
        f.transition.emplace(start_shape(shown.transition->from, shown.target, row, f.half),
                             shown.transition->progress);
    }
    return f;
}

Samples<LabelPlace> label_samples(const LabelFound& f, float gap) {
    return Samples<LabelPlace>::of(f.transition, f.shape, [&](const SectorShape& s) {
        return LabelPlace::of(s, f.ring.cx, f.ring.cy, gap, f.side);
    });
}

// The lift of the label: hover value × presence × "hoverLift" (read tracked).
std::optional<Var> label_lift(const PieParts& pie, const std::optional<kiv_core::element::animated::AnimatedValue>& lift) {
    if (!lift) return std::nullopt;
    return Var::of(lift->node()
                       .math(MathOp::Multiply, pie.context.hover_opacity.node())
                       .math(MathOp::Multiply, pie.props.hover_lift.get().value),
                   0.0f);
}

}  // namespace

std::pair<Var, Var> label_point(const Samples<LabelPlace>& samples, float LabelPlace::*fx, float LabelPlace::*fy,
                                const std::optional<Var>& lift) {
    Var x = samples.scalar([fx](const LabelPlace& p) { return p.*fx; });
    Var y = samples.scalar([fy](const LabelPlace& p) { return p.*fy; });
    if (!lift) return {x, y};
    const Var dx = samples.scalar([](const LabelPlace& p) { return p.dir_x; });
    const Var dy = samples.scalar([](const LabelPlace& p) { return p.dir_y; });
    return {x + *lift * dx, y + *lift * dy};
}

ElNode slice_label(const PieParts& pie, uint32_t row, std::optional<kiv_core::element::animated::AnimatedValue> lift,
                   std::function<SharedString()> text, Signal<RowClasses> line_classes) {
    const PlotContext ctx = pie.context;
    const AnimatedNode appear = reactive::untracked([&] { return ctx.appear.staggered(0, 1, 0.0f); });
    const float stops_in[] = {0.7f, 1.0f};
    const float stops_out[] = {0.0f, 1.0f};
    const AnimatedNode opacity = appear.interpolate(stops_in, stops_out);
    const PieProps props = pie.props;

    auto line = kiv_core::element::flow::when(
        [props] { return props.label_line_class.get().has_value() || !(props.label_line_style.get() == Style{}); },
        [pie, row, lift, line_classes, props] {
            const bool lifts = lift.has_value();
            auto overflow = [pie, lifts, props] {
                const float hover = props.hover_lift.get().value, gap = props.label_gap.get().value;
                return pie.ring.get().outer + (lifts && hover > 0.0f ? hover : 0.0f) + (gap > 0.0f ? gap : 0.0f) -
                       half_side(pie.context.size.get());
            };
            auto paint = [pie, row, lift, props](host::Painter p) {
                const std::optional<LabelFound> found = label_found(pie, row);
                if (!found) return p;
                const Samples<LabelPlace> samples = label_samples(*found, props.label_gap.get().value);
                const std::optional<Var> L = label_lift(pie, lift);
                const auto [ax, ay] = label_point(samples, &LabelPlace::anchor_x, &LabelPlace::anchor_y, L);
                const auto [ex, ey] = label_point(samples, &LabelPlace::elbow_x, &LabelPlace::elbow_y, L);
                const auto [tx, ty] = label_point(samples, &LabelPlace::end_x, &LabelPlace::end_y, L);
                p = std::move(p)
                        .stroke_style_from_view(host::ViewColor::current_color())
                        .line_width_from_view()
                        .line_dash_from_view()
                        .begin_path();
                p = move_to(std::move(p), ax, ay);
                p = line_to(std::move(p), ex, ey);
                p = line_to(std::move(p), tx, ty);
                return std::move(p).stroke();
            };
            auto dress = [line_classes, row, style = props.label_line_style](host::CanvasView& view) {
                std::move(view)
                    .app_class([line_classes, row]() -> std::optional<SharedString> {
                        const RowClasses now = line_classes.get();
                        if (!now || row >= now->size()) return std::nullopt;
                        return (*now)[row];
                    })
                    .inline_style(style);
            };
            return mark_canvas_reaching(pie.context, overflow, paint, {}, dress);
        });

    auto box = kiv_core::element::flow::dynamic(kiv_core::element::flow::render_fn(
        [pie, row, lift, text, props]() -> kiv_core::element::flow::Elements {
            const std::optional<LabelFound> found = label_found(pie, row);
            if (!found) return {};
            const float gap = props.label_gap.get().value;
            const Samples<LabelPlace> samples = label_samples(*found, gap);
            const std::optional<Var> L = label_lift(pie, lift);
            const auto [x, y] = label_point(samples, &LabelPlace::end_x, &LabelPlace::end_y, L);
            const float S = found->shape.outer + gap;
            const float left = found->ring.cx + found->side * S;
            const float top = found->ring.cy - std::cos((found->shape.start + found->shape.end) / 2.0f) * S;
            const bool right = found->side > 0.0f;
            View anchor;
            std::move(anchor)
                .style_with([left, top, right](StyleRefinement& r) {
                    setters::keyword(r, StyleKey::Position, "absolute");
                    setters::length(r, StyleKey::Left, kiv_core::geometry::Length(kiv_core::geometry::Points(left)));
                    setters::length(r, StyleKey::Top, kiv_core::geometry::Length(kiv_core::geometry::Points(top)));
                    setters::lengths(r, {StyleKey::Width, StyleKey::Height}, kiv_core::geometry::Points(0));
                    setters::keyword(r, StyleKey::FlexDirection, "row");
                    setters::keyword(r, StyleKey::AlignItems, "center");
                    setters::keyword(r, StyleKey::JustifyContent, right ? "flex-start" : "flex-end");
                })
                .pointer_events(PointerEvents::None);
            namespace part = kiv_core::element::style::transform_part;
            if (x.animated()) std::move(anchor).bind_transform(part::TRANSLATE_X, x.node()->math(MathOp::Subtract, left));
            if (y.animated()) std::move(anchor).bind_transform(part::TRANSLATE_Y, y.node()->math(MathOp::Subtract, top));
            std::move(anchor).child(Text(text)
                                        .style_with([](StyleRefinement& r) {
                                            setters::number(r, StyleKey::FlexGrow, 0.0f);
                                            setters::number(r, StyleKey::FlexShrink, 0.0f);
                                        })
                                        .app_class([c = props.label_class] { return c.get(); })
                                        .inline_style(props.label_style));
            kiv_core::element::flow::Elements out;
            out.push_back(std::move(anchor).into_element());
            return out;
        }));

    return View()
        .style_with([](StyleRefinement& r) {
            setters::keyword(r, StyleKey::Position, "absolute");
            setters::lengths(r, {StyleKey::Top, StyleKey::Right, StyleKey::Bottom, StyleKey::Left},
                             kiv_core::geometry::Points(0));
        })
        .pointer_events(PointerEvents::None)
        .bind(StyleKey::Opacity, opacity)
        .child(std::move(line))
        .child(std::move(box))
        .into_element();
}

}  // namespace kiv_base::plot::pie
