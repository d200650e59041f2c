// The GPU backend over OpenGL ES 3.0 through EGL, without a window: a surfaceless display (Mesa draws
// with its software rasteriser where there is no GPU), one context made current on the thread that
// uses it, textures and framebuffers as render targets, and shader modules translated from WGSL to
// GLSL ES by our front end. Work runs when it is submitted; completion callbacks run at the next poll.
// Rows are kept first row at the top, as the rest of the renderer expects: the emitted vertex stage
// flips y, so framebuffer row 0 holds the top of the picture.

#include "kiv-engine/shader/gles.h"

#include "kiv-core/shader/wgsl/wgsl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES3/gl3.h>
#include <fmt/format.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <deque>
#include <map>

namespace kiv_engine::shader::gpu {

namespace {

namespace wgsl = kiv_core::shader::wgsl;

struct Context {
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
    std::string renderer;
    // Mesa's rasterisers that draw on the CPU, in this process's threads.
    bool draws_on_cpu = false;

    void current() const {
        if (eglGetCurrentContext() != context) eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, context);
    }
    ~Context() {
        if (context != EGL_NO_CONTEXT) {
            eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
            eglDestroyContext(display, context);
        }
    }
};

// The process's EGL display, initialised once and kept for the process. EGL does not count
// initialisations: a renderer that terminated the display as it ended would end every other
// renderer's context with it (and unload the driver, to be loaded again for the next).
tl::expected<EGLDisplay, std::string> shared_display() {
    static const tl::expected<EGLDisplay, std::string> display = []() -> tl::expected<EGLDisplay, std::string> {
        EGLDisplay made = EGL_NO_DISPLAY;
        auto get_platform_display =
            reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
        if (get_platform_display) made = get_platform_display(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
        if (made == EGL_NO_DISPLAY) made = eglGetDisplay(EGL_DEFAULT_DISPLAY);
        if (made == EGL_NO_DISPLAY) return tl::unexpected(std::string("no EGL display"));
        EGLint major = 0, minor = 0;
        if (!eglInitialize(made, &major, &minor))
            return tl::unexpected(fmt::format("EGL did not initialise (error 0x{:x})", eglGetError()));
        return made;
    }();
    return display;
}

tl::expected<std::shared_ptr<Context>, std::string> open_context() {
    auto display = shared_display();
    if (!display) return tl::unexpected(display.error());
    auto ctx = std::make_shared<Context>();
    ctx->display = *display;
    if (!eglBindAPI(EGL_OPENGL_ES_API)) return tl::unexpected(std::string("EGL has no OpenGL ES"));
    const EGLint attributes[] = {EGL_RENDERABLE_TYPE, EGL_OPENGL_ES3_BIT, EGL_SURFACE_TYPE, 0, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    const bool chose = eglChooseConfig(ctx->display, attributes, &config, 1, &count) && count > 0;
    const EGLint context_attributes[] = {EGL_CONTEXT_MAJOR_VERSION, 3, EGL_CONTEXT_MINOR_VERSION, 0, EGL_NONE};
    ctx->context = eglCreateContext(ctx->display, chose ? config : EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, context_attributes);
    if (ctx->context == EGL_NO_CONTEXT)
        return tl::unexpected(fmt::format("no OpenGL ES 3.0 context (error 0x{:x})", eglGetError()));
    if (!eglMakeCurrent(ctx->display, EGL_NO_SURFACE, EGL_NO_SURFACE, ctx->context))
        return tl::unexpected(fmt::format("the OpenGL ES context cannot be made current (error 0x{:x})", eglGetError()));
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    ctx->renderer = name ? name : "";
    ctx->draws_on_cpu = ctx->renderer.find("llvmpipe") != std::string::npos ||
                        ctx->renderer.find("softpipe") != std::string::npos ||
                        ctx->renderer.find("swrast") != std::string::npos;
    return ctx;
}

class GlTexture;

class GlView final : public TextureView {
public:
    explicit GlView(std::shared_ptr<GlTexture> texture) : texture(std::move(texture)) {}
    std::shared_ptr<GlTexture> texture;
};

class GlTexture final : public Texture, public std::enable_shared_from_this<GlTexture> {
public:
    GlTexture(std::shared_ptr<Context> ctx, const TextureDesc& desc) : m_ctx(std::move(ctx)), m_desc(desc) {
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, GLsizei(desc.width), GLsizei(desc.height), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }
    ~GlTexture() override {
        m_ctx->current();
        if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
        glDeleteTextures(1, &name);
    }
    uint32_t width() const override { return m_desc.width; }
    uint32_t height() const override { return m_desc.height; }
    TextureFormat format() const override { return m_desc.format; }
    std::shared_ptr<TextureView> create_view() override { return std::make_shared<GlView>(shared_from_this()); }

    GLuint target() {
        if (!framebuffer) {
            glGenFramebuffers(1, &framebuffer);
            glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, name, 0);
        }
        return framebuffer;
    }

    GLuint name = 0;
    GLuint framebuffer = 0;

private:
    std::shared_ptr<Context> m_ctx;
    TextureDesc m_desc;
};

// BGRA and RGBA differ only in the order of red and blue.
void swap_red_blue(uint8_t* p, size_t pixels) {
    for (size_t i = 0; i < pixels; ++i) std::swap(p[4 * i], p[4 * i + 2]);
}

class GlDevice;

class GlBuffer final : public Buffer {
public:
    GlBuffer(GlDevice& device, const BufferDesc& desc) : bytes(size_t(desc.size), 0), m_device(device) {}
    uint64_t size() const override { return bytes.size(); }
    void map_read(std::function<void(bool)> done) override;
    std::vector<uint8_t> mapped() const override { return *m_mapped ? bytes : std::vector<uint8_t>(); }
    void unmap() override { *m_mapped = false; }

    std::vector<uint8_t> bytes;

private:
    GlDevice& m_device;
    std::shared_ptr<bool> m_mapped = std::make_shared<bool>(false);
};

struct GlSampler final : Sampler {
    SamplerDesc desc;
};
struct GlBindGroupLayout final : BindGroupLayout {};
struct GlPipelineLayout final : PipelineLayout {};
struct GlModule final : ShaderModule {
    std::optional<wgsl::Glsl> glsl;
    // The validated module; none when the text did not compile. Kept with the module itself: a map
    // keyed by its address would hand a later module made at a freed one's address the old shader.
    std::shared_ptr<const wgsl::Module> parsed;
};
struct GlPipeline final : RenderPipeline {
    std::shared_ptr<Context> ctx;
    GLuint program = 0;
    wgsl::Glsl glsl;
    std::vector<std::pair<uint32_t, GLint>> textures;  // binding, sampler uniform location
    ~GlPipeline() override {
        ctx->current();
        glDeleteProgram(program);
    }
};
struct GlBindGroup final : BindGroup {
    std::vector<BindGroupEntry> entries;
};

class GlQueue final : public Queue {
public:
    explicit GlQueue(GlDevice& device) : m_device(device) {}
    void write_buffer(Buffer& buffer, uint64_t offset, const std::vector<uint8_t>& bytes) override {
        auto& b = static_cast<GlBuffer&>(buffer);
        if (offset >= b.bytes.size()) return;
        std::memcpy(b.bytes.data() + offset, bytes.data(), std::min(bytes.size(), size_t(b.bytes.size() - offset)));
    }
    void write_texture(Texture& texture, const uint8_t* bytes, size_t length, uint32_t bytes_per_row, uint32_t width,
                       uint32_t height) override;
    void submit(CommandBuffer commands) override;
    void on_submitted_work_done(std::function<void()> done) override;

private:
    void draw(const RenderPass& pass);
    void draw_in_bands(const RenderPass& pass, uint32_t width, uint32_t height);
    GlDevice& m_device;
};

class GlDevice final : public Device {
public:
    explicit GlDevice(std::shared_ptr<Context> ctx, Limits limits) : ctx(std::move(ctx)), m_limits(limits) {
        glGenBuffers(1, &uniform_buffer);
    }
    ~GlDevice() override {
        ctx->current();
        glDeleteBuffers(1, &uniform_buffer);
        if (samplers.size()) glDeleteSamplers(GLsizei(samplers.size()), samplers.data());
    }
    const Limits& limits() const override { return m_limits; }
    std::shared_ptr<Queue> queue() override {
        if (!m_queue) m_queue = std::make_shared<GlQueue>(*this);
        return m_queue;
    }
    void on_uncaptured_error(std::function<void(const std::string&)> handler) override { m_uncaptured = std::move(handler); }
    void push_error_scope() override { m_scopes.emplace_back(); }
    std::optional<std::string> pop_error_scope() override {
        if (m_scopes.empty()) return std::nullopt;
        auto e = std::move(m_scopes.back());
        m_scopes.pop_back();
        return e;
    }
    void poll(bool wait) override {
        ctx->current();
        if (wait) glFinish();
        while (!due.empty()) {
            auto f = std::move(due.front());
            due.pop_front();
            f();
        }
    }

    CostMark cost_mark() const override {
        CostMark mark{std::chrono::steady_clock::now(), std::nullopt};
        timespec cpu{};
        if (ctx->draws_on_cpu && clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu) == 0)
            mark.cpu = std::chrono::seconds(cpu.tv_sec) + std::chrono::nanoseconds(cpu.tv_nsec);
        return mark;
    }

    void error(const std::string& message) {
        if (!m_scopes.empty()) {
            if (!m_scopes.back()) m_scopes.back() = message;
        } else if (m_uncaptured) {
            m_uncaptured(message);
        }
    }

    std::shared_ptr<BindGroupLayout> create_bind_group_layout(const BindGroupLayoutDesc&) override {
        return std::make_shared<GlBindGroupLayout>();
    }
    std::shared_ptr<PipelineLayout> create_pipeline_layout(const PipelineLayoutDesc&) override {
        return std::make_shared<GlPipelineLayout>();
    }
    std::shared_ptr<Sampler> create_sampler(const SamplerDesc& desc) override {
        auto s = std::make_shared<GlSampler>();
        s->desc = desc;
        return s;
    }
    std::shared_ptr<Texture> create_texture(const TextureDesc& desc) override {
        ctx->current();
        if (desc.width == 0 || desc.height == 0 || desc.width > m_limits.max_texture_dimension_2d ||
            desc.height > m_limits.max_texture_dimension_2d) {
            error(fmt::format("a texture of {} × {} is beyond this device", desc.width, desc.height));
        }
        return std::make_shared<GlTexture>(ctx, desc);
    }
    std::shared_ptr<Buffer> create_buffer(const BufferDesc& desc) override {
        return std::make_shared<GlBuffer>(*this, desc);
    }
    std::shared_ptr<ShaderModule> create_shader_module(const std::string&, const std::string& text) override {
        auto module = std::make_shared<GlModule>();
        auto parsed = wgsl::parse(text);
        if (!parsed) {
            error(parsed.error().message);
            return module;
        }
        if (auto valid = wgsl::validate(*parsed); !valid) {
            error(valid.error().message);
            return module;
        }
        module->parsed = std::make_shared<const wgsl::Module>(std::move(*parsed));
        return module;
    }
    std::shared_ptr<RenderPipeline> create_render_pipeline(const RenderPipelineDesc& desc) override;
    std::shared_ptr<BindGroup> create_bind_group(const BindGroupDesc& desc) override {
        auto g = std::make_shared<GlBindGroup>();
        g->entries = desc.entries;
        return g;
    }

    GLuint sampler_for(const SamplerDesc& desc) {
        const int key = (desc.linear ? 1 : 0) | (desc.clamp_to_edge ? 2 : 0);
        auto found = m_sampler_keys.find(key);
        if (found != m_sampler_keys.end()) return found->second;
        GLuint s = 0;
        glGenSamplers(1, &s);
        const GLint filter = desc.linear ? GL_LINEAR : GL_NEAREST;
        const GLint wrap = desc.clamp_to_edge ? GL_CLAMP_TO_EDGE : GL_REPEAT;
        glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, filter);
        glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, filter);
        glSamplerParameteri(s, GL_TEXTURE_WRAP_S, wrap);
        glSamplerParameteri(s, GL_TEXTURE_WRAP_T, wrap);
        samplers.push_back(s);
        m_sampler_keys.emplace(key, s);
        return s;
    }

    std::shared_ptr<Context> ctx;
    GLuint uniform_buffer = 0;
    std::vector<GLuint> samplers;
    std::deque<std::function<void()>> due;

