#include "kiv-core/shader/layer.h"

#include <fmt/format.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace kiv_core::shader {

namespace {

uint32_t as_i32(float n) {
    if (std::isnan(n)) return 0;
    if (n <= float(std::numeric_limits<int32_t>::min())) return uint32_t(std::numeric_limits<int32_t>::min());
    if (n >= float(std::numeric_limits<int32_t>::max())) return uint32_t(std::numeric_limits<int32_t>::max());
    return uint32_t(int32_t(n));
}

uint32_t as_u32(float n) {
    if (std::isnan(n) || n <= 0) return 0;
    if (n >= float(std::numeric_limits<uint32_t>::max())) return std::numeric_limits<uint32_t>::max();
    return uint32_t(n);
}

uint32_t as_f32(float n) { return std::bit_cast<uint32_t>(n); }

// A number given where a colour goes is read as a packed colour.
uint32_t as_rgba(float n) {
    if (std::isnan(n) || n <= 0) return 0;
    if (n >= 4294967295.0f) return UINT32_MAX;
    return uint32_t(n);
}

}  // namespace

bool same_shader(const std::shared_ptr<const Shader>& a, const std::shared_ptr<const Shader>& b) {
    if (a == b) return true;
    if (!a || !b) return false;
    return a->hash == b->hash && a->source == b->source;
}

bool operator==(const ShaderLayer& a, const ShaderLayer& b) {
    return a.paused == b.paused && a.mode == b.mode && same_shader(a.shader, b.shader) && a.uniforms == b.uniforms &&
           a.slots == b.slots && a.nodes == b.nodes && a.kind == b.kind && a.overflow == b.overflow &&
           a.progress == b.progress;
}

void Packer::put(uint32_t word, uint32_t bits) {
    if (word < m_block.size()) m_block[word] = bits;
}

void Packer::slot(uint32_t word, uint8_t kind, uint32_t node) {
    m_slots.push_back(Slot{word, kind});
    m_nodes.push_back(node);
}

bool Packer::pack_vector(uint32_t word, size_t count, const UniformValue& value) {
    using K = UniformValue::Kind;
    if (value.kind != K::List || value.list.size() != count) return false;
    for (size_t i = 0; i < count; ++i) {
        const UniformValue& item = value.list[i];
        const uint32_t at = word + uint32_t(i);
        if (item.kind == K::Number)
            put(at, as_f32(item.number));
        else if (item.kind == K::Animated)
            slot(at, Slot::F32, item.bits);
        else
            return false;
    }
    return true;
}

std::optional<std::string> Packer::pack(const UniformType& type, uint32_t word, const UniformValue& value) {
    using K = UniformValue::Kind;
    using B = UniformType::Base;
    auto colour = [&](size_t channels) {
        for (size_t c = 0; c < channels; ++c)
            put(word + uint32_t(c), as_f32(float((value.bits >> (24 - 8 * c)) & 0xff) / 255.0f));
    };
    switch (type.base) {
    case B::F32:
    case B::I32:
    case B::U32: {
        const uint8_t kind = type.base == B::F32 ? Slot::F32 : type.base == B::I32 ? Slot::I32 : Slot::U32;
        if (value.kind == K::Animated) {
            slot(word, kind, value.bits);
            return std::nullopt;
        }
        if (value.kind != K::Number) return "a number or an animated value";
        put(word, kind == Slot::F32 ? as_f32(value.number) : kind == Slot::I32 ? as_i32(value.number)
                                                                               : as_u32(value.number));
        return std::nullopt;
    }
    case B::Vec2f:
        if (!pack_vector(word, 2, value)) return "2 numbers";
        return std::nullopt;
    case B::Vec3f:
    case B::Vec4f: {
        const bool four = type.base == B::Vec4f;
        const char* takes = four ? "4 numbers or a color" : "3 numbers or a color";
        if (value.kind == K::Color) {
            colour(four ? 4 : 3);
            return std::nullopt;
        }
        if (value.kind == K::Animated) {
            slot(word, four ? Slot::Rgba : Slot::Rgb, value.bits);
            return std::nullopt;
        }
        if (!pack_vector(word, four ? 4 : 3, value)) return takes;
        return std::nullopt;
    }
    case B::Vec4fArray: {
        const char* takes = "a list of colors or of 4 numbers";
        if (value.kind != K::List) return takes;
        if (value.list.size() > type.count) return "at most as many items as the array has";
        for (size_t i = 0; i < value.list.size(); ++i)
            if (pack(UniformType{B::Vec4f, 0}, word + 4 * uint32_t(i), value.list[i])) return takes;
        return std::nullopt;
    }
    }
    return std::nullopt;
}

ShaderLayer ShaderLayer::create(std::shared_ptr<const Shader> shader, const ShaderUniforms& uniforms,
                                std::vector<std::string>& errors) {
    ShaderLayer layer;
    layer.shader = std::move(shader);
    const uint32_t size = layer.shader ? layer.shader->uniform_size : 0;
    layer.uniforms.assign(size / 4, 0u);
    Packer packer(layer.uniforms, layer.slots, layer.nodes);
    for (const NamedUniform& u : uniforms) {
        const std::string_view name = u.name.view();
        if (!layer.shader || layer.shader->fields.empty()) {
            errors.push_back(fmt::format("uniform `{}`: the shader declares no `struct Uniforms`", name));
            continue;
        }
        const auto& fields = layer.shader->fields;
        auto field = std::find_if(fields.begin(), fields.end(), [&](const UniformField& f) { return f.name == name; });
        if (field == fields.end()) {
            errors.push_back(fmt::format("uniform `{}`: `struct Uniforms` has no such member", name));
            continue;
        }
        if (auto refused = packer.pack(field->type, field->offset / 4, u.value))
            errors.push_back(fmt::format("uniform `{}` is a `{}`: it takes {}", name, field->type.wgsl(), *refused));
    }
    return layer;
}

ShaderLayer ShaderLayer::with_progress(const ShaderProgress& progress) && {
    if (progress.kind == ShaderProgress::Kind::Constant) {
        this->progress = progress.value;
    } else {
        this->progress = 0;
        slots.push_back(Slot{PROGRESS_SLOT, Slot::F32});
        nodes.push_back(progress.node);
    }
    return std::move(*this);
}

void ShaderLayer::write_slot(const std::vector<Slot>& slots, std::vector<uint32_t>& words, uint16_t index,
                             SlotValue value) {
    if (index >= slots.size()) return;
    const Slot& slot = slots[index];
    const bool colour_slot = slot.kind == Slot::Rgb || slot.kind == Slot::Rgba;
    const size_t count = slot.kind == Slot::Rgb ? 3 : slot.kind == Slot::Rgba ? 4 : 1;
    if (slot.offset == PROGRESS_SLOT || uint64_t(slot.offset) + count > words.size()) return;
    if (colour_slot) {
        const uint32_t rgba = value.is_color ? value.rgba : as_rgba(value.number);
        for (size_t c = 0; c < count; ++c) {
            const uint32_t channel = (rgba >> (24 - 8 * c)) & 0xff;
            words[slot.offset + c] = std::bit_cast<uint32_t>(float(channel) / 255.0f);
        }
        return;
    }
    const float n = value.is_color ? 0.0f : value.number;
    uint32_t word = 0;
    switch (slot.kind) {
    case Slot::I32: word = as_i32(n); break;
    case Slot::U32: word = as_u32(n); break;
    default: word = std::bit_cast<uint32_t>(n); break;
    }
    words[slot.offset] = word;
}

}  // namespace kiv_core::shader
