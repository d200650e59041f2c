#pragma once
// The offset of a time zone from UTC at an instant, for engine-thread code that needs local dates.
// The zone rules live with the host (its time-zone database); the host installs its lookup once at
// start, and every thread asks through here. Without an installed lookup every zone reads as UTC.
// (Defined with the locale conventions, in locale.cpp.)

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv_core::platform {

// The offset in milliseconds (standard plus daylight saving) of `zone` at `unix_ms`; none for a
// zone the rules do not know.
using ZoneOffsetLookup = std::optional<int64_t> (*)(std::string_view zone, double unix_ms);

// Installs the host's lookup; later calls replace it. Safe from any thread.
void install_zone_offsets(ZoneOffsetLookup lookup);

// The offset of `zone` at `unix_ms`: the lookup's answer; 0 for "UTC", for an empty name, when no
// lookup is installed, and for a zone the lookup does not know (logged once per process for each
// such name, up to 32 names).
int64_t zone_offset_ms(std::string_view zone, double unix_ms);

}  // namespace kiv_core::platform
