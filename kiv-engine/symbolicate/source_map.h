#pragma once
// Decoding of version 3 source maps: the source names and, per generated line, the mapping tokens
// that the "mappings" field encodes as base64 VLQ segments.

#include <tl/expected.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_engine::symbolicate {

// One mapping of a generated position. A token without a source has `source` = NO_SOURCE.
struct Token {
    static constexpr uint32_t NO_SOURCE = UINT32_MAX;
    uint32_t generated_column = 0;
    uint32_t source = NO_SOURCE;
    uint32_t source_line = 0;
    uint32_t source_column = 0;
    bool operator==(const Token&) const = default;
};

// Decodes one run of base64 VLQ numbers (one segment, without its separators).
tl::expected<std::vector<int64_t>, std::string> decode_vlq(std::string_view segment);

class SourceMap {
public:
    // Parses the JSON text of a version 3 source map, or says why it is not one.
    static tl::expected<SourceMap, std::string> parse(std::string_view json);

    const std::vector<std::string>& sources() const { return m_sources; }
    const std::string& mappings() const { return m_mappings; }

    // The tokens of every generated line, each line's in generated-column order (stable for equal
    // columns). Built on demand: callers that need it once do not keep it.
    tl::expected<std::vector<std::vector<Token>>, std::string> lines() const;

private:
    std::vector<std::string> m_sources;
    std::string m_mappings;
};

}  // namespace kiv_engine::symbolicate
