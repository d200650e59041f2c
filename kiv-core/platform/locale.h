#pragma once
// The user's locale, preferred languages, time zone and regional conventions: small fixed-size
// values that copy freely and compare byte for byte, read from the system's identifiers.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace kiv_core::platform {

// A canonical BCP 47 tag of at most 15 bytes: language in lower case, script in title case, region
// in upper case (or three digits).
class Locale {
public:
    static constexpr size_t CAPACITY = 15;

    Locale();  // "en-US"
    // Reads a POSIX, ICU or BCP 47 identifier ("en_US.UTF-8", "de_DE@calendar=gregorian",
    // "zh-hant-tw"); none when it does not start with a 2- or 3-letter language.
    static std::optional<Locale> parse(std::string_view text);

    std::string_view as_str() const;
    // The text before the first "-".
    std::string_view language() const;
    // The first subtag after the language that is not a four-letter script.
    std::optional<std::string_view> region() const;

    bool operator==(const Locale&) const = default;

private:
    std::array<char, CAPACITY> m_bytes{};
    uint8_t m_length = 0;
};

// Up to 8 locales in order of preference, without repeats.
class Languages {
public:
    static constexpr size_t CAPACITY = 8;

    Languages();  // ["en-US"]
    explicit Languages(const Locale& only);
    // Reads the tags in order, skipping those that do not parse and repeats, keeping the first 8;
    // none when none is left.
    static std::optional<Languages> parse(std::span<const std::string_view> texts);
    // A new list with `locale` first and the others after it.
    Languages preferring(const Locale& locale) const;

    std::span<const Locale> as_slice() const { return {m_slots.data(), m_count}; }
    auto begin() const { return as_slice().begin(); }
    auto end() const { return as_slice().end(); }
    size_t size() const { return m_count; }

    bool operator==(const Languages&) const = default;

private:
    std::array<Locale, CAPACITY> m_slots;
    uint8_t m_count = 0;
};

// An IANA zone name, "UTC" or a POSIX TZ rule, at most 63 bytes.
class TimeZone {
public:
    static constexpr size_t CAPACITY = 63;

    TimeZone();  // "UTC"
    // Trims, keeps what follows the last "zoneinfo/" of a path, and checks the name: letters,
    // digits and "+-/:_", no empty, "." or ".." part.
    static std::optional<TimeZone> parse(std::string_view text);
    std::string_view as_str() const;
    bool operator==(const TimeZone&) const = default;

private:
    std::array<char, CAPACITY> m_bytes{};
    uint8_t m_length = 0;
};

// Whether a time-zone text is a POSIX rule ("EST5EDT", "<+03>-3") rather than a zone name.
bool is_posix_rule(std::string_view text);

enum class HourCycle : uint8_t { H11 = 0, H12 = 1, H23 = 2, H24 = 3 };

// The hour cycle a date-format pattern uses: its first unquoted "K", "h", "H" or "k".
std::optional<HourCycle> hour_cycle_of_pattern(std::string_view pattern);

// The overrides an identifier's Unicode ("-u-hc-h23") and ICU ("@hours=h23") keywords give.
struct Keywords {
    std::optional<std::array<char, 3>> region;  // two letters and a zero, or three digits
    std::optional<uint8_t> temperature_unit;
    std::optional<uint8_t> measurement_system;
    std::optional<HourCycle> hour_cycle;
    std::optional<uint8_t> first_day_of_week;

    // Records one keyword when it is known; anything else changes nothing.
    void set(std::string_view key, std::string_view value);
};

// Regional conventions used by formatting and date widgets.
struct LocaleSettings {
    uint8_t temperature_unit = 1;    // 0 Celsius, 1 Fahrenheit
    uint8_t measurement_system = 1;  // 0 metric, 1 US, 2 UK
    HourCycle hour_cycle = HourCycle::H12;
    uint8_t first_day_of_week = 7;  // 1 Monday to 7 Sunday
    Languages languages;
    TimeZone time_zone;
    bool operator==(const LocaleSettings&) const = default;

    // The conventions of a locale identifier's region, overridden by its keywords; the languages
    // are the locale alone and the time zone "UTC".
    static LocaleSettings parse(std::string_view identifier);
    // The conventions of a region ("001": the world) for a language.
    static LocaleSettings of_region(std::string_view language, std::string_view region);
};

}  // namespace kiv_core::platform
