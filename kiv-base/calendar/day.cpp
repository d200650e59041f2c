#include "kiv-base/calendar/day.h"

#include <chrono>
#include <fmt/format.h>

namespace kiv_base::calendar {

namespace {

namespace chr = std::chrono;

constexpr int32_t FIRST_YEAR = -32767;
constexpr int32_t LAST_YEAR = 32767;

// The serial of 0001-01-01 minus one: ordinals count that day as 1.
constexpr int64_t ORDINAL_BASE = -719163;

int32_t serial_of(const chr::year_month_day& ymd) { return int32_t(chr::sys_days(ymd).time_since_epoch().count()); }

chr::year_month_day ymd_of(Day day) { return chr::year_month_day(chr::sys_days(chr::days(day.serial))); }

const int32_t FIRST_SERIAL = serial_of(chr::year(FIRST_YEAR) / chr::January / 1);
const int32_t LAST_SERIAL = serial_of(chr::year(LAST_YEAR) / chr::December / 31);

}  // namespace

std::optional<Day> Day::of(int32_t year, uint32_t month, uint32_t day) {
    if (year < FIRST_YEAR || year > LAST_YEAR || month < 1 || month > 12 || day < 1 || day > 31) return std::nullopt;
    const chr::year_month_day ymd{chr::year(year), chr::month(month), chr::day(day)};
    if (!ymd.ok()) return std::nullopt;
    return Day{serial_of(ymd)};
}

std::optional<Day> Day::from_serial(int64_t serial) {
    if (serial < FIRST_SERIAL || serial > LAST_SERIAL) return std::nullopt;
    return Day{int32_t(serial)};
}

Day Day::first() { return Day{FIRST_SERIAL}; }
Day Day::last() { return Day{LAST_SERIAL}; }

int32_t Day::year() const { return int32_t(ymd_of(*this).year()); }
uint32_t Day::month() const { return unsigned(ymd_of(*this).month()); }
uint32_t Day::day() const { return unsigned(ymd_of(*this).day()); }

uint32_t Day::weekday() const { return chr::weekday(chr::sys_days(chr::days(serial))).c_encoding(); }

uint32_t Day::month_length() const {
    const auto ymd = ymd_of(*this);
    return unsigned(chr::year_month_day_last(ymd.year(), chr::month_day_last(ymd.month())).day());
}

Day Day::first_of_month() const { return Day{int32_t(serial - int32_t(day()) + 1)}; }

std::optional<Day> Day::plus_days(int64_t days) const { return from_serial(int64_t(serial) + days); }

std::optional<Day> Day::plus_months(int64_t months) const {
    const auto ymd = ymd_of(*this);
    // Whole months from year 0; far steps are refused before they could overflow.
    if (months > 2'000'000 || months < -2'000'000) return std::nullopt;
    const int64_t index = int64_t(int(ymd.year())) * 12 + int64_t(unsigned(ymd.month())) - 1 + months;
    const int64_t year = index >= 0 ? index / 12 : -((-index + 11) / 12);
    const uint32_t month = uint32_t(index - year * 12) + 1;
    if (year < FIRST_YEAR || year > LAST_YEAR) return std::nullopt;
    const auto last = chr::year_month_day_last(chr::year(int(year)), chr::month_day_last(chr::month(month)));
    const uint32_t d = std::min(unsigned(ymd.day()), unsigned(last.day()));
    return of(int32_t(year), month, d);
}

int64_t Day::ordinal() const { return int64_t(serial) - ORDINAL_BASE; }

std::optional<Day> month_after(Day first, int64_t months) {
    auto moved = first.first_of_month().plus_months(months);
    if (!moved) return std::nullopt;
    return moved->first_of_month();
}

std::string iso_text(Day day) {
    const int32_t year = day.year();
    if (year < 0) return fmt::format("-{:04}-{:02}-{:02}", -int64_t(year), day.month(), day.day());
    return fmt::format("{:04}-{:02}-{:02}", year, day.month(), day.day());
}

SharedString iso(Day day) { return SharedString(iso_text(day)); }

std::optional<Day> parse_iso(std::string_view text) {
    bool negative = false;
    if (!text.empty() && text.front() == '-') {
        negative = true;
        text.remove_prefix(1);
    }
    const size_t dash = text.find('-');
    if (dash == std::string_view::npos || dash < 4 || dash > 5 || text.size() != dash + 6) return std::nullopt;
    auto digits = [&](size_t from, size_t count) -> std::optional<uint32_t> {
        uint32_t n = 0;
        for (size_t i = from; i < from + count; ++i) {
            const char c = text[i];
            if (c < '0' || c > '9') return std::nullopt;
            n = n * 10 + uint32_t(c - '0');
        }
        return n;
    };
    const auto year = digits(0, dash);
    const auto month = digits(dash + 1, 2);
    const auto day = digits(dash + 4, 2);
    if (!year || !month || !day || text[dash + 3] != '-') return std::nullopt;
    // What the writer gives: five digits only for years past 9999, a sign only before a year.
    if (dash == 5 && *year < 10000) return std::nullopt;
    if (negative && *year == 0) return std::nullopt;
    return Day::of(negative ? -int32_t(*year) : int32_t(*year), *month, *day);
}

uint32_t lead_of(uint32_t weekday, uint32_t first_day_of_week) { return (weekday + 7 - first_day_of_week % 7) % 7; }

}  // namespace kiv_base::calendar
