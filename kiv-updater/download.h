#pragma once
// Checks a download as it streams: stops as soon as it runs past the length the manifest announced or
// the most this kind of download may take, and at the end confirms the length and the SHA-256.

#include "kiv-package/keys.h"
#include "kiv-updater/error.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kiv_updater {

// The most a release archive may be, whatever its manifest says.
inline constexpr uint64_t ARCHIVE_LIMIT = 2ull * 1024 * 1024 * 1024;
// The most a script package may be: the engine reads one whole to check it.
inline constexpr uint64_t PACKAGE_LIMIT = 256ull * 1024 * 1024;

class Download {
public:
    // A check against the digest text `sha256` (compared after ASCII lower-casing), the announced
    // `size` if any, and `limit`.
    Download(std::string_view sha256, std::optional<uint64_t> size, uint64_t limit);

    // Takes the next chunk; the bytes received so far, or the reason to stop.
    tl::expected<uint64_t, Error> update(std::span<const uint8_t> chunk);
    tl::expected<void, Error> finish() &&;

    uint64_t received() const { return m_received; }

private:
    std::optional<uint64_t> m_size;
    uint64_t m_limit;
    std::string m_digest;
    kiv_package::keys::Sha256 m_hash;
    uint64_t m_received = 0;
};

// Lower-case hexadecimal, two digits per byte.
std::string hex(std::span<const uint8_t> bytes);

}  // namespace kiv_updater
