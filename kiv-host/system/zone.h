#pragma once
// Time-zone offsets from ICU's zone database (defined with the system facts, in system_info.cpp).

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv_host::system {

// The offset in milliseconds (raw plus daylight saving) of the IANA zone `zone` at `unix_ms`; none
// for a name ICU does not know.
std::optional<int64_t> zone_offset_ms(std::string_view zone, double unix_ms);

// Makes `zone_offset_ms` the engine's lookup (`kiv_core::platform::install_zone_offsets`).
void install_zone_offsets();

}  // namespace kiv_host::system
