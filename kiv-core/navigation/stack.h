#pragma once
// The bookkeeping of a navigation stack: the screens shown, bottom first, and those the user popped
// before the application stopped declaring them; what was last reported of a stack's size and
// insets; and the easing of pushes and pops.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace kiv_core::ops {
class EventPayload;
}

namespace kiv_core::navigation {

struct Stack {
    std::vector<uint32_t> entries;
    std::vector<uint32_t> popped;

    // Pops the top screen into `popped`; none with fewer than two entries (the root stays).
    std::optional<uint32_t> pop();
    // Takes the screens the application now declares, bottom first; popped screens stay off until
    // the application stops declaring them. Answers the previous entries.
    std::vector<uint32_t> reconcile(const std::vector<uint32_t>& declared);
};

using Insets = std::array<float, 4>;  // top, right, bottom, left

// The size and insets last reported, if any.
struct Reported {
    enum class Change : uint8_t { Unchanged, SizeChanged, InsetsChanged };
    bool any = false;
    float width = 0, height = 0;
    Insets insets{};

    // Records a new report: a width of 0 or less reports nothing.
    Change update(float width, float height, const Insets& insets);
};

// The payload of an insets event: "top", "right", "bottom" and "left".
ops::EventPayload insets_payload(const Insets& insets);

// Cubic ease-out of `t` clamped to 0 … 1.
double ease(double t);

}  // namespace kiv_core::navigation
