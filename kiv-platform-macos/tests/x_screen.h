#pragma once
// Reads pixels back from an X server, as a person would see them on the screen.

#include "kiv-host/canvas/image.h"
#include "kiv-host/geometry/geometry.h"

#include <memory>
#include <string>

namespace kiv_platform_macos::testing {

// The screen's pixels inside `rect` (whole pixels, screen coordinates) on `display`; null when the
// display cannot be reached or the rectangle lies off the screen.
std::shared_ptr<kiv_host::canvas::Image> read_screen(const std::string& display,
                                                     kiv_host::geometry::Rect rect);

}  // namespace kiv_platform_macos::testing
