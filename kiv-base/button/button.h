#pragma once
// The push button: a pressable element that tells its owner of every press ("press") and of the
// beginning and end of each press ("pressDown", "pressUp"), and does nothing else. It has no look
// of its own: the owner styles it through its classes and the content it places in it, and
// `selectedStyle` applies while `selected` is set. Inside a bar (a toolbar, a toggle group) it joins
// the bar's roving focus and is disabled while the bar is. Its accessibility role is "button"
// unless `role` names another.

#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/ops/keywords.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::button {

using kiv_core::element::SharedString;
using kiv_core::element::builder::Children;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;
using kiv_core::element::prop::Prop;
using Insets = kiv_core::geometry::Edges<kiv_core::geometry::Points>;

#define KIV_BUTTON_PROPS(X)                                                                                  \
    X(value, disabled, "disabled", bool, false, "boolean")                                                   \
    X(value, selected, "selected", bool, false, "boolean")                                                   \
    X(value, selected_style, "selectedStyle", Style, Style{}, "Style")                                       \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "string") \
    X(value, role, "role",                                                                                   \
      std::optional<kiv_core::ops::AccessibilityRole>, std::nullopt, "AccessibilityRole")                    \
    X(value, hit_slop, "hitSlop", Insets, Insets{}, "Insets")                                                \
    X(children, children, "children")

struct ButtonProps {
    KIV_PROPS_RECORD(ButtonProps, KIV_BUTTON_PROPS)
};

// Every press, and the beginning and end of each; none carries data.
// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_BUTTON_EVENTS(X)                                \
    X(Press, pressed, "press", "void", "value", ())         \
    X(PressDown, press_down, "pressDown", "void", "value", ()) \
    X(PressUp, press_up, "pressUp", "void", "value", ())

struct ButtonEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(ButtonEvent, KIV_BUTTON_EVENTS)
    Kind kind = Kind::Press;

    ButtonEvent() = default;
    explicit ButtonEvent(Kind k) : kind(k) {}
};

struct Button {
    using Props = ButtonProps;
    using Event = ButtonEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::button::Button";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::button
