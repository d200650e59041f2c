#pragma once
// Dates as locale text: one time value, a zone offset and the asked fields become typed parts,
// laid out by the locale's ordered patterns (which field comes first, what follows it, where the
// weekday and the day period stand). One calendar, the proleptic Gregorian, and ASCII digits.

#include "kiv-js/web/format/locale.h"
#include "kiv-js/web/format/number.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_js::web::format {

// The zone of a date format: the device's, UTC, or a fixed offset in minutes east of UTC.
struct FormatZone {
    enum class Kind : uint32_t { Local = 0, Utc = 1, Fixed = 2 };
    Kind kind = Kind::Local;
    int32_t offset = 0;
    bool operator==(const FormatZone&) const = default;
};

}  // namespace kiv_js::web::format

namespace kiv_js::web::format::date {

inline constexpr uint8_t ABSENT = 2;
inline constexpr uint8_t NO_WEEKDAY = 255;
inline constexpr uint8_t CYCLE_UNSET = 255;

// The resolved fields. Year, day, hour, minute, second: 0 numeric, 1 two-digit, 2 absent. Month
// kind: 0 numeric, 1 text, 2 absent; its style: numeric 0 / two-digit 1, or text long 0 / short 1
// / narrow 2. Weekday: 0 long, 1 short, 2 narrow, 255 absent. Hour cycle: 0 h11, 1 h12, 2 h23,
// 3 h24, 255 the locale's. Fractional seconds: 0 absent, else 1 to 3 digits.
struct DateFieldOptions {
    uint8_t time_zone_name = 0;
    uint8_t year = ABSENT;
    uint8_t month_kind = ABSENT;
    uint8_t month_style = 0;
    uint8_t day = ABSENT;
    uint8_t hour = ABSENT;
    uint8_t minute = ABSENT;
    uint8_t second = ABSENT;
    uint8_t weekday = NO_WEEKDAY;
    uint8_t hour_cycle = CYCLE_UNSET;
    uint8_t fractional_digits = 0;
    bool operator==(const DateFieldOptions&) const = default;
};

// `time` must be finite and within ±8.64e15; `offset` is in minutes east of UTC.
std::vector<Part> format(int32_t offset, FormatZone::Kind zone, const DateFieldOptions& options,
                         const locale::Dates& dates, double time);
// The narrow form of a month or weekday name: its first character after any CJK weekday prefix
// and parentheses.
std::string narrow(std::string_view name);
// Appends literal text, joining it with a literal that ends the list.
void literal(std::vector<Part>& parts, std::string_view text);
// "UTC", "GMT" or "GMT+5:30".
std::string zone_name(FormatZone::Kind zone, int32_t offset);

}  // namespace kiv_js::web::format::date
