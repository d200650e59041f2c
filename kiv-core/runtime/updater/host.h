#pragma once
// What the self-updater needs from the program that hosts it: the updater configuration, HTTP GET
// transfers, the script package this process runs and the check of a downloaded package. Every
// operation may be called from any worker thread, by several runtimes at once; none is ever called
// on the engine thread.

#include <tl/expected.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kiv_core::runtime::updater {

class UpdaterHost {
public:
    virtual ~UpdaterHost() = default;

    // Receives each block of a body with the body's announced length (the same for every block,
    // none when the response announced none); an error stops the transfer.
    using ChunkConsumer = std::function<tl::expected<void, std::string>(const std::vector<uint8_t>& bytes,
                                                                        std::optional<uint64_t> total)>;

    // The bytes of the updater configuration file; none when the host has none.
    virtual std::optional<std::vector<uint8_t>> config() = 0;
    // Fetches `url`, blocking the calling worker thread until the transfer ends, and hands the body
    // to `consumer` block by block in order. A consumer's error ends the transfer with that text; so
    // does a response that is not a success or a transfer that breaks, with their own texts.
    virtual tl::expected<void, std::string> get(const std::string& url, const ChunkConsumer& consumer) = 0;
    // The version and build of the script package this process runs, when it runs one.
    virtual std::optional<std::pair<std::string, uint64_t>> running_package() const = 0;
    // Whether this host can run script packages.
    virtual bool runs_packages() const = 0;
    // Whether the downloaded package at `package` may become the next one this application starts
    // from: trusted by `roots`, of `app_id` and newer than `build`; the build the package itself
    // carries, or why it is refused.
    virtual tl::expected<uint64_t, std::string> verify_package(const std::filesystem::path& package,
                                                               const std::filesystem::path& updates_dir,
                                                               const std::string& app_id,
                                                               const std::vector<std::string>& roots,
                                                               uint64_t build) const = 0;
    // Records `build` of `app_id` as accepted in the trust state kept in `updates_dir`, so that no
    // older package is started after it; the error says why it could not be recorded.
    virtual tl::expected<void, std::string> record_package(const std::filesystem::path& updates_dir,
                                                           const std::string& app_id, uint64_t build) const = 0;
};

}  // namespace kiv_core::runtime::updater
