#pragma once
// A GPU for tests that runs nothing but keeps a record: every object made (with its label and
// settings), every buffer and texture write, every submitted command. Completion is in the test's
// hands: mappings and submitted work finish at `poll` unless `hold` is set, and then only when the test
// releases them. A pipeline whose source contains a refused marker is refused through the error scope,
// as a real device refuses invalid shaders; nothing reports a success the real thing would not.

#include "kiv-engine/shader/gpu.h"

#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_engine::shader::testing {

namespace g = kiv_engine::shader::gpu;

inline std::string format_name(g::TextureFormat f) {
    return f == g::TextureFormat::Bgra8Unorm ? "bgra" : "rgba";
}

struct FakeView final : g::TextureView {
    std::string label;
};

struct FakeTexture final : g::Texture, std::enable_shared_from_this<FakeTexture> {
    g::TextureDesc desc;
    std::vector<uint8_t> written;
    uint32_t width() const override { return desc.width; }
    uint32_t height() const override { return desc.height; }
    g::TextureFormat format() const override { return desc.format; }
    std::shared_ptr<g::TextureView> create_view() override {
        auto v = std::make_shared<FakeView>();
        v->label = desc.label;
        return v;
    }
};

struct FakeBuffer final : g::Buffer {
    g::BufferDesc desc;
    std::vector<uint8_t> contents;
    std::function<void(bool)> pending_map;
    bool is_mapped = false;
    uint64_t size() const override { return desc.size; }
    void map_read(std::function<void(bool)> done) override { pending_map = std::move(done); }
    std::vector<uint8_t> mapped() const override { return is_mapped ? contents : std::vector<uint8_t>{}; }
    void unmap() override { is_mapped = false; }
};

struct FakeLayout final : g::BindGroupLayout {
    std::vector<g::LayoutEntry> entries;
};
struct FakePipelineLayout final : g::PipelineLayout {
    std::shared_ptr<g::BindGroupLayout> group0;
};
struct FakeModule final : g::ShaderModule {
    std::string wgsl;
};
struct FakePipeline final : g::RenderPipeline {
    g::RenderPipelineDesc desc;
};
struct FakeBindGroup final : g::BindGroup {
    g::BindGroupDesc desc;
};
struct FakeSampler final : g::Sampler {
    g::SamplerDesc desc;
};

class FakeDevice;

class FakeQueue final : public g::Queue {
public:
    explicit FakeQueue(FakeDevice& device) : m_device(device) {}
    void write_buffer(g::Buffer& buffer, uint64_t offset, const std::vector<uint8_t>& bytes) override;
    void write_texture(g::Texture& texture, const uint8_t* bytes, size_t length, uint32_t bytes_per_row,
                       uint32_t width, uint32_t height) override;
    void submit(g::CommandBuffer commands) override;
    void on_submitted_work_done(std::function<void()> done) override;
    bool when_done(std::function<void()> done) override;

private:
    FakeDevice& m_device;
};

class FakeDevice final : public g::Device {
public:
    // What happened, one line each, in order.
    std::vector<std::string> calls;
    std::vector<g::CommandBuffer> submissions;
    // Shaders whose source contains this text are refused.
    std::string refuse_marker = "refused";
    // Mappings and completions wait for `release` while set.
    bool hold = false;
    bool fail_maps = false;
    bool surfaces = false;
    bool native_queue = false;
    // Surface frames the system compositor still shows.
    std::shared_ptr<std::vector<bool>> shown_surfaces = std::make_shared<std::vector<bool>>();
    std::vector<std::shared_ptr<FakeBuffer>> buffers;
    std::vector<std::function<void()>> work_done;
    std::vector<std::function<void()>> native_done;
    std::vector<std::function<void(const std::string&)>> error_handlers;
    g::Limits own_limits;

    FakeDevice() : m_queue(std::make_shared<FakeQueue>(*this)) {}

