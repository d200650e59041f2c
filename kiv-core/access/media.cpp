#include "kiv-core/access/media.h"

#include "kiv-core/access/url.h"

#include <filesystem>
#include <system_error>

namespace kiv_core::access {

namespace {

int media_hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Percent-decoded; none when a NUL comes out (no local path holds one).
std::optional<std::string> media_decoded(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            const int hi = media_hex(text[i + 1]), lo = media_hex(text[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(char(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(text[i]);
    }
    if (out.find('\0') != std::string::npos) return std::nullopt;
    return out;
}

std::optional<MediaRoot> media_root(const std::string& root) {
    if (root.empty() || root.front() != '/') return std::nullopt;
    std::error_code error;
    const std::filesystem::path real = std::filesystem::canonical(root, error);
    if (error) return std::nullopt;
    return MediaRoot{lexical_path(root), real.string()};
}

std::vector<MediaRoot> media_roots(const std::vector<std::string>& roots) {
    std::vector<MediaRoot> out;
    for (const std::string& root : roots)
        if (auto pair = media_root(root)) out.push_back(std::move(*pair));
    return out;
}

}  // namespace

MediaFiles MediaFiles::from_roots(const std::vector<std::string>& granted,
                                  const std::optional<std::vector<std::string>>& ceiling) {
    MediaFiles files;
    files.m_granted = media_roots(granted);
    if (ceiling) files.m_ceiling = media_roots(*ceiling);
    return files;
}

bool MediaFiles::readable(std::string_view path) const {
    for (const MediaRoot& root : m_granted)
        if (path_inside(path, root.resolved) || path_inside(path, root.lexical)) return true;
    return false;
}

LocalFile local_file(std::string_view source) {
    if (source.empty()) return std::monostate{};
    if (starts_with_nocase(source, "file:")) {
        std::string_view rest = source.substr(5);
        rest = rest.substr(0, rest.find_first_of("?#"));
        std::string written(rest);
        // The URL parser reads a backslash in a file URL as a slash.
        for (char& c : written)
            if (c == '\\') c = '/';
        std::string_view body = written;
        std::string_view path = body;
        if (body.starts_with("//")) {
            const std::string_view after = body.substr(2);
            const size_t slash = after.find('/');
            std::string host(after.substr(0, slash));
            for (char& c : host)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            // A host names another machine's file: nothing local to read.
            if (!host.empty() && host != "localhost") return InvalidLocal{};
            path = slash == std::string_view::npos ? std::string_view("/") : after.substr(slash);
        }
        std::string absolute = path.starts_with("/") ? std::string(path) : "/" + std::string(path);
        auto decoded = media_decoded(absolute);
        if (!decoded) return InvalidLocal{};
        return std::move(*decoded);
    }
    if (source.front() == '/') {
        if (source.starts_with("//") || source.starts_with("/\\")) return std::monostate{};
        return std::string(source);
    }
    if (source.size() >= 3 && ((source[0] >= 'a' && source[0] <= 'z') || (source[0] >= 'A' && source[0] <= 'Z')) &&
        source[1] == ':' && (source[2] == '/' || source[2] == '\\'))
        return std::string(source);
    return std::monostate{};
}

bool is_own_media(std::string_view source) {
    return starts_with_nocase(source, "asset:") || starts_with_nocase(source, "data:") || starts_with_nocase(source, "blob:");
}

bool native_relative(std::string_view source, std::optional<std::string_view> page) {
    if (page || trimmed_controls(source).empty() || is_own_media(source)) return false;
    if (!std::holds_alternative<std::monostate>(local_file(source))) return false;
    const std::string stripped = whatwg_stripped(source);
    if (scheme_of(stripped)) return false;
    return !(stripped.starts_with("//") || stripped.starts_with("\\") || stripped.starts_with("/\\"));
}

std::string lexical_path(std::string_view path) {
    const bool absolute = path.starts_with("/");
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        const std::string_view part = path.substr(start, end - start);
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..")
                parts.pop_back();
            else if (!absolute)
                parts.push_back(part);
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        start = end + 1;
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i) out.push_back('/');
        out.append(parts[i]);
    }
    if (out.empty()) out = ".";
    return out;
}

bool path_inside(std::string_view path, std::string_view root) {
    if (root.empty()) return false;
    while (root.size() > 1 && root.back() == '/') root.remove_suffix(1);
    if (!path.starts_with(root)) return false;
    if (path.size() == root.size() || root == "/") return true;
    return path[root.size()] == '/';
}

}  // namespace kiv_core::access
