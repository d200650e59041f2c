#pragma once
// Software filtering of image frames: a stack blur of integer radius and a 4 × 5 colour matrix, applied
// to the bitmaps themselves before they reach a layer. Runs on whatever thread filters frames; keeps
// nothing between calls.

#include "kiv-host/canvas/image.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>

namespace kiv_platform_macos::image::blur {

// Rows of red, green, blue and alpha; each row's fifth entry is a constant.
using ColorMatrix = std::array<float, 20>;

constexpr int MAX_RADIUS = 254;

// The image blurred by `radius` (rounded, at most 254) and passed through `matrix` (on straight
// colours), or null when there is nothing to do; the caller then keeps the image as it is.
std::shared_ptr<kiv_host::canvas::Image> filtered(const kiv_host::canvas::Image& image,
                                                  const std::optional<ColorMatrix>& matrix, double radius);

// Blurs `count` pixels of four bytes in place, starting at `start` and `step` bytes apart; pixels
// beyond either end repeat the end pixel. `stack` holds 2r + 1 entries and is reused between lines.
void blur_line(uint8_t* bytes, size_t start, size_t step, size_t count, int r, std::array<uint32_t, 4>* stack);

}  // namespace kiv_platform_macos::image::blur
