#include "kiv-engine/shader/view.h"

#include "kiv-core/log/log.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>

namespace kiv_engine::shader {

namespace {

constexpr const char* SAMPLING_NAMES[4] = {"sample_content", "sample_backdrop", "sample_from", "sample_to"};
constexpr float SMALLEST_NORMAL = std::numeric_limits<float>::min();

double as_seconds(Duration d) { return double(d.secs) + double(d.nanos) * 1e-9; }

Duration add_durations(Duration a, Duration b) {
    uint64_t nanos = uint64_t(a.nanos) + b.nanos;
    return {a.secs + b.secs + nanos / 1'000'000'000, uint32_t(nanos % 1'000'000'000)};
}

using kiv_core::shader::Slot;

bool same_shader(const ShaderLayer& a, const ShaderLayer& b) {
    if (a.shader == b.shader) return true;
    return a.shader && b.shader && a.shader->hash == b.shader->hash && a.shader->wgsl == b.shader->wgsl;
}

size_t slot_words(const Slot& slot) { return slot.kind == Slot::Rgb ? 3 : slot.kind == Slot::Rgba ? 4 : 1; }

void put_f32(uint8_t* at, float v) {
    const uint32_t bits = std::bit_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) at[i] = uint8_t(bits >> (8 * i));
}

}  // namespace

std::string ShaderTrouble::text() const {
    if (kind == Kind::Refused) return message;
    const double ms = double(took.secs) * 1e3 + double(took.nanos) * 1e-6;
    return fmt::format("a frame took {:.0f} ms, over the {} ms a frame may take; the view keeps its last frame",
                       ms, budget.secs * 1000 + budget.nanos / 1'000'000);
}

std::optional<ShaderTrouble> ShaderView::take_trouble() { return std::exchange(m_trouble, std::nullopt); }

std::array<uint8_t, BUILT_IN_SIZE> built_in_block(float width, float height, float time, float scale,
                                                  float progress, float overflow) {
    std::array<uint8_t, BUILT_IN_SIZE> block{};
    put_f32(&block[0], width);
    put_f32(&block[4], height);
    put_f32(&block[8], time);
    put_f32(&block[12], scale);
    put_f32(&block[16], progress);
    put_f32(&block[20], overflow);
    return block;
}

void ShaderView::set_layer(std::shared_ptr<const ShaderLayer> layer, Instant now) {
    bool kept = false;
    if (layer) {
        if (m_layer && same_shader(*m_layer, *layer) && m_layer->slots == layer->slots) {
            kept = true;
            std::vector<uint32_t> words = layer->uniforms;
            for (const Slot& slot : layer->slots) {
                const uint64_t end = uint64_t(slot.offset) + slot_words(slot);
                if (end > words.size() || end > m_uniforms.size()) continue;
                std::copy_n(m_uniforms.begin() + slot.offset, slot_words(slot), words.begin() + slot.offset);
            }
            m_uniforms = std::move(words);
        } else {
            m_uniforms = layer->uniforms;
        }
    } else {
        m_uniforms.clear();
        m_frame = Frame{};
    }
    if (layer && !layer->paused) {
        if (!m_running_since) m_running_since = now;
    } else if (m_running_since) {
        m_elapsed = add_durations(m_elapsed, now.saturating_since(*m_running_since));
        m_running_since.reset();
    }
    if (!kept) {
        m_bindings.reset();
        m_progress_override.reset();
        // Another shader gets its own chance.
        if (!layer || !m_layer || !same_shader(*m_layer, *layer)) {
            m_stopped = false;
            m_first_frame = true;
            m_trouble.reset();
        }
    }
    if (!layer) {
        for (auto& p : m_pictures) p.reset();
        m_transition_start.reset();
    }
    m_layer = std::move(layer);
    m_dirty = true;
}

void ShaderView::set_slot(uint16_t slot, kiv_core::shader::SlotValue value) {
    if (!m_layer) return;
    if (slot < m_layer->slots.size() && m_layer->slots[slot].offset == kiv_core::shader::PROGRESS_SLOT) {
        const float progress = value.is_color ? 0.0f : value.number;
        if (m_progress_override && *m_progress_override == progress) return;
        m_progress_override = progress;
        m_dirty = true;
        return;
    }
    std::vector<uint32_t> before = m_uniforms;
    ShaderLayer::write_slot(m_layer->slots, m_uniforms, slot, value);
    if (before != m_uniforms) m_dirty = true;
}

void ShaderView::clear_picture(uint8_t input) {
    if (!m_pictures[input]) return;
    m_pictures[input].reset();
    m_inputs_changed = true;
    m_dirty = true;
}

