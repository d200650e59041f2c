#include "kiv-js/web/format/date.h"

#include "kiv-core/text/unicode.h"
#include "kiv-core/text/white_space.h"

#include <cmath>
#include <cstdlib>

namespace kiv_js::web::format::date {

namespace {

struct Civil {
    int64_t year = 1970;
    uint32_t month = 1, day = 1, weekday = 4;
    uint32_t hour = 0, minute = 0, second = 0, millisecond = 0;
};

constexpr int64_t DAY_MS = 86'400'000;

int64_t floor_div(int64_t a, int64_t b) {
    int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

Civil civil_of(double time, int32_t offset) {
    const int64_t t = int64_t(std::floor(time + double(offset) * 60000.0));
    const int64_t days = floor_div(t, DAY_MS);
    const int64_t ms = t - days * DAY_MS;
    Civil c;
    // Days since 0000-03-01 in eras of 400 years.
    const int64_t z = days + 719'468;
    const int64_t era = floor_div(z, 146'097);
    const int64_t doe = z - era * 146'097;
    const int64_t yoe = (doe - doe / 1'460 + doe / 36'524 - doe / 146'096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    c.day = uint32_t(doy - (153 * mp + 2) / 5 + 1);
    c.month = uint32_t(mp < 10 ? mp + 3 : mp - 9);
    c.year = yoe + era * 400 + (c.month <= 2 ? 1 : 0);
    c.weekday = uint32_t(((days + 4) % 7 + 7) % 7);
    c.hour = uint32_t(ms / 3'600'000);
    c.minute = uint32_t((ms / 60'000) % 60);
    c.second = uint32_t((ms / 1'000) % 60);
    c.millisecond = uint32_t(ms % 1'000);
    return c;
}

std::string padded(uint64_t value, size_t width) {
    std::string out = std::to_string(value);
    if (out.size() < width) out.insert(0, width - out.size(), '0');
    return out;
}

std::string upper_ascii(std::string text) {
    for (char& c : text)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return text;
}

bool strip_prefix(std::string_view& text, std::string_view prefix) {
    if (!text.starts_with(prefix)) return false;
    text.remove_prefix(prefix.size());
    return true;
}

std::string_view trim_parentheses(std::string_view text) {
    while (!text.empty() && (text.front() == '(' || text.front() == ')')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == '(' || text.back() == ')')) text.remove_suffix(1);
    return text;
}

const locale::Names& names_of(const locale::Dates& dates) {
    return dates.names ? *dates.names : locale::english_names();
}

}  // namespace

std::string narrow(std::string_view name) {
    while (strip_prefix(name, "\u661f\u671f")) {
    }
    while (strip_prefix(name, "\u5468")) {
    }
    while (strip_prefix(name, "\u9031")) {
    }
    name = trim_parentheses(name);
    if (name.empty()) return {};
    return std::string(name.substr(0, kiv_core::text::utf8_length_at(name, 0)));
}

void literal(std::vector<Part>& parts, std::string_view text) {
    if (text.empty()) return;
    if (!parts.empty() && std::string_view(parts.back().type) == "literal") {
        parts.back().text += text;
        return;
    }
    parts.push_back({std::string(text), "literal"});
}

std::string zone_name(FormatZone::Kind zone, int32_t offset) {
    if (zone == FormatZone::Kind::Utc) return "UTC";
    if (offset == 0) return "GMT";
    const int64_t magnitude = std::llabs(int64_t(offset));
    std::string out = offset > 0 ? "GMT+" : "GMT-";
    out += std::to_string(magnitude / 60);
    if (magnitude % 60 != 0) out += ":" + padded(uint64_t(magnitude % 60), 2);
    return out;
}

std::vector<Part> format(int32_t offset, FormatZone::Kind zone, const DateFieldOptions& o, const locale::Dates& dates,
                         double time) {
    const Civil c = civil_of(time, offset);
    const locale::Names& names = names_of(dates);

    // The date.
    std::vector<Part> date_parts;
    const bool text_month = o.month_kind == 1;
    const locale::Pattern& pattern = text_month && dates.text
                                         ? (o.month_style == 0 && dates.textLong ? *dates.textLong : *dates.text)
                                         : dates.numeric;
    std::vector<const std::pair<locale::Field, std::string>*> kept;
    for (const auto& element : pattern) {
        const bool shown = element.first == locale::Field::Year    ? o.year != ABSENT
                           : element.first == locale::Field::Month ? o.month_kind != ABSENT
                                                                   : o.day != ABSENT;
        if (shown) kept.push_back(&element);
    }
    for (size_t i = 0; i < kept.size(); ++i) {
        const auto& [field, after] = *kept[i];
        switch (field) {
        case locale::Field::Year:
            if (o.year == 1)
                date_parts.push_back({padded(uint64_t(((c.year % 100) + 100) % 100), 2), "year"});
            else
                date_parts.push_back({std::to_string(c.year), "year"});
            break;
        case locale::Field::Month:
            if (!text_month) {
                date_parts.push_back({padded(c.month, o.month_style == 1 ? 2 : 1), "month"});
            } else if (dates.cjk || !dates.text) {
                date_parts.push_back({std::to_string(c.month), "month"});
            } else if (o.month_style == 0) {
                date_parts.push_back({names.months[c.month - 1], "month"});
            } else if (o.month_style == 1) {
                date_parts.push_back({names.monthsShort[c.month - 1], "month"});
            } else {
                date_parts.push_back({upper_ascii(narrow(names.monthsShort[c.month - 1])), "month"});
            }
            break;
        case locale::Field::Day: date_parts.push_back({padded(c.day, o.day == 1 ? 2 : 1), "day"}); break;
        }
        if (dates.cjk || i + 1 < kept.size()) literal(date_parts, after);
    }
    if (dates.cjk && !date_parts.empty() && std::string_view(date_parts.back().type) == "literal") {
        std::string& text = date_parts.back().text;
        while (!text.empty() && (text.back() == '-' || text.back() == '/' || text.back() == ' ' || text.back() == ','))
            text.pop_back();
        if (text.empty()) date_parts.pop_back();
    }
    if (o.weekday != NO_WEEKDAY) {
        const std::string& short_name = names.weekdaysShort[c.weekday];
        std::string name = o.weekday == 0 ? names.weekdays[c.weekday] : o.weekday == 1 ? short_name : narrow(short_name);
        if (date_parts.empty()) {
            date_parts.push_back({std::string(trim_parentheses(name)), "weekday"});
        } else if (dates.weekdayFirst) {
            std::vector<Part> with{{std::move(name), "weekday"}};
            literal(with, dates.weekdaySep);
            for (Part& part : date_parts) {
                if (std::string_view(part.type) == "literal")
                    literal(with, part.text);
                else
                    with.push_back(std::move(part));
            }
            date_parts = std::move(with);
        } else {
            literal(date_parts, dates.weekdaySep);
            date_parts.push_back({std::move(name), "weekday"});
        }
    }

    // The time.
    std::vector<Part> time_parts;
    const uint8_t cycle = o.hour_cycle != CYCLE_UNSET ? o.hour_cycle : (dates.hour12 ? 1 : 2);
    const bool twelve = cycle == 0 || cycle == 1;
    const bool has_hour = o.hour != ABSENT, has_minute = o.minute != ABSENT, has_second = o.second != ABSENT;
    if (has_hour) {
        uint32_t shown = c.hour;
        if (cycle == 0) shown = c.hour % 12;
        if (cycle == 1) shown = c.hour % 12 == 0 ? 12 : c.hour % 12;
        if (cycle == 3 && c.hour == 0) shown = 24;
        const bool pad = o.hour == 1 || (!twelve && dates.padHour24 && has_minute);
        time_parts.push_back({padded(shown, pad ? 2 : 1), "hour"});
    }
    if (has_minute) {
        if (!time_parts.empty()) literal(time_parts, ":");
        const bool pad = !time_parts.empty() || o.minute == 1;
        time_parts.push_back({padded(c.minute, pad ? 2 : 1), "minute"});
    }
    if (has_second) {
        if (!time_parts.empty()) literal(time_parts, ":");
        time_parts.push_back({padded(c.second, has_minute || o.second == 1 ? 2 : 1), "second"});
    }
    if (o.fractional_digits > 0) {
        if (!time_parts.empty()) literal(time_parts, ".");
        time_parts.push_back({padded(c.millisecond, 3).substr(0, o.fractional_digits), "fractionalSecond"});
    }
    if (time_parts.empty()) {
        if (o.time_zone_name) time_parts.push_back({zone_name(zone, offset), "timeZoneName"});
    } else {
        if (has_hour && !twelve) {
            if (!has_minute && !has_second) literal(time_parts, dates.hourSuffix);
        } else if (has_hour) {
            std::string period = c.hour < 12 ? dates.am : dates.pm;
            if (dates.periodFirst) {
                std::vector<Part> with{{std::move(period), "dayPeriod"}};
                literal(with, dates.periodSpace);
                for (Part& part : time_parts) {
                    if (std::string_view(part.type) == "literal")
                        literal(with, part.text);
                    else
                        with.push_back(std::move(part));
                }
                if (!has_minute && !has_second) {
                    std::string_view suffix = dates.hourSuffix;
                    while (size_t space = kiv_core::text::white_space_at(suffix)) suffix.remove_prefix(space);
                    literal(with, suffix);
                }
                time_parts = std::move(with);
            } else {
                literal(time_parts, dates.periodSpace);
                time_parts.push_back({std::move(period), "dayPeriod"});
            }
        }
        if (o.time_zone_name) {
            literal(time_parts, " ");
            time_parts.push_back({zone_name(zone, offset), "timeZoneName"});
        }
    }

    std::vector<Part> out = std::move(date_parts);
    if (!out.empty() && !time_parts.empty()) literal(out, dates.dateTimeSep);
    for (Part& part : time_parts) {
        if (std::string_view(part.type) == "literal")
            literal(out, part.text);
        else
            out.push_back(std::move(part));
    }
    return out;
}

}  // namespace kiv_js::web::format::date
