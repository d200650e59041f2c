#include "kiv-core/platform/locale.h"

#include "kiv-core/log/log.h"
#include "kiv-core/platform/zone_offset.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <string>
#include <vector>
#include <cstring>
#include <utility>

namespace kiv_core::platform {

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }
bool all_of(std::string_view s, bool (*test)(char)) { return std::all_of(s.begin(), s.end(), test); }

bool equal_ignoring_case(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

std::string_view trim(std::string_view s) {
    auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && space(s.front())) s.remove_prefix(1);
    while (!s.empty() && space(s.back())) s.remove_suffix(1);
    return s;
}

// Calls `each` with every piece of `text` between the separators.
template <class F>
void split(std::string_view text, std::string_view separators, F&& each) {
    size_t start = 0;
    for (;;) {
        const size_t end = text.find_first_of(separators, start);
        each(text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
        if (end == std::string_view::npos) return;
        start = end + 1;
    }
}

std::string_view stored(const char* bytes, uint8_t length, std::string_view fallback) {
    const std::string_view s(bytes, length);
    // Written only by the parsers, which store ASCII; anything else means the bytes were damaged.
    for (char c : s)
        if (static_cast<unsigned char>(c) >= 0x80 || c == 0) return fallback;
    return s;
}

}  // namespace

// Locale ------------------------------------------------------------------------------------------

Locale::Locale() {
    std::memcpy(m_bytes.data(), "en-US", 5);
    m_length = 5;
}

std::optional<Locale> Locale::parse(std::string_view text) {
    text = text.substr(0, text.find_first_of("@."));
    Locale out;
    out.m_bytes.fill(0);
    out.m_length = 0;
    bool first = true, failed = false, done = false;
    auto append = [&](std::string_view subtag, auto&& form) {
        const size_t need = subtag.size() + (out.m_length ? 1 : 0);
        if (out.m_length + need > CAPACITY) return false;
        if (out.m_length) out.m_bytes[out.m_length++] = '-';
        for (size_t i = 0; i < subtag.size(); ++i) out.m_bytes[out.m_length++] = form(subtag[i], i);
        return true;
    };
    split(text, "_-", [&](std::string_view subtag) {
        if (failed || done) return;
        if (first) {
            first = false;
            if (subtag.size() < 2 || subtag.size() > 3 || !all_of(subtag, is_alpha)) {
                failed = true;
                return;
            }
            append(subtag, [](char c, size_t) { return lower(c); });
            return;
        }
        bool taken = false;
        if (subtag.size() == 2 && all_of(subtag, is_alpha))
            taken = append(subtag, [](char c, size_t) { return upper(c); });
        else if (subtag.size() == 3 && all_of(subtag, is_digit))
            taken = append(subtag, [](char c, size_t) { return c; });
        else if (subtag.size() == 4 && all_of(subtag, is_alpha))
            taken = append(subtag, [](char c, size_t i) { return i == 0 ? upper(c) : lower(c); });
        if (!taken) done = true;
    });
    if (failed) return std::nullopt;
    return out;
}

std::string_view Locale::as_str() const { return stored(m_bytes.data(), m_length, "en-US"); }

std::string_view Locale::language() const {
    const std::string_view s = as_str();
    return s.substr(0, s.find('-'));
}

std::optional<std::string_view> Locale::region() const {
    std::optional<std::string_view> found;
    bool first = true;
    split(as_str(), "-", [&](std::string_view subtag) {
        if (std::exchange(first, false) || found || subtag.size() == 4) return;
        found = subtag;
    });
    return found;
}

// Languages ---------------------------------------------------------------------------------------

Languages::Languages() : m_count(1) {}

Languages::Languages(const Locale& only) : m_count(1) { m_slots.fill(only); }

std::optional<Languages> Languages::parse(std::span<const std::string_view> texts) {
    Languages out;
    out.m_count = 0;
    for (std::string_view text : texts) {
        if (out.m_count == CAPACITY) break;
        auto locale = Locale::parse(text);
        if (!locale || std::find(out.begin(), out.end(), *locale) != out.end()) continue;
        out.m_slots[out.m_count++] = *locale;
    }
    if (out.m_count == 0) return std::nullopt;
    return out;
}

