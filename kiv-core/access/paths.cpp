#include "kiv-core/access/paths.h"

#include "kiv-core/access/access.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>

namespace kiv_core::access {

namespace {

constexpr std::string_view BAD_ROOT = "filesystem roots must use valid host placeholders and contain no traversal";
constexpr std::string_view HOME_ADVICE = "use ${homeDir} for the native home directory";
constexpr std::string_view INVALID_PATH = "invalid filesystem path";
constexpr std::array<std::string_view, 3> PLACEHOLDERS = {"${dataDir}", "${pluginDir}", "${homeDir}"};

// The components between slashes, empty ones included.
std::vector<std::string_view> pieces_of(std::string_view path) {
    std::vector<std::string_view> pieces;
    size_t start = 0;
    for (;;) {
        const size_t slash = path.find('/', start);
        pieces.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) break;
        start = slash + 1;
    }
    return pieces;
}

// The names of a path: no empty components, no ".".
std::vector<std::string_view> names_of(std::string_view path) {
    std::vector<std::string_view> names;
    for (std::string_view piece : pieces_of(path))
        if (!piece.empty() && piece != ".") names.push_back(piece);
    return names;
}

bool home_shorthand(std::string_view pattern) {
    for (std::string_view home : {"~", "$HOME", "${HOME}", "$USERPROFILE", "${USERPROFILE}", "%USERPROFILE%"}) {
        if (pattern == home) return true;
        if (pattern.size() > home.size() && pattern.starts_with(home) &&
            (pattern[home.size()] == '/' || pattern[home.size()] == '\\'))
            return true;
    }
    return false;
}

std::optional<std::string_view> placeholder_of(std::string_view pattern) {
    for (std::string_view placeholder : PLACEHOLDERS)
        if (pattern.starts_with(placeholder)) return placeholder;
    return std::nullopt;
}

bool drive_prefix(std::string_view name) {
    return name.size() >= 2 && name[1] == ':' &&
           ((name[0] >= 'a' && name[0] <= 'z') || (name[0] >= 'A' && name[0] <= 'Z'));
}

}  // namespace

std::string os_error_text(int errno_value) {
    char buffer[256];
    // The GNU form returns the text, which may or may not be the buffer.
    const char* text = strerror_r(errno_value, buffer, sizeof buffer);
    return fmt::format("{} (os error {})", text, errno_value);
}

std::optional<std::string> validate_path_pattern(std::string_view pattern) {
    if (pattern.empty()) return std::string(BAD_ROOT);
    if (home_shorthand(pattern)) return std::string(HOME_ADVICE);
    if (pattern.find('*') != std::string_view::npos || pattern.find('\0') != std::string_view::npos)
        return std::string(BAD_ROOT);
    if (auto placeholder = placeholder_of(pattern)) {
        const std::string_view rest = pattern.substr(placeholder->size());
        if (!rest.empty() && rest.front() != '/') return std::string(BAD_ROOT);
        if (rest.find("${") != std::string_view::npos) return std::string(BAD_ROOT);
    } else if (pattern.find("${") != std::string_view::npos) {
        return std::string(BAD_ROOT);
    }
    for (std::string_view piece : pieces_of(pattern))
        if (piece == "..") return std::string(BAD_ROOT);
    return std::nullopt;
}

tl::expected<std::string, std::string> within(std::string_view anchor, std::string_view relative,
                                              std::string_view pattern) {
    const auto leaves = [&] { return tl::unexpected(fmt::format("filesystem root `{}` leaves its anchor", pattern)); };
    if (relative.starts_with("/")) return leaves();
    std::string out(anchor);
    for (std::string_view piece : pieces_of(relative)) {
        if (piece.empty() || piece == ".") continue;
        if (piece == ".." || drive_prefix(piece)) return leaves();
        out = joined(out, piece);
    }
    if (!inside(out, anchor)) return leaves();
    return out;
}

std::string lexical(std::string_view path) {
    const bool absolute = path.starts_with("/");
    std::vector<std::string_view> kept;
    for (std::string_view piece : pieces_of(path)) {
        if (piece.empty() || piece == ".") continue;
        if (piece == "..") {
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(piece);
    }
    std::string out = absolute ? "/" : "";
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i) out.push_back('/');
        out.append(kept[i]);
    }
    return out;
}

std::optional<std::string> inside(std::string_view path, std::string_view base) {
    if (base.empty() || path.starts_with("/") != base.starts_with("/")) return std::nullopt;
    const std::vector<std::string_view> p = names_of(path), b = names_of(base);
    if (b.size() > p.size() || !std::equal(b.begin(), b.end(), p.begin())) return std::nullopt;
    std::string rest;
    for (size_t i = b.size(); i < p.size(); ++i) {
        if (!rest.empty()) rest.push_back('/');
        rest.append(p[i]);
    }
    return rest;
}

std::string joined(std::string_view base, std::string_view rest) {
    if (rest.empty() || rest == ".") return std::string(base);
    std::string out(base);
    if (out.empty() || out.back() != '/') out.push_back('/');
    while (rest.starts_with("/")) rest.remove_prefix(1);
    out.append(rest);
    return out;
}

