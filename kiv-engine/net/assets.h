#pragma once
// The application's own files, addressed by `asset:` URLs, and the task recorded for a request that
// reads one.

#include "kiv-engine/net/network.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_engine {

// The platform's reader of the application's files. Thread-safe; `read` blocks.
class Assets {
public:
    virtual ~Assets();
    // The bytes of the asset named by an `asset:` URL without its query, or why it cannot be read.
    virtual tl::expected<std::vector<uint8_t>, std::string> read(std::string_view url) = 0;
    // Another URL the asset can be fetched from, when the reader knows one.
    virtual std::optional<std::string> url(std::string_view path) = 0;
    // Where the reader reads from.
    virtual std::string base() = 0;
};

// The task of an asset request while its read runs: the read cannot be steered, so every operation
// does nothing (a stale result is dropped by its sequence number instead).
class AssetTask final : public FetchTask {
public:
    void send(std::vector<uint8_t> bytes) override;
    void finish() override;
    void pause(bool paused) override;
    void cancel() override;
};

// The URL up to its first "?": the file an asset URL names.
std::string_view asset_file(std::string_view url);

// Whether `url` is an `asset:` URL (the scheme in any ASCII case).
bool is_asset_url(std::string_view url);

// The form an asset URL is read under: the scheme in lower case and no fragment.
std::string normalized_asset_url(std::string_view url);

}  // namespace kiv_engine

#include "kiv-core/access/access.h"

#include <filesystem>
#include <functional>

namespace kiv_engine {

// A directory that may anchor file grants: an absolute path naming an existing directory, in its
// canonical form; none otherwise.
std::optional<std::filesystem::path> trusted_directory(const std::optional<std::string>& path);

// What the trusted directories are taken from.
struct TrustedPathsConfig {
    std::optional<std::string> bundle_dir;
    std::optional<std::string> home_dir;
    // Whether a development build may take the bundle directory from KIV_DEV_APP_DIR.
    bool dev_app_dir_allowed = true;
};

// The bundle and home directories that anchor file grants: the configured ones, else the
// environment's (HOME, then USERPROFILE; KIV_DEV_APP_DIR for the bundle).
kiv_core::access::TrustedPaths bundle_system_paths(
    const TrustedPathsConfig& config, const std::function<std::optional<std::string>(const char*)>& getenv);

}  // namespace kiv_engine