Languages Languages::preferring(const Locale& locale) const {
    Languages out(locale);
    for (const Locale& l : as_slice()) {
        if (out.m_count == CAPACITY) break;
        if (l == locale) continue;
        out.m_slots[out.m_count++] = l;
    }
    return out;
}

// Time zones --------------------------------------------------------------------------------------

TimeZone::TimeZone() {
    std::memcpy(m_bytes.data(), "UTC", 3);
    m_length = 3;
}

std::optional<TimeZone> TimeZone::parse(std::string_view text) {
    text = trim(text);
    constexpr std::string_view ZONEINFO = "zoneinfo/";
    if (size_t at = text.rfind(ZONEINFO); at != std::string_view::npos) text = text.substr(at + ZONEINFO.size());
    if (text.empty() || text.size() > CAPACITY) return std::nullopt;
    for (char c : text)
        if (!is_alpha(c) && !is_digit(c) && c != '+' && c != '-' && c != '/' && c != ':' && c != '_')
            return std::nullopt;
    bool bad = false;
    split(text, "/", [&](std::string_view part) { bad = bad || part.empty() || part == "." || part == ".."; });
    if (bad) return std::nullopt;
    TimeZone out;
    out.m_bytes.fill(0);
    std::memcpy(out.m_bytes.data(), text.data(), text.size());
    out.m_length = uint8_t(text.size());
    return out;
}

std::string_view TimeZone::as_str() const { return stored(m_bytes.data(), m_length, "UTC"); }

bool is_posix_rule(std::string_view text) {
    if (text.empty()) return false;
    if (text.front() == '<') return true;
    size_t letters = 0;
    while (letters < text.size() && is_alpha(text[letters])) ++letters;
    if (letters < 3 || letters == text.size()) return false;
    const char next = text[letters];
    return is_digit(next) || next == '+' || next == '-';
}

// Regional settings -------------------------------------------------------------------------------

std::optional<HourCycle> hour_cycle_of_pattern(std::string_view pattern) {
    bool quoted = false;
    for (char c : pattern) {
        if (c == '\'') {
            quoted = !quoted;
            continue;
        }
        if (quoted) continue;
        switch (c) {
        case 'H': return HourCycle::H23;
        case 'K': return HourCycle::H11;
        case 'h': return HourCycle::H12;
        case 'k': return HourCycle::H24;
        default: break;
        }
    }
    return std::nullopt;
}

void Keywords::set(std::string_view key, std::string_view value) {
    auto is = [](std::string_view a, std::string_view b) { return equal_ignoring_case(a, b); };
    if (is(key, "rg")) {
        if (value.size() < 2) return;
        if (value.size() >= 3 && all_of(value.substr(0, 3), is_digit))
            region = std::array<char, 3>{value[0], value[1], value[2]};
        else if (all_of(value.substr(0, 2), is_alpha))
            region = std::array<char, 3>{upper(value[0]), upper(value[1]), 0};
    } else if (is(key, "hc") || is(key, "hours")) {
        const std::pair<std::string_view, HourCycle> names[] = {
            {"h11", HourCycle::H11}, {"h12", HourCycle::H12}, {"h23", HourCycle::H23}, {"h24", HourCycle::H24}};
        for (auto [name, cycle] : names)
            if (is(value, name)) hour_cycle = cycle;
    } else if (is(key, "ms") || is(key, "measure")) {
        if (is(value, "metric")) measurement_system = 0;
        if (is(value, "ussystem")) measurement_system = 1;
        if (is(value, "uksystem")) measurement_system = 2;
    } else if (is(key, "mu")) {
        if (is(value, "celsius")) temperature_unit = 0;
        if (is(value, "fahrenhe") || is(value, "fahrenheit")) temperature_unit = 1;
    } else if (is(key, "fw")) {
        const std::string_view days[] = {"mon", "tue", "wed", "thu", "fri", "sat", "sun"};
        for (size_t i = 0; i < 7; ++i)
            if (is(value, days[i])) first_day_of_week = uint8_t(i + 1);
    }
}

