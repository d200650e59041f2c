#pragma once
// The GPU as the shader renderer sees it: an instance that finds an adapter, the device and queue it
// opens, and the handful of objects shader drawing needs (textures and their views, buffers that can
// be mapped to read frames back, samplers, bind group and pipeline layouts, shader modules, render
// pipelines, bind groups). Commands are recorded as plain values and handed to the queue. A backend
// implements it; this build's own backend is OpenGL ES through EGL (gles.h).

#include <tl/expected.hpp>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace kiv_engine::shader::gpu {

enum class TextureFormat : uint8_t { Rgba8Unorm, Bgra8Unorm };

// Texture usage bits.
inline constexpr uint32_t TEXTURE_BINDING = 1;
inline constexpr uint32_t TEXTURE_COPY_DST = 2;
inline constexpr uint32_t TEXTURE_COPY_SRC = 4;
inline constexpr uint32_t RENDER_ATTACHMENT = 8;
// Buffer usage bits.
inline constexpr uint32_t BUFFER_UNIFORM = 1;
inline constexpr uint32_t BUFFER_COPY_DST = 2;
inline constexpr uint32_t BUFFER_MAP_READ = 4;
// Shader stage bits.
inline constexpr uint8_t STAGE_VERTEX = 1;
inline constexpr uint8_t STAGE_FRAGMENT = 2;

struct Limits {
    uint32_t max_texture_dimension_1d = 2048;
    uint32_t max_texture_dimension_2d = 2048;
    uint32_t max_texture_dimension_3d = 256;
    uint32_t max_uniform_buffer_binding_size = 16384;
    uint32_t max_storage_buffers_per_shader_stage = 0;
    uint32_t max_compute_workgroups_per_dimension = 0;
    bool operator==(const Limits&) const = default;
    // The WebGL2-level defaults: what every backend can offer.
    static Limits downlevel_webgl2() { return {}; }
};

class Texture;
class TextureView {
public:
    virtual ~TextureView() = default;
};
class Texture {
public:
    virtual ~Texture() = default;
    virtual uint32_t width() const = 0;
    virtual uint32_t height() const = 0;
    virtual TextureFormat format() const = 0;
    virtual std::shared_ptr<TextureView> create_view() = 0;
};

class Buffer {
public:
    virtual ~Buffer() = default;
    virtual uint64_t size() const = 0;
    // Asks for the whole buffer mapped for reading; `done(true)` once it is, `done(false)` when it
    // failed. `done` may run on any thread.
    virtual void map_read(std::function<void(bool)> done) = 0;
    // The mapped bytes (empty while not mapped).
    virtual std::vector<uint8_t> mapped() const = 0;
    virtual void unmap() = 0;
};

// Objects the renderer only passes around.
class Sampler {
public:
    virtual ~Sampler() = default;
};
class BindGroupLayout {
public:
    virtual ~BindGroupLayout() = default;
};
class PipelineLayout {
public:
    virtual ~PipelineLayout() = default;
};
class ShaderModule {
public:
    virtual ~ShaderModule() = default;
};
class RenderPipeline {
public:
    virtual ~RenderPipeline() = default;
};
class BindGroup {
public:
    virtual ~BindGroup() = default;
};

struct LayoutEntry {
    enum class Kind : uint8_t { UniformBuffer, Sampler, Texture };
    uint32_t binding = 0;
    Kind kind = Kind::UniformBuffer;
    uint8_t visibility = 0;
    bool operator==(const LayoutEntry&) const = default;
};
struct BindGroupLayoutDesc {
    std::string label;
    // Uniform buffers without dynamic offset or minimum size; a filtering sampler; 2D filterable float
    // textures, not multisampled.
    std::vector<LayoutEntry> entries;
};
struct PipelineLayoutDesc {
    std::shared_ptr<BindGroupLayout> group0;  // the only group; no label, no push constants
};
struct SamplerDesc {
    std::string label;
    // Clamp to edge on all three axes, linear magnification and minification, nearest between mip
    // levels, level-of-detail clamp 0 to 32, anisotropy 1, no comparison, no border colour.
    bool clamp_to_edge = true;
    bool linear = true;
    bool mip_nearest = true;
    float lod_min = 0;
    float lod_max = 32;
    uint16_t anisotropy = 1;
};
struct TextureDesc {
    std::string label;
    uint32_t width = 1;
    uint32_t height = 1;
    TextureFormat format = TextureFormat::Rgba8Unorm;
    uint32_t usage = 0;  // one mip level, one sample, two dimensions
};
struct BufferDesc {
    std::string label;
    uint64_t size = 0;
    uint32_t usage = 0;
};
struct RenderPipelineDesc {
    std::string label;
    std::shared_ptr<PipelineLayout> layout;
    std::shared_ptr<ShaderModule> module;
    std::string vertex_entry;
    std::string fragment_entry;
    // One colour target: no blending, all channels written; triangle list; one sample.
    TextureFormat format = TextureFormat::Rgba8Unorm;
};
struct BindGroupEntry {
    uint32_t binding = 0;
    std::variant<std::shared_ptr<Buffer>, std::shared_ptr<Sampler>, std::shared_ptr<TextureView>> resource;
};
struct BindGroupDesc {
    std::string label;
    std::shared_ptr<BindGroupLayout> layout;
    std::vector<BindGroupEntry> entries;
};

