#pragma once
// A renderer over the recording fake GPU, a manual clock entered on the test's thread, and layers
// made from a few lines.

#include "kiv-core/time/time.h"
#include "kiv-engine/shader/renderer.h"
#include "kiv-engine/shader/view.h"
#include "kiv-engine/tests/fake_gpu.h"

#include <memory>
#include <string>

namespace kiv_engine::shader::testing {

inline std::shared_ptr<kiv_core::shader::Shader> make_shader(std::string source, bool pictures = false,
                                                             uint32_t uniform_size = 0,
                                                             bool animated = false) {
    auto s = std::make_shared<kiv_core::shader::Shader>();
    s->wgsl = "// prelude\n" + source;
    s->hash = std::hash<std::string>{}(source);
    s->uniform_size = uniform_size;
    s->reads_pictures = pictures;
    s->animated = animated;
    s->samplers = pictures ? kiv_core::shader::SAMPLES_CONTENT : 0;
    return s;
}

inline std::shared_ptr<kiv_core::shader::ShaderLayer> make_layer(
    std::shared_ptr<const kiv_core::shader::Shader> shader, float overflow = 0, uint8_t mode = 0) {
    auto l = std::make_shared<kiv_core::shader::ShaderLayer>();
    l->shader = std::move(shader);
    l->overflow = overflow;
    l->mode = mode;
    return l;
}

struct GpuFixture {
    kiv_core::time::Clock clock = kiv_core::time::Clock::manual();
    kiv_core::time::ClockGuard guard = clock.enter();
    FakeInstance instance;
    std::shared_ptr<Renderer> renderer;
    FakeDevice& device;

    explicit GpuFixture(uint32_t max_side = 8192)
        : renderer(
              (instance.adapter->own.max_texture_dimension_2d = max_side, Renderer::create(instance, false))),
          device(*instance.adapter->device) {}

    kiv_core::time::Instant now() const { return clock.now(); }
    void advance_ms(uint64_t ms) { clock.advance_by(kiv_core::time::Duration::from_millis(ms)); }
};

}  // namespace kiv_engine::shader::testing
