#include "kiv-base/scrollbar/scrollbar.h"

#include "kiv-base/scrollbar/controller.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/ambient_requests.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/reactive/memo.h"
#include "kiv-core/element/responder/responder.h"
#include "kiv-core/element/style/styled.h"

#include <memory>

namespace kiv_base::scrollbar {

namespace {

namespace reactive = kiv_core::element::reactive;
namespace responder = kiv_core::element::responder;
namespace setters = kiv_core::element::style::setters;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::View;
using kiv_core::geometry::DefiniteLength;
using kiv_core::geometry::Length;
using kiv_core::props::PointerEvents;
using kiv_core::style::StyleKey;

// Grows along the bar and shrinks with it from nothing.
void fill_along(kiv_core::element::style::StyleRefinement& r) {
    setters::number(r, StyleKey::FlexGrow, 1.0f);
    setters::number(r, StyleKey::FlexShrink, 1.0f);
    setters::length(r, StyleKey::FlexBasis, Length(Points(0.0f)));
}

const char* direction(Axis axis) { return axis == Axis::Horizontal ? "row" : "column"; }

// Takes every touch offered and, once granted, keeps it from elements that ask to take it over.
template <class Builder>
Builder claims(Builder view) {
    responder::of(view.node()).keeps_touch = true;
    return std::move(view).claim_touches(
        responder::TouchClaim::deciding([](const responder::ClaimRequest& request) { request.claim = true; }));
}

float along(Axis axis, kiv_core::geometry::Point<Points> p) {
    return axis == Axis::Horizontal ? p.x.value : p.y.value;
}

// The gesture's whole movement along the bar since it was granted.
float moved(Axis axis, const reactive::Stored<kiv_core::geometry::Point<Points>>& pressed,
            const responder::ResponderEvent& e) {
    return along(axis, e.page) - along(axis, pressed.get());
}

}  // namespace

ElNode Scrollbar::view(Props& props, uint32_t) {
    if (kiv_core::element::ambient::idiom() == kiv_core::platform::Idiom::Terminal) {
        // Character cells have no room for a bar: the element is there and shows nothing.
        return View().style_with([](auto& r) { setters::keyword(r, StyleKey::Display, "none"); });
    }

    const Axis axis = props.axis.get_untracked();
    const Ctl ctl = Ctl::make(props, axis);

    kiv_core::element::ambient::watch_scroll([ctl] { return ctl.resolve_target(); },
                                             [ctl](const ScrollEvent& event) { ctl.on_scroll(event); });

    const auto shown = reactive::computed([ctl] { return ctl.shown(); });
    // The first run puts the bar at rest without animating; every later change fades.
    auto first = std::make_shared<bool>(true);
    reactive::create_effect([ctl, shown, first] {
        const bool show = shown.get();
        ctl.fade_to(show, std::exchange(*first, false));
    });

    const auto thickness = kiv_core::element::ambient::animated_value(0.0f);
    static constexpr float UNIT[] = {0.0f, 1.0f};
    static constexpr float REVERSED[] = {1.0f, 0.0f};
    // Out by the bar's full thickness at slide 0, in place at 1.
    const auto pushed = ctl.slide.interpolate(UNIT, REVERSED)
                            .math(kiv_core::animation::ops::MathOp::Multiply, thickness.node());

    const auto mode = props.mode;
    const bool desktop = kiv_core::element::ambient::is_desktop();
    // In "hover" mode on the desktop an invisible bar still feels the pointer, so that moving onto
    // it reveals it; otherwise a hidden bar lets the pointer through.
    const auto feels = [shown, mode, desktop] {
        return shown.get() || (mode.get() == ScrollbarMode::Hover && desktop);
    };
    const auto passes = [feels] { return feels() ? PointerEvents::BoxNone : PointerEvents::None; };

    const bool horizontal = axis == Axis::Horizontal;
    // Where the gesture began, in the window: a move is measured from there. The thumb moves under
    // the pointer while it is dragged, so its own coordinates would not do.
    const auto pressed = reactive::stored(kiv_core::geometry::Point<Points>{});
    View thumb = claims(View()
                     .style_with(fill_along)
                     .app_class(props.thumb_class)
                     .inline_style(props.thumb_style)
                     .on_mouse_enter([ctl] { ctl.thumb_hovered.set(true); })
                     .on_mouse_leave([ctl] { ctl.thumb_hovered.set(false); })
                     .on_responder_grant([ctl, pressed](const responder::ResponderEvent& e) {
                         pressed.replace(e.page);
                         ctl.drag.set(ctl.press_thumb());
                     })
                     .on_responder_move([ctl, axis, pressed](const responder::ResponderEvent& e) {
                         ctl.drag_by(moved(axis, pressed, e));
                     })
                     .on_responder_release([ctl](const responder::ResponderEvent&) { ctl.release(); })
                     .on_responder_terminate([ctl](const responder::ResponderEvent&) { ctl.release(); }));

    const auto length = [ctl] { return Length(Points(ctl.thumb())); };
    const auto offset = [ctl] { return DefiniteLength::points(ctl.position()); };
    View thumb_box = View()
                         .style_with([](auto& r) { setters::number(r, StyleKey::FlexShrink, 0.0f); })
                         .pointer_events(passes)
                         .when(horizontal, [&](View v) { return std::move(v).w(length).translate_x(offset); })
                         .when(!horizontal, [&](View v) { return std::move(v).h(length).translate_y(offset); });

    View track = View()
                     .style_with([axis](auto& r) {
                         fill_along(r);
                         setters::keyword(r, StyleKey::FlexDirection, direction(axis));
                     })
                     .pointer_events(passes)
                     .bind_transform(horizontal ? kiv_core::element::style::transform_part::TRANSLATE_Y
                                                : kiv_core::element::style::transform_part::TRANSLATE_X,
                                     pushed)
                     .on_layout([ctl, axis](const kiv_core::element::events::Rect& bounds) {
                         ctl.track_origin.replace(bounds.origin);
                         ctl.track_length.set(axis == Axis::Horizontal ? bounds.size.width.value
                                                                       : bounds.size.height.value);
                     })
                     .child(std::move(thumb_box).child(std::move(thumb)));

    View bar = View()
                   .group()
                   .style_with([axis](auto& r) {
                       setters::keyword(r, StyleKey::Overflow, "hidden");
                       setters::keyword(r, StyleKey::FlexDirection, direction(axis));
                   })
                   .bind(StyleKey::Opacity, ctl.opacity.node())
                   .pointer_events([feels] { return feels() ? PointerEvents::Auto : PointerEvents::None; })
                   .optional_label(props.accessibility_label)
                   .on_layout([thickness, axis](const kiv_core::element::events::Rect& bounds) {
                       thickness.set(axis == Axis::Horizontal ? bounds.size.height.value : bounds.size.width.value);
                   })
                   .on_mouse_enter([ctl] { ctl.hover(true); })
                   .on_mouse_leave([ctl] { ctl.hover(false); })
                   // A press beside the thumb jumps so that the thumb centres on it, then drags.
                   .on_responder_grant([ctl, axis, pressed](const responder::ResponderEvent& e) {
                       pressed.replace(e.page);
                       const auto origin = ctl.track_origin.get();
                       const float offset = ctl.press_track(along(axis, e.location) - along(axis, origin));
                       ctl.drag.set(Drag{offset});
                       ctl.scroll_to(offset);
                   })
                   .on_responder_move([ctl, axis, pressed](const responder::ResponderEvent& e) {
                       ctl.drag_by(moved(axis, pressed, e));
                   })
                   .on_responder_release([ctl](const responder::ResponderEvent&) { ctl.release(); })
                   .on_responder_terminate([ctl](const responder::ResponderEvent&) { ctl.release(); })
                   .child(std::move(track));
    return claims(std::move(bar));
}

}  // namespace kiv_base::scrollbar
