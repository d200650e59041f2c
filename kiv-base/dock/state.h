#pragma once
// Where a region of a dock area is: the center or one of the three side docks.

#include <cstdint>
#include <string_view>

namespace kiv_base::dock::state {

enum class DockPlacement : uint8_t { Center = 0, Left = 1, Bottom = 2, Right = 3 };

// The side docks in the order every list of them keeps: left, right, bottom.
inline constexpr DockPlacement DOCK_ORDER[] = {DockPlacement::Left, DockPlacement::Right, DockPlacement::Bottom};

// A dock's position in that order (the center comes before all of them).
constexpr int dock_rank(DockPlacement placement) {
    switch (placement) {
        case DockPlacement::Center: return -1;
        case DockPlacement::Left: return 0;
        case DockPlacement::Right: return 1;
        case DockPlacement::Bottom: return 2;
    }
    return -1;
}

// "center", "left", "bottom" or "right".
std::string_view placement_name(DockPlacement placement);

}  // namespace kiv_base::dock::state

namespace kiv_base::dock {
using state::DockPlacement;
}
