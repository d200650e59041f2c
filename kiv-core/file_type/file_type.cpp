#include "kiv-core/file_type/file_type.h"

#include "kiv-core/url/url.h"

namespace kiv_core::file_type {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// One path segment percent-decoded; none when it decodes to a separator or a NUL byte.
std::optional<std::string> decoded_segment(std::string_view segment) {
    std::string out;
    out.reserve(segment.size());
    for (size_t i = 0; i < segment.size(); ++i) {
        char c = segment[i];
        if (c == '%' && i + 2 < segment.size() && hex_value(segment[i + 1]) >= 0 && hex_value(segment[i + 2]) >= 0) {
            c = char(hex_value(segment[i + 1]) * 16 + hex_value(segment[i + 2]));
            i += 2;
        }
        if (c == '/' || c == '\0') return std::nullopt;
        out.push_back(c);
    }
    return out;
}

}  // namespace

bool is_file_url(std::string_view text) {
    constexpr std::string_view FILE = "file:";
    if (text.size() < FILE.size()) return false;
    for (size_t i = 0; i < FILE.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
        if (c != FILE[i]) return false;
    }
    return true;
}

std::optional<std::string> file_path(std::string_view text) {
    auto parsed = url::parse(text);
    if (!parsed || parsed->scheme != "file" || parsed->opaque_path || parsed->path.empty()) return std::nullopt;
    if (parsed->host && !parsed->host->empty() && *parsed->host != "localhost") return std::nullopt;
    std::string path;
    for (const std::string& segment : parsed->path) {
        auto decoded = decoded_segment(segment);
        if (!decoded) return std::nullopt;
        path += '/';
        path += *decoded;
    }
    return path;
}

}  // namespace kiv_core::file_type
