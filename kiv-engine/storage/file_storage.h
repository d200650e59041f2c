#pragma once
// The application's key-value entries kept as one JSON file, "storage.json", in its data directory.
// Changes are written on a thread of their own ("kiv-storage") so that no engine turn waits for the
// disk; every write goes through a temporary file that then takes the file's place, so the file on
// disk is always a whole earlier or later version.

#include "kiv-core/storage/backend.h"

#include <tl/expected.hpp>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

namespace kiv_engine::storage {

using kiv_core::storage::Entries;
using kiv_core::storage::StorageBackend;
using kiv_core::storage::StorageChange;

// Reads a whole storage file: a missing file gives no entries; an unreadable or unparsable one the
// text "<path>: <reason>".
tl::expected<Entries, std::string> read(const std::filesystem::path& path);

// Writes `entries` to `path` atomically: a temporary file beside it is written, synced, renamed over
// the path, and the directory is synced so that the rename itself survives a power cut.
tl::expected<void, std::string> write_file(const std::filesystem::path& path, const Entries& entries);

// The entries in the file's form: one compact JSON object of strings, in key order.
std::string to_json(const Entries& entries);

class FileStorage final : public StorageBackend {
public:
    // The storage of "storage.json" in `directory`; the same object while one is alive for that path.
    static std::shared_ptr<FileStorage> open(const std::filesystem::path& directory);

    // Closes the writer's queue and waits until everything it received is written.
    ~FileStorage() override;
    FileStorage(const FileStorage&) = delete;
    FileStorage& operator=(const FileStorage&) = delete;

    tl::expected<Entries, std::string> load() override;
    void write(const StorageChange& change) override;

    const std::filesystem::path& path() const { return m_path; }

    struct Private;
    explicit FileStorage(std::filesystem::path path);

private:
    std::filesystem::path m_path;
    std::unique_ptr<Private> m_private;
};

// Where the application's directories live, read from the environment: the data root is
// $XDG_DATA_HOME, else ~/.local/share; the cache root $XDG_CACHE_HOME, else ~/.cache. Relative XDG
// values are ignored, as the XDG rules say. None without a home directory.
using Getenv = std::function<std::optional<std::string>(const char*)>;
std::optional<std::filesystem::path> data_dir(const Getenv& getenv);
std::optional<std::filesystem::path> data_dir();
std::optional<std::filesystem::path> cache_dir(const Getenv& getenv);
std::optional<std::filesystem::path> cache_dir();

// The directory name of an application: its identifier when that is a safe single path component,
// else "default".
std::string app_dir_name(const std::optional<std::string>& app_id);

// What choosing the storage backend needs of the engine configuration.
struct StorageConfig {
    // A backend the embedder injects (tests, in-memory hosts); wins over everything else.
    std::shared_ptr<StorageBackend> backend;
    // The root under which applications keep their data directories; none keeps no files.
    std::optional<std::filesystem::path> data_root;
    std::optional<std::string> app_id;
};

// The storage backend of the application: the injected one, else the file storage in the data root's
// directory of the application, else none.
std::shared_ptr<StorageBackend> app_storage(const StorageConfig& config);

}  // namespace kiv_engine::storage

namespace kiv_engine::cache {

// Where and how large the image disk cache is.
struct CacheOptions {
    static constexpr uint64_t DEFAULT_LIMIT = 268'435'456;

    struct Default {};
    struct Off {};
    std::variant<Default, uint64_t, Off> limit = Default{};
    std::variant<Default, std::filesystem::path, Off> directory = Default{};

    // The default size limit and no directory.
    static CacheOptions off();

    struct Location {
        std::filesystem::path directory;
        uint64_t limit = 0;
        bool operator==(const Location&) const = default;
    };
    // The directory and limit of the image cache, or none when it is off or has nowhere to live.
    // `default_root` is what a default directory means (the cache root of the environment).
    std::optional<Location> images(const std::optional<std::string>& app_id,
                                   const std::optional<std::filesystem::path>& default_root) const;
};

}  // namespace kiv_engine::cache
