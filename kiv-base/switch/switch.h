#pragma once
// The on/off switch: a controlled, pressable control drawn as a track holding a thumb. It keeps no
// state of its own: it shows the `checked` it is given and tells its owner of each press with
// "change", carrying the opposite of `checked`; the owner sets the prop. It has no look and no
// motion of its own: the owner styles the root through `checkedStyle` and the track and thumb
// through their classes and styles, both of which carry the checked and disabled state flags. Its
// accessibility role is always "switch". In character-cell hosts it draws the cell kit's check mark
// instead of the track.
//
// `switch` is a word of the language, so the namespace is `switch_`; the type keeps its name
// "kiv_base::switch::Switch".

#include "kiv-base/lib/events_list.h"
#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::switch_ {

using kiv_core::element::SharedString;
using kiv_core::element::builder::Children;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;
using kiv_core::element::prop::Prop;
using Insets = kiv_core::geometry::Edges<kiv_core::geometry::Points>;

#define KIV_SWITCH_PROPS(X)                                                                                  \
    X(value, checked, "checked", bool, false, "boolean")                                                     \
    X(value, disabled, "disabled", bool, false, "boolean")                                                   \
    X(value, checked_style, "checkedStyle", Style, Style{}, "Style")                                         \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "string") \
    X(value, hit_slop, "hitSlop", Insets, Insets{}, "Insets")                                                \
    X(value, track_class, "trackClass", std::optional<SharedString>, std::nullopt, "string")                 \
    X(value, track_style, "trackStyle", Style, Style{}, "Style")                                             \
    X(value, thumb_class, "thumbClass", std::optional<SharedString>, std::nullopt, "string")                 \
    X(value, thumb_style, "thumbStyle", Style, Style{}, "Style")                                             \
    X(children, children, "children")

struct SwitchProps {
    KIV_PROPS_RECORD(SwitchProps, KIV_SWITCH_PROPS)
};

// "change", with the value the press proposes.
// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_SWITCH_EVENTS(X)                                                         \
    X(Change, changed, "change", "{ checked: boolean }", "value", ((bool, checked)), \
      (put, "checked", checked))

struct SwitchEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(SwitchEvent, KIV_SWITCH_EVENTS)
    Kind kind = Kind::Change;
    bool checked = false;

    SwitchEvent() = default;
    explicit SwitchEvent(bool proposed) : checked(proposed) {}
};

struct Switch {
    using Props = SwitchProps;
    using Event = SwitchEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::switch::Switch";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::switch_
