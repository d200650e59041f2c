#include "kiv-core/core/shaders/shaders.h"

#include "kiv-core/text/siphash.h"

namespace kiv_core::core {

std::string ShaderError::display() const {
    if (line == 0) return message;
    return std::to_string(line) + ":" + std::to_string(column) + ": " + message;
}

uint64_t shader_hash(std::string_view source) {
    text::SipHasher13 hasher;
    hasher.write_str(source);
    return hasher.finish();
}

ShaderResult ShaderCache::compile(ShaderCompiler& compiler, std::string_view source) {
    uint64_t hash = m_hash(source);
    auto found = m_entries.find(hash);
    // A hit only counts when the stored source is this one: a colliding source compiles on its own
    // and must not receive another shader's program or error.
    if (found != m_entries.end() && found->second.source == source) return found->second.result;
    ShaderResult result = compiler.compile(source);
    if (m_entries.size() >= LIMIT) m_entries.clear();
    m_entries.insert_or_assign(hash, Entry{std::string(source), result});
    return result;
}

}  // namespace kiv_core::core
