#pragma once
// The GPU backend over OpenGL ES 3.0 through EGL (Mesa's software rasteriser where there is no GPU).

#include "kiv-engine/shader/gpu.h"

#include <memory>

namespace kiv_engine::shader::gpu {

// An instance whose adapter is a surfaceless EGL display with an OpenGL ES 3.0 context; requesting
// the adapter fails with EGL's reason where there is none.
std::shared_ptr<Instance> gles_instance();

}  // namespace kiv_engine::shader::gpu
