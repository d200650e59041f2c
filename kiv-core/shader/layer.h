#pragma once
// A compiled user shader as the renderer needs it, and the layer a shader node hands to the
// platform: the shader, its uniform words, the slots animations write into, and how the layer draws.
// The shader compiler fills `Shader`; the engine core makes one `ShaderLayer` per shader node.

#include "kiv-core/core/shaders.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kiv_core::shader {

// The four pictures a shader may sample, in binding order.
enum class ShaderInput : uint8_t { Content = 0, Backdrop = 1, From = 2, To = 3 };
inline constexpr uint8_t INPUT_COUNT = 4;

// Bits of `Shader::samplers`: which inputs the shader's code refers to.
inline constexpr uint8_t SAMPLES_CONTENT = 1;
inline constexpr uint8_t SAMPLES_BACKDROP = 2;
inline constexpr uint8_t SAMPLES_FROM = 4;
inline constexpr uint8_t SAMPLES_TO = 8;

struct Shader : core::CompiledShader {
    // The full WGSL source, prelude included.
    std::string wgsl;
    // The hash of the user's source; pipelines are cached by it.
    uint64_t hash = 0;
    // Size in bytes of the shader's own `Uniforms` block; 0 without one.
    uint32_t uniform_size = 0;
    // The shader samples at least one picture (its bindings then include the sampler and textures).
    bool reads_pictures = false;
    // The shader reads the `time` member of `kiv`: it animates by itself.
    bool animated = false;
    uint8_t samplers = 0;
};

// Where an animated value lands in the uniform words, and as what.
struct Slot {
    // 0 f32 number, 1 i32 number, 2 u32 number clamped at 0, 3 colour into a vec3f, 4 colour into a vec4f.
    enum Kind : uint8_t { F32 = 0, I32 = 1, U32 = 2, Rgb = 3, Rgba = 4 };
    uint32_t offset = 0;  // in 32-bit words; PROGRESS_SLOT stands for the progress value
    uint8_t kind = F32;
    bool operator==(const Slot&) const = default;
};
inline constexpr uint32_t PROGRESS_SLOT = UINT32_MAX;

// An animated value: a number, or a colour packed RGBA with red in the top byte.
struct SlotValue {
    bool is_color = false;
    float number = 0;
    uint32_t rgba = 0;
    static SlotValue of_number(float n) { return {false, n, 0}; }
    static SlotValue of_color(uint32_t rgba) { return {true, 0, rgba}; }
};

struct ShaderLayer {
    std::shared_ptr<const Shader> shader;
    std::vector<Slot> slots;
    // The values of the shader's `Uniforms` block as 32-bit words.
    std::vector<uint32_t> uniforms;
    float overflow = 0;  // points drawn beyond each side, never negative
    float progress = 0;
    bool paused = false;
    // 0 children drawn; 1 and 3 children replaced; 2 children replaced while a transition runs.
    uint8_t mode = 0;
    // The node's kind: 0 Shader, 1 ShaderEffect, 2 ShaderTransition, 3 ScreenEffect, 4 ScreenTransition.
    uint8_t kind = 0;

    uint8_t samplers() const { return shader ? shader->samplers : 0; }

    // Writes `value` into `words` at slot `index` by the slot's kind (colour channels divided by 255;
    // a colour given to a number slot writes 0). An index beyond the table, or words beyond the list,
    // are skipped, as is a number given to a colour slot.
    static void write_slot(const std::vector<Slot>& slots, std::vector<uint32_t>& words, uint16_t index,
                           SlotValue value);
};

}  // namespace kiv_core::shader