private:
    Limits m_limits;
    std::shared_ptr<GlQueue> m_queue;
    std::function<void(const std::string&)> m_uncaptured;
    std::vector<std::optional<std::string>> m_scopes;
    std::map<int, GLuint> m_sampler_keys;
};

void GlBuffer::map_read(std::function<void(bool)> done) {
    m_device.due.push_back([mapped = m_mapped, done = std::move(done)] {
        *mapped = true;
        done(true);
    });
}

GLuint compile(GLenum kind, const std::string& text, std::string& log) {
    GLuint s = glCreateShader(kind);
    const char* source = text.c_str();
    glShaderSource(s, 1, &source, nullptr);
    glCompileShader(s);
    GLint ok = 0;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char buffer[2048] = {};
        glGetShaderInfoLog(s, sizeof buffer, nullptr, buffer);
        log = buffer;
        glDeleteShader(s);
        return 0;
    }
    return s;
}

std::shared_ptr<RenderPipeline> GlDevice::create_render_pipeline(const RenderPipelineDesc& desc) {
    ctx->current();
    auto* module = dynamic_cast<const GlModule*>(desc.module.get());
    if (!module || !module->parsed) {
        error("the pipeline's shader module did not compile");
        return nullptr;
    }
    auto glsl = wgsl::emit_glsl(*module->parsed, desc.vertex_entry, desc.fragment_entry);
    if (!glsl) {
        error(glsl.error().message);
        return nullptr;
    }
    std::string log;
    const GLuint vs = compile(GL_VERTEX_SHADER, glsl->vertex, log);
    const GLuint fs = vs ? compile(GL_FRAGMENT_SHADER, glsl->fragment, log) : 0;
    if (!vs || !fs) {
        if (vs) glDeleteShader(vs);
        error(fmt::format("OpenGL ES refused the shader: {}", log));
        return nullptr;
    }
    auto p = std::make_shared<GlPipeline>();
    p->ctx = ctx;
    p->program = glCreateProgram();
    glAttachShader(p->program, vs);
    glAttachShader(p->program, fs);
    glLinkProgram(p->program);
    glDeleteShader(vs);
    glDeleteShader(fs);
    GLint ok = 0;
    glGetProgramiv(p->program, GL_LINK_STATUS, &ok);
    if (!ok) {
        char buffer[2048] = {};
        glGetProgramInfoLog(p->program, sizeof buffer, nullptr, buffer);
        error(fmt::format("OpenGL ES did not link the shader: {}", buffer));
        return nullptr;
    }
    for (const auto& b : glsl->blocks) {
        const GLuint index = glGetUniformBlockIndex(p->program, b.name.c_str());
        if (index != GL_INVALID_INDEX) glUniformBlockBinding(p->program, index, b.binding);
    }
    for (const auto& t : glsl->textures) p->textures.emplace_back(t.binding, glGetUniformLocation(p->program, t.name.c_str()));
    p->glsl = std::move(*glsl);
    return p;
}

