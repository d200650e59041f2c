#pragma once
// The shaders' part of the core: the platform's shader compiler (none where shaders are not
// available), the engine's cache of results by source, and the transition shaders of pages and
// dialogs, which reach the nodes and their marks. `Core` holds one (`Core::shader_part`) and keeps
// the entry points the rest of the engine names (`compile`, `set_nav_shader`), which hand over to
// it; a file of this concern takes this header instead of the whole core.

#include "kiv-core/core/shaders/shaders.h"
#include "kiv-core/core/store/node_store.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace kiv_core::core {

class ShaderPart {
public:
    ShaderPart(NodeStore& nodes, std::vector<Key>& marked, bool& recull)
        : m_nodes(nodes), m_marked(marked), m_recull(recull) {}
    ShaderPart(const ShaderPart&) = delete;
    ShaderPart& operator=(const ShaderPart&) = delete;

    // The source compiled through the cache; an error where there is no compiler.
    ShaderResult compile(std::string_view source);
    // The `transitionShader` of a page or dialog: compiled and made into a layer, or none.
    void set_nav_shader(Key key, std::optional<shader::NavShaderSpec> spec);

    std::shared_ptr<ShaderCompiler> compiler;
    ShaderCache cache;

private:
    NodeStore& m_nodes;
    std::vector<Key>& m_marked;
    bool& m_recull;
};

}  // namespace kiv_core::core
