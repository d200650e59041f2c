#pragma once
// Local media roots and the readings of a media source that the media rules share: whether a
// source names a local file, whether it is the application's own media, whether it is a relative
// reference that names nothing in a native application.

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv_core::access {

// A read root: as written (lexically normalised) and with its links resolved.
struct MediaRoot {
    std::string lexical;
    std::string resolved;
    bool operator==(const MediaRoot&) const = default;
};

// The local roots under which an application may read media files, per layer: the granted layer's
// and, exactly when the rules have a ceiling, the ceiling's. Empty by default: no local file is
// granted.
class MediaFiles {
public:
    MediaFiles() = default;
    // The roots are absolute directories; a root that does not resolve is left out.
    static MediaFiles from_roots(const std::vector<std::string>& granted,
                                 const std::optional<std::vector<std::string>>& ceiling);

    const std::vector<MediaRoot>& granted() const { return m_granted; }
    const std::optional<std::vector<MediaRoot>>& ceiling() const { return m_ceiling; }
    // Whether a root of the granted list contains the (lexically normalised) path.
    bool readable(std::string_view path) const;

private:
    std::vector<MediaRoot> m_granted;
    std::optional<std::vector<MediaRoot>> m_ceiling;
};

// A `file:` URL that names no local path.
struct InvalidLocal {
    bool operator==(const InvalidLocal&) const = default;
};
// A path; a `file:` URL that names no local path; or not local (monostate).
using LocalFile = std::variant<std::monostate, std::string, InvalidLocal>;
LocalFile local_file(std::string_view source);

// "asset:", "data:" or "blob:", ASCII case ignored.
bool is_own_media(std::string_view source);
// A reference such as img/a.png with no page to resolve it against.
bool native_relative(std::string_view source, std::optional<std::string_view> page);

// "." and ".." taken out and repeated slashes joined, without touching the file system.
std::string lexical_path(std::string_view path);
// Whether `path` is `root` or lies below it, compared by whole components.
bool path_inside(std::string_view path, std::string_view root);

}  // namespace kiv_core::access