tl::expected<std::string, std::string> canonicalize(std::string_view path) {
    const std::string text(path);
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(text.c_str(), nullptr), &std::free);
    if (!real) return tl::unexpected(os_error_text(errno));
    return std::string(real.get());
}

namespace {

// The first `count` names of an absolute path as a path.
std::string prefix_path(const std::vector<std::string_view>& names, size_t count) {
    std::string out = "/";
    for (size_t i = 0; i < count; ++i) out = joined(out, names[i]);
    return out;
}

std::string with_tail(std::string base, const std::vector<std::string_view>& names, size_t from) {
    for (size_t i = from; i < names.size(); ++i) base = joined(base, names[i]);
    return base;
}

}  // namespace

tl::expected<std::string, std::string> resolved_path(std::string_view path) {
    // The system reads a path only up to a NUL: what is checked here would not be what is opened.
    if (path.find('\0') != std::string_view::npos) return tl::unexpected(std::string(INVALID_PATH));
    const std::vector<std::string_view> pieces = pieces_of(path);
    if (!path.starts_with("/") || std::find(pieces.begin(), pieces.end(), "..") != pieces.end())
        return tl::unexpected(std::string("filesystem paths must be absolute and contain no parent traversal"));
    const std::vector<std::string_view> names = names_of(path);
    for (size_t count = names.size();; --count) {
        const std::string at = prefix_path(names, count);
        struct stat info {};
        if (::lstat(at.c_str(), &info) == 0) {
            auto real = canonicalize(at);
            if (!real) return real;
            return with_tail(std::move(*real), names, count);
        }
        if (errno != ENOENT) return tl::unexpected(os_error_text(errno));
        if (count == 0) return tl::unexpected(std::string(INVALID_PATH));
    }
}

tl::expected<std::string, std::string> resolved(std::string_view path) {
    if (path.find('\0') != std::string_view::npos) return tl::unexpected(std::string(INVALID_PATH));
    const std::vector<std::string_view> names = names_of(path);
    if (!path.starts_with("/")) {
        // A relative path has no ancestor the system can make canonical but the working directory,
        // which is no anchor of ours.
        return tl::unexpected(std::string(INVALID_PATH));
    }
    for (size_t count = names.size();; --count) {
        if (auto real = canonicalize(prefix_path(names, count))) return with_tail(std::move(*real), names, count);
        if (count == 0) return tl::unexpected(std::string(INVALID_PATH));
    }
}

tl::expected<std::string, std::string> TrustedPaths::resolve_root(std::string_view pattern,
                                                                  const std::optional<std::string>& data_dir) const {
    if (auto refusal = validate_path_pattern(pattern)) return tl::unexpected(std::move(*refusal));
    if (auto placeholder = placeholder_of(pattern)) {
        const std::optional<std::string>& anchor =
            *placeholder == "${dataDir}" ? data_dir : *placeholder == "${pluginDir}" ? app_dir : home_dir;
        if (!anchor || !anchor->starts_with("/"))
            return tl::unexpected(fmt::format("host anchor {} unavailable", *placeholder));
        std::string_view rest = pattern.substr(placeholder->size());
        while (rest.starts_with("/")) rest.remove_prefix(1);
        return within(*anchor, rest, pattern);
    }
    if (pattern.starts_with("/")) return std::string(pattern);
    if (!app_dir || !app_dir->starts_with("/"))
        return tl::unexpected(std::string("host application directory unavailable for relative filesystem root"));
    return within(*app_dir, pattern, pattern);
}

tl::expected<std::string, FileRefusal> Access::authorize_file_with_paths(std::string_view path,
                                                                         const std::optional<std::string>& data_dir,
                                                                         const TrustedPaths& trusted,
                                                                         bool write) const {
    const auto invalid = [](std::string message) {
        return tl::unexpected(FileRefusal{FileRefusal::Kind::Invalid, std::move(message)});
    };
    std::string wanted(path);
    if (path.starts_with("${")) {
        auto root = trusted.resolve_root(path, data_dir);
        if (!root) return invalid(std::move(root.error()));
        wanted = std::move(*root);
    }
    auto real = resolved_path(wanted);
    if (!real) return invalid(std::move(real.error()));
    const auto grants = [&](const Capabilities& layer) {
        for (const std::string& pattern : write ? layer.fs.write : layer.fs.read) {
            auto root = trusted.resolve_root(pattern, data_dir);
            if (!root) continue;
            auto real_root = resolved_path(*root);
            if (real_root && inside(*real, *real_root)) return true;
        }
        return false;
    };
    if (grants(m_granted) && (!m_ceiling || grants(*m_ceiling))) return std::move(*real);
    return tl::unexpected(FileRefusal{FileRefusal::Kind::Denied,
                                      fmt::format("filesystem {} is not granted by capabilities.fs",
                                                  write ? "write" : "read")});
}

}  // namespace kiv_core::access
