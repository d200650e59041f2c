#include "kiv-base/date_picker/values.h"

#include "kiv-core/text/white_space.h"

#include <utility>

namespace kiv_base::date_picker {

namespace {

using js::JsIn;
using js::JsKind;
using js::JsOwned;
using js::JsRaw;

constexpr std::string_view PICKER_PAIR_EXPECTED = "`[start, end]`";

js::Result<JsOwned> date_time_end_to_js(const OptionalDayTime& at, std::optional<TimePrecision> precision,
                              const js::JsHost& host) {
    if (!at) return host.own(host.null());
    auto text = host.new_string(date_time_text(*at, precision).view());
    if (!text) return tl::make_unexpected(std::move(text.error()));
    return host.own(*text);
}

// A field of a preset object under the object-field rule: undefined and null count as missing.
template <class T>
Decoded<T> preset_object_field(JsIn object, std::string_view name) {
    auto field = kiv_core::element::value::object_field<T>(object, name, false);
    if (!field) return tl::make_unexpected(std::move(field.error()));
    if (!*field) return tl::make_unexpected(kiv_core::element::value::missing_field(name));
    return std::move(**field);
}

}  // namespace

bool DateTime::operator==(const DateTime& other) const {
    if (form != other.form || start != other.start) return false;
    return !is_range() || end == other.end;
}

std::optional<SharedString> DateTime::format(std::string_view pattern) const {
    std::string out;
    if (!is_range()) {
        if (!start || !format_into(out, pattern, *start)) return std::nullopt;
        return SharedString(std::move(out));
    }
    if (!start || !end) return std::nullopt;
    out.reserve(2 * pattern.size() + 3);
    if (!format_into(out, pattern, *start)) return std::nullopt;
    out += " - ";
    if (!format_into(out, pattern, *end)) return std::nullopt;
    return SharedString(std::move(out));
}

std::optional<DayTime> parse_date_time(std::string_view text) {
    using kiv_core::text::trim;
    text = trim(text);
    const size_t split = text.find_first_of("T ");
    if (split == std::string_view::npos) {
        const auto day = calendar::parse_iso(text);
        if (!day) return std::nullopt;
        return DayTime{*day, TimeOfDay{}};
    }
    const auto day = calendar::parse_iso(trim(text.substr(0, split)));
    if (!day) return std::nullopt;
    const auto time = time_field::parse_time(trim(text.substr(split + 1)));
    if (!time) return std::nullopt;
    return DayTime{*day, *time};
}

Decoded<OptionalDayTime> date_time_from_js(JsIn value) {
    if (value.is_nullish()) return OptionalDayTime();
    const auto text = value.as_string();
    if (!text) return tl::make_unexpected(value.expected(DATE_TIME_EXPECTED));
    const auto at = parse_date_time(*text);
    if (!at) return tl::make_unexpected(value.expected(DATE_TIME_EXPECTED));
    return OptionalDayTime(*at);
}

Decoded<DateTime> DateTime::from_js(JsIn value) {
    if (value.kind() == JsKind::Array) {
        auto length = value.array_len();
        if (!length) return tl::make_unexpected(PropError(std::move(length.error())));
        if (!*length || **length != 2) return tl::make_unexpected(value.expected(PICKER_PAIR_EXPECTED));
        OptionalDayTime ends[2];
        for (size_t i = 0; i < 2; ++i) {
            auto element = value.index(i);
            if (!element) return tl::make_unexpected(PropError(std::move(element.error())));
            auto at = date_time_from_js(element->in());
            if (!at) return tl::make_unexpected(std::move(at.error()));
            ends[i] = *at;
        }
        return range(ends[0], ends[1]);
    }
    auto at = date_time_from_js(value);
    if (!at) return tl::make_unexpected(std::move(at.error()));
    return single(*at);
}

Decoded<DateRangePreset> DateRangePreset::from_js(JsIn value) {
    if (value.kind() != JsKind::Object) return tl::make_unexpected(value.expected("an object"));
    auto label = preset_object_field<SharedString>(value, "label");
    if (!label) return tl::make_unexpected(std::move(label.error()));
    auto picked = preset_object_field<DateTime>(value, "value");
    if (!picked) return tl::make_unexpected(std::move(picked.error()));
    return DateRangePreset{std::move(*label), std::move(*picked)};
}

SharedString date_time_text(const DayTime& at, std::optional<TimePrecision> precision) {
    std::string text = calendar::iso_text(at.day);
    if (!precision) return SharedString(std::move(text));
    text += 'T';
    text += time_field::format_time(at.time.seconds, at.time.fraction, *precision == TimePrecision::Second).view();
    return SharedString(std::move(text));
}

js::Result<JsOwned> date_time_to_js(const DateTime& value, std::optional<TimePrecision> precision,
                                    const js::JsHost& host) {
    if (!value.is_range()) return date_time_end_to_js(value.start, precision, host);
    auto first = date_time_end_to_js(value.start, precision, host);
    if (!first) return first;
    auto second = date_time_end_to_js(value.end, precision, host);
    if (!second) return second;
    std::vector<JsRaw> both;
    both.push_back(std::move(*first).into_raw());
    both.push_back(std::move(*second).into_raw());
    auto array = host.new_array(std::move(both));
    if (!array) return tl::make_unexpected(std::move(array.error()));
    return host.own(*array);
}

std::string display_pattern(const std::optional<SharedString>& date_format, std::optional<TimePrecision> precision,
                            HourCycle cycle) {
    if (date_format) return std::string(date_format->view());
    if (!precision) return "%Y/%m/%d";
    const bool seconds = *precision == TimePrecision::Second;
    if (cycle == HourCycle::H12) return seconds ? "%Y/%m/%d %I:%M:%S %p" : "%Y/%m/%d %I:%M %p";
    return seconds ? "%Y/%m/%d %H:%M:%S" : "%Y/%m/%d %H:%M";
}

}  // namespace kiv_base::date_picker

namespace kiv_core::element::value {

Decoded<kiv_base::date_picker::DatePickerValue> JsValue<kiv_base::date_picker::DatePickerValue>::from_js(JsIn v) {
    using kiv_base::date_picker::DatePickerValue;
    if (v.kind() == JsKind::Undefined) return DatePickerValue::unset();
    auto value = kiv_base::date_picker::DateTime::from_js(v);
    if (!value) return tl::make_unexpected(std::move(value.error()));
    return DatePickerValue::of(*value);
}

}  // namespace kiv_core::element::value
