#pragma once
// The updater's background jobs: the checks of an application release and of a script package, the
// two downloads (streamed to a file, counted and hashed block by block, with progress) and the
// installation. Each runs once on a worker thread with inputs it owns, reaches the outside only
// through the `UpdaterHost`, and fails with a plain error whose message says why.

#include "kiv-core/element/system.h"
#include "kiv-core/runtime/process/channel.h"
#include "kiv-core/runtime/updater/values.h"
#include "kiv-updater/config.h"
#include "kiv-updater/installation.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv_core::runtime::updater {
class UpdaterHost;
}

namespace kiv_core::runtime::updater::native {

using element::system::JsError;
template <class T>
using Outcome = tl::expected<T, JsError>;
using ProgressSender = process::Sender<UpdateProgress>;

// The name of a script package while it is downloaded, and once it is verified.
inline constexpr std::string_view NEXT_PACKAGE = "next.kivpkg";
inline constexpr std::string_view NEXT_PACKAGE_PART = "next.kivpkg.part";

// A newer application release found for this platform, with the configuration that found it.
struct FoundRelease {
    std::vector<uint8_t> config_bytes;
    kiv_updater::Config config;
    kiv_updater::Available available;
};

// A newer script package found, with the build it was compared against.
struct FoundPackage {
    kiv_updater::Config config;
    kiv_updater::AvailablePackage available;
    uint64_t build = 0;
};

// The script package release the last package check found; only read once made.
struct PendingPackage {
    kiv_updater::AvailablePackage available;
    std::filesystem::path updates;
    std::string app_id;
    std::vector<std::string> roots;
    std::shared_ptr<UpdaterHost> host;
    uint64_t current_build = 0;
};

// What an application download is handed.
struct AppDownload {
    std::optional<uint64_t> size;
    std::filesystem::path updates;
    std::string file_name;
    std::string sha256;
    std::string url;
    std::shared_ptr<UpdaterHost> host;
};

// The configuration, the manifest and its signature, and a newer release than this run; none when
// the host has no configuration, nothing is newer, or the running package is already that version.
// Clears the leftovers of an earlier installation of the running bundle first.
Outcome<std::optional<FoundRelease>> check_release(UpdaterHost& host);
// The running installation of `id` when its bundle can be replaced.
std::optional<kiv_updater::Installation> replaceable(const std::string& id, const std::vector<uint8_t>& config);
// A newer script package than the running one (else the configured build, else 1); none without a
// configuration or package root keys, in which case nothing is fetched.
Outcome<std::optional<FoundPackage>> check_package(UpdaterHost& host);
// Streams the archive to a new file `file_name` in `updates` and verifies its length and digest;
// the file's path. A failed download removes the file.
Outcome<std::filesystem::path> download_app(const AppDownload& download, const ProgressSender& progress);
// Streams the package to the part file, has the host verify it and renames it to "next.kivpkg".
Outcome<element::task::Unit> download_package(const PendingPackage& pending, const ProgressSender& progress);
// What the install job is handed: the downloaded archive and the digest and length its manifest gives,
// which the archive must still meet when it is installed.
struct AppInstall {
    std::filesystem::path archive;
    std::string sha256;
    std::optional<uint64_t> size;
};

// Installs the archive over the bundle and removes the archive; a failure leaves it.
Outcome<element::task::Unit> install(const kiv_updater::Installation& installation, const AppInstall& archive);

}  // namespace kiv_core::runtime::updater::native
