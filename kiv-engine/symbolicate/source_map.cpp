#include "kiv-engine/symbolicate/source_map.h"

#include <fmt/core.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace kiv_engine::symbolicate {

namespace {

int base64_value(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

// Fields accumulate as 32-bit numbers; a value that leaves that range makes the map invalid.
bool add_delta(uint32_t& field, int64_t delta) {
    int64_t value = int64_t(field) + delta;
    if (value < 0 || value > int64_t(UINT32_MAX) - 1) return false;
    field = uint32_t(value);
    return true;
}

}  // namespace

tl::expected<std::vector<int64_t>, std::string> decode_vlq(std::string_view segment) {
    std::vector<int64_t> values;
    uint64_t value = 0;
    unsigned shift = 0;
    bool open = false;
    for (char c : segment) {
        int digit = base64_value(c);
        if (digit < 0) return tl::unexpected(fmt::format("invalid base64 character '{}' in mappings", c));
        if (shift > 32) return tl::unexpected(std::string("a mappings number does not fit in 32 bits"));
        value |= uint64_t(digit & 0x1f) << shift;
        open = true;
        if (digit & 0x20) {
            shift += 5;
            continue;
        }
        // The lowest bit is the sign.
        int64_t magnitude = int64_t(value >> 1);
        values.push_back((value & 1) ? -magnitude : magnitude);
        value = 0;
        shift = 0;
        open = false;
    }
    if (open) return tl::unexpected(std::string("a mappings number ends in the middle"));
    return values;
}

tl::expected<SourceMap, std::string> SourceMap::parse(std::string_view json_text) {
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(json_text);
    } catch (const nlohmann::json::exception& e) {
        return tl::unexpected(std::string(e.what()));
    }
    if (!json.is_object()) return tl::unexpected(std::string("a source map is a JSON object"));
    auto version = json.find("version");
    if (version == json.end() || !version->is_number_integer() || version->get<int64_t>() != 3)
        return tl::unexpected(std::string("only version 3 source maps are read"));
    SourceMap map;
    auto sources = json.find("sources");
    if (sources == json.end() || !sources->is_array())
        return tl::unexpected(std::string("the source map has no sources"));
    for (const auto& source : *sources)
        map.m_sources.push_back(source.is_string() ? source.get<std::string>() : std::string());
    auto mappings = json.find("mappings");
    if (mappings == json.end() || !mappings->is_string())
        return tl::unexpected(std::string("the source map has no mappings"));
    map.m_mappings = mappings->get<std::string>();
    if (auto checked = map.lines(); !checked) return tl::unexpected(checked.error());
    return map;
}

tl::expected<std::vector<std::vector<Token>>, std::string> SourceMap::lines() const {
    std::vector<std::vector<Token>> lines(1);
    // Source index, line and column carry over from line to line; the generated column restarts.
    Token state;
    state.source = 0;
    uint32_t name = 0;
    std::string_view rest = m_mappings;
    auto finish_line = [&] {
        std::stable_sort(lines.back().begin(), lines.back().end(), [](const Token& a, const Token& b) {
            return a.generated_column < b.generated_column;
        });
    };
    while (!rest.empty()) {
        size_t end = rest.find_first_of(",;");
        std::string_view segment = rest.substr(0, end);
        char separator = end == std::string_view::npos ? '\0' : rest[end];
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        if (!segment.empty()) {
            auto values = decode_vlq(segment);
            if (!values) return tl::unexpected(values.error());
            size_t n = values->size();
            if (n != 1 && n != 4 && n != 5)
                return tl::unexpected(fmt::format("a mappings segment has {} fields", n));
            bool ok = add_delta(state.generated_column, (*values)[0]);
            Token token{state.generated_column, Token::NO_SOURCE, 0, 0};
            if (n >= 4) {
                ok = ok && add_delta(state.source, (*values)[1]) &&
                     add_delta(state.source_line, (*values)[2]) &&
                     add_delta(state.source_column, (*values)[3]);
                token.source = state.source;
                token.source_line = state.source_line;
                token.source_column = state.source_column;
            }
            if (n == 5) ok = ok && add_delta(name, (*values)[4]);
            if (!ok) return tl::unexpected(std::string("a mappings number leaves the 32-bit range"));
            lines.back().push_back(token);
        }
        if (separator == ';') {
            finish_line();
            lines.emplace_back();
            state.generated_column = 0;
        }
    }
    finish_line();
    return lines;
}

}  // namespace kiv_engine::symbolicate
