#include "kiv-engine/updates/verify_download.h"

#include "kiv-package/file.h"

#include <fmt/format.h>

namespace kiv_engine::updates {

tl::expected<kiv_package::TrustStore, std::string> Shipped::trust(const std::filesystem::path& dir) const {
    auto store = kiv_package::TrustStore::open(dir / TRUST_DIR);
    if (!store) return tl::unexpected(store.error().text());
    for (const kiv_package::PublicKey& root : roots) store->add_root(root);
    return std::move(*store);
}

tl::expected<kiv_package::VerifiedPackage, std::string> verified_download(const std::filesystem::path& package_path,
                                                                          const std::filesystem::path& dir,
                                                                          const std::string& app_id,
                                                                          const std::vector<std::string>& roots,
                                                                          uint64_t build) {
    Shipped shipped{app_id, {}, build};
    for (const std::string& text : roots) {
        auto key = kiv_package::PublicKey::from_base64(text);
        if (!key) return tl::unexpected(fmt::format("package root: {}", key.error().text()));
        shipped.roots.push_back(std::move(*key));
    }
    if (shipped.roots.empty()) return tl::unexpected(std::string("the app trusts no package roots"));
    auto store = shipped.trust(dir);
    if (!store) return tl::unexpected(store.error());
    auto bytes = kiv_package::read_file(package_path, PACKAGE_LIMIT);
    if (!bytes) {
        if (bytes.error().kind == kiv_package::ReadFailure::Kind::TooLarge) {
            return tl::unexpected(
                fmt::format("{}: more than the {} bytes allowed", package_path.string(), PACKAGE_LIMIT));
        }
        return tl::unexpected(fmt::format("{}: {}", package_path.string(), bytes.error().text()));
    }
    auto package = store->verify(*bytes, BYTECODE_TAG);
    if (!package) return tl::unexpected(package.error().text());
    if (package->app.id != app_id)
        return tl::unexpected(fmt::format("it is {}, the app is {}", package->app.id, app_id));
    if (package->app.build <= build) {
        return tl::unexpected(
            fmt::format("its build {} is not newer than the app's {}", package->app.build, build));
    }
    return std::move(*package);
}

tl::expected<void, std::string> record_accepted(const std::filesystem::path& dir, const std::string& app_id,
                                                uint64_t build) {
    auto recorded = kiv_package::TrustStore::record(dir / TRUST_DIR, app_id, build);
    if (!recorded) return tl::unexpected(recorded.error().text());
    return {};
}

tl::expected<kiv_package::App, std::string> verify_download(const std::filesystem::path& package_path,
                                                            const std::filesystem::path& dir,
                                                            const std::string& app_id,
                                                            const std::vector<std::string>& roots,
                                                            uint64_t build) {
    auto package = verified_download(package_path, dir, app_id, roots, build);
    if (!package) return tl::unexpected(std::move(package.error()));
    return std::move(package->app);
}

}  // namespace kiv_engine::updates
