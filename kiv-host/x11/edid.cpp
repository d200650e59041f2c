#include "kiv-host/x11/edid.h"

#include "kiv-host/x11/xcb_reply.h"

#include <xcb/randr.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace kiv_host::x11 {

namespace {

constexpr uint8_t EDID_HEADER[8] = {0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
constexpr size_t EDID_BLOCK = 128;

}  // namespace

std::optional<MonitorIds> parse_edid(std::span<const uint8_t> edid) {
    if (edid.size() < EDID_BLOCK || std::memcmp(edid.data(), EDID_HEADER, sizeof EDID_HEADER) != 0) return std::nullopt;
    uint8_t sum = 0;
    for (size_t i = 0; i < EDID_BLOCK; ++i) sum = uint8_t(sum + edid[i]);
    if (sum != 0) return std::nullopt;
    MonitorIds ids;
    // The manufacturer code is stored big-endian, the product code and serial little-endian.
    ids.vendor = uint32_t(edid[8]) << 8 | edid[9];
    ids.model = uint32_t(edid[10]) | uint32_t(edid[11]) << 8;
    ids.serial = uint32_t(edid[12]) | uint32_t(edid[13]) << 8 | uint32_t(edid[14]) << 16 | uint32_t(edid[15]) << 24;
    return ids;
}

std::map<std::string, MonitorIds> monitor_ids_by_output(xcb_connection_t* connection) {
    std::map<std::string, MonitorIds> out;
    if (!connection) return out;
    const xcb_query_extension_reply_t* randr = xcb_get_extension_data(connection, &xcb_randr_id);
    if (!randr || !randr->present) return out;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (!screen) return out;

    static constexpr char EDID_NAME[] = "EDID";
    auto atom = reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(sizeof EDID_NAME - 1), EDID_NAME), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE) return out;

    auto resources = reply(xcb_randr_get_screen_resources_current_reply(
        connection, xcb_randr_get_screen_resources_current(connection, screen->root), nullptr));
    if (!resources) return out;
    const xcb_randr_output_t* outputs = xcb_randr_get_screen_resources_current_outputs(resources.get());
    const int count = xcb_randr_get_screen_resources_current_outputs_length(resources.get());
    for (int i = 0; i < count; ++i) {
        auto info = reply(xcb_randr_get_output_info_reply(
            connection, xcb_randr_get_output_info(connection, outputs[i], resources->config_timestamp), nullptr));
        if (!info || info->connection != XCB_RANDR_CONNECTION_CONNECTED) continue;
        const std::string name(reinterpret_cast<const char*>(xcb_randr_get_output_info_name(info.get())),
                               size_t(xcb_randr_get_output_info_name_length(info.get())));
        // 128 bytes in 32-bit units: the base block is all the ids need.
        auto property = reply(xcb_randr_get_output_property_reply(
            connection,
            xcb_randr_get_output_property(connection, outputs[i], atom->atom, XCB_ATOM_INTEGER, 0, 32, 0, 0),
            nullptr));
        if (!property || property->format != 8) continue;
        const auto* data = xcb_randr_get_output_property_data(property.get());
        const int length = xcb_randr_get_output_property_data_length(property.get());
        if (auto ids = parse_edid({data, size_t(length)})) out[name] = *ids;
    }
    return out;
}

}  // namespace kiv_host::x11
