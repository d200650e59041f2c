#pragma once
// A report of an animation that ended, as the animation graph hands it to its owner and the owner
// sends it on to the engine thread.

#include <cstdint>
#include <optional>

namespace kiv_core::animation::graph {

struct Finished {
    // The number read, for a report that answers a value read; none for an animation.
    std::optional<float> value;
    // The animation's id, or the callback id of a value read.
    uint32_t id = 0;
    // True when the animation ran to its end, false when it was stopped or replaced.
    bool finished = false;
    bool operator==(const Finished&) const = default;
};

}  // namespace kiv_core::animation::graph
