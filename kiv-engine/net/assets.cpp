#include "kiv-engine/net/assets.h"

namespace kiv_engine {

Assets::~Assets() = default;

void AssetTask::send(std::vector<uint8_t>) {}
void AssetTask::finish() {}
void AssetTask::pause(bool) {}
void AssetTask::cancel() {}

std::string_view asset_file(std::string_view url) { return url.substr(0, url.find('?')); }

bool is_asset_url(std::string_view url) {
    if (url.size() < 6) return false;
    static constexpr std::string_view SCHEME = "asset:";
    for (size_t i = 0; i < SCHEME.size(); ++i) {
        char c = url[i];
        if (c >= 'A' && c <= 'Z') c = char(c + 32);
        if (c != SCHEME[i]) return false;
    }
    return true;
}

std::string normalized_asset_url(std::string_view url) {
    std::string_view rest = url.substr(6);
    return "asset:" + std::string(rest.substr(0, rest.find('#')));
}

}  // namespace kiv_engine

namespace kiv_engine {

std::optional<std::filesystem::path> trusted_directory(const std::optional<std::string>& path) {
    if (!path || !std::filesystem::path(*path).is_absolute()) return std::nullopt;
    std::error_code error;
    auto canonical = std::filesystem::canonical(*path, error);
    if (error || !std::filesystem::is_directory(canonical, error) || error) return std::nullopt;
    return canonical;
}

kiv_core::access::TrustedPaths bundle_system_paths(
    const TrustedPathsConfig& config, const std::function<std::optional<std::string>(const char*)>& getenv) {
    auto as_text = [](const std::optional<std::filesystem::path>& p) -> std::optional<std::string> {
        if (!p) return std::nullopt;
        return p->string();
    };
    kiv_core::access::TrustedPaths paths;
    paths.app_dir = as_text(trusted_directory(config.bundle_dir));
    auto home = trusted_directory(config.home_dir);
    if (!home) home = trusted_directory(getenv("HOME"));
    if (!home) home = trusted_directory(getenv("USERPROFILE"));
    paths.home_dir = as_text(home);
    if (!paths.app_dir && config.dev_app_dir_allowed)
        paths.app_dir = as_text(trusted_directory(getenv("KIV_DEV_APP_DIR")));
    return paths;
}

}  // namespace kiv_engine
