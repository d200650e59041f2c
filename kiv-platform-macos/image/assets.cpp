#include "kiv-platform-macos/image/assets.h"

#include "kiv-core/runtime/fs/confined.h"

#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kiv_platform_macos::image {

namespace fs = std::filesystem;

namespace {

// Whether the text holds a separator in disguise: a backslash, or "%2F" / "%5C" in either case.
bool disguised_separator(std::string_view text) {
    if (text.find('\\') != std::string_view::npos) return true;
    for (size_t i = 0; i + 2 < text.size(); ++i) {
        if (text[i] != '%') continue;
        const char a = text[i + 1], b = char(text[i + 2] | 0x20);
        if ((a == '2' && b == 'f') || (a == '5' && b == 'c')) return true;
    }
    return false;
}

// The path with "." dropped; none when it has a ".." anywhere or a disguised separator, so that an
// asset path can never be made to name something above its directory.
std::optional<fs::path> inside(std::string_view text) {
    if (disguised_separator(text)) return std::nullopt;
    fs::path out;
    for (const fs::path& part : fs::path(std::string(text))) {
        if (part == "." || part.empty()) continue;
        if (part == "..") return std::nullopt;
        out /= part;
    }
    return out;
}

// Whether `path`, with every link followed, still lies under `root` (both resolved the same way).
bool contained(const fs::path& root, const fs::path& path) {
    std::error_code ec;
    fs::path r = fs::weakly_canonical(root, ec);
    if (ec) return false;
    fs::path p = fs::weakly_canonical(path, ec);
    if (ec) return false;
    auto [ri, pi] = std::mismatch(r.begin(), r.end(), p.begin(), p.end());
    return ri == r.end() || (std::next(ri) == r.end() && ri->empty());
}

}  // namespace

tl::expected<AssetLocation, std::string> resolve_asset(const std::optional<AssetBase>& base, std::string_view uri) {
    constexpr std::string_view scheme = "asset:";
    if (uri.substr(0, scheme.size()) != scheme) return tl::unexpected(fmt::format("not an asset URI: {}", uri));
    if (!base || (base->directories.empty() && !base->url))
        return tl::unexpected(fmt::format("{}: no asset location configured", uri));
    std::string_view rest = uri.substr(scheme.size());
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    auto relative = inside(rest);
    if (!relative) return tl::unexpected(fmt::format("{}: outside the asset location", uri));

    if (base->url) {
        std::string url = *base->url;
        if (!url.empty() && url.back() != '/') url += '/';
        return AssetLocation{std::nullopt, url + relative->generic_string()};
    }
    const fs::path* chosen = &base->directories.front();
    for (const fs::path& dir : base->directories) {
        std::error_code ec;
        if (fs::exists(dir / *relative, ec)) {
            chosen = &dir;
            break;
        }
    }
    fs::path file = *chosen / *relative;
    if (!contained(*chosen, file)) return tl::unexpected(fmt::format("{}: outside the asset location", uri));
    return AssetLocation{file, std::nullopt, *chosen, *relative};
}

tl::expected<std::vector<uint8_t>, std::string> AssetReader::read(std::string_view uri) {
    if (uri.substr(0, 7) != "asset:/") return tl::unexpected(fmt::format("not an asset URI: {}", uri));
    auto location = resolve_asset(m_base, uri);
    if (!location) return tl::unexpected(location.error());
    if (!location->file)
        return tl::unexpected(fmt::format("{}: assets under a base URL are not read synchronously", uri));
    return read_beneath(*location, uri);
}

tl::expected<std::vector<uint8_t>, std::string> read_beneath(const AssetLocation& location, std::string_view uri) {
    if (!location.file) return tl::unexpected(fmt::format("{}: cannot read an asset under a base URL here", uri));
    // Opened beneath the asset directory, every component and link resolved there by the kernel: a
    // link swapped in after the path was checked still cannot lead out of it.
    namespace confined = kiv_core::runtime::fs::confined;
    const int dir = ::open(location.directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return tl::unexpected(fmt::format("{}: cannot read {}", uri, location.file->string()));
    const kiv_core::runtime::fs::Fd root(dir);
    auto file = confined::open_file(root, location.relative.string(), false);
    if (!file) {
        const auto& error = file.error();
        if (!error.raw_os_error() && error.kind() == kiv_core::element::system::IoErrorKind::PermissionDenied)
            return tl::unexpected(fmt::format("{}: outside the asset location", uri));
        return tl::unexpected(fmt::format("{}: cannot read {}", uri, location.file->string()));
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file->get(), chunk, sizeof chunk);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return tl::unexpected(fmt::format("{}: cannot read {}", uri, location.file->string()));
        }
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

std::string AssetReader::base() {
    if (!m_base) return {};
    if (m_base->url) return *m_base->url;
    return m_base->directories.empty() ? std::string() : m_base->directories.front().string();
}

}  // namespace kiv_platform_macos::image
