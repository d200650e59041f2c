#pragma once
// How a drawing combines with what is already there; shared by the recorded drawings and the host
// canvas that replays them, so one code means one mode everywhere.

#include <cstdint>
#include <optional>
#include <string_view>

namespace kiv_core::canvas {

// The compositing and blending modes in their code order (0..25), "source-over" first.
enum class Composite : uint8_t {
    SourceOver,
    SourceIn,
    SourceOut,
    SourceAtop,
    DestinationOver,
    DestinationIn,
    DestinationOut,
    DestinationAtop,
    Lighter,
    Copy,
    Xor,
    Multiply,
    Screen,
    Overlay,
    Darken,
    Lighten,
    ColorDodge,
    ColorBurn,
    HardLight,
    SoftLight,
    Difference,
    Exclusion,
    Hue,
    Saturation,
    Color,
    Luminosity,
};
inline constexpr int COMPOSITE_COUNT = 26;

// The keyword of each mode, indexed by its code.
extern const std::string_view COMPOSITE_KEYWORDS[COMPOSITE_COUNT];

// The mode a keyword names, compared exactly (case and white space count).
std::optional<Composite> parse_composite(std::string_view keyword);

}  // namespace kiv_core::canvas
