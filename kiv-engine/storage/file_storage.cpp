#include "kiv-engine/storage/file_storage.h"

#include "kiv-core/log/log.h"

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace kiv_engine::storage {

namespace fs = std::filesystem;

namespace {

std::string errno_text(int error) { return std::strerror(error); }

// Reads the file's bytes; a missing file is none, any other failure the system's text.
tl::expected<std::optional<std::string>, std::string> read_bytes(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (errno == ENOENT) return std::optional<std::string>();
        return tl::unexpected(errno_text(errno));
    }
    std::string bytes;
    char buffer[8192];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            int error = errno;
            ::close(fd);
            return tl::unexpected(errno_text(error));
        }
        if (n == 0) break;
        bytes.append(buffer, size_t(n));
    }
    ::close(fd);
    return std::optional<std::string>(std::move(bytes));
}

tl::expected<Entries, std::string> parse(const std::string& bytes) {
    nlohmann::json json;
    try {
        json = nlohmann::json::parse(bytes);
    } catch (const nlohmann::json::exception& e) {
        return tl::unexpected(std::string(e.what()));
    }
    if (!json.is_object())
        return tl::unexpected(fmt::format("expected a JSON object of strings, found {}", json.type_name()));
    Entries entries;
    for (auto& [key, value] : json.items()) {
        if (!value.is_string())
            return tl::unexpected(
                fmt::format("the value of \"{}\" is {}, not a string", key, value.type_name()));
        entries.emplace(key, value.get<std::string>());
    }
    return entries;
}

// The same path with its extension replaced: storage.json becomes storage.<extension>.
fs::path with_extension(const fs::path& path, const char* extension) {
    fs::path result = path;
    result.replace_extension(extension);
    return result;
}

tl::expected<void, std::string> write_all(int fd, const std::string& text) {
    // Written in pieces of 8 KiB, the size of the writer's buffer.
    size_t at = 0;
    while (at < text.size()) {
        size_t piece = std::min<size_t>(8192, text.size() - at);
        ssize_t n = ::write(fd, text.data() + at, piece);
        if (n < 0) {
            if (errno == EINTR) continue;
            return tl::unexpected(errno_text(errno));
        }
        at += size_t(n);
    }
    return {};
}

// Syncs a directory so that a rename inside it is on the disk.
tl::expected<void, std::string> sync_directory(const fs::path& directory) {
    int fd = ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return tl::unexpected(errno_text(errno));
    int result = ::fsync(fd);
    int error = errno;
    ::close(fd);
    if (result != 0) return tl::unexpected(errno_text(error));
    return {};
}

// Every path with a live storage, so that one path never has two writers in this process.
struct Registry {
    std::mutex lock;
    std::vector<std::pair<fs::path, std::weak_ptr<FileStorage>>> entries;
};

Registry& registry() {
    static Registry* r = new Registry();  // never destroyed: storages may outlive static teardown
    return *r;
}

}  // namespace

