#include "kiv-base/plot/tooltip.h"

#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/owner.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/style/refinement.h"
#include "kiv-core/style/keys.h"

#include <cmath>

namespace kiv_base::plot::tooltip {

namespace {

float tooltip_finite_or_zero(float v) { return std::isfinite(v) ? v : 0.0f; }

}  // namespace

float clamped(float position, float range_length, float box_length, float side, float gap) {
    const float box = tooltip_finite_or_zero(box_length);
    const float lo = box * tooltip_finite_or_zero(side) + tooltip_finite_or_zero(gap);
    const float span = tooltip_finite_or_zero(range_length) - box;
    // As the animation graph divides: by 0 gives 0.
    const float t = span == 0.0f ? 0.0f : (position - lo) / span;
    if (!(t > 0.0f)) return lo;  // also a NaN position
    if (t >= 1.0f) return lo + span;
    return lo + t * span;
}

TooltipTerms terms(TooltipPlacement placement, float offset, bool right_half, bool lower_half) {
    const float o = tooltip_finite_or_zero(offset);
    if (placement == TooltipPlacement::Top) return {.align_x = -0.5f};
    return {.align_x = 0.0f,
            .side_x = right_half ? 1.0f : 0.0f,
            .gap_x = right_half ? o : -o,
            .side_y = lower_half ? 1.0f : 0.0f,
            .gap_y = lower_half ? o : -o,
            .follow_y = 1.0f};
}

bool beyond_half(float at, float length) { return at > length * 0.5f; }

TooltipSpot spot(const TooltipInput& in) {
    const TooltipTerms k = terms(in.placement, in.offset, in.right_half, in.lower_half);
    const float o = tooltip_finite_or_zero(in.offset);
    const float bw = tooltip_finite_or_zero(in.box_width);
    const float bh = tooltip_finite_or_zero(in.box_height);
    TooltipSpot s;
    s.x = clamped(in.anchor + bw * k.align_x, in.area_width, bw, k.side_x, k.gap_x);
    s.y = clamped(in.tip_y, in.area_height, bh, k.side_y, k.gap_y) * k.follow_y;
    if (in.placement == TooltipPlacement::Top) {
        // flex-start on both axes, a top margin of o.
        s.left = s.x;
        s.top = s.y + o;
        return s;
    }
    // flex-end puts the box's far edge at the anchor point; the margin on the near side keeps o.
    s.left = in.right_half ? s.x - o - bw : s.x + o;
    s.top = in.lower_half ? s.y - o - bh : s.y + o;
    return s;
}

}  // namespace kiv_base::plot::tooltip

namespace kiv_base::plot {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
namespace setters = kiv_core::element::style::setters;
using kiv_core::animation::ops::MathOp;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::View;
using kiv_core::element::reactive::Signal;
using kiv_core::element::style::StyleRefinement;
using kiv_core::geometry::Length;
using kiv_core::geometry::Points;
using kiv_core::props::PointerEvents;
using kiv_core::style::StyleKey;

// Writes a flag only when it changes, so that what reads it re-runs only on a flip.
void tooltip_flag(const Signal<bool>& flag, bool value) {
    if (flag.get_untracked() != value) flag.set(value);
}

float tooltip_offset_of(const kiv_core::element::prop::Prop<Points>& offset, bool tracked) {
    const float o = (tracked ? offset.get() : offset.get_untracked()).value;
    return std::isfinite(o) ? o : 0.0f;
}

}  // namespace

TooltipPlace TooltipPlace::make(kiv_core::element::prop::Prop<TooltipPlacement> placement,
                                kiv_core::element::prop::Prop<Points> offset) {
    const auto zero = [] { return ambient::animated_value(0.0f); };
    TooltipPlace place{Signal<bool>::new_(false),
                       Signal<bool>::new_(false),
                       zero(),
                       zero(),
                       zero(),
                       zero(),
                       reactive::stored<TooltipArea>({}),
                       zero(),
                       zero(),
                       zero(),
                       zero(),
                       zero(),
                       zero(),
                       zero(),
                       placement,
                       offset};
    // The terms follow the placement, the offset and (under "pointer") the two flags, at once.
    reactive::create_effect([place] {
        const float o = tooltip_offset_of(place.offset, true);
        const TooltipPlacement at = place.placement.get();
        const bool pointer = at == TooltipPlacement::Pointer;
        const TooltipTerms k =
            tooltip::terms(at, o, pointer && place.right_half.get(), pointer && place.lower_half.get());
        place.align_x.set(k.align_x);
        place.side_x.set(k.side_x);
        place.gap_x.set(k.gap_x);
        if (pointer) {
            place.side_y.set(k.side_y);
            place.gap_y.set(k.gap_y);
        }
        place.follow_y.set(k.follow_y);
    });
    return place;
}

