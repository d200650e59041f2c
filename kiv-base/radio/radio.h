#pragma once
// The radio button and the group that makes radios one keyboard stop. A radio is controlled: it
// shows the `checked` it is given and, pressed while unchecked, asks to become checked with a
// "change" event; it never proposes to uncheck itself and never writes its own props. The group
// holds no value and unchecks nothing: exclusivity is the owner's. It gives its radios a shared
// focus ring whose arrow keys select as they move, and the radio group role. Neither has a look of
// its own beyond `checkedStyle`; in character-cell hosts a radio draws the cell kit's radio mark
// before its label.

#include "kiv-base/kit/roving/roving.h"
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

namespace kiv_base::radio {

using kiv_core::element::SharedString;
using kiv_core::element::builder::Children;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Style;
using kiv_core::element::call::AnyValue;
using kiv_core::element::component::EventSpec;
using kiv_core::element::component::PropSpec;
using kiv_core::element::component::TsTypes;
using kiv_core::element::prop::Prop;
using kiv_core::element::PropError;
using Insets = kiv_core::geometry::Edges<kiv_core::geometry::Points>;

// The toggle's layout: the selected flag, disabled, the style of the selected state, the label, the
// extra hit area and the children.
#define KIV_RADIO_PROPS(X)                                                                             \
    X(value, checked, "checked", bool, false, "")                                                      \
    X(value, disabled, "disabled", bool, false, "")                                                    \
    X(value, checked_style, "checkedStyle", Style, Style{}, "")                                        \
    X(value, accessibility_label, "accessibilityLabel", std::optional<SharedString>, std::nullopt, "") \
    X(value, hit_slop, "hitSlop", Insets, Insets{}, "")                                                \
    X(children, children, "children")

struct RadioProps {
    KIV_PROPS_RECORD(RadioProps, KIV_RADIO_PROPS)
};

// "change", proposing checked (a radio only ever proposes true).
// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_RADIO_EVENTS(X) \
    X(Change, changed, "change", "", "event", ((bool, checked)), (put, "checked", checked))

struct RadioEvent : kiv_core::element::builder::AnyEvent {
    KIV_EVENTS_RECORD(RadioEvent, KIV_RADIO_EVENTS)
    Kind kind = Kind::Change;
    bool checked = true;

    RadioEvent() = default;
    explicit RadioEvent(bool proposed) : checked(proposed) {}
};

struct Radio {
    using Props = RadioProps;
    using Event = RadioEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::radio::Radio";
    static ElNode view(Props& props, uint32_t emitter);
};

// What a group hands the radios inside it: its ring. A radio outside every group finds none.
struct RadioGroupContext {
    roving::Roving ring;
};

#define KIV_RADIO_GROUP_PROPS(X) \
    X(children, children, "children")

struct RadioGroupProps {
    KIV_PROPS_RECORD(RadioGroupProps, KIV_RADIO_GROUP_PROPS)
};

struct RadioGroup {
    using Props = RadioGroupProps;
    using Event = kiv_core::element::component::NoEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::radio::RadioGroup";
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::radio
