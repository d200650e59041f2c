#include "kiv-platform-macos/testing/cache_home.h"

#include <cstdlib>

#include <unistd.h>

namespace kiv_platform_macos::testing {

ScopedCacheHome::ScopedCacheHome(std::string_view name)
    : m_dir(std::filesystem::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()))) {
    std::filesystem::remove_all(m_dir);
    std::filesystem::create_directories(m_dir);
    if (const char* before = std::getenv("XDG_CACHE_HOME")) m_saved = before;
    ::setenv("XDG_CACHE_HOME", m_dir.c_str(), 1);
}

ScopedCacheHome::~ScopedCacheHome() {
    if (m_saved)
        ::setenv("XDG_CACHE_HOME", m_saved->c_str(), 1);
    else
        ::unsetenv("XDG_CACHE_HOME");
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}

}  // namespace kiv_platform_macos::testing
