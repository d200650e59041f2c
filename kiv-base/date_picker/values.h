#pragma once
// The date picker's values and their text forms: `DateTime` (one optional date with its time of
// day, or a range of two optional ones), the `value` prop's `DatePickerValue` (unset, or a
// `DateTime` the owner controls), the `DateRangePreset` buttons, how each is read from a script,
// their ISO texts ("2026-10-28", "2026-10-28T09:30", "2026-10-28T09:30:15") and the display text
// of the trigger by a strftime-style pattern. Dates are read with the calendar's ISO reader and
// times with the time field's (seconds 00 to 59, so "23:59:60" is refused); nothing here reads or
// writes through the process locale.

#include "kiv-base/calendar/values.h"
#include "kiv-base/date_picker/format.h"
#include "kiv-base/time_field/time.h"

#include "kiv-core/element/js.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/value.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_base::date_picker {

namespace js = kiv_core::element::js;
using kiv_base::calendar::Date;
using kiv_base::time_field::HourCycle;
using kiv_base::time_field::TimePrecision;
using kiv_core::element::PropError;
using kiv_core::element::SharedString;
template <class T>
using Decoded = kiv_core::element::value::Decoded<T>;

using OptionalDayTime = std::optional<DayTime>;

// The expected-value description of one date-time.
inline constexpr std::string_view DATE_TIME_EXPECTED =
    "an ISO date (`2026-10-28`), a date and time (`2026-10-28T09:30`) or null";

// One optional date-time, or a range [start, end] of two.
struct DateTime {
    static constexpr uint32_t SINGLE = 0;
    static constexpr uint32_t RANGE = 1;
    uint32_t form = SINGLE;
    OptionalDayTime start;
    OptionalDayTime end;

    static DateTime single(OptionalDayTime at) { return DateTime{SINGLE, at, std::nullopt}; }
    static DateTime range(OptionalDayTime from, OptionalDayTime to) { return DateTime{RANGE, from, to}; }
    // The empty value of the mode: the empty range, or the empty single value.
    static DateTime empty(bool as_range) { return as_range ? range(std::nullopt, std::nullopt) : single(std::nullopt); }
    bool is_range() const { return form == RANGE; }
    bool operator==(const DateTime& other) const;

    // The display text: a single date-time by `pattern`, a range with both ends as "{} - {}"; none
    // for no date, a range with an open end, or a pattern the writer cannot write.
    std::optional<SharedString> format(std::string_view pattern) const;

    static Decoded<DateTime> from_js(js::JsIn value);
};

// The `value` prop: unset (the picker keeps its own value) or a `DateTime` the owner controls.
struct DatePickerValue {
    std::optional<DateTime> given;

    static DatePickerValue unset() { return DatePickerValue{}; }
    static DatePickerValue of(DateTime value) { return DatePickerValue{value}; }
    bool is_set() const { return given.has_value(); }
    bool operator==(const DatePickerValue&) const = default;
};
inline std::optional<DateTime> owner_value(const DatePickerValue& v) { return v.given; }

// A preset button: its label and the value it applies.
struct DateRangePreset {
    SharedString label;
    DateTime value;
    bool operator==(const DateRangePreset& o) const { return label == o.label && value == o.value; }
    static Decoded<DateRangePreset> from_js(js::JsIn value);
};
using Presets = std::vector<DateRangePreset>;

// One date-time from a script: null and undefined give none; a string "%Y-%m-%d", or that, an
// upper-case "T" or a space, and "%H:%M:%S" or "%H:%M", each part trimmed.
Decoded<OptionalDayTime> date_time_from_js(js::JsIn value);
// The same from a text already in hand (the script string); none when it is no date-time.
std::optional<DayTime> parse_date_time(std::string_view text);

// The ISO text of one date-time: the date alone without a precision, else "{}T{}" with the time
// at that precision (hours 00 to 23).
SharedString date_time_text(const DayTime& at, std::optional<TimePrecision> precision);
// A single value as its ISO text or null; a range as an array of two of them.
js::Result<js::JsOwned> date_time_to_js(const DateTime& value, std::optional<TimePrecision> precision,
                                        const js::JsHost& host);

// The trigger's pattern: `dateFormat` verbatim when given, else "%Y/%m/%d" with, for a precision,
// a space and the time pattern of the precision and the hour cycle.
std::string display_pattern(const std::optional<SharedString>& date_format, std::optional<TimePrecision> precision,
                            HourCycle cycle);

}  // namespace kiv_base::date_picker

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::date_picker::DateTime> {
    static Decoded<kiv_base::date_picker::DateTime> from_js(JsIn v) { return kiv_base::date_picker::DateTime::from_js(v); }
};

// Undefined is unset; null and everything else decode as a `DateTime`.
template <>
struct JsValue<kiv_base::date_picker::DatePickerValue> {
    static Decoded<kiv_base::date_picker::DatePickerValue> from_js(JsIn v);
};

template <>
struct JsValue<kiv_base::date_picker::DateRangePreset> {
    static Decoded<kiv_base::date_picker::DateRangePreset> from_js(JsIn v) {
        return kiv_base::date_picker::DateRangePreset::from_js(v);
    }
};

}  // namespace kiv_core::element::value
