#pragma once
// Compiling a user shader: the source is wrapped in the prelude every shader shares, parsed and
// validated by our WGSL front end, its `struct Uniforms` laid out by the WGSL rules, what it reads
// (time, pictures) found along the call graph, and the program emitted as GLSL ES for the renderer.

#include "kiv-core/core/shaders/shaders.h"
#include "kiv-core/shader/layer.h"

#include <tl/expected.hpp>

#include <optional>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::shader {

namespace wgsl {
struct Module;
struct Type;
}  // namespace wgsl

inline constexpr size_t SOURCE_LIMIT = 65'536;
inline constexpr uint32_t UNIFORMS_LIMIT = 4'096;

// The source declares the uniform block: the word "struct" directly followed by the word "Uniforms".
bool declares_uniforms(std::string_view source);

struct Reflection {
    std::vector<UniformField> fields;
    uint32_t size = 0;  // the block's size, a multiple of 16
};

// The members of a validated module's `struct Uniforms` as the WGSL layout rules place them; no
// fields and size 0 without the struct. Errors are positioned in `source`, the author's text.
tl::expected<Reflection, core::ShaderError> reflect_uniforms(const wgsl::Module& module, std::string_view source);

// The uniform type of a resolved type, or none when uniforms cannot have it.
std::optional<UniformType> uniform_type(const wgsl::Module& module, const wgsl::Type& type);

// Parses assembled text whose first bytes are the author's `source`; a syntax error there is
// positioned in it, one in the prelude has no position.
tl::expected<wgsl::Module, core::ShaderError> parse(std::string_view assembled, std::string_view source);

// An error at byte `offset` of the source: line 1 plus the line feeds before it, column the bytes
// since the last one (both 1-based). Without `has_position` the error has no place.
core::ShaderError error_at(std::string_view message, std::string_view source, bool has_position, size_t offset);

// Compiles a user's `fn shade` source into a shader.
tl::expected<std::shared_ptr<const Shader>, core::ShaderError> compile_source(std::string_view source);

// The engine's compiler service over `compile_source`.
class SourceCompiler : public core::ShaderCompiler {
public:
    core::ShaderResult compile(std::string_view source) override;
};

}  // namespace kiv_core::shader
