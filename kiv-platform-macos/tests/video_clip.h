#pragma once
// A video clip made by the tests: an uncompressed AVI, so that every pixel of every frame is known.

#include <cstdint>
#include <filesystem>

namespace kiv_platform_macos::testing {

// Writes `frames` frames of 64×48 at 10 frames a second: four quadrants in red, green, blue and
// white, and a black bar 4 pixels wide whose left edge moves 4 pixels a frame.
void write_test_clip(const std::filesystem::path& path, uint32_t frames);

}  // namespace kiv_platform_macos::testing
