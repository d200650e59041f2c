#include "kiv-engine/symbolicate/symbolicator.h"

#include "kiv-core/text/unicode.h"

#include <fmt/core.h>

namespace kiv_engine::symbolicate {

namespace {

// The code point that ends at byte `end` of `text` (which is above 0).
char32_t code_point_before(std::string_view text, size_t end) {
    size_t start = end - 1;
    while (start > 0 && (uint8_t(text[start]) & 0xC0) == 0x80 && end - start < 4) --start;
    return kiv_core::text::decode_utf8(text.substr(start, end - start));
}

// A key counts only where it starts a name: not glued to a preceding word, number or file name.
bool starts_name(std::string_view text, size_t at) {
    if (at == 0) return true;
    char32_t before = code_point_before(text, at);
    if (before == U'_' || before == U'-' || before == U'.') return false;
    return !kiv_core::text::is_alphanumeric(before);
}

// Reads a run of ASCII digits at `at` as an unsigned 32-bit number; advances `at` past it.
std::optional<uint32_t> read_number(std::string_view text, size_t& at) {
    size_t start = at;
    uint64_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
        value = value * 10 + uint64_t(text[at] - '0');
        if (value > UINT32_MAX) return std::nullopt;
        ++at;
    }
    if (at == start) return std::nullopt;
    return uint32_t(value);
}

std::string_view without_dot_slashes(std::string_view name) {
    while (name.starts_with("./")) name.remove_prefix(2);
    return name;
}

const Token* lookup(const std::vector<std::vector<Token>>& lines, uint32_t line, uint32_t column) {
    uint32_t index = line == 0 ? 0 : line - 1;
    uint32_t col = column == 0 ? 0 : column - 1;
    if (index >= lines.size()) return nullptr;
    const Token* chosen = nullptr;
    for (const Token& token : lines[index]) {
        if (token.generated_column > col) break;
        // The first of several tokens sharing the greatest column at or below the position.
        if (!chosen || token.generated_column != chosen->generated_column) chosen = &token;
    }
    return chosen;
}

std::string rewrite_with(const std::string& key, const SourceMap& map, std::string_view text) {
    auto table = map.lines();
    if (!table) return std::string(text);
    std::string out;
    size_t copied = 0;
    size_t from = 0;
    while (true) {
        size_t at = text.find(key, from);
        if (at == std::string_view::npos) break;
        size_t after_key = at + key.size();
        from = after_key;
        if (!starts_name(text, at)) continue;
        size_t cursor = after_key;
        auto line = read_number(text, cursor);
        if (!line || cursor >= text.size() || text[cursor] != ':') continue;
        ++cursor;
        auto column = read_number(text, cursor);
        if (!column) continue;
        from = cursor;
        const Token* token = lookup(*table, *line, *column);
        if (!token || token->source >= map.sources().size()) continue;
        out.append(text.substr(copied, at - copied));
        out += fmt::format("{}:{}:{}", without_dot_slashes(map.sources()[token->source]),
                           uint64_t(token->source_line) + 1, uint64_t(token->source_column) + 1);
        copied = cursor;
    }
    out.append(text.substr(copied));
    return out;
}

}  // namespace

Symbolicator::Symbolicator(std::shared_ptr<const std::string> bundle_map) {
    if (bundle_map) add("bundle.js", std::move(bundle_map));
}

void Symbolicator::add(std::string_view name, std::shared_ptr<const std::string> map) {
    m_scripts.push_back(Script{fmt::format("{}:", name), std::move(map)});
}

std::string Symbolicator::rewrite(std::string_view input) {
    std::string text(input);
    for (Script& script : m_scripts) {
        if (text.find(script.key) == std::string::npos) continue;
        if (std::holds_alternative<Script::Unparsed>(script.parsed)) {
            auto parsed = script.map ? SourceMap::parse(*script.map) : tl::unexpected(std::string("no map"));
            if (parsed)
                script.parsed = std::move(*parsed);
            else
                script.parsed = Script::Failed{};
        }
        if (auto* map = std::get_if<SourceMap>(&script.parsed)) text = rewrite_with(script.key, *map, text);
    }
    return text;
}

}  // namespace kiv_engine::symbolicate
