#pragma once
// The packed colour that style records, CSS values, gradient stops, shadows, filters and text runs
// store: red in the top byte, alpha in the low byte. 0 is transparent black.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv_core::color {
struct Rgba;
struct Hsla;
}  // namespace kiv_core::color

namespace kiv_core::style {

struct Color {
    uint32_t value = 0;

    constexpr Color() = default;
    constexpr explicit Color(uint32_t packed) : value(packed) {}
    static constexpr Color rgba(uint8_t r, uint8_t g, uint8_t b, uint8_t a) {
        return Color((uint32_t(r) << 24) | (uint32_t(g) << 16) | (uint32_t(b) << 8) | uint32_t(a));
    }
    static constexpr Color transparent() { return Color(0); }
    static constexpr Color black() { return Color(0x000000FF); }
    static constexpr Color white() { return Color(0xFFFFFFFF); }

    static Color from(const color::Rgba& rgba);
    static Color from(const color::Hsla& hsla);
    // The CSS colour grammar.
    static std::optional<Color> parse(std::string_view text);

    constexpr uint8_t r() const { return uint8_t(value >> 24); }
    constexpr uint8_t g() const { return uint8_t(value >> 16); }
    constexpr uint8_t b() const { return uint8_t(value >> 8); }
    constexpr uint8_t a() const { return uint8_t(value); }

    // Multiplies the alpha byte by `x` clamped to 0..1 (it does not replace it); RGB unchanged.
    Color with_alpha(float x) const;
    // "#rrggbbaa" in lower case.
    std::string to_hex_lower() const;

    constexpr bool operator==(const Color&) const = default;
};

}  // namespace kiv_core::style
