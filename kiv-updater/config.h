#pragma once
// Where an application takes its updates from ("kiv-updater.json" in its assets), the signed manifest
// that describes a release, and the checks that turn fetched bytes into an update or a package this
// application may take.

#include "kiv-package/keys.h"
#include "kiv-updater/error.h"

#include <tl/expected.hpp>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kiv_updater {

struct Asset {
    std::string url;
    std::optional<std::string> sha256;
    std::optional<uint64_t> size;
};

struct PackageAsset {
    std::string version;
    uint64_t build = 0;
    std::string url;
    std::string sha256;
    std::optional<uint64_t> size;
    std::string min_runtime;
};

struct Manifest {
    std::string id;
    std::string version;
    std::optional<std::string> notes;
    std::map<std::string, Asset> platforms;
    std::optional<PackageAsset> package;
};

// A newer release of the application for this platform.
struct Available {
    std::optional<uint64_t> size;
    std::string version;
    std::string url;
    std::optional<std::string> notes;
    std::optional<std::string> sha256;
    // Whether the archive may be downloaded and installed: only a release named by a manifest signed
    // with the configured key, and with a digest to meet. Otherwise the release is only reported.
    bool installable = false;
};

// A newer script package this runtime can run.
struct AvailablePackage {
    std::optional<uint64_t> size;
    std::string version;
    std::string url;
    std::string sha256;
    std::optional<std::string> notes;
    uint64_t build = 0;
    // As for `Available`: packages named by an unsigned manifest are only reported.
    bool downloadable = false;
};

struct Config {
    struct Packages {
        std::vector<std::string> roots;
    };

    std::string id;
    std::string version;
    std::optional<std::string> github;
    std::optional<std::string> url;
    std::optional<std::string> public_key;
    std::optional<uint64_t> build;
    std::optional<Packages> packages;

    static tl::expected<Config, Error> parse(std::span<const uint8_t> bytes);

    std::vector<std::string> package_roots() const;
    std::string manifest_url() const;
    std::optional<std::string> signature_url() const;
    // The manifest from its bytes, once its signature holds when the configuration names a key.
    tl::expected<Manifest, Error> open(std::span<const uint8_t> manifest,
                                       std::optional<std::span<const uint8_t>> signature) const;
    tl::expected<std::optional<Available>, Error> check(std::span<const uint8_t> manifest,
                                                        std::optional<std::span<const uint8_t>> signature,
                                                        std::string_view platform) const;
    tl::expected<std::optional<AvailablePackage>, Error> check_package(
        std::span<const uint8_t> manifest, std::optional<std::span<const uint8_t>> signature, uint64_t build,
        std::string_view runtime) const;
};

// Accepts "https://…" and plain http to a loopback address; the refusal names the URL.
tl::expected<void, std::string> check_url(std::string_view url);
tl::expected<std::array<uint8_t, 32>, Error> decode32(std::string_view text, std::string_view name);
tl::expected<std::array<uint8_t, 32>, Error> public_key(std::string_view text);
// The URL that `url`, written in a manifest fetched from `base`, stands for.
std::string resolve(std::string_view base, std::string_view url);
// The strict Ed25519 check of a manifest's detached signature under the configured key text.
tl::expected<void, Error> verify(std::string_view public_key_text, std::span<const uint8_t> manifest,
                                 std::span<const uint8_t> signature);
// The platform key of this build, such as "linux-x86_64".
std::string_view platform();

inline constexpr std::string_view MANIFEST_CONTEXT = "kiv-updater-manifest";

}  // namespace kiv_updater
