#pragma once
// When the shader pass runs: on the display link while something animates, once on the main queue for
// a single change on an idle surface, and after the GPU finished the frames in flight (an empty command
// buffer's completion), so the display link does not tick just to wait for the GPU.

#include "kiv-platform-macos/shader/layers.h"

namespace kiv_platform_macos::shader {

enum class Need : uint8_t { Settled = 0, InFlight = 1, Redraw = 2, Active = 3 };

Need need(KivView& view);
Need needs(Shaders& shaders);
void start(Shaders& shaders);
void pass(Shaders& shaders);
Drive next_drive(Shaders& shaders);
bool when_done(Shaders& shaders, uint64_t generation);
void wake(Shaders& shaders);

}  // namespace kiv_platform_macos::shader
