#pragma once
// Canvas fonts as CSS font texts name them, and the metrics of measured text.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv_core::canvas {

struct CanvasFont {
    float size = 10;
    uint16_t weight = 400;
    std::optional<std::string> family;
    bool operator==(const CanvasFont&) const = default;

    // Reads "[italic] [weight] <size>px|pt [family, ...]"; nothing for text it cannot read.
    static std::optional<CanvasFont> parse(std::string_view text);
};

struct TextMetrics {
    float width = 0;
    float ascent = 0;
    float descent = 0;
    bool operator==(const TextMetrics&) const = default;
};

}  // namespace kiv_core::canvas
