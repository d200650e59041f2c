#pragma once
// What the engine answers when a component measures a mounted node or asks for a list's scroll
// position, and the JSON shapes those answers take for a script.

#include <cstdint>
#include <optional>
#include <string>

namespace kiv_core::core::measure {

struct Measurement {
    // The node's frame relative to its parent.
    float x = 0, y = 0, width = 0, height = 0;
    // The node's position in the window.
    float page_x = 0, page_y = 0;
    bool operator==(const Measurement&) const = default;
};

// The first visible row of a list and how far it is scrolled.
struct ListScrollPosition {
    uint32_t index = 0;
    float offset = 0;
    bool operator==(const ListScrollPosition&) const = default;
};

// {"bounds":{"origin":{"x":..,"y":..},"size":{"width":..,"height":..}},"pagePosition":{"x":..,"y":..}},
// or null.
std::string to_json(const std::optional<Measurement>& measurement);
// {"index":..,"offset":..}, or null.
std::string to_json(const std::optional<ListScrollPosition>& position);

}  // namespace kiv_core::core::measure
