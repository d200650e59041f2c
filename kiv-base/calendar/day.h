#pragma once
// A calendar day of the proleptic Gregorian calendar, as the calendar and the date picker count
// them: a day number from 1 January 1970, on the standard library's calendar types. The days run
// from 1 January of year −32767 to 31 December of year 32767, the years the standard calendar can
// name; arithmetic that would leave them gives none. The ISO text of a day is "%Y-%m-%d" with a
// four-digit year for years 0 to 9999 (other years: a sign for negative ones, at least four digits).

#include "kiv-core/element/shared_string.h"

#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv_base::calendar {

using kiv_core::element::SharedString;

struct Day {
    // Days from 1970-01-01.
    int32_t serial = 0;

    // The day of a year, month (1 to 12) and day of the month; none when that is no day of the range.
    static std::optional<Day> of(int32_t year, uint32_t month, uint32_t day);
    // The day of a serial number; none outside the range.
    static std::optional<Day> from_serial(int64_t serial);
    static Day first();
    static Day last();

    int32_t year() const;
    uint32_t month() const;
    uint32_t day() const;
    // Sunday 0, Monday 1 … Saturday 6.
    uint32_t weekday() const;
    // How many days the day's month has.
    uint32_t month_length() const;
    Day first_of_month() const;
    // This day moved by whole days or calendar months (a month step keeps the day of the month and
    // takes the last day of a shorter month); none when the result leaves the range.
    std::optional<Day> plus_days(int64_t days) const;
    std::optional<Day> plus_months(int64_t months) const;
    // The count of days from 1 January of year 1, that day being 1 (earlier days 0 and below).
    int64_t ordinal() const;

    auto operator<=>(const Day&) const = default;
    bool operator==(const Day&) const = default;
};

// The first day of the month `months` calendar months after the month of `first`.
std::optional<Day> month_after(Day first, int64_t months);

// "%Y-%m-%d".
std::string iso_text(Day day);
SharedString iso(Day day);
// Reads exactly what `iso_text` writes: an optional "-", four or five digits, "-", two digits, "-",
// two digits, naming a day of the range.
std::optional<Day> parse_iso(std::string_view text);

// Weekday number minus the first day of the week, both Sunday-first, in 0..6.
uint32_t lead_of(uint32_t weekday, uint32_t first_day_of_week);

}  // namespace kiv_base::calendar