// Recorded commands.
struct RenderPass {
    std::string label;
    std::shared_ptr<TextureView> target;  // cleared to transparent, stored
    std::shared_ptr<RenderPipeline> pipeline;
    std::shared_ptr<BindGroup> bind_group;  // group 0
    uint32_t vertices = 3;
    uint32_t instances = 1;
    // How long the pass may take, from its start, as its device counts a frame's cost
    // (`Device::cost_mark`): it is drawn a band of rows at a time, each band sized from how long the
    // last one took, and ends where it is once the time has passed (its target then holds the bands
    // drawn). Without one it is drawn whole.
    std::optional<std::chrono::nanoseconds> limit;
};

// A reading of the clock a frame's cost is counted on.
struct CostMark {
    std::chrono::steady_clock::time_point wall;
    // The CPU time the process has spent, on a device that draws on the CPU.
    std::optional<std::chrono::nanoseconds> cpu;
};

// What the work between two marks cost: the time that passed, and on a device drawing on the CPU no
// more than the CPU time the process spent meanwhile, so that time the machine gave other programs is
// not counted against a frame.
inline std::chrono::nanoseconds cost_between(const CostMark& from, const CostMark& to) {
    const std::chrono::nanoseconds wall = to.wall - from.wall;
    if (!from.cpu || !to.cpu) return wall;
    const std::chrono::nanoseconds cpu = *to.cpu - *from.cpu;
    return cpu < wall ? cpu : wall;
}
struct CopyTextureToBuffer {
    std::shared_ptr<Texture> texture;
    std::shared_ptr<Buffer> buffer;
    uint32_t bytes_per_row = 0;
    uint32_t rows = 0;
};
struct CopyTextureToTexture {
    std::shared_ptr<Texture> source;
    std::shared_ptr<Texture> destination;
    uint32_t width = 0;
    uint32_t height = 0;
};
using Command = std::variant<RenderPass, CopyTextureToBuffer, CopyTextureToTexture>;
using CommandBuffer = std::vector<Command>;

class Queue {
public:
    virtual ~Queue() = default;
    virtual void write_buffer(Buffer& buffer, uint64_t offset, const std::vector<uint8_t>& bytes) = 0;
    // Writes `height` rows of `bytes_per_row` bytes at offset 0 into a whole texture (one layer).
    virtual void write_texture(Texture& texture, const uint8_t* bytes, size_t length, uint32_t bytes_per_row,
                               uint32_t width, uint32_t height) = 0;
    virtual void submit(CommandBuffer commands) = 0;
    // Calls `done` (on any thread) once everything submitted so far has finished.
    virtual void on_submitted_work_done(std::function<void()> done) = 0;
    // Commits an empty command buffer on the queue's native command queue with a completion handler
    // that calls `done` (on any thread) after all earlier work; false when the backend has no such
    // queue or no command buffer could be made.
    virtual bool when_done(std::function<void()> /*done*/) { return false; }
};

// A frame texture shared with the system compositor without copying.
struct SurfaceTexture {
    std::shared_ptr<Texture> texture;
    // Whether the compositor still shows the surface's contents.
    std::function<bool()> in_use;
    // The system's handle of the surface, for the layer that shows it.
    std::shared_ptr<void> handle;
};

class Device {
public:
    virtual ~Device() = default;
    virtual const Limits& limits() const = 0;
    virtual std::shared_ptr<Queue> queue() = 0;
    virtual void on_uncaptured_error(std::function<void(const std::string&)> handler) = 0;
    virtual void push_error_scope() = 0;
    // The first validation error since the matching push, or none.
    virtual std::optional<std::string> pop_error_scope() = 0;
    // Runs completion callbacks that are due; waits for the queue to empty when `wait`.
    virtual void poll(bool wait) = 0;
    // Now, on the clock a frame's cost is counted on (`cost_between`).
    virtual CostMark cost_mark() const { return {std::chrono::steady_clock::now(), std::nullopt}; }

    virtual std::shared_ptr<BindGroupLayout> create_bind_group_layout(const BindGroupLayoutDesc& desc) = 0;
    virtual std::shared_ptr<PipelineLayout> create_pipeline_layout(const PipelineLayoutDesc& desc) = 0;
    virtual std::shared_ptr<Sampler> create_sampler(const SamplerDesc& desc) = 0;
    virtual std::shared_ptr<Texture> create_texture(const TextureDesc& desc) = 0;
    virtual std::shared_ptr<Buffer> create_buffer(const BufferDesc& desc) = 0;
    virtual std::shared_ptr<ShaderModule> create_shader_module(const std::string& label,
                                                               const std::string& wgsl) = 0;
    virtual std::shared_ptr<RenderPipeline> create_render_pipeline(const RenderPipelineDesc& desc) = 0;
    virtual std::shared_ptr<BindGroup> create_bind_group(const BindGroupDesc& desc) = 0;

    // A frame texture (BGRA) backed by a surface the system compositor can show; none when the
    // backend has none (then frames are read back).
    virtual std::optional<SurfaceTexture> surface_texture(uint32_t /*width*/, uint32_t /*height*/) {
        return std::nullopt;
    }
};

struct DeviceDesc {
    std::string label;
    Limits limits;  // no optional features
};

class Adapter {
public:
    virtual ~Adapter() = default;
    virtual Limits limits() const = 0;
    virtual std::string backend() const = 0;
    // The adapter's description, for the debug log.
    virtual std::string info() const = 0;
    // Waits for the answer.
    virtual tl::expected<std::shared_ptr<Device>, std::string> request_device(const DeviceDesc& desc) = 0;
};

class Instance {
public:
    virtual ~Instance() = default;
    // A low-power adapter, no surface, no fallback adapter; waits for the answer.
    virtual tl::expected<std::shared_ptr<Adapter>, std::string> request_adapter() = 0;
};

// This build's instance: OpenGL ES through EGL.
std::shared_ptr<Instance> system_instance();

}  // namespace kiv_engine::shader::gpu
