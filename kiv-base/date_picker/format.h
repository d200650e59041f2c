#pragma once
// The date picker's own writer of dates and times by strftime-style patterns, as the C locale
// writes them and without the zone's conversions: the weekday and month names in English, "AM" and
// "PM", the year as the calendar's ISO text writes it (at least four digits, a sign before negative
// years). Ordinary characters are copied; each "%" starts a conversion, optionally with POSIX's "E"
// or "O" modifier, which change nothing here. A pattern with a conversion this writer does not know
// (the zone's "%z" and "%Z" among them) or a lone "%" at its end writes no text at all. The work is
// linear in the pattern and the text grows into a string of its own, with no fixed buffer.

#include "kiv-base/calendar/day.h"
#include "kiv-base/time_field/time.h"

#include <optional>
#include <string>
#include <string_view>

namespace kiv_base::date_picker {

using kiv_base::calendar::Day;
using kiv_base::time_field::TimeOfDay;

// A date with its time of day.
struct DayTime {
    Day day;
    TimeOfDay time;
    bool operator==(const DayTime&) const = default;
};

// Appends `at` written by `pattern`; false, with `out` holding part of the text, when the pattern
// holds a conversion this writer does not know.
bool format_into(std::string& out, std::string_view pattern, const DayTime& at);
std::optional<std::string> format_day_time(std::string_view pattern, const DayTime& at);

}  // namespace kiv_base::date_picker
