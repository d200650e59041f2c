#pragma once
// Unit types: each wraps one number so that a length in points cannot be passed where device pixels
// or an angle are expected. Plain aggregates; arithmetic only where it keeps the unit.

#include <compare>
#include <cstdint>
#include <optional>

namespace kiv_core::geometry {

// A length in logical points, the layout unit.
struct Points {
    float value = 0.0f;

    constexpr Points() = default;
    constexpr explicit Points(float v) : value(v) {}

    // Applies the minimum as fmax does, then the maximum as fmin does (bounds arrive as doubles and
    // are narrowed). NaN therefore turns into the first bound present, and stays NaN with none.
    Points clamped(std::optional<double> min, std::optional<double> max) const;

    constexpr Points operator+(Points o) const { return Points(value + o.value); }
    constexpr Points operator-(Points o) const { return Points(value - o.value); }
    constexpr Points operator-() const { return Points(-value); }
    constexpr Points operator*(float f) const { return Points(value * f); }
    constexpr Points operator/(float f) const { return Points(value / f); }
    constexpr Points& operator+=(Points o) { value += o.value; return *this; }
    constexpr Points& operator-=(Points o) { value -= o.value; return *this; }
    constexpr bool operator==(const Points&) const = default;
    constexpr auto operator<=>(const Points&) const = default;
};

// A fraction of a containing size: 0.5 is half.
struct Percentage {
    float value = 0.0f;
    constexpr Percentage() = default;
    constexpr explicit Percentage(float fraction) : value(fraction) {}
    constexpr bool operator==(const Percentage&) const = default;
    constexpr auto operator<=>(const Percentage&) const = default;
};

// An angle in radians.
struct Radians {
    float value = 0.0f;
    constexpr Radians() = default;
    constexpr explicit Radians(float v) : value(v) {}
    constexpr bool operator==(const Radians&) const = default;
    constexpr auto operator<=>(const Radians&) const = default;
};

// A length in physical pixels of a display.
struct DevicePixels {
    int32_t value = 0;
    constexpr DevicePixels() = default;
    constexpr explicit DevicePixels(int32_t v) : value(v) {}
    constexpr DevicePixels operator+(DevicePixels o) const { return DevicePixels(value + o.value); }
    constexpr DevicePixels operator-(DevicePixels o) const { return DevicePixels(value - o.value); }
    constexpr bool operator==(const DevicePixels&) const = default;
    constexpr auto operator<=>(const DevicePixels&) const = default;
};

// A length in the scaled pixel space of canvas drawing.
struct ScaledPixels {
    float value = 0.0f;
    constexpr ScaledPixels() = default;
    constexpr explicit ScaledPixels(float v) : value(v) {}
    constexpr bool operator==(const ScaledPixels&) const = default;
    constexpr auto operator<=>(const ScaledPixels&) const = default;
};

// A length that resolves without layout: points, rems (16 points each) or a fraction of the
// containing size.
struct DefiniteLength {
    enum class Kind : uint8_t { Points = 0, Rems = 1, Fraction = 2 };
    static constexpr float POINTS_PER_REM = 16.0f;

    Kind kind = Kind::Points;
    float value = 0.0f;

    static constexpr DefiniteLength points(float v) { return {Kind::Points, v}; }
    static constexpr DefiniteLength rems(float v) { return {Kind::Rems, v}; }
    static constexpr DefiniteLength fraction(float f) { return {Kind::Fraction, f}; }

    // Points for the absolute kinds; the fraction of `containing` for the relative one.
    constexpr float resolve(float containing) const {
        switch (kind) {
        case Kind::Points: return value;
        case Kind::Rems: return value * POINTS_PER_REM;
        case Kind::Fraction: return value * containing;
        }
        return value;
    }
    constexpr bool operator==(const DefiniteLength&) const = default;
};

// A length that may also be automatic (no definite length).
struct Length {
    std::optional<DefiniteLength> definite;

    constexpr Length() = default;
    constexpr Length(DefiniteLength length) : definite(length) {}
    constexpr Length(Points points) : definite(DefiniteLength::points(points.value)) {}
    static constexpr Length automatic() { return Length(); }
    constexpr bool is_auto() const { return !definite.has_value(); }
    constexpr bool operator==(const Length&) const = default;
};

}  // namespace kiv_core::geometry
