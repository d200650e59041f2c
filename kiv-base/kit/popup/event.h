#pragma once
// The events of the popup components. Each component lists its events once, as its `Kind`s and
// their script names in the same order (`NAMES`); the event's name, the script rows and the open
// change follow from that list. What an event carries is shared: the open change a popup asks for
// ("openChange": the flag wanted and why) and, for an anchored popup, where the engine placed it
// ("position": the side it used, the rectangle and the room it had); every other event carries
// nothing.

#include "kiv-base/kit/popup/reason.h"

#include "kiv-core/element/builder/any_event.h"
#include "kiv-core/element/component/component.h"
#include "kiv-core/ops/keywords.h"

#include <cstdint>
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

    // { open, reason } for "openChange", else undefined.
    tl::expected<kiv_core::element::js::JsOwned, std::string> data_js(
        const kiv_core::element::js::JsHost& host) const override;

protected:
    explicit PopupEvent(OpenChangeReason first) : reason(first) {}
};

struct PlacedPopupEvent : PopupEvent {
    // "position": the side the engine chose, the popup's rectangle and the room it had.
    kiv_core::ops::Placement placement = kiv_core::ops::Placement::Bottom;
    float x = 0, y = 0, width = 0, height = 0;
    float available_width = 0, available_height = 0;

    // Takes where the engine placed the popup.
    void place(const kiv_core::element::events::OverlayPosition& p);
    // { placement, bounds, available } for "position", else as any popup event.
    tl::expected<kiv_core::element::js::JsOwned, std::string> data_js(
        const kiv_core::element::js::JsHost& host) const override;

protected:
    explicit PlacedPopupEvent(OpenChangeReason first) : PopupEvent(first) {}
};

// The script rows of a popup's events, in the order of `names`: "openChange" and "position" hand
// their listener a record, every other event nothing.
std::vector<kiv_core::element::component::EventSpec> event_rows(std::span<const std::string_view> names);

// The part of a component's event that follows from its list: `Self` has `Kind` (with `OpenChange`),
// `NAMES` in the order of the kinds, and the event's `kind`; `Base` is `PopupEvent` or
// `PlacedPopupEvent`.
template <class Self, class Base>
struct NamedPopupEvent : Base {
    static Self open_change(bool wanted, OpenChangeReason why) {
        Self event(Self::Kind::OpenChange);
        event.open = wanted;
        event.reason = why;
        return event;
    }
    static std::vector<kiv_core::element::component::EventSpec> spec(kiv_core::element::component::TsTypes&) {
        return event_rows(Self::NAMES);
    }
    std::string_view name() const override {
        return Self::NAMES[static_cast<uint8_t>(static_cast<const Self&>(*this).kind)];
    }

protected:
    explicit NamedPopupEvent(OpenChangeReason first) : Base(first) {}
};

}  // namespace kiv_base::popup
