#pragma once
// The user's cache directory (XDG_CACHE_HOME) pointed at a fresh directory of the test's own while
// the value lives; the earlier setting comes back and the directory goes afterwards.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kiv_platform_macos::testing {

class ScopedCacheHome {
public:
    // `name` makes the directory's name, with the process id after it.
    explicit ScopedCacheHome(std::string_view name);
    ~ScopedCacheHome();
    ScopedCacheHome(const ScopedCacheHome&) = delete;
    ScopedCacheHome& operator=(const ScopedCacheHome&) = delete;

    const std::filesystem::path& dir() const { return m_dir; }

private:
    std::filesystem::path m_dir;
    std::optional<std::string> m_saved;
};

}  // namespace kiv_platform_macos::testing
