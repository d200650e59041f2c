#pragma once
// Local media roots and the readings of a media source that the media rules share: whether a
// source names a local file, whether it is the application's own media, whether it is a relative
// reference that names nothing in a native application.

#include <tl/expected.hpp>

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace kiv_core::element::system {
class IoError;
}
namespace kiv_core::runtime::fs {
class Fd;
}

namespace kiv_core::access {

class Access;
struct TrustedPaths;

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
    // The `fs.read` roots of each layer of `access`, resolved under the host anchors and the data
    // directory; a root that does not resolve is left out. Not `enabled` (hosts that are no
    // desktop): no roots at all.
    static MediaFiles make(const Access& access, const std::optional<std::string>& data_dir,
                           const TrustedPaths& trusted, bool enabled);

    const std::vector<MediaRoot>& granted() const { return m_granted; }
    const std::optional<std::vector<MediaRoot>>& ceiling() const { return m_ceiling; }
    // Whether a root of the granted list contains the (lexically normalised) path.
    bool readable(std::string_view path) const;
    // The file at `path` opened for reading beneath the narrowest root that holds it, so no link
    // leads the read out of it: none when no roots are granted at all, "not granted" (EACCES) when
    // none holds the path, else the system's error.
    std::optional<tl::expected<runtime::fs::Fd, element::system::IoError>> open(std::string_view path) const;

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

}  // namespace kiv_core::access
