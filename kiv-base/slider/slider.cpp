#include "kiv-base/slider/slider.h"

#include "kiv-base/kit/keys/keys.h"
#include "kiv-base/lib/event_payload.h"
#include "kiv-base/lib/prop_rows.h"
#include "kiv-base/slider/controller.h"
#include "kiv-base/slider/grid.h"
#include "kiv-base/slider/thumbs.h"

#include "kiv-core/element/ambient.h"
#include "kiv-core/element/builder/builders.h"
#include "kiv-core/element/builder/children_prop.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/flow/region.h"
#include "kiv-core/element/host/elements.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/json.h"
#include "kiv-core/element/reactive/runtime.h"
#include "kiv-core/element/responder/responder.h"
#include "kiv-core/element/style/styled.h"
#include "kiv-core/geometry/js_value.h"
#include "kiv-core/ops/keywords.h"
#include "kiv-core/ops/prop.h"
#include "kiv-core/props/pointer_events.h"
#include "kiv-core/style/keys.h"

#include <memory>

namespace kiv_base::slider {

namespace {

namespace ambient = kiv_core::element::ambient;
namespace reactive = kiv_core::element::reactive;
namespace responder = kiv_core::element::responder;
namespace setters = kiv_core::element::style::setters;
using kiv_core::element::builder::View;
using kiv_core::element::component::EventSpec;
using kiv_core::geometry::DefiniteLength;
using kiv_core::geometry::Length;
using kiv_core::style::StyleKey;

// The eight keys while a thumb has focus.
constexpr keys::Entry<Nudge> SLIDER_KEYS[] = {
    {"right", true, Nudge::Up},        {"up", true, Nudge::Up},
    {"left", true, Nudge::Down},       {"down", true, Nudge::Down},
    {"pageup", true, Nudge::PageUp},   {"pagedown", true, Nudge::PageDown},
    {"home", false, Nudge::Home},      {"end", false, Nudge::End},
};

void bind_slider_keys(const Ctl& ctl) {
    const Signal<std::optional<Thumb>> active = ctl.active;
    const Memo<bool> focused = reactive::computed([active] { return active.get().has_value(); });
    keys::bind(focused, keys::When::NotEditing, ctl.horizontal, std::span<const keys::Entry<Nudge>>(SLIDER_KEYS),
               [ctl](Nudge move) {
                   if (const auto thumb = ctl.active.get_untracked()) ctl.nudge(*thumb, move);
               });
}

// A reactive length of the indicator: a fraction of its size.
void slider_fraction_at(kiv_core::element::style::StyleRefinement& r, StyleKey key, std::function<double()> f) {
    setters::length(r, key, reactive::reactive_of<Length>([f = std::move(f)] {
                        return Length(DefiniteLength::fraction(float(f())));
                    }));
}

void slider_at_zero(kiv_core::element::style::StyleRefinement& r, StyleKey key) {
    setters::length(r, key, reactive::Reactive<Length>(Length(kiv_core::geometry::Points(0))));
}

View slider_graphical_thumb(const Ctl& ctl, Thumb thumb, SliderProps& props, Memo<bool> dragging) {
    View view;
    auto& r = view.node().style;
    setters::keyword(r, StyleKey::Position, "absolute");
    const bool horizontal = ctl.horizontal;
    const Memo<bool> rtl = ctl.rtl;
    const Ctl c = ctl;
    if (horizontal) {
        setters::length(r, StyleKey::Top, reactive::Reactive<Length>(Length(DefiniteLength::fraction(0.5f))));
        slider_fraction_at(r, StyleKey::Left, [c, thumb, rtl] {
            const double f = c.fraction(thumb);
            return rtl.get() ? 1 - f : f;
        });
    } else {
        setters::length(r, StyleKey::Left, reactive::Reactive<Length>(Length(DefiniteLength::fraction(0.5f))));
        slider_fraction_at(r, StyleKey::Top, [c, thumb] { return 1 - c.fraction(thumb); });
    }
    view = std::move(view)
               .translate_x(DefiniteLength::fraction(-0.5f))
               .translate_y(DefiniteLength::fraction(-0.5f))
               .app_class(props.thumb_class)
               .inline_style(props.thumb_style);
    return wire_thumb(std::move(view), ctl, thumb, props, dragging);
}

ElNode slider_graphical_view(SliderProps& props, const Ctl& ctl, Memo<bool> dragging) {
    const bool horizontal = ctl.horizontal;
    const Ctl c = ctl;
    const Memo<bool> rtl = ctl.rtl;

    View range;
    {
        auto& r = range.node().style;
        setters::keyword(r, StyleKey::Position, "absolute");
        setters::pointer_events(r, kiv_core::props::PointerEvents::None);
        const auto lo = [c] { return c.shown().is_range() ? c.fraction(Thumb::Start) : 0.0; };
        const auto hi = [c] { return c.fraction(Thumb::End); };
        if (horizontal) {
            slider_at_zero(r, StyleKey::Top);
            slider_at_zero(r, StyleKey::Bottom);
            slider_fraction_at(r, StyleKey::Left, [rtl, lo, hi] { return rtl.get() ? 1 - hi() : lo(); });
            slider_fraction_at(r, StyleKey::Right, [rtl, lo, hi] { return rtl.get() ? lo() : 1 - hi(); });
        } else {
            slider_at_zero(r, StyleKey::Left);
            slider_at_zero(r, StyleKey::Right);
            slider_fraction_at(r, StyleKey::Bottom, lo);
            slider_fraction_at(r, StyleKey::Top, [hi] { return 1 - hi(); });
        }
    }
    range = std::move(range).project_disabled(props.disabled).app_class(props.range_class).inline_style(props.range_style);

    const auto is_range = [c] { return c.shown().is_range(); };
    auto* held = &props;
    View indicator = View()
                         .style_with([](auto& r) {
                             setters::pointer_events(r, kiv_core::props::PointerEvents::BoxNone);
                         })
                         .project_disabled(props.disabled)
                         .on_layout([c](const kiv_core::element::events::Rect& b) {
                             c.bounds.replace(TrackBounds{b.origin.x.value, b.origin.y.value, b.size.width.value,
                                                          b.size.height.value});
                         })
                         .app_class(props.indicator_class)
                         .inline_style(props.indicator_style)
                         .child(std::move(range))
                         .child(kiv_core::element::flow::when(is_range, [c, held, dragging] {
                             return slider_graphical_thumb(c, Thumb::Start, *held, dragging).into_element();
                         }))
                         .child(slider_graphical_thumb(ctl, Thumb::End, props, dragging));

    View track = wire_track(View().group().project_disabled(props.disabled), ctl)
                     .app_class(props.track_class)
                     .inline_style(props.track_style)
                     .child(std::move(indicator));

    return View()
        .disabled(props.disabled)
        .child(std::move(track))
        .child(kiv_core::element::prop::into_element(props.children))
        .into_element();
}

}  // namespace

KIV_PROPS_DEFINE(SliderProps, KIV_SLIDER_PROPS)

namespace {

// A single value is a number, a range its [start, end] pair.
kiv_core::element::js::Result<kiv_core::element::js::JsOwned> slider_value_js(
    const SliderValue& value, const kiv_core::element::js::JsHost& host) {
    using kiv_core::element::Json;
    auto made = host.json(value.is_range() ? Json::array({value.start, value.end}) : Json(value.start));
    if (!made) return tl::make_unexpected(std::move(made.error()));
    return host.own(*made);
}

}  // namespace

KIV_EVENTS_DEFINE(SliderEvent, KIV_SLIDER_EVENTS)

ElNode Slider::view(Props& props, uint32_t emitter) {
    const bool horizontal = props.axis.get_untracked() == Axis::Horizontal;
    const SliderValue initial = props.default_value.get_untracked();
    const Ctl ctl = Ctl::make(CtlProps{props.value, props.min, props.max, props.step, props.scale, props.disabled},
                              initial, horizontal, emitter);
    const Signal<std::optional<SliderValue>> live = ctl.live;
    const Memo<bool> dragging =
        reactive::computed([live] { return live.get().has_value() && !ambient::screen_reader(); });
    bind_slider_keys(ctl);
    if (ambient::idiom() == kiv_core::platform::Idiom::Terminal) return grid_view(props, ctl, dragging);
    return slider_graphical_view(props, ctl, dragging);
}

}  // namespace kiv_base::slider
