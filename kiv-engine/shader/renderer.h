#pragma once
// What every shader view of one surface shares on the GPU: the device and queue, the four bind group
// and pipeline layouts the shader prelude's bindings need, the sampler for pictures, a 1 × 1
// placeholder for absent pictures, and the render pipelines compiled so far by (source hash, format).
// Main thread only.

#include "kiv-core/shader/layer.h"
#include "kiv-engine/shader/gpu.h"

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

namespace kiv_engine::shader {

// The log target of the renderer and the views.
inline constexpr std::string_view LOG_TARGET = "kiv_engine::shader";

// Set for good once making a renderer failed: shaders are not drawn in this process.
extern std::atomic<bool> NO_GPU;

// One input picture of a view: a texture, its view, its size and format.
struct Picture {
    std::shared_ptr<gpu::Texture> texture;
    std::shared_ptr<gpu::TextureView> view;
    uint32_t width = 0;
    uint32_t height = 0;
    gpu::TextureFormat format = gpu::TextureFormat::Rgba8Unorm;
};

// The bind group layout variant: 2 × (reads pictures) + (has a `Uniforms` block).
uint8_t layout_variant(const kiv_core::shader::Shader& shader);

class Renderer {
public:
    // Opens a device on `instance` (blocking while the adapter and device are requested); none after
    // a warning, with NO_GPU set, when there is no adapter or device.
    static std::shared_ptr<Renderer> create(gpu::Instance& instance, bool bgra);
    // The same on this build's own GPU instance.
    static std::shared_ptr<Renderer> create(bool bgra);

    // The pipeline for the shader and output format, compiled on first use; none for a shader the GPU
    // refused (refused once, never tried again), with the GPU's message in `refusal` when given.
    std::shared_ptr<gpu::RenderPipeline> pipeline(const kiv_core::shader::Shader& shader,
                                                  gpu::TextureFormat format, std::string* refusal = nullptr);
    // Makes sure `slot` holds a texture of exactly that size and format; answers whether it made one.
    bool picture_slot(std::optional<Picture>& slot, uint32_t width, uint32_t height,
                      gpu::TextureFormat format);

    gpu::TextureFormat picture_format() const {
        return m_bgra ? gpu::TextureFormat::Bgra8Unorm : gpu::TextureFormat::Rgba8Unorm;
    }
    gpu::Device& device() { return *m_device; }
    gpu::Queue& queue() { return *m_queue; }
    const std::shared_ptr<gpu::BindGroupLayout>& layout(uint8_t variant) const { return m_layouts[variant]; }
    const std::shared_ptr<gpu::Sampler>& sampler() const { return m_sampler; }
    const std::shared_ptr<gpu::TextureView>& placeholder() const { return m_placeholder_view; }
    size_t cached_pipelines() const { return m_pipelines.size(); }

private:
    Renderer() = default;

    std::array<std::shared_ptr<gpu::BindGroupLayout>, 4> m_layouts;
    std::array<std::shared_ptr<gpu::PipelineLayout>, 4> m_pipeline_layouts;
    // An entry without pipeline marks a shader the GPU refused, with the GPU's message.
    struct Made {
        std::shared_ptr<gpu::RenderPipeline> pipeline;
        std::string refusal;
    };
    std::map<std::pair<uint64_t, gpu::TextureFormat>, Made> m_pipelines;
    std::shared_ptr<gpu::Device> m_device;
    std::shared_ptr<gpu::Queue> m_queue;
    std::shared_ptr<gpu::Sampler> m_sampler;
    std::shared_ptr<gpu::Texture> m_placeholder;
    std::shared_ptr<gpu::TextureView> m_placeholder_view;
    bool m_bgra = false;
};

}  // namespace kiv_engine::shader
