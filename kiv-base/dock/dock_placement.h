#pragma once
// The state of one side dock: its extent across the area, whether it is shown and whether the user
// may close it, and the rules that keep the extent usable.

#include <cmath>
#include <optional>

namespace kiv_base::dock::dock_placement {

// The smallest extent a dock keeps, the one a dock gets without a usable size, and the largest one
// stored (an unbounded request, such as an infinite size from a script, stores this).
inline constexpr float MIN_DOCK_SIZE = 100.0f;
inline constexpr float DEFAULT_DOCK_SIZE = 200.0f;
inline constexpr float MAX_DOCK_SIZE = 100000.0f;

struct Dock {
    float size = DEFAULT_DOCK_SIZE;
    bool open = true;
    bool collapsible = true;
    bool operator==(const Dock&) const = default;
};

// The extent a saved layout's size gives: at least the minimum when finite, the default when
// absent, infinite or NaN.
inline float stored_dock_size(std::optional<float> size) {
    if (!size || !std::isfinite(*size)) return DEFAULT_DOCK_SIZE;
    return std::fmax(*size, MIN_DOCK_SIZE);
}

// The extent a requested size gives: the default without one, the minimum for NaN, and otherwise
// the size kept between the minimum and the largest stored extent.
inline float requested_dock_size(std::optional<float> size) {
    if (!size) return DEFAULT_DOCK_SIZE;
    if (std::isnan(*size)) return MIN_DOCK_SIZE;
    return std::fmin(std::fmax(*size, MIN_DOCK_SIZE), MAX_DOCK_SIZE);
}

}  // namespace kiv_base::dock::dock_placement

namespace kiv_base::dock {
using dock_placement::Dock;
}
