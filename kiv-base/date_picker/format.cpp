#include "kiv-base/date_picker/format.h"

#include <cstdint>

namespace kiv_base::date_picker {

namespace {

constexpr std::string_view SHORT_WEEKDAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::string_view LONG_WEEKDAYS[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};
constexpr std::string_view SHORT_MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr std::string_view LONG_MONTHS[] = {"January", "February", "March",     "April",   "May",      "June",
                                            "July",    "August",   "September", "October", "November", "December"};

int64_t pattern_floor_div(int64_t a, int64_t b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }
int64_t pattern_floor_mod(int64_t a, int64_t b) { return a - pattern_floor_div(a, b) * b; }

// The civil date of a day count from 1970-01-01, for any count (the week-based year of the
// calendar's first and last days lies outside its range).
struct PatternCivil {
    int64_t year;
    uint32_t month;
    uint32_t day;
};
PatternCivil pattern_civil_of(int64_t serial) {
    const int64_t z = serial + 719468;
    const int64_t era = pattern_floor_div(z, 146097);
    const int64_t doe = z - era * 146097;
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    const uint32_t d = uint32_t(doy - (153 * mp + 2) / 5 + 1);
    const uint32_t m = uint32_t(mp < 10 ? mp + 3 : mp - 9);
    return PatternCivil{yoe + era * 400 + (m <= 2 ? 1 : 0), m, d};
}
int64_t pattern_serial_of(int64_t year, uint32_t month, uint32_t day) {
    const int64_t y = year - (month <= 2 ? 1 : 0);
    const int64_t era = pattern_floor_div(y, 400);
    const int64_t yoe = y - era * 400;
    const int64_t mp = month > 2 ? month - 3 : month + 9;
    const int64_t doy = (153 * mp + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// Days since 1 January of the day's year, 0 to 365.
int64_t pattern_day_of_year(int64_t serial) { return serial - pattern_serial_of(pattern_civil_of(serial).year, 1, 1); }

void pattern_number(std::string& out, int64_t n, uint32_t width, char pad) {
    if (n < 0) {
        out += '-';
        n = -n;
    }
    char digits[24];
    uint32_t count = 0;
    do {
        digits[count++] = char('0' + n % 10);
        n /= 10;
    } while (n > 0);
    for (uint32_t i = count; i < width; ++i) out += pad;
    while (count > 0) out += digits[--count];
}

void pattern_year(std::string& out, int64_t year) { pattern_number(out, year, 4, '0'); }

// The ISO 8601 week of a day: the year of its week's Thursday and the week's number in that year.
struct PatternIsoWeek {
    int64_t year;
    int64_t week;
};
PatternIsoWeek pattern_iso_week(int64_t serial, uint32_t weekday) {
    const int64_t monday_based = (weekday + 6) % 7;
    const int64_t thursday = serial - monday_based + 3;
    return PatternIsoWeek{pattern_civil_of(thursday).year, pattern_day_of_year(thursday) / 7 + 1};
}

struct PatternWriter {
    std::string& out;
    int64_t serial;
    int64_t year;
    uint32_t month;
    uint32_t day;
    uint32_t weekday;
    uint32_t hour;
    uint32_t minute;
    uint32_t second;

    uint32_t hour12() const { return hour % 12 == 0 ? 12 : hour % 12; }

    // One conversion letter; false when it is none this writer knows.
    bool put(char c) {
        switch (c) {
        case 'a': out += SHORT_WEEKDAYS[weekday]; return true;
        case 'A': out += LONG_WEEKDAYS[weekday]; return true;
        case 'b':
        case 'h': out += SHORT_MONTHS[month - 1]; return true;
        case 'B': out += LONG_MONTHS[month - 1]; return true;
        case 'c': return run("%a %b %e %H:%M:%S %Y");
        case 'C': pattern_number(out, pattern_floor_div(year, 100), 2, '0'); return true;
        case 'd': pattern_number(out, day, 2, '0'); return true;
        case 'D': return run("%m/%d/%y");
        case 'e': pattern_number(out, day, 2, ' '); return true;
        case 'F': return run("%Y-%m-%d");
        case 'g': pattern_number(out, pattern_floor_mod(pattern_iso_week(serial, weekday).year, 100), 2, '0'); return true;
        case 'G': pattern_year(out, pattern_iso_week(serial, weekday).year); return true;
        case 'H': pattern_number(out, hour, 2, '0'); return true;
        case 'I': pattern_number(out, hour12(), 2, '0'); return true;
        case 'j': pattern_number(out, pattern_day_of_year(serial) + 1, 3, '0'); return true;
        case 'm': pattern_number(out, month, 2, '0'); return true;
        case 'M': pattern_number(out, minute, 2, '0'); return true;
        case 'n': out += '\n'; return true;
        case 'p': out += hour < 12 ? "AM" : "PM"; return true;
        case 'r': return run("%I:%M:%S %p");
        case 'R': return run("%H:%M");
        case 'S': pattern_number(out, second, 2, '0'); return true;
        case 't': out += '\t'; return true;
        case 'T': return run("%H:%M:%S");
        case 'u': pattern_number(out, weekday == 0 ? 7 : weekday, 1, '0'); return true;
        case 'U': pattern_number(out, (pattern_day_of_year(serial) + 7 - weekday) / 7, 2, '0'); return true;
        case 'V': pattern_number(out, pattern_iso_week(serial, weekday).week, 2, '0'); return true;
        case 'w': pattern_number(out, weekday, 1, '0'); return true;
        case 'W': pattern_number(out, (pattern_day_of_year(serial) + 7 - (weekday + 6) % 7) / 7, 2, '0'); return true;
        case 'x': return run("%m/%d/%y");
        case 'X': return run("%H:%M:%S");
        case 'y': pattern_number(out, pattern_floor_mod(year, 100), 2, '0'); return true;
        case 'Y': pattern_year(out, year); return true;
        case '%': out += '%'; return true;
        default: return false;
        }
    }

    // A pattern of the writer's own, for the composite conversions.
    bool run(std::string_view pattern) {
        for (size_t i = 0; i < pattern.size(); ++i) {
            if (pattern[i] != '%') {
                out += pattern[i];
                continue;
            }
            if (!put(pattern[++i])) return false;
        }
        return true;
    }
};

// The letters POSIX allows after "E" and after "O".
bool pattern_takes_e(char c) { return c == 'c' || c == 'C' || c == 'x' || c == 'X' || c == 'y' || c == 'Y'; }
bool pattern_takes_o(char c) {
    switch (c) {
    case 'd': case 'e': case 'H': case 'I': case 'm': case 'M': case 'S':
    case 'u': case 'U': case 'V': case 'w': case 'W': case 'y': return true;
    default: return false;
    }
}

}  // namespace

bool format_into(std::string& out, std::string_view pattern, const DayTime& at) {
    PatternWriter w{out,
             at.day.serial,
             at.day.year(),
             at.day.month(),
             at.day.day(),
             at.day.weekday(),
             at.time.hour() % 24,
             at.time.minute(),
             at.time.second()};
    size_t i = 0;
    while (i < pattern.size()) {
        // Ordinary text is copied a run at a time.
        const size_t percent = pattern.find('%', i);
        if (percent == std::string_view::npos) {
            out.append(pattern.substr(i));
            return true;
        }
        out.append(pattern.substr(i, percent - i));
        i = percent + 1;
        if (i >= pattern.size()) return false;
        char c = pattern[i];
        if (c == 'E' || c == 'O') {
            if (i + 1 >= pattern.size()) return false;
            const char next = pattern[i + 1];
            if (c == 'E' ? !pattern_takes_e(next) : !pattern_takes_o(next)) return false;
            c = next;
            ++i;
        }
        if (!w.put(c)) return false;
        ++i;
    }
    return true;
}

std::optional<std::string> format_day_time(std::string_view pattern, const DayTime& at) {
    std::string out;
    out.reserve(pattern.size() + 8);
    if (!format_into(out, pattern, at)) return std::nullopt;
    return out;
}

}  // namespace kiv_base::date_picker
