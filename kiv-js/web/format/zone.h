#pragma once
// Zones of date formats: the device's zone, UTC and fixed offsets, with no zone database. The
// device's zone is named from `TZ` or the target of "/etc/localtime"; its offsets come from the
// script engine's own local-time rules.

#include "kiv-js/web/format/date.h"
#include "kiv-js/web/js.h"

#include "kiv-core/platform/locale.h"

#include <optional>
#include <string>
#include <string_view>

namespace kiv_js::web::format {

// UTC or a fixed offset for "Z", "UTC", "Etc/GMT", "+08:00", "-0530", "−05:30"...; none otherwise.
std::optional<FormatZone> fixed_zone(std::string_view text);
// Minutes of "08:00", "0800" or "08" (colons dropped first); none for anything else.
std::optional<int32_t> parse_offset(std::string_view text);

// Where the device's zone came from: the zone, whether `TZ` gave none so the fallback was asked,
// and whether the fallback found one.
struct DeviceZone {
    std::optional<kiv_core::platform::TimeZone> zone;
    bool fell_back = false;
    bool found = false;
};
// The device's zone from a `TZ` value (none when unset), else from `fallback`.
DeviceZone posix_zone(std::optional<std::string_view> tz,
                      const std::function<std::optional<kiv_core::platform::TimeZone>()>& fallback);
// The zone a symbolic link such as "/etc/localtime" points at; none when it cannot be read.
std::optional<kiv_core::platform::TimeZone> system_zone_of(const char* link);

// The `timeZone` option: absent is the device's zone; a RangeError for a name that is none of the
// known ones.
js::Result<FormatZone> zone_option(JSContext* ctx, JSValueConst options);
// The name the device's zone is known by, when it has one.
js::Result<std::optional<std::string>> local_zone_name(JSContext* ctx);
// The device's offset in minutes east of UTC at a time value.
js::Result<int32_t> local_offset(JSContext* ctx, double time);
// The zone as `resolvedOptions` names it.
js::Result<std::string> zone_text(JSContext* ctx, const FormatZone& zone);
// The current time as a time value; RangeError "Invalid time value" beyond the representable range.
js::Result<double> now_ms(JSContext* ctx);

}  // namespace kiv_js::web::format
