#include "kiv-core/runtime/process/cwd.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "kiv-core/runtime/process/supervise.h"

namespace kiv_core::runtime::process::native {

using element::system::IoError;
using element::system::JsError;

namespace {

namespace fs = std::filesystem;

// Why a path cannot be granted: the path itself is unusable, or no root holds it.
struct Refusal {
    bool denied = false;
    std::string message;
};

const std::string PATTERN_REFUSED = "filesystem roots must use valid host placeholders and contain no traversal";

bool has_parent_component(const fs::path& path) {
    for (const fs::path& part : path)
        if (part == "..") return true;
    return false;
}

// The anchor-relative root of a pattern: a placeholder's directory, an absolute path as written,
// or a path below the host application's directory.
tl::expected<fs::path, std::string> resolve_root(std::string_view pattern, const std::optional<std::string>& data_dir,
                                                 const access::TrustedPaths& paths) {
    if (pattern.empty() || pattern.find('*') != std::string_view::npos || pattern.find('\0') != std::string_view::npos)
        return tl::make_unexpected(PATTERN_REFUSED);
    for (std::string_view home : {"~", "$HOME", "${HOME}", "$USERPROFILE", "${USERPROFILE}", "%USERPROFILE%"}) {
        if (pattern == home ||
            (pattern.starts_with(home) && (pattern[home.size()] == '/' || pattern[home.size()] == '\\')))
            return tl::make_unexpected(std::string("use ${homeDir} for the native home directory"));
    }
    struct Placeholder {
        std::string_view text;
        const std::optional<std::string>* anchor;
    };
    const Placeholder placeholders[] = {{"${dataDir}", &data_dir}, {"${pluginDir}", &paths.host_dir},
                                        {"${homeDir}", &paths.home_dir}};
    const Placeholder* used = nullptr;
    for (const Placeholder& p : placeholders)
        if (pattern.starts_with(p.text)) used = &p;
    std::string_view rest = used ? pattern.substr(used->text.size()) : pattern;
    if (used && !rest.empty() && rest.front() != '/') return tl::make_unexpected(PATTERN_REFUSED);
    if (rest.find("${") != std::string_view::npos) return tl::make_unexpected(PATTERN_REFUSED);
    if (has_parent_component(fs::path(std::string(pattern)))) return tl::make_unexpected(PATTERN_REFUSED);
    if (!used && !pattern.empty() && pattern.front() == '/') return fs::path(std::string(pattern));
    const std::optional<std::string>* anchor = used ? used->anchor : &paths.host_dir;
    if (!*anchor || !fs::path(**anchor).is_absolute()) {
        if (used) return tl::make_unexpected(fmt::format("host anchor {} unavailable", used->text));
        return tl::make_unexpected(std::string("host application directory unavailable for relative filesystem root"));
    }
    fs::path root(**anchor);
    for (const fs::path& part : fs::path(std::string(rest))) {
        if (part.empty() || part == "." || part == "/") continue;
        root /= part;
    }
    return root;
}

// The path with its links resolved through its longest existing ancestor.
tl::expected<fs::path, std::string> resolved_path(const fs::path& path) {
    if (!path.is_absolute() || has_parent_component(path))
        return tl::make_unexpected(std::string("filesystem paths must be absolute and contain no parent traversal"));
    std::vector<fs::path> missing;
    fs::path at = path;
    for (;;) {
        struct stat st{};
        if (::lstat(at.c_str(), &st) == 0) {
            std::error_code ec;
            fs::path real = fs::canonical(at, ec);
            if (ec) return tl::make_unexpected(IoError::from(ec).text());
            for (auto it = missing.rbegin(); it != missing.rend(); ++it) real /= *it;
            return real;
        }
        if (errno != ENOENT) return tl::make_unexpected(IoError::os(errno).text());
        fs::path name = at.filename();
        if (name.empty() || at.parent_path() == at) return tl::make_unexpected(std::string("invalid filesystem path"));
        missing.push_back(name);
        at = at.parent_path();
    }
}

bool starts_with_components(const fs::path& path, const fs::path& base) {
    auto p = path.begin();
    for (auto b = base.begin(); b != base.end(); ++b, ++p) {
        if (b->empty()) continue;  // a trailing separator
        if (p == path.end() || *p != *b) return false;
    }
    return true;
}

bool layer_grants(const access::Capabilities& layer, const fs::path& path, const std::optional<std::string>& data_dir,
                  const access::TrustedPaths& paths) {
    for (const std::string& pattern : layer.fs.write) {
        auto root = resolve_root(pattern, data_dir, paths);
        if (!root) continue;
        auto resolved = resolved_path(*root);
        if (resolved && starts_with_components(path, *resolved)) return true;
    }
    return false;
}

// Authorises one path for writing under the rules' file roots: the resolved path or the refusal.
tl::expected<fs::path, Refusal> authorize_write(const access::Access& access, const std::string& path,
                                                const std::optional<std::string>& data_dir,
                                                const access::TrustedPaths& paths) {
    fs::path target(path);
    if (path.starts_with("${")) {
        auto root = resolve_root(path, data_dir, paths);
        if (!root) return tl::make_unexpected(Refusal{false, root.error()});
        target = *root;
    }
    auto resolved = resolved_path(target);
    if (!resolved) return tl::make_unexpected(Refusal{false, resolved.error()});
    if (layer_grants(access.granted(), *resolved, data_dir, paths) &&
        (!access.ceiling() || layer_grants(*access.ceiling(), *resolved, data_dir, paths)))
        return *resolved;
    return tl::make_unexpected(Refusal{true, "filesystem write is not granted by capabilities.fs"});
}

}  // namespace

tl::expected<std::string, JsError> working_directory(const element::system::System& system,
                                                     const std::optional<std::string>& cwd) {
    fs::path dir;
    if (cwd) {
        auto granted = authorize_write(*system.access, *cwd, system.data_dir, system.paths);
        if (!granted) {
            std::string message = fmt::format("cwd `{}`: {}", *cwd, granted.error().message);
            if (granted.error().denied) return tl::make_unexpected(JsError::access_denied(std::move(message), "fs", *cwd));
            return tl::make_unexpected(JsError::type_error(std::move(message)));
        }
        dir = std::move(*granted);
    } else {
        if (!system.data_dir)
            return tl::make_unexpected(JsError::type_error(
                "this host configured no app data directory for a default cwd; pass options.cwd"));
        dir = *system.data_dir;
        std::error_code ec;
        fs::create_directories(dir, ec);
        if (ec) {
            IoError io = IoError::from(ec);
            JsError error = JsError::error(fmt::format("could not create the app data directory: {}", io.text()));
            if (auto code = element::system::io_code(io)) error = std::move(error).with_code(*code);
            return tl::make_unexpected(std::move(error));
        }
    }
    struct stat st{};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        const bool exists = ::stat(dir.c_str(), &st) == 0;
        return tl::make_unexpected(JsError::error("cwd must be an existing directory")
                                       .with_code(exists ? "ENOTDIR" : "ENOENT")
                                       .with("path", lossy_utf8(dir.string())));
    }
    return dir.string();
}

}  // namespace kiv_core::runtime::process::native
