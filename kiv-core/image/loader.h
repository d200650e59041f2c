#pragma once
// The process's image loader: where an image source is read from (a web URL, a local file, a data:
// URI, bytes already in memory, an application asset), the context a read runs with (asset location,
// access rules, granted media folders, disk cache, transport), and one loader that reads on six
// input/output threads and decodes on one to four more. Requests for the same source share one read;
// reads run by priority, at most six at once and four per host; recently read bytes and recent
// failures answer repeated requests at once.

#include "kiv-core/image/cache.h"
#include "kiv-core/image/data.h"
#include "kiv-core/time/time.h"

#include <tl/expected.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <variant>
#include <vector>

namespace kiv_core::access {
class Access;
class MediaFiles;
}  // namespace kiv_core::access

namespace kiv_core::image::loader {

class Transport;

using ReadResult = tl::expected<ImageData, std::string>;
// Reads an "asset:/" source text into bytes, or says why not.
using AssetRead = std::function<tl::expected<std::vector<uint8_t>, std::string>(std::string_view source)>;
// (bytes received so far, bytes expected or 0 when not announced).
using Progress = std::function<void(uint64_t received, uint64_t expected)>;

// Where the application's assets live: under a URL prefix, in one directory, or in several searched
// in order.
struct AssetBase {
    struct Url {
        std::string prefix;
        bool operator==(const Url&) const = default;
    };
    struct Dir {
        std::filesystem::path dir;
        bool operator==(const Dir&) const = default;
    };
    struct Dirs {
        std::vector<std::filesystem::path> dirs;
        bool operator==(const Dirs&) const = default;
    };
    std::variant<Url, Dir, Dirs> form;

    // The file an asset path names: joined unchanged (containment is decided when it is opened).
    std::optional<std::filesystem::path> file(std::string_view rest) const;
    // The directories of a Dir or Dirs base.
    std::vector<std::filesystem::path> directories() const;
    bool operator==(const AssetBase&) const = default;
};

// One image source, resolved.
struct Location {
    struct Url {
        std::string url;
    };
    struct File {
        std::string path;
    };
    struct DataUri {
        std::string text;
    };
    struct Memory {
        std::shared_ptr<const std::string> uri;
        ImageData data;
    };
    struct Asset {
        std::shared_ptr<const AssetRead> reader;
        std::string text;
    };
    std::variant<Url, File, DataUri, Memory, Asset> form;

    // The key reads are shared and remembered under.
    std::string key() const;
    // The pixel ratio the source's name declares (1 for inline and in-memory bytes).
    float density() const;
    bool is_memory() const { return std::holds_alternative<Memory>(form); }
    bool is_data() const { return std::holds_alternative<DataUri>(form); }
};

// An image source as the platform hands it over: its URI text and, optionally, its bytes.
struct Source {
    std::shared_ptr<const std::string> uri;
    std::optional<ImageData> data;
};

// What a read may use. Copies share every service.
struct Context {
    std::optional<AssetBase> asset_base;
    std::shared_ptr<const access::Access> access;
    std::shared_ptr<const access::MediaFiles> media_files;
    std::shared_ptr<const AssetRead> asset_reader;
    std::optional<cache::DiskCache> disk_cache;
    std::shared_ptr<Transport> transport;

    // Allows everything, grants no folder, has no assets, cache or transport.
    static Context make_default();
    std::optional<Location> resolve(std::string_view text) const;
    std::optional<Location> locate(const Source& source) const;
};

// A source text against an optional asset base. "asset:/" paths with parent references or encoded
// separators resolve to nothing.
std::optional<Location> resolve(std::string_view text, const std::optional<AssetBase>& base);
// The "@<n>x" density of a file name; 1 without one.
float density(std::string_view text);

// The calling thread's current context, and replacing it.
Context context();
void set_context(Context context);

// Files are read whole up to this many bytes.
inline constexpr uint64_t MAX_FILE = 64ull << 20;

// Reads the location's bytes on the calling thread.
ReadResult read(const Location& location, const Context& context, const std::atomic<bool>& cancelled,
                const Progress& progress);

using Priority = uint8_t;

// A requester's hold on a read or a decode: dropping it withdraws, unless it was detached.
class Ticket {
public:
    Ticket() = default;
    Ticket(std::function<void()> cancel, std::shared_ptr<std::function<void(Priority)>> reprioritize)
        : m_cancel(std::move(cancel)), m_reprioritize(std::move(reprioritize)) {}
    Ticket(Ticket&& other) noexcept
        : m_cancel(std::exchange(other.m_cancel, nullptr)), m_reprioritize(std::move(other.m_reprioritize)) {}
    Ticket& operator=(Ticket&& other) noexcept {
        if (this != &other) {
            run_cancel();
            m_cancel = std::exchange(other.m_cancel, nullptr);
            m_reprioritize = std::move(other.m_reprioritize);
        }
        return *this;
    }
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    ~Ticket() { run_cancel(); }

    void reprioritize(Priority priority) const {
        if (m_reprioritize && *m_reprioritize) (*m_reprioritize)(priority);
    }
    const std::shared_ptr<std::function<void(Priority)>>& reprioritizer() const { return m_reprioritize; }
    // Lets the work run to its end with nobody holding it.
    void detach() && { m_cancel = nullptr; }

private:
    void run_cancel() {
        if (auto cancel = std::exchange(m_cancel, nullptr)) cancel();
    }
    std::function<void()> m_cancel;
    std::shared_ptr<std::function<void(Priority)>> m_reprioritize;
};

using Done = std::function<void(ReadResult)>;

// How many decode threads a machine with `hardware` threads gets (0: unknown).
uint32_t decode_threads(uint32_t hardware);

class Loader {
public:
    static constexpr uint32_t IO_THREADS = 6;
    static constexpr uint32_t PER_HOST = 4;
    static constexpr size_t MAX_WAITING = 512;
    static constexpr uint64_t ENCODED_CAPACITY = 32ull << 20;
    static constexpr int64_t FAILURE_SECONDS = 30;
    static constexpr int64_t PROGRESS_EVERY_MS = 100;

    // A loader reading with its own threads; failures age and progress is paced on `clock`.
    explicit Loader(time::Clock clock = time::Clock::system(), uint32_t hardware = 0);
    // Stops and joins the threads (the process's loader is never destroyed).
    ~Loader();
    Loader(const Loader&) = delete;
    Loader& operator=(const Loader&) = delete;

    void start();
    // Reads the location; `done` runs once with the bytes or the error, on an input/output thread or
    // (memory hits, remembered failures, in-memory sources, refusals) before this returns, which then
    // gives no ticket.
    std::optional<Ticket> read(const Location& location, const Context& context, Priority priority,
                               std::shared_ptr<const Progress> progress, Done done);
    // Runs the job on a decode thread, higher priorities first.
    Ticket decode(Priority priority, std::function<void()> job);

    // Recently read bytes under a key, and a failure younger than 30 s.
    std::optional<ImageData> encoded(const std::string& key);
    std::optional<std::string> failed(const std::string& key);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

// The process's loader, made on first use.
Loader& loader();

// Reads on the calling thread: recently read bytes when the loader holds them, else a read that
// neither remembers its bytes nor its failure.
ReadResult read_now(const Location& location, const Context& context);

}  // namespace kiv_core::image::loader