void ShaderView::set_input(Renderer& renderer, uint8_t input, const std::optional<Pixels>& pixels) {
    if (input >= 4) return;
    if (!pixels || pixels->width == 0 || pixels->height == 0) return clear_picture(input);
    const Pixels& p = *pixels;
    const uint32_t max_side = renderer.device().limits().max_texture_dimension_2d;
    // Sizes are computed in 64 bits: a hostile width or stride must not wrap into a small number.
    const uint64_t row = uint64_t(p.width) * 4;
    const uint64_t needed = row + uint64_t(p.bytes_per_row) * (uint64_t(p.height) - 1);
    std::string problem;
    if (p.width > max_side || p.height > max_side)
        problem = fmt::format("larger than the device's {} pixels a side", max_side);
    else if (p.bytes_per_row < row)
        problem = fmt::format("{} bytes a row hold no {} pixels", p.bytes_per_row, p.width);
    else if (p.length < needed || !p.data)
        problem = fmt::format("{} bytes hold no {}", p.length, needed);
    if (!problem.empty()) {
        kiv_core::log::warn(LOG_TARGET, "a shader's {} picture, {} × {}: {}", SAMPLING_NAMES[input], p.width,
                            p.height, problem);
        return clear_picture(input);
    }
    if (renderer.picture_slot(m_pictures[input], p.width, p.height, renderer.picture_format()))
        m_inputs_changed = true;
    renderer.queue().write_texture(*m_pictures[input]->texture, p.data, p.length, p.bytes_per_row, p.width,
                                   p.height);
    m_dirty = true;
}

bool ShaderView::set_input_from_frame(Renderer& renderer, uint8_t input) {
    if (input >= 4) return false;
    if (m_surfaces && m_surfaces->current()) {
        const SurfaceSlot& slot = m_surfaces->slots()[*m_surfaces->current()];
        if (renderer.picture_slot(m_pictures[input], m_surfaces->width(), m_surfaces->height(),
                                  gpu::TextureFormat::Bgra8Unorm))
            m_inputs_changed = true;
        renderer.queue().submit({gpu::CopyTextureToTexture{slot.surface.texture, m_pictures[input]->texture,
                                                           m_surfaces->width(), m_surfaces->height()}});
        m_dirty = true;
        return true;
    }
    if (!m_surfaces && m_frame.width != 0) {
        const uint32_t tight = m_frame.width * 4;
        if (m_frame.bytes_per_row == tight) {
            set_input(
                renderer, input,
                Pixels{m_frame.pixels.data(), m_frame.pixels.size(), m_frame.width, m_frame.height, tight});
        } else {
            const std::vector<uint8_t> packed = m_frame.packed();
            set_input(renderer, input,
                      Pixels{packed.data(), packed.size(), m_frame.width, m_frame.height, tight});
        }
        return true;
    }
    return false;
}

void ShaderView::end_transition() {
    m_transition_start.reset();
    m_pictures[uint8_t(kiv_core::shader::ShaderInput::From)].reset();
    m_inputs_changed = true;
}

void ShaderView::set_transition(Instant start, Duration length, bool reverse) {
    // A stopped view draws no more: its children change without a transition.
    if (m_stopped) return;
    // The transition's first frame draws with its pictures bound for the first time, and the driver
    // compiles what it draws them with then, as for a shader's first frame.
    m_first_frame = true;
    m_transition_start = start;
    m_transition_duration = length;
    m_transition_reverse = reverse;
    m_dirty = true;
}

void ShaderView::set_size(float width, float height, float scale) {
    if (m_width == width && m_height == height && m_scale == scale) return;
    m_width = width;
    m_height = height;
    m_scale = scale;
    m_dirty = true;
}

double ShaderView::clock(Instant now) const {
    Duration total = m_elapsed;
    if (m_running_since) total = add_durations(total, now.saturating_since(*m_running_since));
    return as_seconds(total);
}

bool ShaderView::animating() const {
    return m_layer && m_layer->shader && m_layer->shader->animated && !m_layer->paused && !m_stopped;
}

bool ShaderView::pending() const {
    if (m_surfaces && m_surfaces->pending()) return true;
    if (m_target)
        for (const Readback& r : m_target->readbacks)
            if (r.state->load(std::memory_order_acquire) != READ_IDLE) return true;
    return false;
}

bool ShaderView::wants_frame() const {
    if (!m_layer) return false;
    if (m_stopped) return pending();
    return m_dirty || animating() || m_transition_start.has_value() || pending();
}

float ShaderView::overflow() const { return m_layer ? std::max(m_layer->overflow, 0.0f) : 0.0f; }

bool ShaderView::transitioning(Instant now) {
    if (!m_transition_start) return false;
    if (now.saturating_since(*m_transition_start) >= m_transition_duration) {
        end_transition();
        return false;
    }
    return true;
}

