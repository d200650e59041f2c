#pragma once
// The popover: a trigger and a panel anchored to it that a press on the trigger opens and closes,
// that the escape key and a press outside close (as `closeOnEscape` and `closeOnPressOutside`
// allow), and that gives focus back to the trigger when it closes. The owner may control the open
// flag through `open` and hears of every change the popover wants ("openChange"), of the panel
// having opened and closed ("open", "close"), of every dismissal attempt ("cancel") and of where
// the engine placed the panel ("position"). The panel has no look of its own: its classes and
// style come from the popup look props, with entry and exit looks. Away from a desktop an invisible
// backdrop takes the press outside and no focus is given back. Inside a bar (a toolbar) the
// trigger is a member of the bar's ring; nothing inside the panel is.

#include "kiv-base/kit/popup/event.h"
#include "kiv-base/kit/popup/part_props.h"
#include "kiv-base/lib/props_list.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/builder/el_node.h"
#include "kiv-core/element/builder/style.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/prop.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/ops/keywords.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_base::popover {

using kiv_base::popup::OpenChangeReason;
using kiv_core::element::SharedString;
using kiv_core::element::builder::Children;
using kiv_core::element::builder::ElNode;
using kiv_core::element::builder::Slot;
using kiv_core::element::builder::Style;
using kiv_core::element::prop::Prop;
using kiv_core::ops::Align;
using kiv_core::ops::Placement;
using kiv_core::geometry::Points;

#define KIV_POPOVER_PROPS(X)                                                                              \
    X(value, open, "open", std::optional<bool>, std::nullopt, "boolean")                                  \
    X(value, default_open, "defaultOpen", bool, false, "boolean")                                         \
    X(value, placement, "placement", Placement, Placement::Bottom, "Placement")                           \
    X(value, align, "align", Align, Align::Center, "Align")                                               \
    X(value, offset, "offset", Points, Points(0), "number")                                               \
    X(value, margin, "margin", Points, Points(0), "number")                                               \
    X(value, close_on_escape, "closeOnEscape", bool, true, "boolean")                                     \
    X(value, close_on_press_outside, "closeOnPressOutside", bool, true, "boolean")                        \
    KIV_POPUP_PART_PROPS(X)                                                                               \
    X(slot, trigger, "trigger")                                                                           \
    X(children, children, "children")

struct PopoverProps {
    KIV_PROPS_RECORD(PopoverProps, KIV_POPOVER_PROPS)
};

// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_POPOVER_EVENTS(X)                           \
    KIV_POPUP_OPEN_CHANGE_EVENT(X)                      \
    X(Open, opened, "open", "void", "value", ())        \
    X(Close, closed, "close", "void", "value", ())      \
    X(Cancel, cancelled, "cancel", "void", "value", ()) \
    KIV_POPUP_POSITION_EVENT(X)

struct PopoverEvent : popup::PlacedPopupEvent {
    KIV_EVENTS_RECORD(PopoverEvent, KIV_POPOVER_EVENTS)
    Kind kind = Kind::Open;

    PopoverEvent() : PlacedPopupEvent(OpenChangeReason::TriggerPress) {}
    explicit PopoverEvent(Kind k) : PlacedPopupEvent(OpenChangeReason::TriggerPress), kind(k) {}
};

struct Popover {
    using Props = PopoverProps;
    using Event = PopoverEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::popover::Popover";
    // Its children are placed only once the panel's node exists.
    static constexpr bool REACTIVE_CHILDREN = true;
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::popover
