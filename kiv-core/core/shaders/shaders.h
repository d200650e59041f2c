#pragma once
// Shader compilation as the engine sees it: a compiler service (the platform's, or a fake in tests)
// and the engine's cache of results by source hash.

#include <tl/expected.hpp>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kiv_core::core {

// A compiled shader program; what it holds is the compiler's business.
class CompiledShader {
public:
    virtual ~CompiledShader() = default;
};

// Why a shader did not compile: the message, and where in the author's source (1-based line and byte
// column; line 0 when the error has no place there).
struct ShaderError {
    std::string message;
    uint32_t line = 0;
    uint32_t column = 0;
    // "{line}:{column}: {message}", or the message alone without a position.
    std::string display() const;
    bool operator==(const ShaderError&) const = default;
};

using ShaderResult = tl::expected<std::shared_ptr<const CompiledShader>, ShaderError>;

class ShaderCompiler {
public:
    virtual ~ShaderCompiler() = default;
    virtual ShaderResult compile(std::string_view source) = 0;
};

// 64-bit hash of a shader source.
uint64_t shader_hash(std::string_view source);

// Compiled shaders and compile errors by source hash. Every entry keeps its source, errors too, so
// that two sources with the same hash never share a result.
class ShaderCache {
public:
    static constexpr size_t LIMIT = 64;
    using Hash = uint64_t (*)(std::string_view);

    explicit ShaderCache(Hash hash = shader_hash) : m_hash(hash) {}

    ShaderResult compile(ShaderCompiler& compiler, std::string_view source);
    size_t size() const { return m_entries.size(); }

private:
    struct Entry {
        std::string source;
        ShaderResult result;
    };
    Hash m_hash;
    std::unordered_map<uint64_t, Entry> m_entries;
};

}  // namespace kiv_core::core
