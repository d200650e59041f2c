#pragma once
// Picking a colour from the screen for the engine: the desktop's sampler is shown and the engine is
// answered on node 1 with the request's id and, when a colour was picked, the colour packed as
// 0xRRGGBBAA. Main thread only.

#include "kiv-host/system/color_sampler.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

namespace kiv_platform_macos::app {
class Shell;
}

namespace kiv_platform_macos::screen_color {

// Shows the sampler and answers once the user has picked or cancelled; dropped, unanswered, when no
// engine runs. Without a sampler the answer carries no colour.
void pick_screen_color(app::Shell& shell, uint32_t id);

// sRGB components packed as 0xRRGGBBAA: each clamped to 0…1, scaled to 255 and rounded half away
// from zero; a component that is not a number counts as 0.
uint32_t pack(const std::array<double, 4>& rgba);

// The desktop portal's colour picker, reached over the session bus; a desktop without the portal
// answers without a colour.
std::unique_ptr<kiv_host::system::ColorSampler> portal_sampler();

}  // namespace kiv_platform_macos::screen_color
