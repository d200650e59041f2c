#pragma once
// The events of the popup components. Each component declares its events on the events list
// (lib/events_list.h); what an event carries is shared, so the two rows that carry data are given
// here: the open change a popup asks for ("openChange": the flag wanted and why) and, for an
// anchored popup, where the engine placed it ("position": the side it used, the rectangle and the
// room it had). Every other event carries nothing. A component's .cpp expanding its list includes
// "kiv-base/lib/event_payload.h", and for "position" "kiv-core/element/json.h".

#include "kiv-base/kit/popup/reason.h"
#include "kiv-base/lib/events_list.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/element/json_fwd.h"
#include "kiv-core/geometry/shapes.h"
#include "kiv-core/geometry/units.h"
#include "kiv-core/ops/keywords.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::element::events {
struct OverlayPosition;
}

// The "openChange" row, X(...) as in lib/events_list.h: `open_change(wanted, why)` and { open, reason }.
#define KIV_POPUP_OPEN_CHANGE_EVENT(X)                                                                 \
    X(OpenChange, open_change, "openChange", "", "event",                                              \
      ((bool, open), (::kiv_base::popup::OpenChangeReason, reason)), (put, "open", open),             \
      (made, "reason", ::kiv_base::popup::reason_to_js(reason, host)))
// The "position" row: { placement, bounds, available }, set through `place`.
#define KIV_POPUP_POSITION_EVENT(X)                                                              \
    X(Position, positioned, "position", "", "event", (),                                         \
      (put, "placement", std::string(::kiv_core::ops::keyword_name(placement))),                 \
      (put, "bounds", ::kiv_base::popup::bounds_json(bounds)),                                   \
      (put, "available", ::kiv_base::popup::size_json(available)))

namespace kiv_base::popup {

struct PopupEvent : kiv_core::element::builder::AnyEvent {
    // "openChange": why, and the flag wanted.
    OpenChangeReason reason;
    bool open = false;

protected:
    explicit PopupEvent(OpenChangeReason first) : reason(first) {}
};

struct PlacedPopupEvent : PopupEvent {
    // "position": the side the engine chose, the popup's rectangle and the room it had.
    kiv_core::ops::Placement placement = kiv_core::ops::Placement::Bottom;
    kiv_core::geometry::Bounds<kiv_core::geometry::Points> bounds;
    kiv_core::geometry::Size<kiv_core::geometry::Points> available;

    // Takes where the engine placed the popup.
    void place(const kiv_core::element::events::OverlayPosition& p);

protected:
    explicit PlacedPopupEvent(OpenChangeReason first) : PopupEvent(first) {}
};

// "position"'s rectangle, { origin: { x, y }, size: { width, height } }, and its room,
// { width, height }, as JSON of the numbers the engine gave.
kiv_core::element::Json bounds_json(const kiv_core::geometry::Bounds<kiv_core::geometry::Points>& bounds);
kiv_core::element::Json size_json(const kiv_core::geometry::Size<kiv_core::geometry::Points>& size);

}  // namespace kiv_base::popup
