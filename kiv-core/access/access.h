#pragma once
// The capability checks of one application and the directories that anchor its file-system roots.
// Only what the service context needs so far: an access record shared across threads and the trusted
// paths. The capability rules themselves belong with the services that check them.

#include <memory>
#include <optional>
#include <string>

namespace kiv_core::access {

// Two optional anchors of root patterns: the host application's directory and the user's home.
struct TrustedPaths {
    std::optional<std::string> host_dir;
    std::optional<std::string> home_dir;
    bool operator==(const TrustedPaths&) const = default;
};

// The capability set an application runs with. `all()` grants everything: the set of an application
// that declares none.
class Access {
public:
    static std::shared_ptr<const Access> all() { return std::make_shared<const Access>(Access(true)); }
    bool unrestricted() const { return m_unrestricted; }

private:
    explicit Access(bool unrestricted) : m_unrestricted(unrestricted) {}
    bool m_unrestricted;
};

}  // namespace kiv_core::access
