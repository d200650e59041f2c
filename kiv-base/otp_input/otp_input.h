#pragma once
// The one-time-code input: a row of cells, split into groups, showing a short numeric code one
// character per cell, with a hidden native text field over them that takes the keyboard, pastes and
// the system's one-time-code autofill. It has no look of its own: cells, groups and the caret are
// styled by their class and style props and the state flags they carry (focused, disabled, filled).
// Events "change" and "complete" carry the code; "focus" and "blur" nothing; the method `focus`
// focuses the hidden field. `length` is capped at MAX_CELLS cells (model.h).

#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/builder/style_js.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::otp_input {

using kiv_core::element::SharedString;
using kiv_core::element::builder::Style;
using kiv_core::element::builder::TextPartStyle;
using kiv_core::element::prop::Prop;
using OtpText = std::optional<SharedString>;

#define KIV_OTP_INPUT_PROPS(X)                                                                        \
    X(required, length, "length", uint32_t, 0u, "number")                                             \
    X(value, value, "value", OtpText, std::nullopt, "string")                                         \
    X(value, default_value, "defaultValue", OtpText, std::nullopt, "string")                          \
    X(value, masked, "masked", bool, false, "boolean")                                                \
    X(value, disabled, "disabled", bool, false, "boolean")                                            \
    X(value, groups, "groups", uint32_t, 1u, "number")                                                \
    X(value, accessibility_label, "accessibilityLabel", OtpText, std::nullopt, "string")              \
    X(value, cell_class, "cellClass", OtpText, std::nullopt, "string")                                \
    X(value, cell_style, "cellStyle", TextPartStyle, TextPartStyle{}, "TextStyle")                    \
    X(value, group_class, "groupClass", OtpText, std::nullopt, "string")                              \
    X(value, group_style, "groupStyle", Style, Style{}, "Style")                                      \
    X(value, caret_class, "caretClass", OtpText, std::nullopt, "string")                              \
    X(value, caret_style, "caretStyle", Style, Style{}, "Style")

struct OtpInputProps {
    KIV_PROPS_RECORD(OtpInputProps, KIV_OTP_INPUT_PROPS)
};

// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_OTP_INPUT_EVENTS(X)                                                                  \
    X(Change, changed, "change", "{ value: string }", "event", ((std::string, value)),           \
      (put, "value", value))                                                                     \
    X(Complete, completed, "complete", "OtpInputCompleteEvent", "event", ((std::string, value)), \
      (put, "value", value))                                                                     \
    X(Focus, focused, "focus", "void", "value", ())                                              \
    X(Blur, blurred, "blur", "void", "value", ())

struct OtpInputEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(OtpInputEvent, KIV_OTP_INPUT_EVENTS)
    Kind kind = Kind::Change;
    std::string value;

    OtpInputEvent() = default;
    OtpInputEvent(Kind k, std::string code) : kind(k), value(std::move(code)) {}
};

// The method table: `focus`.
struct OtpInputApi {
    std::function<void()> focus;
    static const kiv_core::element::component::Method METHODS[1];
};

struct OtpInput {
    using Props = OtpInputProps;
    using Event = OtpInputEvent;
    using Api = OtpInputApi;
    static constexpr std::string_view TYPE_NAME = "kiv_base::otp_input::OtpInput";
    static kiv_core::element::builder::ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::otp_input