std::string to_json(const Entries& entries) {
    nlohmann::json object = nlohmann::json::object();
    for (const auto& [key, value] : entries) object[key] = value;
    // Invalid UTF-8 is replaced rather than failing the whole write.
    return object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

tl::expected<Entries, std::string> read(const fs::path& path) {
    auto bytes = read_bytes(path);
    if (!bytes) return tl::unexpected(fmt::format("{}: {}", path.string(), bytes.error()));
    if (!*bytes) return Entries{};
    auto entries = parse(**bytes);
    if (!entries) return tl::unexpected(fmt::format("{}: {}", path.string(), entries.error()));
    return entries;
}

tl::expected<void, std::string> write_file(const fs::path& path, const Entries& entries) {
    fs::path parent = path.parent_path();
    if (!parent.empty()) {
        std::error_code error;
        fs::create_directories(parent, error);
        if (error) return tl::unexpected(error.message());
    }
    fs::path temporary = with_extension(path, "json.tmp");
    int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return tl::unexpected(errno_text(errno));
    auto written = write_all(fd, to_json(entries));
    if (written && ::fsync(fd) != 0) written = tl::unexpected(errno_text(errno));
    if (::close(fd) != 0 && written) written = tl::unexpected(errno_text(errno));
    if (!written) return written;
    if (::rename(temporary.c_str(), path.c_str()) != 0) return tl::unexpected(errno_text(errno));
    return sync_directory(parent);
}

struct FileStorage::Private {
    std::mutex cache_lock;
    std::optional<Entries> cache;
    bool memory_only = false;  // under cache_lock

    std::mutex writer_lock;
    std::condition_variable wake;
    std::deque<StorageChange> queue;  // under writer_lock
    bool closed = false;              // under writer_lock
    std::optional<std::thread> writer;
};

namespace {

void run_writer(fs::path path, FileStorage::Private* shared) {
    pthread_setname_np(pthread_self(), "kiv-storage");
    Entries entries = read(path).value_or(Entries{});
    for (;;) {
        std::deque<StorageChange> burst;
        {
            std::unique_lock guard(shared->writer_lock);
            shared->wake.wait(guard, [&] { return !shared->queue.empty() || shared->closed; });
            if (shared->queue.empty()) return;
            burst.swap(shared->queue);
        }
        for (const auto& change : burst) change.apply_to(entries);
        // A storage being dropped may still be draining while a new one for its path starts: both
        // would write the same temporary file, so writes in this process take turns.
        static std::mutex turns;
        std::unique_lock turn(turns);
        auto written = write_file(path, entries);
        turn.unlock();
        if (!written)
            kiv_core::log::error("js", "the app's storage could not be written to {}: {}", path.string(),
                                 written.error());
    }
}

}  // namespace

FileStorage::FileStorage(fs::path path) : m_path(std::move(path)), m_private(std::make_unique<Private>()) {}

FileStorage::~FileStorage() {
    {
        std::lock_guard guard(m_private->writer_lock);
        m_private->closed = true;
    }
    m_private->wake.notify_all();
    if (m_private->writer && m_private->writer->joinable()) m_private->writer->join();
}

std::shared_ptr<FileStorage> FileStorage::open(const fs::path& directory) {
    fs::path path = directory / "storage.json";
    Registry& r = registry();
    std::lock_guard guard(r.lock);
    std::erase_if(r.entries, [](const auto& entry) { return entry.second.expired(); });
    for (const auto& [known, weak] : r.entries) {
        if (known != path) continue;
        if (auto alive = weak.lock()) return alive;
    }
    auto storage = std::make_shared<FileStorage>(path);
    r.entries.emplace_back(path, storage);
    return storage;
}

tl::expected<Entries, std::string> FileStorage::load() {
    std::lock_guard guard(m_private->cache_lock);
    if (m_private->cache) return *m_private->cache;
    auto bytes = read_bytes(m_path);
    std::string text;
    if (!bytes) {
        text = fmt::format("{}: {}; it is kept in memory", m_path.string(), bytes.error());
        m_private->memory_only = true;
    } else {
        tl::expected<Entries, std::string> entries = *bytes ? parse(**bytes) : Entries{};
        if (entries) {
            m_private->cache = *entries;
            return entries;
        }
        std::string error = fmt::format("{}: {}", m_path.string(), entries.error());
        fs::path aside = with_extension(m_path, "json.corrupt");
        if (::rename(m_path.c_str(), aside.c_str()) == 0) {
            text = fmt::format("{}; it was set aside as {}", error, aside.string());
        } else {
            text = fmt::format("{}; it could not be set aside ({}), so it is kept in memory", error,
                               errno_text(errno));
            m_private->memory_only = true;
        }
    }
    m_private->cache = Entries{};
    return tl::unexpected(std::move(text));
}

void FileStorage::write(const StorageChange& change) {
    {
        std::lock_guard guard(m_private->cache_lock);
        if (m_private->cache) change.apply_to(*m_private->cache);
        if (m_private->memory_only) return;
    }
    std::lock_guard guard(m_private->writer_lock);
    if (!m_private->writer) {
        try {
            m_private->writer.emplace(run_writer, m_path, m_private.get());
        } catch (const std::system_error& e) {
            // Without a writer the entries can only live in memory; say so once.
            kiv_core::log::error("js", "the app's storage could not be written to {}: {}", m_path.string(),
                                 e.what());
            std::lock_guard cache_guard(m_private->cache_lock);
            m_private->memory_only = true;
            return;
        }
    }
    m_private->queue.push_back(change);
    m_private->wake.notify_one();
}

std::optional<fs::path> data_dir(const Getenv& getenv) {
    if (auto xdg = getenv("XDG_DATA_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute())
        return fs::path(*xdg);
    if (auto home = getenv("HOME"); home && !home->empty()) return fs::path(*home) / ".local" / "share";
    return std::nullopt;
}

std::optional<fs::path> cache_dir(const Getenv& getenv) {
    if (auto xdg = getenv("XDG_CACHE_HOME"); xdg && !xdg->empty() && fs::path(*xdg).is_absolute())
        return fs::path(*xdg);
    if (auto home = getenv("HOME"); home && !home->empty()) return fs::path(*home) / ".cache";
    return std::nullopt;
}

namespace {
std::optional<std::string> process_env(const char* name) {
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}
}  // namespace

std::optional<fs::path> data_dir() { return data_dir(process_env); }
std::optional<fs::path> cache_dir() { return cache_dir(process_env); }

std::string app_dir_name(const std::optional<std::string>& app_id) {
    if (!app_id || app_id->empty() || *app_id == "." || *app_id == "..") return "default";
    if (app_id->find_first_of(std::string_view("/\\\0", 3)) != std::string::npos) return "default";
    return *app_id;
}

std::shared_ptr<StorageBackend> app_storage(const StorageConfig& config) {
    if (config.backend) return config.backend;
    if (!config.data_root) return nullptr;
    return FileStorage::open(*config.data_root / app_dir_name(config.app_id));
}

}  // namespace kiv_engine::storage

namespace kiv_engine::cache {

CacheOptions CacheOptions::off() {
    CacheOptions options;
    options.directory = Off{};
    return options;
}

std::optional<CacheOptions::Location> CacheOptions::images(
    const std::optional<std::string>& app_id,
    const std::optional<std::filesystem::path>& default_root) const {
    uint64_t bytes = DEFAULT_LIMIT;
    if (std::holds_alternative<Off>(limit)) return std::nullopt;
    if (auto* given = std::get_if<uint64_t>(&limit)) bytes = *given;
    std::filesystem::path root;
    if (std::holds_alternative<Off>(directory)) return std::nullopt;
    if (auto* given = std::get_if<std::filesystem::path>(&directory)) {
        root = *given;
    } else {
        if (!default_root) return std::nullopt;
        root = *default_root;
    }
    return Location{root / storage::app_dir_name(app_id) / "images", bytes};
}

}  // namespace kiv_engine::cache
