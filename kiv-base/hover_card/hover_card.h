#pragma once
// The hover card: a card anchored to a trigger that opens once the pointer has rested on the
// trigger for `openDelay` and closes `closeDelay` after the pointer has left both the trigger and
// the card. A press outside the card and the escape key close it at once. The owner may control the
// open flag through `open` and hears of every change the card wants ("openChange"), of the card
// having opened and closed ("open", "close") and of where the engine placed it ("position"). The
// card has no look of its own: its classes and style come from the popup look props, with entry
// and exit looks. Away from a desktop there is no hovering: a press on the trigger toggles the card.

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

namespace kiv_base::hover_card {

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

#define KIV_HOVER_CARD_PROPS(X)                                                                           \
    X(value, open, "open", std::optional<bool>, std::nullopt, "boolean")                                  \
    X(value, default_open, "defaultOpen", bool, false, "boolean")                                         \
    X(value, open_delay, "openDelay", double, DEFAULT_OPEN_DELAY_MS, "number")                            \
    X(value, close_delay, "closeDelay", double, DEFAULT_CLOSE_DELAY_MS, "number")                         \
    X(value, placement, "placement", Placement, Placement::Bottom, "Placement")                           \
    X(value, align, "align", Align, Align::Center, "Align")                                               \
    X(value, offset, "offset", Points, Points(0), "number")                                               \
    X(value, margin, "margin", Points, Points(0), "number")                                               \
    KIV_POPUP_PART_PROPS(X)                                                                               \
    X(slot, trigger, "trigger")                                                                           \
    X(children, children, "children")

struct HoverCardProps {
    KIV_PROPS_RECORD(HoverCardProps, KIV_HOVER_CARD_PROPS)
};

// X(Kind, factory, "scriptName", "ts", "param", (parameters), fields...), as in lib/events_list.h.
#define KIV_HOVER_CARD_EVENTS(X)                   \
    KIV_POPUP_OPEN_CHANGE_EVENT(X)                 \
    X(Open, opened, "open", "void", "value", ())   \
    X(Close, closed, "close", "void", "value", ()) \
    KIV_POPUP_POSITION_EVENT(X)

struct HoverCardEvent : popup::PlacedPopupEvent {
    KIV_EVENTS_RECORD(HoverCardEvent, KIV_HOVER_CARD_EVENTS)
    Kind kind = Kind::Open;

    HoverCardEvent() : PlacedPopupEvent(OpenChangeReason::Hover) {}
    explicit HoverCardEvent(Kind k) : PlacedPopupEvent(OpenChangeReason::Hover), kind(k) {}
};

// Where the pointer is: over the trigger, over the card.
struct Over {
    bool trigger = false;
    bool card = false;
    bool any() const { return trigger || card; }
};

struct HoverCard {
    using Props = HoverCardProps;
    using Event = HoverCardEvent;
    static constexpr std::string_view TYPE_NAME = "kiv_base::hover_card::HoverCard";
    // Its children are placed only once the card's node exists.
    static constexpr bool REACTIVE_CHILDREN = true;
    static ElNode view(Props& props, uint32_t emitter);
};

}  // namespace kiv_base::hover_card
