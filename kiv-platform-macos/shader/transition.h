#pragma once
// Shader transitions of `ShaderTransition` and `ScreenTransition` nodes: the picture the node showed
// becomes the start picture, the next shader pass takes the end picture, and the renderer advances
// the progress over the transition's length while the children stay hidden.

#include "kiv-platform-macos/shader/layers.h"

namespace kiv_platform_macos::shader {

void start_transition(Shaders& shaders, KivView& view, kiv_core::time::Duration length);

}  // namespace kiv_platform_macos::shader
