#pragma once
// A time of day as a time field edits it: seconds since midnight and a fraction of the second, the
// precision and hour cycle that decide which segments a field shows, the segment names, and the
// record that describes one segment to a render hook. Times cross to scripts as "09:30" or
// "09:30:15" and are read back from exactly those forms (two-digit fields, hours 00-23, minutes and
// seconds 00-59): the formatter and the parser here are our own and take no locale.

#include "kiv-core/element/renderer/render_place.h"
#include "kiv-core/element/renderer/script_value.h"
#include "kiv-core/element/shared_string.h"
#include "kiv-core/element/value.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kiv_base::time_field {

using kiv_core::element::SharedString;

inline constexpr uint32_t SECONDS_PER_DAY = 86400;
inline constexpr uint32_t NOON = 43200;

struct TimeOfDay {
    uint32_t seconds = 0;   // 0..86399
    uint32_t fraction = 0;  // nanoseconds after the whole second

    static TimeOfDay of(uint32_t hour, uint32_t minute, uint32_t second = 0) {
        return TimeOfDay{hour * 3600 + minute * 60 + second, 0};
    }
    uint32_t hour() const { return seconds / 3600; }
    uint32_t minute() const { return seconds / 60 % 60; }
    uint32_t second() const { return seconds % 60; }
    bool afternoon() const { return seconds >= NOON; }
    bool operator==(const TimeOfDay&) const = default;
};

enum class TimePrecision : uint8_t { Minute = 0, Second = 1 };
enum class HourCycle : uint8_t { H23 = 0, H12 = 1 };
enum class TimeSegment : uint8_t { Hour = 0, Minute = 1, Second = 2, Period = 3 };

// "Hour", "Minute", "Second", "Period": the names render keys use.
std::string_view variant_name(TimeSegment segment);
// "hour", "minute", "second", "period": the names scripts see.
std::string_view script_name(TimeSegment segment);

// The segments a field shows, left to right.
struct Segments {
    std::array<TimeSegment, 4> items{};
    uint8_t count = 0;
    std::span<const TimeSegment> view() const { return {items.data(), count}; }
    bool operator==(const Segments& o) const { return view().size() == o.view().size() && std::equal(view().begin(), view().end(), o.view().begin()); }
};
Segments segments_of(bool seconds, bool hour12);

// "%H:%M:%S" with `with_seconds`, else "%H:%M"; the fraction is never written.
SharedString format_time(uint32_t seconds, uint32_t fraction, bool with_seconds);
// The same time as a field of this precision and cycle shows it: "%H:%M", "%I:%M %p", "%H:%M:%S"
// or "%I:%M:%S %p", the half of the day as "AM" or "PM".
std::string display_time(uint32_t seconds, bool with_seconds, bool hour12);

// Reads exactly "HH:MM:SS" or "HH:MM" (no white space); none for anything else, "23:59:60" and
// "24:00" included.
std::optional<TimeOfDay> parse_time(std::string_view text);
// The time a script text stands for: white space at both ends removed, then `parse_time`.
std::optional<TimeOfDay> read_time(std::string_view text);

// What one segment shows and a render hook receives.
struct TimeFieldSegmentEntry final : kiv_core::element::renderer::RenderValue,
                                     kiv_core::element::renderer::ScriptRenderValue {
    SharedString label;
    uint32_t value = 0;
    TimeSegment segment = TimeSegment::Hour;

    TimeFieldSegmentEntry() = default;
    TimeFieldSegmentEntry(SharedString l, uint32_t v, TimeSegment s) : label(std::move(l)), value(v), segment(s) {}
    TimeFieldSegmentEntry(const TimeFieldSegmentEntry& o) : label(o.label), value(o.value), segment(o.segment) {}
    TimeFieldSegmentEntry& operator=(const TimeFieldSegmentEntry& o) {
        label = o.label;
        value = o.value;
        segment = o.segment;
        return *this;
    }
    bool operator==(const TimeFieldSegmentEntry& o) const {
        return label == o.label && value == o.value && segment == o.segment;
    }
    bool same(const kiv_core::element::renderer::RenderValue& other) const override;
    // { segment, value, label }
    kiv_core::element::js::Result<kiv_core::element::js::JsOwned> render_js(
        const kiv_core::element::js::JsHost& host) const override;
};

// The entry of one segment of a time.
TimeFieldSegmentEntry segment_entry(TimeOfDay time, bool hour12, TimeSegment segment);

}  // namespace kiv_base::time_field

namespace kiv_core::element::value {

template <>
struct JsValue<kiv_base::time_field::TimeOfDay> {
    static Decoded<kiv_base::time_field::TimeOfDay> from_js(JsIn v);
    static Result<JsOwned> to_js(const kiv_base::time_field::TimeOfDay& v, const JsHost& host);
};
template <>
struct JsValue<kiv_base::time_field::TimePrecision> {
    static Decoded<kiv_base::time_field::TimePrecision> from_js(JsIn v);
};
template <>
struct JsValue<kiv_base::time_field::HourCycle> {
    static Decoded<kiv_base::time_field::HourCycle> from_js(JsIn v);
};

}  // namespace kiv_core::element::value
