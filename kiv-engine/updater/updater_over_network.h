#pragma once
// What the self-updater asks of its host, served over the platform network and the app's assets:
// its configuration, HTTP GET downloads and the running package. Downloads are the framework's own
// requests and do not pass the application's access policy.

#include "kiv-core/runtime/updater/host.h"
#include "kiv-core/time/time.h"
#include "kiv-engine/error/app_error.h"
#include "kiv-engine/net/assets.h"
#include "kiv-engine/net/network.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_engine {

// Where the application's updater configuration is read from.
inline constexpr std::string_view UPDATER_CONFIG_ASSET = "asset:/kiv-updater.json";

class UpdaterOverNetwork final : public kiv_core::runtime::updater::UpdaterHost {
public:
    struct Config {
        std::shared_ptr<Network> network;
        std::shared_ptr<Assets> assets;
        // A configuration fixed by the engine's embedder, read in place of the asset.
        std::shared_ptr<const std::vector<uint8_t>> fixed_config;
        std::shared_ptr<const error::PackageInfo> running_package;
        // A download fails when this long passes without any event of the request.
        kiv_core::time::Duration no_chunk_timeout = kiv_core::time::Duration::from_secs(60);
        kiv_core::time::Clock clock = kiv_core::time::Clock::system();
    };

    // An updater host, when there is a network and a source of configuration; none otherwise.
    static std::shared_ptr<UpdaterOverNetwork> host(Config config);

    // The fixed configuration, else the bytes of "asset:/kiv-updater.json"; none when neither reads.
    std::optional<std::vector<uint8_t>> config() override;

    // Downloads `url` with GET, blocking the calling thread (never the engine thread) until it ends.
    // On failure the request is cancelled before the error is returned.
    tl::expected<void, std::string> get(const std::string& url, const ChunkConsumer& consumer) override;

    // The running package's version and sequence number, when a package runs.
    std::optional<std::pair<std::string, uint64_t>> running_package() const override;
    bool runs_packages() const override { return true; }
    // The engine's check of a downloaded package (trust, app id, a newer build) before it may become
    // the next package: its build, or why the file is refused.
    tl::expected<uint64_t, std::string> verify_package(const std::filesystem::path& package,
                                                       const std::filesystem::path& updates_dir,
                                                       const std::string& app_id, const std::vector<std::string>& roots,
                                                       uint64_t build) const override;
    // The accepted build, written into the trust state of updates_dir/"trust".
    tl::expected<void, std::string> record_package(const std::filesystem::path& updates_dir, const std::string& app_id,
                                                   uint64_t build) const override;

    explicit UpdaterOverNetwork(Config config);

private:
    Config m_config;
};

// The expected total of a "content-length" value: an unsigned decimal, optionally after "+".
std::optional<uint64_t> parse_content_length(std::string_view value);

}  // namespace kiv_engine
