#pragma once
// The application's asset reader: `asset:/` URIs resolved against the application's asset location and
// read on the caller's thread. Only files inside the asset location are ever read.

#include "kiv-engine/net/assets.h"

#include <tl/expected.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace kiv_platform_macos::image {

// Where the application's assets live: one directory, several (the first holding the file wins), or a
// base URL the asset path is appended to.
struct AssetBase {
    std::vector<std::filesystem::path> directories;
    std::optional<std::string> url;

    static AssetBase directory(std::filesystem::path dir) { return {{std::move(dir)}, std::nullopt}; }
    static AssetBase base_url(std::string url) { return {{}, std::move(url)}; }
    bool operator==(const AssetBase&) const = default;
};

// A resolved asset: a file inside the asset location, or a URL under the base URL.
struct AssetLocation {
    std::optional<std::filesystem::path> file;
    std::optional<std::string> url;
    // For a file: the asset directory it was found in, and its path beneath it.
    std::filesystem::path directory;
    std::filesystem::path relative;
};

// Resolves an "asset:" URI: the path after the scheme, leading slashes removed, found in the asset base.
// Fails with "{}: no asset location configured" without a base, and with "{}: outside the asset
// location" when the path would leave it (through "..", or a link pointing out of it).
tl::expected<AssetLocation, std::string> resolve_asset(const std::optional<AssetBase>& base, std::string_view uri);

// The bytes of an asset file, opened beneath its asset directory with every component and link
// resolved there by the kernel, so that a link swapped in after `resolve_asset` checked the path still
// cannot lead out of it. Errors name `uri`: "{}: outside the asset location" or "{}: cannot read {}".
tl::expected<std::vector<uint8_t>, std::string> read_beneath(const AssetLocation& location, std::string_view uri);

class AssetReader final : public kiv_engine::Assets {
public:
    explicit AssetReader(std::optional<AssetBase> base) : m_base(std::move(base)) {}

    tl::expected<std::vector<uint8_t>, std::string> read(std::string_view uri) override;
    // Assets are never handed out as URLs here.
    std::optional<std::string> url(std::string_view) override { return std::nullopt; }
    std::string base() override;
    const std::optional<AssetBase>& asset_base() const { return m_base; }

private:
    const std::optional<AssetBase> m_base;
};

}  // namespace kiv_platform_macos::image
