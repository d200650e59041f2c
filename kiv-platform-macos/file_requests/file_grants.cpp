#include "kiv-platform-macos/file_requests/file_grants.h"

namespace kiv_platform_macos::file_requests {

std::optional<std::string> FileGrants::refusal(std::string_view path, bool write) const {
    if (!access || access->is_unrestricted()) return std::nullopt;
    auto granted = access->authorize_file_with_paths(path, data_dir, trusted, write);
    if (granted) return std::nullopt;
    return std::move(granted.error().message);
}

}  // namespace kiv_platform_macos::file_requests
