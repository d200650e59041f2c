#include "kiv-base/date_picker/props.h"

#include "kiv-base/calendar/calendar.h"
#include "kiv-base/lib/prop_rows.h"

#include "kiv-core/element/json.h"
#include "kiv-core/ops/choices.h"

namespace kiv_base::date_picker {

KIV_PROPS_DEFINE(DatePickerProps, KIV_DATE_PICKER_PROPS)

DatePickerEvent DatePickerEvent::change(DateTime value, OptionalPrecision precision) {
    DatePickerEvent e(Kind::Change);
    e.value = std::move(value);
    e.precision = precision;
    return e;
}

DatePickerEvent DatePickerEvent::open_change(bool wanted, OpenChangeReason why) {
    DatePickerEvent e(Kind::OpenChange);
    e.open = wanted;
    e.reason = why;
    return e;
}

std::vector<kiv_core::element::component::EventSpec> DatePickerEvent::spec(kiv_core::element::component::TsTypes&) {
    using kiv_core::element::component::EventSpec;
    return {EventSpec{"", "change", "event", ""}, EventSpec{"", "openChange", "event", ""},
            EventSpec{"void", "open", "value", ""}, EventSpec{"void", "close", "value", ""},
            EventSpec{"void", "cancel", "value", ""}};
}

std::string_view DatePickerEvent::name() const {
    static constexpr std::string_view NAMES[] = {"change", "openChange", "open", "close", "cancel"};
    return NAMES[static_cast<uint8_t>(kind)];
}

tl::expected<js::JsOwned, std::string> DatePickerEvent::data_js(const js::JsHost& host) const {
    if (kind == Kind::Change) {
        auto made = host.new_object();
        if (!made) return tl::make_unexpected(std::move(made.error()));
        js::JsOwned object = host.own(*made);
        auto written = date_time_to_js(value, precision, host);
        if (!written) return tl::make_unexpected(std::move(written.error()));
        auto set = host.set_field(object.raw(), "value", std::move(*written).into_raw());
        if (!set) return tl::make_unexpected(std::move(set.error()));
        return object;
    }
    if (kind == Kind::OpenChange) {
        using kiv_core::element::Json;
        const Json data{{"open", open}, {"reason", std::string(popup::reason_name(reason))}};
        auto made = host.json(data);
        if (!made) return tl::make_unexpected(std::move(made.error()));
        return host.own(*made);
    }
    return AnyEvent::data_js(host);
}

}  // namespace kiv_base::date_picker