bool ShaderView::replaces_children(Instant now) {
    if (!m_layer) return false;
    switch (m_layer->mode) {
    case 1:
    case 3: return true;
    case 2: return transitioning(now);
    default: return false;
    }
}

bool ShaderView::collect() {
    if (m_surfaces && m_surfaces->collect()) return true;
    if (!m_target) return false;
    auto& rb = m_target->readbacks;
    for (Readback& r : rb)
        if (r.state->load(std::memory_order_acquire) == READ_FAILED) r.state->store(READ_IDLE);
    const bool first = rb[0].state->load(std::memory_order_acquire) == READ_MAPPED;
    const bool second = rb[1].state->load(std::memory_order_acquire) == READ_MAPPED;
    bool changed = false;
    if (first || second) {
        const Readback& newer = (second && (!first || rb[1].number > rb[0].number)) ? rb[1] : rb[0];
        if (newer.number > m_frame.number) {
            m_frame.pixels = newer.buffer->mapped();
            m_frame.width = m_target->width;
            m_frame.height = m_target->height;
            m_frame.bytes_per_row = m_target->bytes_per_row;
            m_frame.number = newer.number;
            changed = true;
        }
        for (Readback& r : rb) {
            if (r.state->load(std::memory_order_acquire) != READ_MAPPED) continue;
            r.buffer->unmap();
            r.state->store(READ_IDLE);
        }
    }
    return changed;
}

bool ShaderView::collect_frame(Renderer& renderer) {
    renderer.device().poll(false);
    return collect();
}

