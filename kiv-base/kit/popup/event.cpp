#include "kiv-base/kit/popup/event.h"

#include "kiv-core/element/events/events.h"
#include "kiv-core/element/js.h"
#include "kiv-core/element/json.h"
#include "kiv-core/ops/choices.h"

#include <string>

namespace kiv_base::popup {

namespace {

using kiv_core::element::Json;

tl::expected<kiv_core::element::js::JsOwned, std::string> popup_event_js(
    const kiv_core::element::js::JsHost& host, const Json& data) {
    auto made = host.json(data);
    if (!made) return tl::make_unexpected(std::move(made.error()));
    return host.own(*made);
}

}  // namespace

tl::expected<kiv_core::element::js::JsOwned, std::string> PopupEvent::data_js(
    const kiv_core::element::js::JsHost& host) const {
    if (name() != "openChange") return AnyEvent::data_js(host);
    return popup_event_js(host, Json{{"open", open}, {"reason", std::string(reason_name(reason))}});
}

void PlacedPopupEvent::place(const kiv_core::element::events::OverlayPosition& p) {
    placement = static_cast<kiv_core::ops::Placement>(p.placement);
    x = p.bounds.origin.x.value;
    y = p.bounds.origin.y.value;
    width = p.bounds.size.width.value;
    height = p.bounds.size.height.value;
    available_width = p.available.width.value;
    available_height = p.available.height.value;
}

tl::expected<kiv_core::element::js::JsOwned, std::string> PlacedPopupEvent::data_js(
    const kiv_core::element::js::JsHost& host) const {
    if (name() != "position") return PopupEvent::data_js(host);
    return popup_event_js(
        host, Json{{"placement", std::string(kiv_core::ops::keyword_name(placement))},
                   {"bounds", Json{{"origin", Json{{"x", x}, {"y", y}}},
                                   {"size", Json{{"width", width}, {"height", height}}}}},
                   {"available", Json{{"width", available_width}, {"height", available_height}}}});
}

std::vector<kiv_core::element::component::EventSpec> event_rows(std::span<const std::string_view> names) {
    std::vector<kiv_core::element::component::EventSpec> rows;
    rows.reserve(names.size());
    for (const std::string_view name : names) {
        if (name == "openChange" || name == "position")
            rows.push_back({"", std::string(name), "event", ""});
        else
            rows.push_back({"void", std::string(name), "value", ""});
    }
    return rows;
}

}  // namespace kiv_base::popup
