#pragma once
// A compiled user shader as the renderer needs it, and the layer a shader node hands to the
// platform: the shader, its uniform words, the slots animations write into, and how the layer draws.
// The shader compiler fills `Program` (`Shader`); the engine core makes one `ShaderLayer` per shader node.

#include "kiv-core/core/shaders/shaders.h"
#include "kiv-core/shader/values.h"

#include <cstdint>
#include <memory>
#include <optional>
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

// The types a member of a shader's `struct Uniforms` may have.
struct UniformType {
    enum class Base : uint8_t { F32, I32, U32, Vec2f, Vec3f, Vec4f, Vec4fArray };
    Base base = Base::F32;
    uint32_t count = 0;  // the length of an array of vec4f

    // The type as WGSL writes it, for messages: "f32", …, "array<vec4f, 3>".
    std::string wgsl() const;
    bool operator==(const UniformType&) const = default;
};

// One member of `struct Uniforms`: its name, type and byte offset in the block.
struct UniformField {
    std::string name;
    UniformType type;
    uint32_t offset = 0;
    bool operator==(const UniformField&) const = default;
};

namespace wgsl {
struct Module;
struct Glsl;
}  // namespace wgsl

// One compiled program; the rest of the code calls it `Shader`, and a `std::shared_ptr<const Shader>`
// is the shared handle on it that native code and the compiler hand around.
class Program : public core::CompiledShader {
public:
    // The validated module, prelude and stages included.
    std::shared_ptr<const wgsl::Module> module;
    // The program as OpenGL ES runs it.
    std::shared_ptr<const wgsl::Glsl> glsl;
    // The full WGSL source, prelude included.
    std::string wgsl;
    // The hash of the user's source; pipelines are cached by it.
    uint64_t hash = 0;
    // Size in bytes of the shader's own `Uniforms` block; 0 without one.
    uint32_t uniform_size = 0;
    // The members of the block in declaration order; empty without one.
    std::vector<UniformField> fields;
    // The user's source as given (the hash's input): two shaders are the same program when their
    // hashes and sources are equal.
    std::string source;
    // The shader samples at least one picture (its bindings then include the sampler and textures).
    bool reads_pictures = false;
    // The shader reads the `time` member of `kiv`: it animates by itself.
    bool animated = false;
    uint8_t samplers = 0;
};
using Shader = Program;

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

// Two shaders draw alike when they are one handle, or when hash and source are equal.
bool same_shader(const std::shared_ptr<const Shader>& a, const std::shared_ptr<const Shader>& b);

struct ShaderLayer {
    std::shared_ptr<const Shader> shader;
    std::vector<Slot> slots;
    // The animated node that drives each slot, in slot order.
    std::vector<uint32_t> nodes;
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

    // A layer of `shader` with the block packed from `uniforms`: the block starts zeroed, and every
    // uniform that cannot be packed (unknown name, wrong kind of value) appends its text to `errors`
    // and is left out; the others still go in.
    static ShaderLayer create(std::shared_ptr<const Shader> shader, const ShaderUniforms& uniforms,
                              std::vector<std::string>& errors);
    // The layer with its progress: a constant is stored; an animated one stores 0 and adds the
    // progress slot with its node.
    ShaderLayer with_progress(const ShaderProgress& progress) &&;

    // Shader (by `same_shader`), block, slots, nodes, overflow, progress and option bytes all equal.
    friend bool operator==(const ShaderLayer& a, const ShaderLayer& b);

    // Writes `value` into `words` at slot `index` by the slot's kind (colour channels divided by 255;
    // a colour given to a number slot writes 0; a number given to a colour slot is read as a packed
    // colour). An index beyond the table, the progress slot and words beyond the list are skipped.
    static void write_slot(const std::vector<Slot>& slots, std::vector<uint32_t>& words, uint16_t index,
                           SlotValue value);
};

// Fills a uniform block: each value is packed at a word index by the member's type, and animated
// values become slots (with their nodes) instead of words. Writes outside the block are skipped.
class Packer {
public:
    explicit Packer(std::vector<uint32_t>& block, std::vector<Slot>& slots, std::vector<uint32_t>& nodes)
        : m_block(block), m_slots(slots), m_nodes(nodes) {}

    // Packs one value; on refusal returns what the type takes ("2 numbers", …). Words written before
    // a refused list item stay written.
    std::optional<std::string> pack(const UniformType& type, uint32_t word, const UniformValue& value);

private:
    void put(uint32_t word, uint32_t bits);
    void slot(uint32_t word, uint8_t kind, uint32_t node);
    bool pack_vector(uint32_t word, size_t count, const UniformValue& value);

    std::vector<uint32_t>& m_block;
    std::vector<Slot>& m_slots;
    std::vector<uint32_t>& m_nodes;
};

// The built-in cross-fade of transitions (from-picture into to-picture by the progress), compiled once
// per process; null when it does not compile.
std::shared_ptr<const Shader> crossfade();

}  // namespace kiv_core::shader
