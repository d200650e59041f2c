#pragma once
// Small shapes generic over their unit. Field order is part of their external forms (JSON arrays
// are read in this order), so keep it.

#include "kiv-core/geometry/units.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv_core::geometry {

template <typename U>
struct Point {
    U x{};
    U y{};
    constexpr bool operator==(const Point&) const = default;
};

template <typename U>
struct Size {
    U width{};
    U height{};
    constexpr bool operator==(const Size&) const = default;
};

// A rectangle: its top-left corner and its extent.
template <typename U>
struct Bounds {
    Point<U> origin{};
    Size<U> size{};
    constexpr bool operator==(const Bounds&) const = default;
};

// One value per edge of a box: insets, paddings, hit slop.
template <typename U>
struct Edges {
    U top{};
    U right{};
    U bottom{};
    U left{};

    static constexpr Edges all(U v) { return {v, v, v, v}; }
    constexpr bool operator==(const Edges&) const = default;
};

// One value per corner: radii, mostly.
template <typename U>
struct Corners {
    U top_left{};
    U top_right{};
    U bottom_right{};
    U bottom_left{};

    static constexpr Corners all(U v) { return {v, v, v, v}; }
    constexpr bool operator==(const Corners&) const = default;
};

enum class Axis : uint8_t { Vertical = 0, Horizontal = 1 };

// "vertical" or "horizontal": how scripts name an axis.
std::string_view axis_name(Axis axis);
// Exactly one of the two names (case matters), or none.
std::optional<Axis> parse_axis(std::string_view name);

}  // namespace kiv_core::geometry
