#include "kiv-core/platform/content_type.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <string>

namespace kiv_core::platform {

namespace {

struct Row {
    std::string_view extension;
    std::optional<std::string_view> served;
    std::optional<std::string_view> file;
};

constexpr Row ROWS[] = {
#include "kiv-core/platform/content_types.inc"
};

// The longest extension in the table; longer ones are unknown without lower-casing them.
constexpr size_t LONGEST = 16;

const Row* find(std::string_view extension) {
    if (extension.empty() || extension.size() > LONGEST) return nullptr;
    std::array<char, LONGEST> lower{};
    for (size_t i = 0; i < extension.size(); ++i) {
        char c = extension[i];
        lower[i] = c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
    }
    const std::string_view key(lower.data(), extension.size());
    const Row* end = std::end(ROWS);
    const Row* at = std::lower_bound(std::begin(ROWS), end, key,
                                     [](const Row& row, std::string_view k) { return row.extension < k; });
    return at != end && at->extension == key ? at : nullptr;
}

// The text after the last "." of `component`, when that dot is not its first character.
std::optional<std::string_view> extension_of(std::string_view component) {
    const size_t dot = component.rfind('.');
    if (dot == std::string_view::npos || dot == 0) return std::nullopt;
    return component.substr(dot + 1);
}

std::string_view last_component(std::string_view path) {
    const size_t slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::string_view content_type(std::string_view path) {
    constexpr std::string_view UNKNOWN = "application/octet-stream";
    const auto extension = extension_of(last_component(path));
    if (!extension) return UNKNOWN;
    const Row* row = find(*extension);
    return row && row->served ? *row->served : UNKNOWN;
}

std::optional<std::string_view> file_mime_type(std::string_view name) {
    name = name.substr(0, name.find_first_of("?#"));
    const auto extension = extension_of(last_component(name));
    if (!extension || extension->empty()) return std::nullopt;
    const Row* row = find(*extension);
    return row ? row->file : std::nullopt;
}

}  // namespace kiv_core::platform