namespace {

struct Region {
    std::string_view code;
    bool h12;
    uint8_t first_day;
    uint8_t measurement;
    bool fahrenheit;
};

constexpr Region REGIONS[] = {
#include "kiv-core/platform/regions.inc"
};

const Region* find_region(std::string_view code) {
    const Region* end = std::end(REGIONS);
    const Region* at = std::lower_bound(std::begin(REGIONS), end, code,
                                        [](const Region& r, std::string_view c) { return r.code < c; });
    return at != end && at->code == code ? at : nullptr;
}

}  // namespace

LocaleSettings LocaleSettings::of_region(std::string_view language, std::string_view region) {
    const Region* r = find_region(region);
    LocaleSettings out;
    if ((language == "fr" && region == "CA") || (language == "ku" && region == "SY"))
        out.hour_cycle = HourCycle::H23;
    else if (region == "001" && (language == "ar" || language == "en"))
        out.hour_cycle = HourCycle::H12;
    else
        out.hour_cycle = r && r->h12 ? HourCycle::H12 : HourCycle::H23;
    out.first_day_of_week = r ? r->first_day : 1;
    out.measurement_system = r ? r->measurement : 0;
    out.temperature_unit = r && r->fahrenheit ? 1 : 0;
    return out;
}

LocaleSettings LocaleSettings::parse(std::string_view identifier) {
    identifier = trim(identifier);
    const size_t at = identifier.find('@');
    std::string_view tag = identifier.substr(0, at);
    tag = tag.substr(0, tag.find('.'));
    Keywords keywords;

    bool extension = false;
    std::optional<std::string_view> key;
    split(tag, "_-", [&](std::string_view subtag) {
        if (subtag.size() == 1) {
            extension = subtag == "u" || subtag == "U";
            key.reset();
            return;
        }
        if (!extension) return;
        if (subtag.size() == 2) {
            key = subtag;
        } else if (key) {
            keywords.set(*key, subtag);
            key.reset();
        }
    });
    if (at != std::string_view::npos) {
        split(identifier.substr(at + 1), ";", [&](std::string_view piece) {
            const size_t eq = piece.find('=');
            if (eq == std::string_view::npos) return;
            keywords.set(trim(piece.substr(0, eq)), trim(piece.substr(eq + 1)));
        });
    }

    const std::optional<Locale> locale = Locale::parse(identifier);
    std::string_view region = "001";
    if (keywords.region)
        region = std::string_view(keywords.region->data(), (*keywords.region)[2] ? 3 : 2);
    else if (locale && locale->region())
        region = *locale->region();
    LocaleSettings out = of_region(locale ? locale->language() : std::string_view(), region);
    if (keywords.temperature_unit) out.temperature_unit = *keywords.temperature_unit;
    if (keywords.measurement_system) out.measurement_system = *keywords.measurement_system;
    if (keywords.hour_cycle) out.hour_cycle = *keywords.hour_cycle;
    if (keywords.first_day_of_week) out.first_day_of_week = *keywords.first_day_of_week;
    out.languages = Languages(locale.value_or(Locale()));
    return out;
}


namespace {

// --- time-zone offsets ---

std::atomic<ZoneOffsetLookup> g_zone_lookup{nullptr};

// The unknown names already reported.
struct ReportedZones {
    static constexpr size_t MOST = 32;
    std::mutex lock;
    std::vector<std::string> names;
};

ReportedZones& reported_zones() {
    static ReportedZones zones;
    return zones;
}

void report_unknown(std::string_view zone) {
    ReportedZones& zones = reported_zones();
    {
        std::lock_guard guard(zones.lock);
        if (zones.names.size() >= ReportedZones::MOST) return;
        if (std::find(zones.names.begin(), zones.names.end(), zone) != zones.names.end()) return;
        zones.names.emplace_back(zone);
    }
    log::warn("kiv_core::platform", "time zone `{}` is not known; local dates count it as UTC", zone);
}

}  // namespace

void install_zone_offsets(ZoneOffsetLookup lookup) { g_zone_lookup.store(lookup); }

int64_t zone_offset_ms(std::string_view zone, double unix_ms) {
    if (zone.empty() || zone == "UTC") return 0;
    const ZoneOffsetLookup lookup = g_zone_lookup.load();
    if (!lookup) return 0;
    if (auto offset = lookup(zone, unix_ms)) return *offset;
    report_unknown(zone);
    return 0;
}

}  // namespace kiv_core::platform
