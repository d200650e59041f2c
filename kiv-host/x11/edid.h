#pragma once
// What identifies a monitor across restarts, read from its EDID block and found for each output of the X
// server through RandR: the vendor (the three-letter manufacturer code in its packed 16-bit form), the
// product code and the serial number.

#include <xcb/xcb.h>

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>

namespace kiv_host::x11 {

struct MonitorIds {
    uint32_t vendor = 0;
    uint32_t model = 0;
    uint32_t serial = 0;
    bool operator==(const MonitorIds&) const = default;
};

// The ids in an EDID base block; none when the block is short, lacks the fixed header or fails its
// checksum.
std::optional<MonitorIds> parse_edid(std::span<const uint8_t> edid);

// The ids of every connected RandR output that exposes an EDID, by output name (the name Qt gives the
// screen). Empty when the server has no RandR.
std::map<std::string, MonitorIds> monitor_ids_by_output(xcb_connection_t* connection);

}  // namespace kiv_host::x11
