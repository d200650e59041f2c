#include "kiv-engine/shader/renderer.h"

#include "kiv-engine/shader/gles.h"

#include "kiv-core/log/log.h"

namespace kiv_engine::shader {

std::atomic<bool> NO_GPU{false};

namespace {

constexpr const char* PICTURE_LABEL = "kiv shader picture";

// The entries of group 0 for one layout variant, in binding order.
std::vector<gpu::LayoutEntry> layout_entries(uint8_t variant) {
    using Kind = gpu::LayoutEntry::Kind;
    const uint8_t both = gpu::STAGE_VERTEX | gpu::STAGE_FRAGMENT;
    std::vector<gpu::LayoutEntry> entries{{0, Kind::UniformBuffer, both}};
    if (variant & 1) entries.push_back({1, Kind::UniformBuffer, both});
    if (variant & 2) {
        entries.push_back({2, Kind::Sampler, gpu::STAGE_FRAGMENT});
        for (uint32_t b = 3; b <= 6; ++b) entries.push_back({b, Kind::Texture, gpu::STAGE_FRAGMENT});
    }
    return entries;
}

}  // namespace

namespace gpu {
std::shared_ptr<Instance> system_instance() { return gles_instance(); }
}  // namespace gpu

uint8_t layout_variant(const kiv_core::shader::Shader& shader) {
    return uint8_t(2 * (shader.reads_pictures ? 1 : 0) + (shader.uniform_size != 0 ? 1 : 0));
}

std::shared_ptr<Renderer> Renderer::create(bool bgra) { return create(*gpu::system_instance(), bgra); }

std::shared_ptr<Renderer> Renderer::create(gpu::Instance& instance, bool bgra) {
    auto fail = [](const std::string& error) {
        kiv_core::log::warn(LOG_TARGET, "shaders: {}; shader views draw nothing", error);
        NO_GPU.store(true);
        return std::shared_ptr<Renderer>();
    };
    auto adapter = instance.request_adapter();
    if (!adapter || !*adapter)
        return fail(fmt::format("no GPU adapter ({})", adapter ? "none" : adapter.error()));
    gpu::Limits limits = gpu::Limits::downlevel_webgl2();
    const gpu::Limits own = (*adapter)->limits();
    limits.max_texture_dimension_1d = own.max_texture_dimension_1d;
    limits.max_texture_dimension_2d = own.max_texture_dimension_2d;
    limits.max_texture_dimension_3d = own.max_texture_dimension_3d;
    auto device = (*adapter)->request_device({"kiv shaders", limits});
    if (!device || !*device)
        return fail(
            fmt::format("no GPU device on {} ({})", (*adapter)->backend(), device ? "none" : device.error()));

    std::shared_ptr<Renderer> r(new Renderer());
    r->m_device = *device;
    r->m_queue = r->m_device->queue();
    r->m_bgra = bgra;
    r->m_device->on_uncaptured_error(
        [](const std::string& error) { kiv_core::log::warn(LOG_TARGET, "shaders: {}", error); });
    kiv_core::log::debug(LOG_TARGET, "shaders: {}", (*adapter)->info());

    for (uint8_t v = 0; v < 4; ++v)
        r->m_layouts[v] = r->m_device->create_bind_group_layout({"kiv shader", layout_entries(v)});
    gpu::TextureDesc placeholder{PICTURE_LABEL, 1, 1, r->picture_format(),
                                 gpu::TEXTURE_BINDING | gpu::TEXTURE_COPY_DST};
    r->m_placeholder = r->m_device->create_texture(placeholder);
    r->m_placeholder_view = r->m_placeholder->create_view();
    r->m_sampler = r->m_device->create_sampler(gpu::SamplerDesc{"kiv pictures"});
    for (uint8_t v = 0; v < 4; ++v)
        r->m_pipeline_layouts[v] = r->m_device->create_pipeline_layout({r->m_layouts[v]});
    return r;
}

std::shared_ptr<gpu::RenderPipeline> Renderer::pipeline(const kiv_core::shader::Shader& shader,
                                                        gpu::TextureFormat format, std::string* refusal) {
    const auto key = std::make_pair(shader.hash, format);
    if (auto found = m_pipelines.find(key); found != m_pipelines.end()) {
        if (refusal) *refusal = found->second.refusal;
        return found->second.pipeline;
    }
    m_device->push_error_scope();
    gpu::RenderPipelineDesc desc;
    desc.label = "kiv shader";
    desc.layout = m_pipeline_layouts[layout_variant(shader)];
    desc.module = m_device->create_shader_module("kiv shader", shader.wgsl);
    desc.vertex_entry = "kiv_vertex";
    desc.fragment_entry = "kiv_fragment";
    desc.format = format;
    Made made{m_device->create_render_pipeline(desc), {}};
    if (auto error = m_device->pop_error_scope()) {
        made.pipeline.reset();
        made.refusal = error->empty() ? std::string("the GPU refused the shader") : *error;
    } else if (!made.pipeline) {
        made.refusal = "the GPU refused the shader";
    }
    if (refusal) *refusal = made.refusal;
    auto pipeline = made.pipeline;
    m_pipelines.emplace(key, std::move(made));
    return pipeline;
}

bool Renderer::picture_slot(std::optional<Picture>& slot, uint32_t width, uint32_t height,
                            gpu::TextureFormat format) {
    if (slot && slot->width == width && slot->height == height && slot->format == format) return false;
    gpu::TextureDesc desc{PICTURE_LABEL, width, height, format, gpu::TEXTURE_BINDING | gpu::TEXTURE_COPY_DST};
    Picture p;
    p.texture = m_device->create_texture(desc);
    p.view = p.texture->create_view();
    p.width = width;
    p.height = height;
    p.format = format;
    slot = std::move(p);
    return true;
}

}  // namespace kiv_engine::shader