void GlQueue::write_texture(Texture& texture, const uint8_t* bytes, size_t length, uint32_t bytes_per_row,
                            uint32_t width, uint32_t height) {
    auto& t = static_cast<GlTexture&>(texture);
    m_device.ctx->current();
    width = std::min(width, t.width());
    height = std::min(height, t.height());
    if (bytes_per_row < width * 4 || length < size_t(bytes_per_row) * (height ? height - 1 : 0) + width * 4) {
        m_device.error("a texture write is shorter than its rows");
        return;
    }
    std::vector<uint8_t> rows(size_t(width) * height * 4);
    for (uint32_t y = 0; y < height; ++y) std::memcpy(rows.data() + size_t(y) * width * 4, bytes + size_t(y) * bytes_per_row, size_t(width) * 4);
    if (t.format() == TextureFormat::Bgra8Unorm) swap_red_blue(rows.data(), size_t(width) * height);
    glBindTexture(GL_TEXTURE_2D, t.name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, GLsizei(width), GLsizei(height), GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
}

// The pass's time limit is kept by drawing it in bands of rows, waiting for each: the first band is
// a sixty-fourth of the rows, each next one as many rows as the time left allows at the last band's
// rate (at most a sixteenth), or all the rest once it fits.
void GlQueue::draw_in_bands(const RenderPass& pass, uint32_t width, uint32_t height) {
    using Duration = std::chrono::nanoseconds;
    const CostMark started = m_device.cost_mark();
    const Duration limit = *pass.limit;
    const uint32_t widest = std::max(1u, height / 16);
    uint32_t done = 0;
    uint32_t band = std::max(1u, height / 64);
    glEnable(GL_SCISSOR_TEST);
    while (done < height) {
        const CostMark band_started = m_device.cost_mark();
        // Rows count from the top; the framebuffer's y from the bottom.
        glScissor(0, GLint(height - done - band), GLsizei(width), GLsizei(band));
        glDrawArraysInstanced(GL_TRIANGLES, 0, GLsizei(pass.vertices), GLsizei(pass.instances));
        done += band;
        if (done == height) break;
        glFinish();
        const CostMark finished = m_device.cost_mark();
        const Duration spent = cost_between(started, finished);
        if (spent > limit) break;
        const uint32_t left = height - done;
        const Duration per_row = std::max<Duration>(cost_between(band_started, finished) / band, Duration(1));
        const Duration remaining = limit - spent;
        band = per_row * left <= remaining ? left
                                           : std::min<uint32_t>(left, uint32_t(std::clamp<int64_t>(
                                                                          remaining / per_row, 1, widest)));
    }
    glDisable(GL_SCISSOR_TEST);
}

void GlQueue::draw(const RenderPass& pass) {
    auto* view = dynamic_cast<GlView*>(pass.target.get());
    auto* pipeline = dynamic_cast<GlPipeline*>(pass.pipeline.get());
    auto* group = dynamic_cast<GlBindGroup*>(pass.bind_group.get());
    if (!view) return;
    GlTexture& target = *view->texture;
    glBindFramebuffer(GL_FRAMEBUFFER, target.target());
    glViewport(0, 0, GLsizei(target.width()), GLsizei(target.height()));
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    if (!pipeline || !group) return;
    glUseProgram(pipeline->program);
    const std::shared_ptr<Sampler>* sampler = nullptr;
    for (const auto& e : group->entries)
        if (std::holds_alternative<std::shared_ptr<Sampler>>(e.resource)) sampler = &std::get<std::shared_ptr<Sampler>>(e.resource);
    // Uniform blocks: one buffer object, a range each.
    std::vector<uint8_t> all;
    std::vector<std::pair<uint32_t, std::pair<size_t, size_t>>> ranges;
    GLint align = 256;
    glGetIntegerv(GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT, &align);
    for (const auto& b : pipeline->glsl.blocks)
        for (const auto& e : group->entries)
            if (e.binding == b.binding && std::holds_alternative<std::shared_ptr<Buffer>>(e.resource)) {
                const auto& bytes = static_cast<GlBuffer&>(*std::get<std::shared_ptr<Buffer>>(e.resource)).bytes;
                const size_t at = (all.size() + size_t(align) - 1) / size_t(align) * size_t(align);
                all.resize(at);
                all.insert(all.end(), bytes.begin(), bytes.end());
                all.resize(at + std::max<size_t>((bytes.size() + 15) / 16 * 16, 16), 0);
                ranges.push_back({b.binding, {at, all.size() - at}});
            }
    glBindBuffer(GL_UNIFORM_BUFFER, m_device.uniform_buffer);
    glBufferData(GL_UNIFORM_BUFFER, GLsizeiptr(all.size()), all.data(), GL_STREAM_DRAW);
    for (const auto& [binding, range] : ranges)
        glBindBufferRange(GL_UNIFORM_BUFFER, binding, m_device.uniform_buffer, GLintptr(range.first), GLsizeiptr(range.second));
    GLint unit = 0;
    for (const auto& [binding, location] : pipeline->textures) {
        GLuint name = 0;
        for (const auto& e : group->entries)
            if (e.binding == binding && std::holds_alternative<std::shared_ptr<TextureView>>(e.resource))
                if (auto* v = dynamic_cast<GlView*>(std::get<std::shared_ptr<TextureView>>(e.resource).get())) name = v->texture->name;
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        glBindTexture(GL_TEXTURE_2D, name);
        glBindSampler(GLuint(unit), sampler ? m_device.sampler_for(static_cast<GlSampler&>(**sampler).desc) : 0);
        glUniform1i(location, unit);
        ++unit;
    }
    if (!pass.limit || target.height() < 2) {
        glDrawArraysInstanced(GL_TRIANGLES, 0, GLsizei(pass.vertices), GLsizei(pass.instances));
    } else {
        draw_in_bands(pass, target.width(), target.height());
    }
    glUseProgram(0);
}

void GlQueue::submit(CommandBuffer commands) {
    m_device.ctx->current();
    for (const auto& c : commands) {
        if (const auto* pass = std::get_if<RenderPass>(&c)) {
            draw(*pass);
        } else if (const auto* copy = std::get_if<CopyTextureToBuffer>(&c)) {
            auto& t = static_cast<GlTexture&>(*copy->texture);
            auto& b = static_cast<GlBuffer&>(*copy->buffer);
            const uint32_t rows = std::min(copy->rows, t.height());
            std::vector<uint8_t> pixels(size_t(t.width()) * rows * 4);
            glBindFramebuffer(GL_FRAMEBUFFER, t.target());
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, GLsizei(t.width()), GLsizei(rows), GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
            if (t.format() == TextureFormat::Bgra8Unorm) swap_red_blue(pixels.data(), size_t(t.width()) * rows);
            for (uint32_t y = 0; y < rows; ++y) {
                const size_t at = size_t(y) * copy->bytes_per_row;
                if (at + size_t(t.width()) * 4 > b.bytes.size()) break;
                std::memcpy(b.bytes.data() + at, pixels.data() + size_t(y) * t.width() * 4, size_t(t.width()) * 4);
            }
        } else if (const auto* copy = std::get_if<CopyTextureToTexture>(&c)) {
            auto& from = static_cast<GlTexture&>(*copy->source);
            auto& to = static_cast<GlTexture&>(*copy->destination);
            glBindFramebuffer(GL_FRAMEBUFFER, from.target());
            glBindTexture(GL_TEXTURE_2D, to.name);
            glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, GLsizei(std::min({copy->width, from.width(), to.width()})),
                                GLsizei(std::min({copy->height, from.height(), to.height()})));
        }
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glFlush();
}

void GlQueue::on_submitted_work_done(std::function<void()> done) {
    m_device.ctx->current();
    glFinish();
    m_device.due.push_back(std::move(done));
}

class GlAdapter final : public Adapter {
public:
    explicit GlAdapter(std::shared_ptr<Context> ctx) : m_ctx(std::move(ctx)) {
        m_ctx->current();
        GLint size = 2048;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
        m_limits.max_texture_dimension_2d = uint32_t(size);
        m_limits.max_texture_dimension_1d = uint32_t(size);
    }
    Limits limits() const override { return m_limits; }
    std::string backend() const override { return "OpenGL ES"; }
    std::string info() const override { return m_ctx->renderer; }
    tl::expected<std::shared_ptr<Device>, std::string> request_device(const DeviceDesc& desc) override {
        m_ctx->current();
        return std::make_shared<GlDevice>(m_ctx, desc.limits);
    }

private:
    std::shared_ptr<Context> m_ctx;
    Limits m_limits;
};

class GlInstance final : public Instance {
public:
    tl::expected<std::shared_ptr<Adapter>, std::string> request_adapter() override {
        auto ctx = open_context();
        if (!ctx) return tl::unexpected(ctx.error());
        return std::make_shared<GlAdapter>(*ctx);
    }
};

}  // namespace

std::shared_ptr<Instance> gles_instance() { return std::make_shared<GlInstance>(); }

}  // namespace kiv_engine::shader::gpu