    const g::Limits& limits() const override { return own_limits; }
    std::shared_ptr<g::Queue> queue() override { return m_queue; }
    void on_uncaptured_error(std::function<void(const std::string&)> handler) override {
        error_handlers.push_back(std::move(handler));
    }
    void push_error_scope() override { m_scopes.push_back(std::nullopt); }
    std::optional<std::string> pop_error_scope() override {
        auto e = m_scopes.back();
        m_scopes.pop_back();
        return e;
    }
    void poll(bool) override {
        if (!hold) release();
    }
    // Finishes every mapping and every submitted piece of work.
    void release() {
        for (auto& b : buffers) {
            if (!b->pending_map) continue;
            auto done = std::move(b->pending_map);
            b->pending_map = nullptr;
            b->is_mapped = !fail_maps;
            done(!fail_maps);
        }
        auto work = std::move(work_done);
        work_done.clear();
        for (auto& w : work) w();
    }
    size_t count(std::string_view prefix) const {
        return size_t(std::count_if(calls.begin(), calls.end(),
                                    [&](const std::string& c) { return c.starts_with(prefix); }));
    }

    std::shared_ptr<g::BindGroupLayout> create_bind_group_layout(
        const g::BindGroupLayoutDesc& desc) override {
        std::string bindings;
        for (const auto& e : desc.entries)
            bindings += fmt::format("{}{}", bindings.empty() ? "" : ",", e.binding);
        calls.push_back(fmt::format("bind group layout {} [{}]", desc.label, bindings));
        auto l = std::make_shared<FakeLayout>();
        l->entries = desc.entries;
        return l;
    }
    std::shared_ptr<g::PipelineLayout> create_pipeline_layout(const g::PipelineLayoutDesc& desc) override {
        calls.push_back("pipeline layout");
        auto l = std::make_shared<FakePipelineLayout>();
        l->group0 = desc.group0;
        return l;
    }
    std::shared_ptr<g::Sampler> create_sampler(const g::SamplerDesc& desc) override {
        calls.push_back(fmt::format("sampler {}", desc.label));
        auto s = std::make_shared<FakeSampler>();
        s->desc = desc;
        return s;
    }
    std::shared_ptr<g::Texture> create_texture(const g::TextureDesc& desc) override {
        calls.push_back(fmt::format("texture {} {}x{} {}", desc.label, desc.width, desc.height,
                                    format_name(desc.format)));
        auto t = std::make_shared<FakeTexture>();
        t->desc = desc;
        return t;
    }
    std::shared_ptr<g::Buffer> create_buffer(const g::BufferDesc& desc) override {
        calls.push_back(fmt::format("buffer {} {}", desc.label, desc.size));
        auto b = std::make_shared<FakeBuffer>();
        b->desc = desc;
        b->contents.assign(desc.size, 0);
        buffers.push_back(b);
        return b;
    }
    std::shared_ptr<g::ShaderModule> create_shader_module(const std::string& label,
                                                          const std::string& wgsl) override {
        calls.push_back(fmt::format("shader module {}", label));
        auto m = std::make_shared<FakeModule>();
        m->wgsl = wgsl;
        return m;
    }
    std::shared_ptr<g::RenderPipeline> create_render_pipeline(const g::RenderPipelineDesc& desc) override {
        calls.push_back(fmt::format("render pipeline {} {}", desc.label, format_name(desc.format)));
        auto* module = static_cast<FakeModule*>(desc.module.get());
        if (module && !refuse_marker.empty() && module->wgsl.find(refuse_marker) != std::string::npos) {
            std::string error = "shader validation failed: entry point kiv_fragment is invalid";
            if (!m_scopes.empty()) {
                if (!m_scopes.back()) m_scopes.back() = error;
            } else {
                for (auto& h : error_handlers) h(error);
            }
        }
        auto p = std::make_shared<FakePipeline>();
        p->desc = desc;
        return p;
    }
    std::shared_ptr<g::BindGroup> create_bind_group(const g::BindGroupDesc& desc) override {
        std::string bindings;
        for (const auto& e : desc.entries)
            bindings += fmt::format("{}{}", bindings.empty() ? "" : ",", e.binding);
        calls.push_back(fmt::format("bind group [{}]", bindings));
        auto b = std::make_shared<FakeBindGroup>();
        b->desc = desc;
        return b;
    }
    std::optional<g::SurfaceTexture> surface_texture(uint32_t width, uint32_t height) override {
        if (!surfaces) return std::nullopt;
        calls.push_back(fmt::format("surface {}x{}", width, height));
        auto t = std::make_shared<FakeTexture>();
        t->desc = {"kiv shader surface", width, height, g::TextureFormat::Bgra8Unorm,
                   g::TEXTURE_BINDING | g::RENDER_ATTACHMENT | g::TEXTURE_COPY_SRC};
        size_t index = shown_surfaces->size();
        shown_surfaces->push_back(false);
        auto shown = shown_surfaces;
        return g::SurfaceTexture{t, [shown, index] { return (*shown)[index]; }, t};
    }

private:
    std::shared_ptr<FakeQueue> m_queue;
    std::vector<std::optional<std::string>> m_scopes;
};

