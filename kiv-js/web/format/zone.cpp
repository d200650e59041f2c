#include "kiv-js/web/format/zone.h"

#include "kiv-core/text/unicode.h"
#include "kiv-core/text/white_space.h"
#include "kiv-core/time/time.h"
#include "kiv-js/env/env.h"
#include "kiv-js/web/mod.h"

#include <fmt/format.h>

#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <unistd.h>

namespace kiv_js::web::format {

namespace {

using js::Result;
using js::V;

constexpr double MAX_TIME = 8.64e15;
// Half a year: a fixed-offset name the environment reports must hold across both seasons.
constexpr double HALF_YEAR_MS = 15'724'800'000.0;

std::string upper_ascii(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return out;
}

bool same_ascii_case_insensitive(std::string_view a, std::string_view b) { return upper_ascii(a) == upper_ascii(b); }

// The zone the engine last reported to the script environment, when it reported one.
std::optional<std::string> reported_zone(JSContext* ctx) {
    const env::Env* environment = env::of(ctx);
    if (!environment || !environment->environment) return std::nullopt;
    return std::string(environment->environment->locale_settings.time_zone.as_str());
}

std::string_view without_colon(std::string_view text) {
    text = kiv_core::text::trim(text);
    if (!text.empty() && text.front() == ':') text.remove_prefix(1);
    return text;
}

std::optional<std::string> tz_variable() {
    const char* value = std::getenv("TZ");
    if (!value) return std::nullopt;
    std::string text(value);
    if (!kiv_core::text::is_valid_utf8(text)) return std::nullopt;
    return text;
}

std::string offset_text(int32_t minutes) {
    const int64_t magnitude = std::llabs(int64_t(minutes));
    return fmt::format("{}{:02}:{:02}", minutes >= 0 ? "+" : "-", magnitude / 60, magnitude % 60);
}

}  // namespace

std::optional<int32_t> parse_offset(std::string_view text) {
    std::string digits;
    for (char c : text) {
        if (c == ':') continue;
        if (c < '0' || c > '9') return std::nullopt;
        digits.push_back(c);
    }
    if (digits.size() != 2 && digits.size() != 4) return std::nullopt;
    const int32_t hours = (digits[0] - '0') * 10 + (digits[1] - '0');
    const int32_t minutes = digits.size() == 4 ? (digits[2] - '0') * 10 + (digits[3] - '0') : 0;
    if (hours >= 24 || minutes >= 60) return std::nullopt;
    return hours * 60 + minutes;
}

std::optional<FormatZone> fixed_zone(std::string_view text) {
    if (text.empty()) return std::nullopt;
    static constexpr std::array<std::string_view, 7> UTC{"Z", "UTC", "GMT", "UCT", "ETC/UTC", "ETC/GMT", "ETC/UCT"};
    const std::string upper = upper_ascii(text);
    for (std::string_view name : UTC)
        if (upper == name) return FormatZone{FormatZone::Kind::Utc, 0};
    int32_t sign = 0;
    if (text.front() == '+') {
        sign = 1;
        text.remove_prefix(1);
    } else if (text.front() == '-') {
        sign = -1;
        text.remove_prefix(1);
    } else if (text.starts_with("\u2212")) {
        sign = -1;
        text.remove_prefix(3);
    } else {
        return std::nullopt;
    }
    const std::optional<int32_t> minutes = parse_offset(text);
    if (!minutes) return std::nullopt;
    return FormatZone{FormatZone::Kind::Fixed, sign * *minutes};
}

std::optional<kiv_core::platform::TimeZone> system_zone_of(const char* link) {
    std::array<char, 4096> target{};
    const ssize_t length = ::readlink(link, target.data(), target.size() - 1);
    if (length <= 0) return std::nullopt;
    const std::string text = kiv_core::text::to_valid_utf8(std::string_view(target.data(), size_t(length)));
    return kiv_core::platform::TimeZone::parse(text);
}

DeviceZone posix_zone(std::optional<std::string_view> tz,
                      const std::function<std::optional<kiv_core::platform::TimeZone>()>& fallback) {
    using kiv_core::platform::TimeZone;
    const auto fall_back = [&] {
        DeviceZone out;
        out.fell_back = true;
        out.zone = fallback();
        out.found = out.zone.has_value();
        return out;
    };
    if (!tz) return fall_back();
    const std::string_view value = without_colon(*tz);
    if (kiv_core::text::trim(*tz).empty()) return DeviceZone{TimeZone(), false, false};
    static constexpr std::array<std::string_view, 7> NAMED_RULES{"GMT0",    "GMT+0",   "GMT-0",  "EST5EDT",
                                                                 "CST6CDT", "MST7MDT", "PST8PDT"};
    const bool named = std::find(NAMED_RULES.begin(), NAMED_RULES.end(), value) != NAMED_RULES.end();
    if (kiv_core::platform::is_posix_rule(value) && !named) return fall_back();
    if (auto parsed = TimeZone::parse(value)) return DeviceZone{*parsed, false, false};
    return fall_back();
}

Result<double> now_ms(JSContext* ctx) {
    const double now = kiv_core::time::unix_ms();
    if (!std::isfinite(now) || std::fabs(now) > MAX_TIME) return tl::unexpected(js::range_error(ctx, "Invalid time value"));
    return now;
}

Result<int32_t> local_offset(JSContext* ctx, double time) {
    Web* state = web(ctx);
    if (!state) return js::thrown();
    V date;
    if (state->intrinsic_date.is_object()) {
        // Made as a double outright: the engine's JS_NewFloat64 first converts the value to a 32-bit
        // integer, which is undefined for the times far from 1970 that dates may hold.
        JSValue argument = __JS_NewFloat64(ctx, time);
        date = V::take(ctx, JS_CallConstructor(ctx, state->intrinsic_date.get(), 1, &argument));
        JS_FreeValue(ctx, argument);
    }
    if (date.is_exception() || !date.is_object()) return js::thrown();
    Result<V> minutes = js::call(ctx, state->date_get_timezone_offset.get(), date.get());
    if (!minutes) return js::thrown();
    const auto [failed, number] = js::to_number(ctx, minutes->get());
    if (failed) return js::thrown();
    if (!std::isfinite(number)) return 0;
    const double east = -std::trunc(number);
    return int32_t(std::clamp(east, double(std::numeric_limits<int32_t>::min()), double(std::numeric_limits<int32_t>::max())));
}

Result<std::optional<std::string>> local_zone_name(JSContext* ctx) {
    const std::optional<std::string> tz = tz_variable();
    const DeviceZone device = posix_zone(tz ? std::optional<std::string_view>(*tz) : std::nullopt,
                                         [] { return system_zone_of("/etc/localtime"); });
    if (tz && device.fell_back) {
        const std::string_view rest = without_colon(*tz);
        if (rest.empty()) return std::optional<std::string>();
        if (rest != "/etc/localtime") return std::optional<std::string>(std::string(rest));
    }
    if (device.zone) return std::optional<std::string>(std::string(device.zone->as_str()));
    const std::optional<std::string> reported = reported_zone(ctx);
    if (!reported) return std::optional<std::string>();
    Result<double> now = now_ms(ctx);
    if (!now) return js::thrown();
    Result<int32_t> a = local_offset(ctx, *now);
    if (!a) return js::thrown();
    Result<int32_t> b = local_offset(ctx, *now + HALF_YEAR_MS);
    if (!b) return js::thrown();
    const std::optional<FormatZone> fixed = fixed_zone(*reported);
    const bool accepted = !fixed || (fixed->kind == FormatZone::Kind::Utc && *a == 0 && *b == 0) ||
                          (fixed->kind == FormatZone::Kind::Fixed && *a == fixed->offset && *b == fixed->offset);
    return accepted ? reported : std::optional<std::string>();
}

Result<FormatZone> zone_option(JSContext* ctx, JSValueConst options) {
    if (!JS_IsObject(options)) return FormatZone{};
    Result<V> value = js::get(ctx, options, "timeZone");
    if (!value) return js::thrown();
    if (value->is_undefined()) return FormatZone{};
    Result<std::string> text = js::to_string(ctx, value->get());
    if (!text) return js::thrown();
    if (std::optional<FormatZone> fixed = fixed_zone(*text)) return *fixed;
    Result<std::optional<std::string>> local = local_zone_name(ctx);
    if (!local) return js::thrown();
    if (*local && same_ascii_case_insensitive(**local, *text)) return FormatZone{};
    return tl::unexpected(js::range_error(
        ctx, fmt::format("Invalid time zone specified: {} (kiv knows the device's zone, UTC and offsets such as +08:00)",
                         *text)));
}

Result<std::string> zone_text(JSContext* ctx, const FormatZone& zone) {
    switch (zone.kind) {
    case FormatZone::Kind::Utc: return std::string("UTC");
    case FormatZone::Kind::Fixed: return offset_text(zone.offset);
    case FormatZone::Kind::Local: break;
    }
    Result<std::optional<std::string>> name = local_zone_name(ctx);
    if (!name) return js::thrown();
    if (*name) return **name;
    Result<double> now = now_ms(ctx);
    if (!now) return js::thrown();
    Result<int32_t> offset = local_offset(ctx, *now);
    if (!offset) return js::thrown();
    return offset_text(*offset);
}

}  // namespace kiv_js::web::format