void TooltipPlace::row_at(float x) const {
    const TooltipArea area = layout_size.get();
    tooltip_flag(right_half, tooltip::beyond_half(x, area.width));
}

void TooltipPlace::pointer_at(float y) const {
    if (placement.get_untracked() != TooltipPlacement::Pointer) return;
    tip_y.set(y);
    const TooltipArea area = layout_size.get();
    tooltip_flag(lower_half, tooltip::beyond_half(y, area.height));
}

TooltipPlace::AnimatedNode TooltipPlace::clamped(const AnimatedNode& position, const AnimatedNode& range_length,
                                                 const AnimatedNode& box_length, const AnimatedNode& side,
                                                 const AnimatedNode& gap) {
    static constexpr float UNIT[] = {0.0f, 1.0f};
    const AnimatedNode lo = box_length.math(MathOp::Multiply, side).math(MathOp::Add, gap);
    const AnimatedNode span = range_length.math(MathOp::Subtract, box_length);
    const AnimatedNode t =
        position.math(MathOp::Subtract, lo).math(MathOp::Divide, span).interpolate(UNIT, UNIT);
    return lo.math(MathOp::Add, t.math(MathOp::Multiply, span));
}

ElNode TooltipPlace::view(const AnimatedValue& anchor, const AnimatedNode& opacity, ElNode content) const {
    return view(anchor.node(), opacity, std::move(content));
}

ElNode TooltipPlace::view(const AnimatedNode& anchor, const AnimatedNode& opacity, ElNode content) const {
    namespace part = kiv_core::element::style::transform_part;
    const TooltipPlace place = *this;
    const AnimatedNode x =
        clamped(anchor.math(MathOp::Add, box_width.node().math(MathOp::Multiply, align_x.node())),
                shown_width.node(), box_width.node(), side_x.node(), gap_x.node());
    const AnimatedNode y =
        clamped(tip_y.node(), shown_height.node(), box_height.node(), side_y.node(), gap_y.node())
            .math(MathOp::Multiply, follow_y.node());
    // "flex-start" puts the box's near edge at the anchor point, "flex-end" its far edge.
    auto anchor_style = [](StyleRefinement& r) {
        setters::keyword(r, StyleKey::Position, "absolute");
        setters::lengths(r, {StyleKey::Left, StyleKey::Top, StyleKey::Width, StyleKey::Height}, Points(0));
        setters::keyword(r, StyleKey::FlexDirection, "row");
    };
    auto anchor_sides = [place](StyleRefinement& r) {
        const bool pointer = place.placement.get() == TooltipPlacement::Pointer;
        setters::keyword(r, StyleKey::JustifyContent,
                         pointer && place.right_half.get() ? "flex-end" : "flex-start");
        setters::keyword(r, StyleKey::AlignItems, pointer && place.lower_half.get() ? "flex-end" : "flex-start");
    };
    auto box_style = [](StyleRefinement& r) {
        setters::number(r, StyleKey::FlexGrow, 0.0f);
        setters::number(r, StyleKey::FlexShrink, 0.0f);
    };
    // The margin keeps the gap between the anchor point and the box.
    auto box_margins = [place](StyleRefinement& r) {
        const Length o{Points(tooltip_offset_of(place.offset, true))};
        if (place.placement.get() == TooltipPlacement::Top) {
            setters::length(r, StyleKey::MarginTop, o);
            return;
        }
        setters::length(r, place.right_half.get() ? StyleKey::MarginRight : StyleKey::MarginLeft, o);
        setters::length(r, place.lower_half.get() ? StyleKey::MarginBottom : StyleKey::MarginTop, o);
    };
    const AnimatedValue box_width_value = box_width, box_height_value = box_height;
    auto box = View()
                   .style_with(box_style)
                   .style_with(box_margins)
                   .on_layout([box_width_value, box_height_value](const kiv_core::element::events::Rect& bounds) {
                       box_width_value.set(bounds.size.width.value);
                       box_height_value.set(bounds.size.height.value);
                   })
                   .child(std::move(content));
    return View()
        .style_with(anchor_style)
        .style_with(anchor_sides)
        .pointer_events(PointerEvents::None)
        .bind_transform(part::TRANSLATE_X, x)
        .bind_transform(part::TRANSLATE_Y, y)
        .bind(StyleKey::Opacity, opacity)
        .child(std::move(box))
        .into_element();
}

}  // namespace kiv_base::plot
