#include "kiv-core/runtime/fs/grant.h"

#include "kiv-core/access/paths.h"
#include "kiv-core/runtime/fs/confined.h"

#include <fmt/format.h>

#include <cerrno>

namespace kiv_core::runtime::fs {

namespace {

using element::system::IoErrorKind;

bool desktop(uint8_t os) { return os == 2 || os == 3 || os == 4; }

const std::vector<std::string>& roots_of(const access::Capabilities& layer, bool write) {
    return write ? layer.fs.write : layer.fs.read;
}

std::vector<std::string_view> segments(std::string_view text) {
    std::vector<std::string_view> out;
    size_t start = 0;
    for (;;) {
        const size_t slash = text.find('/', start);
        out.push_back(text.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos) return out;
        start = slash + 1;
    }
}

// The path a script names: as written, or a root pattern resolved; a placeholder path that climbs
// with ".." is joined as written so that the folding of `grant` judges where it ends.
tl::expected<std::string, JsError> requested_path(const System& system, std::string_view path) {
    if (!path.starts_with("${")) return std::string(path);
    auto whole = system.paths.resolve_root(path, system.data_dir);
    if (whole) return std::move(*whole);
    const size_t brace = path.find('}');
    const std::string_view prefix = brace == std::string_view::npos ? path : path.substr(0, brace + 1);
    const std::string_view rest = brace == std::string_view::npos ? std::string_view() : path.substr(brace + 1);
    const auto parts = segments(rest);
    const bool climbs = std::find(parts.begin(), parts.end(), "..") != parts.end();
    if (climbs && rest.starts_with("/") && rest.find('\0') == std::string_view::npos &&
        rest.find('*') == std::string_view::npos) {
        if (auto base = system.paths.resolve_root(prefix, system.data_dir)) {
            std::string joined = std::move(*base);
            for (std::string_view part : parts)
                if (!part.empty()) joined = access::joined(joined, part);
            return joined;
        }
    }
    return tl::unexpected(JsError::type_error(std::move(whole.error())));
}

}  // namespace

std::optional<std::pair<std::string, std::string>> Roots::get(const System& system, std::string_view pattern) {
    auto root = system.paths.resolve_root(pattern, system.data_dir);
    if (!root) return std::nullopt;
    std::string lexical = access::lexical(*root);
    auto found = m_cache.find(lexical);
    if (found == m_cache.end()) {
        auto real = access::resolved(lexical);
        found = m_cache.emplace(lexical, real ? std::optional<std::string>(std::move(*real)) : std::nullopt).first;
    }
    if (!found->second) return std::nullopt;
    return std::pair{std::move(lexical), *found->second};
}

tl::expected<Grant, JsError> grant(const System& system, std::string_view path, bool write) {
    const access::Access& rules = *system.access;
    const std::string_view kind = write ? "write" : "read";
    if (!desktop(system.os) && !roots_of(rules.granted(), write).empty())
        return tl::unexpected(JsError::error("native filesystem unavailable on this platform")
                                  .with_code("ERR_FEATURE_UNAVAILABLE_ON_PLATFORM"));
    Roots& roots = *system.locals.get<Roots>();
    auto requested = requested_path(system, path);
    if (!requested) return tl::unexpected(std::move(requested.error()));

    std::optional<std::vector<std::pair<std::string, std::string>>> ceiling;
    if (rules.ceiling()) {
        ceiling.emplace();
        for (const std::string& pattern : roots_of(*rules.ceiling(), write))
            if (auto pair = roots.get(system, pattern)) ceiling->push_back(std::move(*pair));
    }

    Grant out;
    for (const std::string& pattern : roots_of(rules.granted(), write)) {
        auto pair = roots.get(system, pattern);
        if (!pair) continue;
        const auto& [lexical_root, real_root] = *pair;
        const std::string p = requested->starts_with("/") ? access::lexical(*requested)
                                                          : access::lexical(access::joined(real_root, *requested));
        auto relative = access::inside(p, real_root);
        if (!relative) relative = access::inside(p, lexical_root);
        if (!relative) continue;
        if (!ceiling) {
            out.candidates.push_back({real_root, std::move(*relative)});
            continue;
        }
        for (const auto& [upper_lexical, upper_real] : *ceiling) {
            auto narrower = access::inside(p, upper_real);
            if (!narrower) narrower = access::inside(p, upper_lexical);
            if (!narrower) continue;
            if (access::inside(upper_real, real_root))
                out.candidates.push_back({upper_real, std::move(*narrower)});
            else
                out.candidates.push_back({real_root, std::move(*relative)});
            break;
        }
    }
    if (out.candidates.empty())
        return tl::unexpected(JsError::access_denied(
            fmt::format("filesystem {} of `{}` is not granted by capabilities.fs.{}", kind, path, kind), "fs", path));
    for (Candidate& c : out.candidates)
        if (c.relative.empty()) c.relative.push_back('.');
    out.display = out.candidates.front().relative;
    out.requested = std::string(path);
    out.write = write;
    return out;
}

tl::expected<std::pair<Fd, std::string>, IoError> Grant::open(Mode mode) const {
    // The system reads a name only up to a NUL: what it opened would not be the path granted.
    if (requested.find('\0') != std::string::npos)
        return tl::unexpected(IoError::of_kind(IoErrorKind::InvalidInput, "invalid input parameter"));
    std::optional<IoError> first_error;
    for (const Candidate& c : candidates) {
        auto root = confined::open_root(c.root);
        if (!root) {
            if (root.error().kind() == IoErrorKind::NotFound) continue;
            if (!first_error) first_error = std::move(root.error());
            continue;
        }
        std::string part = c.relative;
        std::optional<std::string> name;
        if (mode == Mode::Literal) {
            if (auto split = confined::split_last(c.relative)) {
                part = std::move(split->first);
                name = std::move(split->second);
            }
        }
        // A link inside the root that leads elsewhere inside it is replaced by its target here; one
        // that leads out stays in the path for the confined resolution to refuse.
        std::string use = c.relative;
        if (auto real = access::resolved(access::joined(c.root, part))) {
            if (auto below = access::inside(*real, c.root)) {
                use = name ? access::joined(*below, *name) : *below;
                if (use.starts_with("/")) use.erase(0, 1);
                if (use.empty()) use.push_back('.');
            }
        }
        return std::pair{std::move(*root), std::move(use)};
    }
    if (first_error) return tl::unexpected(std::move(*first_error));
    if (write && !candidates.empty()) {
        auto made = confined::create_root(candidates.front().root);
        if (!made) return tl::unexpected(std::move(made.error()));
        return std::pair{std::move(*made), candidates.front().relative};
    }
    return tl::unexpected(IoError::of_kind(IoErrorKind::NotFound, "entity not found"));
}

JsError Grant::error(std::string_view verb, std::string_view syscall, const IoError& failure) const {
    JsError e = JsError::error(fmt::format("cannot {} `{}`: {}", verb, display, failure.text()));
    if (auto code = element::system::io_code(failure)) e = std::move(e).with_code(*code);
    return std::move(e).with("syscall", syscall).with("path", requested);
}

}  // namespace kiv_core::runtime::fs
