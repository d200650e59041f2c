#pragma once
// The slider: one thumb on a track for a single value, two for a range, on a horizontal or vertical
// axis, linear or logarithmic. The pointer presses or drags a thumb, the arrow, page, Home and End
// keys and the accessibility actions "increment" and "decrement" move the focused thumb, and every
// change goes out as "change" ("changeEnd" when the gesture or key is done). The app owns the value
// whenever it sets `value`; otherwise the slider keeps its own, seeded from `defaultValue`. The
// graphical tree sets no look of its own: the track, indicator, range and thumbs take theirs from
// the part classes and styles. In character-cell hosts it draws the track with line glyphs.

#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"
#include "kiv-base/slider/value.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/geometry/shapes.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::slider {

using kiv_core::element::SharedString;
using kiv_core::element::builder::Children;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;
using kiv_core::geometry::Axis;

using OptionalValue = std::optional<SliderValue>;

#define KIV_SLIDER_PROPS(X)                                                                                   \
    X(value, value, "value", OptionalValue, std::nullopt, "")                                                \
    X(value, default_value, "defaultValue", SliderValue, SliderValue::single(0.0), "")                       \
    X(value, min, "min", double, 0.0, "")                                                                    \
    X(value, max, "max", double, 100.0, "")                                                                  \
    X(value, step, "step", double, 1.0, "")                                                                  \
    X(value, scale, "scale", SliderScale, SliderScale::Linear, "")                                           \
    X(value, axis, "axis", Axis, Axis::Horizontal, "")                                                       \
    X(value, disabled, "disabled", bool, false, "")                                                          \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "")       \
    X(value, start_accessibility_label, "startAccessibilityLabel", std::optional<SharedString>, std::nullopt, \
      "")                                                                                                    \
    X(value, track_class, "trackClass", std::optional<SharedString>, std::nullopt, "")                       \
    X(value, track_style, "trackStyle", Style, Style{}, "")                                                  \
    X(value, indicator_class, "indicatorClass", std::optional<SharedString>, std::nullopt, "")               \
    X(value, indicator_style, "indicatorStyle", Style, Style{}, "")                                          \
    X(value, range_class, "rangeClass", std::optional<SharedString>, std::nullopt, "")                       \
    X(value, range_style, "rangeStyle", Style, Style{}, "")                                                  \
    X(value, thumb_class, "thumbClass", std::optional<SharedString>, std::nullopt, "")                       \
    X(value, thumb_style, "thumbStyle", Style, Style{}, "")                                                  \
    X(children, children, "children")

struct SliderProps {
    KIV_PROPS_RECORD(SliderProps, KIV_SLIDER_PROPS)
};

// "change" or "changeEnd", each with the value: { value }, a number or a [start, end] pair.
// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_SLIDER_EVENTS(X)                                                                  \
    X(Change, changed, "change", "", "event", ((SliderValue, value)),                         \
      (made, "value", slider_value_js(value, host)))                                          \
    X(ChangeEnd, change_end, "changeEnd", "", "event", ((SliderValue, value)),                \
      (made, "value", slider_value_js(value, host)))

struct SliderEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(SliderEvent, KIV_SLIDER_EVENTS)
    Kind kind = Kind::Change;
    SliderValue value;

    SliderEvent() = default;
    SliderEvent(Kind k, SliderValue v) : kind(k), value(v) {}
};

struct Slider {
    using Props = SliderProps;
    using Event = SliderEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::slider::Slider";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::slider
