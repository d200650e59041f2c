#pragma once
// The app bundle the updater may replace: found from the running executable, accepted only when it
// carries the very configuration and application id in use, and replaced from a release archive by
// unpacking beside it and swapping the two directories by renames.

#include "kiv-updater/error.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kiv_updater {

struct Installation {
    // The bundle directory, named "….app".
    std::filesystem::path app;
    // The executable relative to `app` ("Contents/MacOS/<name>").
    std::filesystem::path exe;
    std::string id;

    static std::optional<Installation> current(std::string_view id, std::span<const uint8_t> config);
    static std::optional<Installation> of(const std::filesystem::path& exe, std::string_view id,
                                          std::span<const uint8_t> config);

    // Whether the directory holding the bundle lets a staging directory be made and removed there.
    bool can_install() const;
    // Removes old copies an earlier installation left in the bundle and on the way to the executable.
    void remove_leftovers() const;
    // Replaces the bundle with the application in the archive at `archive`. The archive lies in a
    // folder the user can write, so what was verified when it was downloaded is not trusted: it is
    // opened once (a regular file, its last name not followed), its length and SHA-256 checked again
    // against the manifest's `size` and `sha256` as a download is checked, and unpacked from that
    // same open file. A mismatch is the download's error and changes nothing.
    tl::expected<void, Error> install(const std::filesystem::path& archive, std::string_view sha256,
                                      std::optional<uint64_t> size) const;
};

// A new, empty ".kiv-updater-{pid}-{n}" directory inside `dir`.
tl::expected<std::filesystem::path, Error> staging(const std::filesystem::path& dir);
// The "id" of app/Contents/Resources/kiv/app.json.
std::optional<std::string> package_id(const std::filesystem::path& app);

// Bounds of one unpacking, whatever the archive claims.
inline constexpr uint64_t UNPACK_ENTRY_LIMIT = 100000;
inline constexpr uint64_t UNPACK_BYTE_LIMIT = 4ull * 1024 * 1024 * 1024;

enum class ArchiveKind : uint8_t { TarGz, Zip };
// Unpacks the archive at `archive` into the directory `dir`, writing nothing outside it; the failure
// text names the entry.
tl::expected<void, std::string> unpack(const std::filesystem::path& archive, ArchiveKind kind,
                                       const std::filesystem::path& dir);
// The same from the open archive `archive_fd`, read from its start.
tl::expected<void, std::string> unpack(int archive_fd, ArchiveKind kind, const std::filesystem::path& dir);

}  // namespace kiv_updater
