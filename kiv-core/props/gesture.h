#pragma once
// The animated values a node's gestures drive: its pan along x and y, its pinch scale and its
// rotation, each the id of an animated node. A node with any of them is registered with the
// platform's gesture handling; an empty record removes that registration.

#include <cstdint>
#include <optional>

namespace kiv_core::props {

struct GestureValues {
    std::optional<uint32_t> pan_x;
    std::optional<uint32_t> pan_y;
    std::optional<uint32_t> pinch;
    std::optional<uint32_t> rotation;

    bool is_empty() const { return !pan_x && !pan_y && !pinch && !rotation; }
    bool operator==(const GestureValues&) const = default;
};

}  // namespace kiv_core::props
