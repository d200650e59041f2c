#pragma once
// The transition shader of a page or dialog over what it reaches of the core, and nothing more: the
// nodes and their marks, and the shader compiler and cache. `Core::set_nav_shader` and
// `Core::compile` hand over to these, so that this file takes this header instead of the whole core.

#include "kiv-core/core/shaders/shaders.h"
#include "kiv-core/core/store/node_store.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_core::core {

struct ShaderScope {
    NodeStore& nodes;
    std::vector<Key>& marked;
    bool& recull;
    // The platform's compiler (none where shaders are not available) and the engine's cache.
    ShaderCompiler* compiler = nullptr;
    ShaderCache& cache;
};

// The source compiled through the cache; an error where there is no compiler.
ShaderResult compile_shader(ShaderCompiler* compiler, ShaderCache& cache, std::string_view source);
// The `transitionShader` of a page or dialog: compiled and made into a layer, or none.
void set_nav_shader(const ShaderScope& scope, Key key, std::optional<shader::NavShaderSpec> spec);

}  // namespace kiv_core::core
