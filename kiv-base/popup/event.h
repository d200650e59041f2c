#pragma once
// What the events of the popup components carry, whatever their kinds: the open change a popup asks
// for ("openChange": the flag wanted and why) and, for an anchored popup, where the engine placed it
// ("position": the side it used, the rectangle and the room it had). Each component keeps its own
// kinds and their names; the script rows and the script data follow from the names.

#include "kiv-base/popup/reason.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/ops/keywords.h"

#include <span>
#include <string_view>
#include <vector>

namespace kiv_core::element::events {
struct OverlayPosition;
}

namespace kiv_base::popup {

struct PopupEvent : kiv_core::element::builder::AnyEvent {
    // "openChange": why, and the flag wanted.
    OpenChangeReason reason;
    bool open = false;

protected:
    explicit PopupEvent(OpenChangeReason first) : reason(first) {}
    // `event` made into an open change: asking for `wanted` because of `why`.
    template <typename E>
    static E asking(E event, bool wanted, OpenChangeReason why) {
        event.open = wanted;
        event.reason = why;
        return event;
    }
    // { open, reason } for an open change, else undefined.
    tl::expected<kiv_core::element::js::JsOwned, std::string> open_change_js(
        const kiv_core::element::js::JsHost& host, bool open_change) const;
};

struct PlacedPopupEvent : PopupEvent {
    // "position": the side the engine chose, the popup's rectangle and the room it had.
    kiv_core::ops::Placement placement = kiv_core::ops::Placement::Bottom;
    float x = 0, y = 0, width = 0, height = 0;
    float available_width = 0, available_height = 0;

    // Takes where the engine placed the popup.
    void place(const kiv_core::element::events::OverlayPosition& p);

protected:
    using PopupEvent::PopupEvent;
    // { open, reason } for an open change, { placement, bounds, available } for a position report,
    // else undefined.
    tl::expected<kiv_core::element::js::JsOwned, std::string> placed_js(
        const kiv_core::element::js::JsHost& host, bool open_change, bool position) const;
};

// The script rows of a popup's events, in the order of `names`: "openChange" and "position" hand
// their listener a record, every other event nothing.
std::vector<kiv_core::element::component::EventSpec> event_rows(std::span<const std::string_view> names);

}  // namespace kiv_base::popup
