#include "kiv-base/combobox/props.h"

#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/json.h"
#include "kiv-core/ops/choices.h"

namespace kiv_base::combobox {

namespace {

using kiv_core::element::component::EventSpec;
using kiv_core::element::js::JsHost;
using kiv_core::element::js::JsIn;
using kiv_core::element::js::JsOwned;

kiv_core::element::Json values_json(const Values& values) {
    kiv_core::element::Json list = kiv_core::element::Json::array();
    for (const SharedString& v : values) list.push_back(v.str());
    return list;
}

}  // namespace

KIV_PROPS_DEFINE(ComboboxProps, KIV_COMBOBOX_PROPS)

ComboboxEvent ComboboxEvent::change(Values chosen) {
    ComboboxEvent e(Kind::Change);
    e.values = std::move(chosen);
    return e;
}

ComboboxEvent ComboboxEvent::confirm(Values chosen) {
    ComboboxEvent e(Kind::Confirm);
    e.values = std::move(chosen);
    return e;
}

ComboboxEvent ComboboxEvent::query_change(std::string text) {
    ComboboxEvent e(Kind::QueryChange);
    e.query = std::move(text);
    return e;
}

ComboboxEvent ComboboxEvent::open_change(bool wanted, OpenChangeReason why) {
    ComboboxEvent e(Kind::OpenChange);
    e.open = wanted;
    e.reason = why;
    return e;
}

std::vector<EventSpec> ComboboxEvent::spec(kiv_core::element::component::TsTypes&) {
    return {EventSpec{"", "change", "event", ""},      EventSpec{"", "confirm", "event", ""},
            EventSpec{"", "queryChange", "event", ""}, EventSpec{"", "openChange", "event", ""},
            EventSpec{"void", "open", "value", ""},    EventSpec{"void", "close", "value", ""},
            EventSpec{"void", "cancel", "value", ""}};
}

std::string_view ComboboxEvent::name() const {
    static constexpr std::string_view NAMES[] = {"change", "confirm", "queryChange", "openChange",
                                                 "open",   "close",   "cancel"};
    return NAMES[static_cast<uint8_t>(kind)];
}

tl::expected<JsOwned, std::string> ComboboxEvent::data_js(const JsHost& host) const {
    using kiv_core::element::Json;
    Json data = Json::object();
    switch (kind) {
    case Kind::Change:
    case Kind::Confirm: data["value"] = values_json(values); break;
    case Kind::QueryChange: data["query"] = query; break;
    case Kind::OpenChange:
        data["open"] = open;
        data["reason"] = std::string(popup::reason_name(reason));
        break;
    case Kind::Open:
    case Kind::Close:
    case Kind::Cancel: return AnyEvent::data_js(host);
    }
    auto made = host.json(data);
    if (!made) return tl::make_unexpected(std::move(made.error()));
    return host.own(*made);
}

}  // namespace kiv_base::combobox