bool ShaderView::render(Renderer& renderer, Instant now) {
    renderer.device().poll(false);
    bool fresh = collect();
    if (!m_layer) return fresh;
    if (m_transition_start && now.saturating_since(*m_transition_start) >= m_transition_duration)
        end_transition();
    if (m_stopped) {
        m_dirty = false;
        return fresh;
    }
    if (!m_dirty && !animating() && !m_transition_start) return fresh;

    float progress;
    if (m_transition_start) {
        const double t = as_seconds(now.saturating_since(*m_transition_start)) /
                         std::max(as_seconds(m_transition_duration), double(SMALLEST_NORMAL));
        progress = float(std::min(t, 1.0));
        if (m_transition_reverse) progress = 1 - progress;
    } else {
        progress = m_progress_override ? *m_progress_override : m_layer->progress;
    }

    const float ov = overflow();
    const float box_w = m_width + 2 * ov, box_h = m_height + 2 * ov;
    float s = std::max(m_scale, 0.0f);
    const float larger = std::max(box_w, box_h);
    if (s * larger > 4096) s = 4096 / larger;
    const double px_w = std::round(double(s) * box_w), px_h = std::round(double(s) * box_h);
    if (!(m_width > 0) || !(m_height > 0) || !(px_w >= 1) || !(px_h >= 1)) {
        if (!m_frame.pixels.empty()) {
            m_frame = Frame{.number = m_frame.number};
            fresh = true;
        }
        m_dirty = false;
        return fresh;
    }
    const auto width = uint32_t(px_w), height = uint32_t(px_h);

    std::optional<size_t> slot;
    while (m_use_surfaces) {
        if (!m_surfaces || m_surfaces->width() != width || m_surfaces->height() != height)
            m_surfaces.emplace(width, height);
        Surfaces::Free free = m_surfaces->free(renderer.device());
        if (free.unavailable) {
            kiv_core::log::debug(LOG_TARGET,
                                 "shaders: no IOSurface frames on this device; reading frames back");
            m_use_surfaces = false;
            m_surfaces.reset();
            break;
        }
        if (!free.slot) return fresh;
        slot = free.slot;
        break;
    }
    const gpu::TextureFormat format = slot ? gpu::TextureFormat::Bgra8Unorm : renderer.picture_format();

    const kiv_core::shader::Shader& shader = *m_layer->shader;
    std::string refusal;
    auto pipeline = renderer.pipeline(shader, format, &refusal);
    if (!pipeline) {
        m_dirty = false;
        m_stopped = true;
        m_trouble = ShaderTrouble{ShaderTrouble::Kind::Refused, {}, {}, std::move(refusal)};
        return fresh;
    }

    Readback* readback = nullptr;
    if (!slot) {
        if (!m_target || m_target->width != width || m_target->height != height) {
            Target t;
            t.width = width;
            t.height = height;
            t.bytes_per_row = 4 * ((width + 63) / 64 * 64);
            t.texture = renderer.device().create_texture(
                {"kiv shader", width, height, format, gpu::RENDER_ATTACHMENT | gpu::TEXTURE_COPY_SRC});
            t.view = t.texture->create_view();
            for (Readback& r : t.readbacks)
                r.buffer =
                    renderer.device().create_buffer({"kiv shader frame", uint64_t(t.bytes_per_row) * height,
                                                     gpu::BUFFER_MAP_READ | gpu::BUFFER_COPY_DST});
            m_target = std::move(t);
        }
        for (Readback& r : m_target->readbacks) {
            if (r.state->load(std::memory_order_acquire) == READ_IDLE) {
                readback = &r;
                break;
            }
        }
        if (!readback) return fresh;
    }

    const uint8_t variant = layout_variant(shader);
    if (m_inputs_changed || !m_bindings || m_bindings->variant != variant ||
        m_bindings->uniform_size != shader.uniform_size) {
        Bindings b;
        b.variant = variant;
        b.uniform_size = shader.uniform_size;
        b.built_in = renderer.device().create_buffer(
            {"kiv shader uniforms", BUILT_IN_SIZE, gpu::BUFFER_UNIFORM | gpu::BUFFER_COPY_DST});
        if (shader.uniform_size != 0)
            b.uniforms = renderer.device().create_buffer(
                {"kiv shader uniforms", shader.uniform_size, gpu::BUFFER_UNIFORM | gpu::BUFFER_COPY_DST});
        gpu::BindGroupDesc desc{"kiv shader", renderer.layout(variant), {}};
        desc.entries.push_back({0, b.built_in});
        if (b.uniforms) desc.entries.push_back({1, b.uniforms});
        if (shader.reads_pictures) {
            desc.entries.push_back({2, renderer.sampler()});
            for (uint8_t i = 0; i < 4; ++i)
                desc.entries.push_back(
                    {uint32_t(3 + i), m_pictures[i] ? m_pictures[i]->view : renderer.placeholder()});
        }
        b.group = renderer.device().create_bind_group(desc);
        m_bindings = std::move(b);
        m_inputs_changed = false;
    }

    const float scale_out = float(width) / std::max(m_width + 2 * ov, SMALLEST_NORMAL);
    const auto block = built_in_block(m_width, m_height, float(clock(now)), scale_out, progress, ov);
    renderer.queue().write_buffer(*m_bindings->built_in, 0, std::vector<uint8_t>(block.begin(), block.end()));
    if (m_bindings->uniforms) {
        std::vector<uint8_t> bytes;
        bytes.reserve(m_uniforms.size() * 4);
        for (uint32_t w : m_uniforms)
            for (int i = 0; i < 4; ++i) bytes.push_back(uint8_t(w >> (8 * i)));
        renderer.queue().write_buffer(*m_bindings->uniforms, 0, bytes);
    }

    // The frame is timed from the first command to its pixels (the read-back waits for them), on the
    // device's cost clock.
    const gpu::CostMark started = renderer.device().cost_mark();
    gpu::CommandBuffer commands;
    auto output = slot ? m_surfaces->slots()[*slot].view : m_target->view;
    gpu::RenderPass pass{"kiv shader", output, pipeline, m_bindings->group, 3, 1};
    // A shader's first frame in a view also waits for the driver to compile what it draws with.
    const Duration budget = m_first_frame ? FIRST_FRAME_BUDGET : FRAME_BUDGET;
    const std::chrono::nanoseconds budget_ns(uint64_t(budget.secs) * 1'000'000'000 + budget.nanos);
    // A frame ends once it has spent its budget, so a shader that loops to its limit in every pixel
    // (seconds a frame on a software rasteriser) costs about the budget, not the whole frame, before
    // the view stops it.
    pass.limit = budget_ns;
    commands.push_back(std::move(pass));
    ++m_frame_count;
    const uint64_t number = m_frame_count;
    if (slot) {
        renderer.queue().submit(std::move(commands));
        m_surfaces->submitted(*slot, number, renderer.queue());
    } else {
        commands.push_back(
            gpu::CopyTextureToBuffer{m_target->texture, readback->buffer, m_target->bytes_per_row, height});
        renderer.queue().submit(std::move(commands));
        readback->state->store(READ_MAPPING);
        readback->number = number;
        readback->buffer->map_read(
            [state = readback->state](bool ok) { state->store(ok ? READ_MAPPED : READ_FAILED); });
    }
    m_dirty = false;
    renderer.device().poll(false);
    const auto took = gpu::cost_between(started, renderer.device().cost_mark());
    m_first_frame = false;
    if (took > budget_ns) {
        // The slow frame is not shown: its read-back is older than the frame on show, which stays.
        if (readback) readback->number = 0;
        m_stopped = true;
        // A transition it stops is given up: the children it stood in for show again at once.
        if (m_transition_start) end_transition();
        const auto nanos = uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(took).count());
        m_trouble = ShaderTrouble{ShaderTrouble::Kind::OverBudget,
                                  Duration{nanos / 1'000'000'000, uint32_t(nanos % 1'000'000'000)}, budget, {}};
    }
    return collect() || fresh;
}

}  // namespace kiv_engine::shader
