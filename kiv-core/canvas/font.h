#pragma once
// Canvas fonts as CSS font texts name them, and the metrics of measured text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv_core::text {
struct ResolvedTextStyle;
}

namespace kiv_core::canvas {

struct CanvasFont {
    float size = 10;
    uint16_t weight = 400;
    std::optional<std::string> family;
    uint8_t variant = 0;  // style::font_variant bits
    uint8_t style = 0;    // 0 normal; any other code slants the text
    bool operator==(const CanvasFont&) const = default;

    // Reads "[italic] [weight] <size>px|pt [family, ...]"; nothing for text it cannot read.
    static std::optional<CanvasFont> parse(std::string_view text);
    // The text style a font is made from: the family list, size, weight, slant and variant bits.
    text::ResolvedTextStyle text_style() const;
};

struct TextMetrics {
    float width = 0;
    float ascent = 0;
    float descent = 0;
    bool operator==(const TextMetrics&) const = default;
};

}  // namespace kiv_core::canvas
