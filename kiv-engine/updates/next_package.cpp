#include "kiv-engine/updates/next_package.h"

#include "kiv-core/log/log.h"
#include "kiv-engine/updates/verify_download.h"
#include "kiv-updater/config.h"

#include <fmt/format.h>

#include <string>
#include <system_error>

namespace kiv_engine::updates {

namespace {

constexpr std::string_view NEXT_PACKAGE_LOG = "kiv_engine::updates";

// The verified package waiting at `path`, or why it is refused.
tl::expected<kiv_package::VerifiedPackage, std::string> judged(const std::filesystem::path& path,
                                                               const std::filesystem::path& updates,
                                                               const std::optional<std::vector<uint8_t>>& config) {
    if (!config) return tl::unexpected(std::string("the app has no updater configuration (kiv-updater.json)"));
    auto settings = kiv_updater::Config::parse(*config);
    if (!settings) return tl::unexpected(fmt::format("kiv-updater.json: {}", settings.error().text()));
    return verified_download(path, updates, settings->id, settings->package_roots(), settings->build.value_or(1));
}

}  // namespace

Start start_from(const App& shipped, const std::optional<std::filesystem::path>& data_dir,
                 const std::function<std::optional<std::vector<uint8_t>>()>& config) {
    Start start{shipped, nullptr};
    const Bundle* bundle = shipped.bundle();
    if (!bundle || !data_dir) return start;
    const std::filesystem::path updates = *data_dir / "updates";
    const std::filesystem::path path = updates / NEXT_PACKAGE;
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(path, error))) return start;

    auto package = judged(path, updates, config ? config() : std::nullopt);
    if (!package) {
        // A refused package would be refused at every start: it goes, and the shipped bundle runs.
        std::error_code removed;
        std::filesystem::remove(path, removed);
        if (removed) {
            kiv_core::log::warn(NEXT_PACKAGE_LOG, "{} refused: {}; it could not be removed: {}", path.string(),
                                package.error(), removed.message());
        } else {
            kiv_core::log::warn(NEXT_PACKAGE_LOG, "{} refused and removed: {}", path.string(), package.error());
        }
        return start;
    }

    // The package's own source (and its map) in place of the shipped bundle's; the shipped bundle's
    // chunks belong to that bundle and go with it.
    auto from_package = std::make_shared<Bundle>(*bundle);
    from_package->bundle = std::string(package->source);
    from_package->source_map =
        package->source_map ? std::make_shared<const std::string>(*package->source_map) : nullptr;
    from_package->chunks.clear();
    start.app = App{std::shared_ptr<const Bundle>(std::move(from_package))};
    start.package = std::make_shared<const error::PackageInfo>(error::PackageInfo{
        package->app.id, path.string(), package->app.version, package->hash, package->app.build});
    kiv_core::log::info(NEXT_PACKAGE_LOG, "starting from {}: {} {} (build {})", path.string(), package->app.id,
                        package->app.version, package->app.build);
    return start;
}

}  // namespace kiv_engine::updates
