#pragma once
// What the engine answers when a component measures a mounted node.

namespace kiv_core::core::measure {

struct Measurement {
    // The node's frame relative to its parent.
    float x = 0, y = 0, width = 0, height = 0;
    // The node's position in the window.
    float page_x = 0, page_y = 0;
    bool operator==(const Measurement&) const = default;
};

}  // namespace kiv_core::core::measure
