#pragma once
// The two-state button and the group that makes toggles one keyboard bar. Both are controlled and
// unstyled: a toggle shows the `pressed` it is given and proposes the opposite in a "change" event,
// leaving the owner to set it; its look comes from the owner's children and `pressedStyle`. A group
// holds no value: it gives its toggles a shared focus ring (or joins the bar around it), a shared
// disabled flag and a role.

#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::toggle {

using kiv_core::element::call::AnyValue;
using kiv_core::element::component::EventSpec;
using kiv_core::element::component::PropSpec;
using kiv_core::element::component::TsTypes;
using kiv_core::element::prop::Prop;
using kiv_core::element::PropError;
using Insets = kiv_core::geometry::Edges<kiv_core::geometry::Points>;

#define KIV_TOGGLE_PROPS(X)                                                                          \
    X(value, pressed, "pressed", bool, false, "")                                                    \
    X(value, disabled, "disabled", bool, false, "")                                                  \
    X(value, pressed_style, "pressedStyle", kiv_core::element::builder::Style, builder::Style(), "") \
    X(value, accessibility_label, "accessibilityLabel",                                              \
      std::optional<kiv_core::element::SharedString>, std::nullopt, "")                              \
    X(value, hit_slop, "hitSlop", Insets, Insets{}, "")                                              \
    X(children, children, "children")

struct ToggleProps {
    KIV_PROPS_RECORD(ToggleProps, KIV_TOGGLE_PROPS)
};

// What a toggle reports: the value a press proposes, and the two phases of a press.
// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_TOGGLE_EVENTS(X)                                                                           \
    X(Change, changed, "change", "", "event", ((uint8_t, byte)), (put, "pressed", byte == PROPOSE_ON)) \
    X(PressDown, press_down, "pressDown", "void", "value", ())                                         \
    X(PressUp, press_up, "pressUp", "void", "value", ())

struct ToggleEvent : kiv_core::element::builder::AnyEvent {
    enum : uint8_t { PROPOSE_OFF = 0, PROPOSE_ON = 1, PRESS_DOWN = 2, PRESS_UP = 3 };
    KIV_EVENTS_RECORD(ToggleEvent, KIV_TOGGLE_EVENTS)
    uint8_t byte = PROPOSE_OFF;
    // "change" carries `{ pressed }`; the press phases carry nothing.
    Kind kind = Kind::Change;

    explicit ToggleEvent(uint8_t byte = PROPOSE_OFF)
        : byte(byte),
          kind(byte == PRESS_DOWN ? Kind::PressDown
               : byte == PRESS_UP ? Kind::PressUp
                                  : Kind::Change) {}
};

struct Toggle {
    using Props = ToggleProps;
    using Event = ToggleEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::toggle::Toggle";
    static kiv_core::element::builder::ElNode view(Props& props, uint32_t emitter);
};

#define KIV_TOGGLE_GROUP_PROPS(X)                   \
    X(value, disabled, "disabled", bool, false, "") \
    X(children, children, "children")

struct ToggleGroupProps {
    KIV_PROPS_RECORD(ToggleGroupProps, KIV_TOGGLE_GROUP_PROPS)
};

struct ToggleGroup {
    using Props = ToggleGroupProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::toggle::ToggleGroup";
    static kiv_core::element::builder::ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::toggle
