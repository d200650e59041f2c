#include "kiv-base/time_field/time.h"

#include "kiv-core/element/js.h"

#include <algorithm>

namespace kiv_base::time_field {

namespace {

using kiv_core::element::value::put_field;

using kiv_core::element::js::JsHost;
using kiv_core::element::js::JsOwned;
using kiv_core::element::js::JsRaw;
using kiv_core::element::js::Result;

void two_digits(std::string& out, uint32_t n) {
    out += char('0' + n / 10 % 10);
    out += char('0' + n % 10);
}

// Two ASCII digits at `at`, as a number no greater than `max`.
std::optional<uint32_t> time_digits(std::string_view text, size_t at, uint32_t max) {
    if (at + 2 > text.size()) return std::nullopt;
    const char a = text[at], b = text[at + 1];
    if (a < '0' || a > '9' || b < '0' || b > '9') return std::nullopt;
    const uint32_t n = uint32_t(a - '0') * 10 + uint32_t(b - '0');
    if (n > max) return std::nullopt;
    return n;
}

bool time_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string_view variant_name(TimeSegment segment) {
    static constexpr std::string_view NAMES[] = {"Hour", "Minute", "Second", "Period"};
    return NAMES[uint8_t(segment) & 3];
}

std::string_view script_name(TimeSegment segment) {
    static constexpr std::string_view NAMES[] = {"hour", "minute", "second", "period"};
    return NAMES[uint8_t(segment) & 3];
}

Segments segments_of(bool seconds, bool hour12) {
    Segments s;
    s.items[s.count++] = TimeSegment::Hour;
    s.items[s.count++] = TimeSegment::Minute;
    if (seconds) s.items[s.count++] = TimeSegment::Second;
    if (hour12) s.items[s.count++] = TimeSegment::Period;
    return s;
}

SharedString format_time(uint32_t seconds, uint32_t, bool with_seconds) {
    seconds %= SECONDS_PER_DAY;
    std::string out;
    out.reserve(8);
    two_digits(out, seconds / 3600);
    out += ':';
    two_digits(out, seconds / 60 % 60);
    if (with_seconds) {
        out += ':';
        two_digits(out, seconds % 60);
    }
    return SharedString(out);
}

std::string display_time(uint32_t seconds, bool with_seconds, bool hour12) {
    seconds %= SECONDS_PER_DAY;
    const uint32_t hour = seconds / 3600;
    std::string out;
    out.reserve(11);
    two_digits(out, hour12 ? (hour + 11) % 12 + 1 : hour);
    out += ':';
    two_digits(out, seconds / 60 % 60);
    if (with_seconds) {
        out += ':';
        two_digits(out, seconds % 60);
    }
    if (hour12) out += seconds < NOON ? " AM" : " PM";
    return out;
}

std::optional<TimeOfDay> parse_time(std::string_view text) {
    if (text.size() != 5 && text.size() != 8) return std::nullopt;
    const auto h = time_digits(text, 0, 23);
    const auto m = time_digits(text, 3, 59);
    if (!h || !m || text[2] != ':') return std::nullopt;
    uint32_t s = 0;
    if (text.size() == 8) {
        // Seconds stop at 59: a leap second would make a time past the day's last second.
        const auto sec = time_digits(text, 6, 59);
        if (!sec || text[5] != ':') return std::nullopt;
        s = *sec;
    }
    return TimeOfDay::of(*h, *m, s);
}

std::optional<TimeOfDay> read_time(std::string_view text) {
    while (!text.empty() && time_space(text.front())) text.remove_prefix(1);
    while (!text.empty() && time_space(text.back())) text.remove_suffix(1);
    return parse_time(text);
}

bool TimeFieldSegmentEntry::same(const kiv_core::element::renderer::RenderValue& other) const {
    const auto* o = dynamic_cast<const TimeFieldSegmentEntry*>(&other);
    return o && *this == *o;
}

Result<JsOwned> TimeFieldSegmentEntry::render_js(const JsHost& host) const {
    auto made = host.new_object();
    if (!made) return tl::make_unexpected(std::move(made.error()));
    JsOwned object = host.own(*made);
    const JsRaw raw = object.raw();
    using kiv_core::element::value::to_js;
    if (auto r = put_field(host, raw, "segment", to_js(std::string(script_name(segment)), host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (auto r = put_field(host, raw, "value", to_js(value, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    if (auto r = put_field(host, raw, "label", to_js(label, host)); !r)
        return tl::make_unexpected(std::move(r.error()));
    return object;
}

TimeFieldSegmentEntry segment_entry(TimeOfDay time, bool hour12, TimeSegment segment) {
    uint32_t value = 0;
    switch (segment) {
        case TimeSegment::Hour: value = hour12 ? (time.hour() + 11) % 12 + 1 : time.hour(); break;
        case TimeSegment::Minute: value = time.minute(); break;
        case TimeSegment::Second: value = time.second(); break;
        case TimeSegment::Period: value = time.seconds / NOON; break;
    }
    if (segment == TimeSegment::Period)
        return TimeFieldSegmentEntry(SharedString::from_static(value ? "PM" : "AM"), value, segment);
    std::string label;
    two_digits(label, value);
    return TimeFieldSegmentEntry(SharedString(label), value, segment);
}

}  // namespace kiv_base::time_field

namespace kiv_core::element::value {

using kiv_base::time_field::HourCycle;
using kiv_base::time_field::TimeOfDay;
using kiv_base::time_field::TimePrecision;

Decoded<TimeOfDay> JsValue<TimeOfDay>::from_js(JsIn v) {
    if (auto s = v.as_string())
        if (auto t = kiv_base::time_field::read_time(*s)) return *t;
    return tl::make_unexpected(v.expected("a time of day (`09:30`, `09:30:15`)"));
}

Result<JsOwned> JsValue<TimeOfDay>::to_js(const TimeOfDay& v, const JsHost& host) {
    return JsValue<SharedString>::to_js(kiv_base::time_field::format_time(v.seconds, v.fraction, v.second() != 0),
                                        host);
}

Decoded<TimePrecision> JsValue<TimePrecision>::from_js(JsIn v) {
    if (auto s = v.as_string()) {
        if (*s == "minute") return TimePrecision::Minute;
        if (*s == "second") return TimePrecision::Second;
    }
    return tl::make_unexpected(v.expected(R"(one of "minute" | "second")"));
}

Decoded<HourCycle> JsValue<HourCycle>::from_js(JsIn v) {
    if (auto s = v.as_string()) {
        if (*s == "h23") return HourCycle::H23;
        if (*s == "h12") return HourCycle::H12;
    }
    return tl::make_unexpected(v.expected(R"(one of "h23" | "h12")"));
}

}  // namespace kiv_core::element::value
