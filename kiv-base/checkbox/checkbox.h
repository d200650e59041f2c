#pragma once
// The check box: a controlled, pressable control with the states unchecked, checked and mixed
// (`indeterminate`). It keeps no state of its own: it shows the `checked` and `indeterminate` it is
// given and tells its owner of each press with "change", carrying the checked value the press
// proposes (checked from the mixed state, else the opposite of `checked`); the owner sets the props.
// It has no look of its own: the owner styles the root through the checked and indeterminate state
// styles, and the indicator box through its class, its style and the element it places in it (the
// `indicator` slot); the root and the indicator box carry the checked, indeterminate and disabled
// state flags for state-dependent classes. In character-cell hosts it draws the cell kit's check
// mark instead of the indicator box.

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

namespace kiv_base::checkbox {

using kiv_core::element::SharedString;
using kiv_core::element::builder::Children;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Slot;
using kiv_core::element::builder::Style;
using kiv_core::element::prop::Prop;
using Insets = kiv_core::geometry::Edges<kiv_core::geometry::Points>;

#define KIV_CHECKBOX_PROPS(X)                                                                                \
    X(value, checked, "checked", bool, false, "boolean")                                                     \
    X(value, indeterminate, "indeterminate", bool, false, "boolean")                                         \
    X(value, disabled, "disabled", bool, false, "boolean")                                                   \
    X(value, checked_style, "checkedStyle", Style, Style{}, "Style")                                         \
    X(value, indeterminate_style, "indeterminateStyle", Style, Style{}, "Style")                             \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "string") \
    X(value, role, "role",                                                                                   \
      std::optional<kiv_core::ops::AccessibilityRole>, std::nullopt, "AccessibilityRole")                    \
    X(value, hit_slop, "hitSlop", Insets, Insets{}, "Insets")                                                \
    X(value, indicator_class, "indicatorClass", std::optional<SharedString>, std::nullopt, "string")         \
    X(value, indicator_style, "indicatorStyle", Style, Style{}, "Style")                                     \
    X(slot, indicator, "indicator")                                                                          \
    X(children, children, "children")

struct CheckboxProps {
    KIV_PROPS_RECORD(CheckboxProps, KIV_CHECKBOX_PROPS)
};

// "change", with the checked value the press proposes.
// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_CHECKBOX_EVENTS(X)                                                       \
    X(Change, changed, "change", "{ checked: boolean }", "value", ((bool, checked)), \
      (put, "checked", checked))

struct CheckboxEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(CheckboxEvent, KIV_CHECKBOX_EVENTS)
    Kind kind = Kind::Change;
    bool checked = false;

    CheckboxEvent() = default;
    explicit CheckboxEvent(bool proposed) : checked(proposed) {}
};

struct Checkbox {
    using Props = CheckboxProps;
    using Event = CheckboxEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::checkbox::Checkbox";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::checkbox
