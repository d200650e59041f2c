#include "kiv-core/access/media.h"

#include "kiv-core/access/access.h"
#include "kiv-core/access/paths.h"
#include "kiv-core/access/url.h"
#include "kiv-core/runtime/fs/confined.h"

#include <algorithm>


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

std::vector<MediaRoot> media_roots(const std::vector<std::string>& patterns, const std::optional<std::string>& data_dir,
                                   const TrustedPaths& trusted) {
    std::vector<MediaRoot> out;
    for (const std::string& pattern : patterns) {
        auto root = trusted.resolve_root(pattern, data_dir);
        if (!root) continue;
        std::string lexical_root = lexical(*root);
        auto real = resolved(lexical_root);
        if (!real) continue;
        out.push_back(MediaRoot{std::move(lexical_root), std::move(*real)});
    }
    return out;
}

bool holds(const MediaRoot& root, std::string_view path) {
    return inside(path, root.resolved).has_value() || inside(path, root.lexical).has_value();
}

size_t depth(std::string_view path) { return size_t(std::count(path.begin(), path.end(), '/')); }

}  // namespace

MediaFiles MediaFiles::make(const Access& access, const std::optional<std::string>& data_dir,
                            const TrustedPaths& trusted, bool enabled) {
    MediaFiles files;
    if (!enabled) return files;
    files.m_granted = media_roots(access.granted().fs.read, data_dir, trusted);
    if (access.ceiling()) files.m_ceiling = media_roots(access.ceiling()->fs.read, data_dir, trusted);
    return files;
}

bool MediaFiles::readable(std::string_view path) const {
    return std::any_of(m_granted.begin(), m_granted.end(), [&](const MediaRoot& root) { return holds(root, path); });
}

std::optional<tl::expected<runtime::fs::Fd, element::system::IoError>> MediaFiles::open(std::string_view path) const {
    using element::system::IoError;
    if (m_granted.empty()) return std::nullopt;
    const auto not_granted = [] {
        return tl::unexpected(IoError::of_kind(element::system::IoErrorKind::PermissionDenied, "not granted"));
    };
    const std::string wanted = lexical(path);
    if (!readable(wanted)) return not_granted();
    std::vector<const MediaRoot*> candidates;
    if (!m_ceiling) {
        for (const MediaRoot& root : m_granted) candidates.push_back(&root);
    } else {
        for (const MediaRoot& upper : *m_ceiling)
            if (std::any_of(m_granted.begin(), m_granted.end(),
                            [&](const MediaRoot& root) { return inside(upper.resolved, root.resolved).has_value(); }))
                candidates.push_back(&upper);
    }
    // The narrowest root that holds the path; on a tie the later one.
    const MediaRoot* winner = nullptr;
    std::string rest;
    for (const MediaRoot* root : candidates) {
        auto below = inside(wanted, root->resolved);
        if (!below) below = inside(wanted, root->lexical);
        if (!below) continue;
        if (!winner || depth(root->resolved) >= depth(winner->resolved)) {
            winner = root;
            rest = std::move(*below);
        }
    }
    if (!winner) return not_granted();
    auto dir = runtime::fs::confined::open_root(winner->resolved);
    if (!dir) return tl::unexpected(std::move(dir.error()));
    return runtime::fs::confined::open_file(*dir, rest.empty() ? "." : rest, false);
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

}  // namespace kiv_core::access