inline void FakeQueue::write_buffer(g::Buffer& buffer, uint64_t offset, const std::vector<uint8_t>& bytes) {
    auto& b = static_cast<FakeBuffer&>(buffer);
    m_device.calls.push_back(fmt::format("write buffer {} {}", b.desc.label, bytes.size()));
    if (b.contents.size() < offset + bytes.size()) b.contents.resize(offset + bytes.size());
    std::copy(bytes.begin(), bytes.end(), b.contents.begin() + std::ptrdiff_t(offset));
}

inline void FakeQueue::write_texture(g::Texture& texture, const uint8_t* bytes, size_t length,
                                     uint32_t bytes_per_row, uint32_t width, uint32_t height) {
    auto& t = static_cast<FakeTexture&>(texture);
    m_device.calls.push_back(fmt::format("write texture {}x{} row {}", width, height, bytes_per_row));
    t.written.assign(bytes, bytes + length);
}

inline void FakeQueue::submit(g::CommandBuffer commands) {
    const uint8_t mark = uint8_t(m_device.submissions.size() + 1);
    for (const auto& c : commands) {
        if (auto* copy = std::get_if<g::CopyTextureToBuffer>(&c)) {
            // The "rendered" pixels: every byte carries the number of the submission.
            auto& b = static_cast<FakeBuffer&>(*copy->buffer);
            std::fill(b.contents.begin(), b.contents.end(), mark);
            m_device.calls.push_back(
                fmt::format("copy to buffer row {} rows {}", copy->bytes_per_row, copy->rows));
        } else if (std::get_if<g::RenderPass>(&c)) {
            m_device.calls.push_back("render pass");
        } else if (auto* tt = std::get_if<g::CopyTextureToTexture>(&c)) {
            m_device.calls.push_back(fmt::format("copy texture {}x{}", tt->width, tt->height));
        }
    }
    m_device.calls.push_back("submit");
    m_device.submissions.push_back(std::move(commands));
}

inline void FakeQueue::on_submitted_work_done(std::function<void()> done) {
    m_device.work_done.push_back(std::move(done));
}

inline bool FakeQueue::when_done(std::function<void()> done) {
    if (!m_device.native_queue) return false;
    m_device.native_done.push_back(std::move(done));
    return true;
}

class FakeAdapter final : public g::Adapter {
public:
    g::Limits own;
    std::optional<std::string> device_error;
    std::shared_ptr<FakeDevice> device = std::make_shared<FakeDevice>();
    std::optional<g::DeviceDesc> asked;
    g::Limits limits() const override { return own; }
    std::string backend() const override { return "Fake"; }
    std::string info() const override { return "AdapterInfo { name: \"fake\" }"; }
    tl::expected<std::shared_ptr<g::Device>, std::string> request_device(const g::DeviceDesc& desc) override {
        asked = desc;
        if (device_error) return tl::unexpected(*device_error);
        device->own_limits = desc.limits;
        return device;
    }
};

class FakeInstance final : public g::Instance {
public:
    std::optional<std::string> adapter_error;
    std::shared_ptr<FakeAdapter> adapter = std::make_shared<FakeAdapter>();
    tl::expected<std::shared_ptr<g::Adapter>, std::string> request_adapter() override {
        if (adapter_error) return tl::unexpected(*adapter_error);
        return adapter;
    }
};

}  // namespace kiv_engine::shader::testing
