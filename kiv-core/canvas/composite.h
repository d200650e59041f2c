#pragma once
// How a drawing combines with what is already there; shared by the recorded drawings and the host
// canvas that replays them, so one code means one mode everywhere.

#include <cstdint>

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

}  // namespace kiv_core::canvas
