#pragma once
// Compiling a user shader: the source is checked, its `struct Uniforms` laid out by the WGSL rules,
// what it reads (time, pictures) found, and the source wrapped in the prelude every shader shares.
// There is no WGSL translator on this platform, so a shader is checked by its text: the limits, the
// entry point rules, `fn shade` and its signature, private globals and the uniform block; the
// renderer's device validates the rest when it makes a pipeline (never, on the no-GPU path).

#include "kiv-core/core/shaders/shaders.h"
#include "kiv-core/shader/layer.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_core::shader {

inline constexpr size_t SOURCE_LIMIT = 65'536;
inline constexpr uint32_t UNIFORMS_LIMIT = 4'096;

// The source declares the uniform block: the word "struct" directly followed by the word "Uniforms".
bool declares_uniforms(std::string_view source);

struct Reflection {
    std::vector<UniformField> fields;
    uint32_t size = 0;  // the block's size, a multiple of 16
};

// The members of `struct Uniforms` as the WGSL layout rules place them; no fields and size 0 without
// the struct.
tl::expected<Reflection, core::ShaderError> reflect_uniforms(std::string_view source);

// "{line}:{column}: {message}" for an error at byte `offset` of the source (both 1-based, the column
// in bytes).
core::ShaderError error_at(std::string_view message, std::string_view source, size_t offset);

// Compiles a user's `fn shade` source into a shader.
tl::expected<std::shared_ptr<const Shader>, core::ShaderError> compile_source(std::string_view source);

// The engine's compiler service over `compile_source`.
class SourceCompiler : public core::ShaderCompiler {
public:
    core::ShaderResult compile(std::string_view source) override;
};

}  // namespace kiv_core::shader
