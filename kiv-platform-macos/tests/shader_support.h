#pragma once
// A headless surface with a shader node for the shader layer tests: node 2 at (20, 10), 100 × 50
// points, with a red child 3 filling it, and the surface's shader part drawing through the recording
// fake GPU (or through one that finds no adapter).

#include "kiv-engine/tests/fake_gpu.h"
#include "kiv-platform-macos/shader/layers.h"
#include "surface_support.h"

#include <memory>
#include <string>

namespace kiv_platform_macos::shader::testing {

namespace item = kiv_core::mount::item;
namespace si = kiv_core::shader;
using kiv_core::mount::MountBatch;
using kiv_core::style::Color;
using kiv_engine::shader::testing::FakeInstance;
using kiv_platform_macos::testing::TestSurface;

inline std::shared_ptr<si::ShaderLayer> layer_of(uint8_t kind, uint8_t samplers = 0, bool animated = false) {
    auto shader = std::make_shared<si::Shader>();
    shader->wgsl = "fn kind" + std::to_string(kind) + std::to_string(samplers) + (animated ? "t" : "");
    shader->hash = std::hash<std::string>{}(shader->wgsl);
    shader->samplers = samplers;
    shader->reads_pictures = samplers != 0;
    shader->animated = animated;
    auto l = std::make_shared<si::ShaderLayer>();
    l->shader = shader;
    l->kind = kind;
    l->mode = kind == 1 || kind == 3 ? 1 : kind == 2 || kind == 4 ? 2 : 0;
    return l;
}

struct Scene {
    kiv_core::time::Clock clock = kiv_core::time::Clock::manual();
    kiv_core::time::ClockGuard guard = clock.enter();
    std::shared_ptr<TestSurface> s = TestSurface::make(200, 100);
    FakeInstance instance;
    std::shared_ptr<Shaders> shaders;
    int unavailable = 0;

    // `gpu` false: a GPU that finds no adapter.
    explicit Scene(bool gpu = true) {
        if (!gpu) instance.adapter_error = "no adapter";
        shaders = Shaders::create(s, [this] { return Renderer::create(instance, false); });
        shaders->on_unavailable = [this] { ++unavailable; };
        shaders->post_any_thread = [this](std::function<void()> work) { s->post_after(0, std::move(work)); };
        // Node 2 at (20, 10) 100 × 50 with a red child 3 filling it.
        s->apply(MountBatch{{item::Create{2}, item::Create{3}, item::Insert{std::nullopt, 1, 2},
                             item::Insert{std::nullopt, 2, 3}, item::Frame{20, 10, 100, 50, 2},
                             item::Frame{0, 0, 100, 50, 3}}});
        s->view(3)->state().style.edit().background_color = Color::rgba(255, 0, 0, 255);
        s->view(3)->restyle();
    }
    kiv_engine::shader::testing::FakeDevice& device() { return *instance.adapter->device; }
    KivView& v(uint32_t id) { return *s->view(id); }
    ShaderState& state(uint32_t id) { return *state_of(v(id)); }
    void run() { s->advance(0); }
};

}  // namespace kiv_platform_macos::shader::testing
