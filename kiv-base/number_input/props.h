#pragma once
// What a number field is told and what it tells: its 22 props (the value, its bounds and step, the
// two flags that stop stepping, the field's and the steppers' looks and the four slots) and its
// four events, "change" and "submit" with the number (or null), "focus" and "blur".

#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::number_input {

using kiv_core::element::SharedString;
using kiv_core::element::builder::Style;
using kiv_core::element::prop::Prop;

using OptionalNumber = std::optional<double>;
using OptionalText = std::optional<SharedString>;

#define KIV_NUMBER_INPUT_PROPS(X)                                                                     \
    X(value, value, "value", OptionalNumber, std::nullopt, "number")                                  \
    X(value, default_value, "defaultValue", OptionalNumber, std::nullopt, "number")                   \
    X(value, min, "min", OptionalNumber, std::nullopt, "number")                                      \
    X(value, max, "max", OptionalNumber, std::nullopt, "number")                                      \
    X(value, step, "step", double, 1.0, "number")                                                     \
    X(value, disabled, "disabled", bool, false, "boolean")                                            \
    X(value, readonly, "readonly", bool, false, "boolean")                                            \
    X(value, placeholder, "placeholder", OptionalText, std::nullopt, "string")                        \
    X(value, accessibility_label, "accessibilityLabel", OptionalText, std::nullopt, "string")         \
    X(value, controls_right, "controlsRight", bool, false, "boolean")                                 \
    X(value, input_class, "inputClass", OptionalText, std::nullopt, "string")                         \
    X(value, input_style, "inputStyle", Style, Style{}, "Style")                                      \
    X(value, decrement_button_class, "decrementButtonClass", OptionalText, std::nullopt, "string")    \
    X(value, decrement_button_style, "decrementButtonStyle", Style, Style{}, "Style")                 \
    X(slot, decrement_button, "decrementButton")                                                      \
    X(value, increment_button_class, "incrementButtonClass", OptionalText, std::nullopt, "string")    \
    X(value, increment_button_style, "incrementButtonStyle", Style, Style{}, "Style")                 \
    X(slot, increment_button, "incrementButton")                                                      \
    X(value, controls_class, "controlsClass", OptionalText, std::nullopt, "string")                   \
    X(value, controls_style, "controlsStyle", Style, Style{}, "Style")                                \
    X(slot, prefix, "prefix")                                                                         \
    X(slot, suffix, "suffix")

struct NumberInputProps {
    KIV_PROPS_RECORD(NumberInputProps, KIV_NUMBER_INPUT_PROPS)
};

// The field's events, in the order of its event table. "change" and "submit" carry the number (null
// for a text that is no number); "focus" and "blur" carry nothing.
// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_NUMBER_INPUT_EVENTS(X)                                                          \
    X(Change, changed, "change", "{ value: number | null }", "event", ((OptionalNumber, value)), \
      (put, "value", value))                                                                \
    X(Submit, submitted, "submit", "{ value: number | null }", "event", ((OptionalNumber, value)), \
      (put, "value", value))                                                                \
    X(Focus, focused, "focus", "void", "value", ())                                         \
    X(Blur, blurred, "blur", "void", "value", ())

struct NumberInputEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(NumberInputEvent, KIV_NUMBER_INPUT_EVENTS)
    Kind kind = Kind::Change;
    OptionalNumber value;

    NumberInputEvent() = default;
    NumberInputEvent(Kind k, OptionalNumber v) : kind(k), value(v) {}
};

}  // namespace kiv_base::number_input
