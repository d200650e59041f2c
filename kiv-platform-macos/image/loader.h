#pragma once
// The image loader the platform's pictures come through: where an image source is read from, the read
// itself (files, assets, inline data and downloads through a replaceable transport) on two worker
// threads, and the decoded-picture store with its memory cache. This is the least the image views,
// fetching and icons need until the application-wide image loader takes its place; names follow it.

#include "kiv-core/image/data.h"
#include "kiv-core/image/freshness.h"
#include "kiv-core/image/memory.h"
#include "kiv-core/ops/image_source.h"
#include "kiv-engine/net/access_rules.h"
#include "kiv-platform-macos/image/assets.h"
#include "kiv-platform-macos/image/decode.h"
#include "kiv-platform-macos/image/outlet.h"

#include <tl/expected.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv_core::access {
class Access;
class MediaFiles;
}

namespace kiv_engine::driver {
struct EngineConfig;
}

namespace kiv_platform_macos::image::loader {

using Headers = kiv_core::image::HeaderPairs;

using CacheHeaders = kiv_core::image::CacheHeaders;

// A download's result: the body, the cache headers and the status (error statuses included).
struct Fetched {
    std::vector<uint8_t> body;
    CacheHeaders headers;
    uint16_t status = 0;
};

using Progress = std::function<void(uint64_t received, uint64_t expected)>;

struct GetRequest {
    std::string url;
    Headers headers;
    // The capability rules redirects are checked against; null grants everything.
    std::shared_ptr<const kiv_engine::AccessRules> access;
    std::shared_ptr<std::atomic<bool>> cancel = std::make_shared<std::atomic<bool>>(false);
    Progress progress;
    bool own_cache = false;
};

// How http and https images are downloaded. `get` blocks the calling worker until the download ends.
class Transport {
public:
    virtual ~Transport() = default;
    virtual tl::expected<Fetched, std::string> get(const GetRequest& request) = 0;
};

// Installs the process's transport once; later calls keep the first.
void set_transport(std::shared_ptr<Transport> transport);
std::shared_ptr<Transport> transport();

// The redirect target `to` resolved against `from`, when the capabilities grant it and it does not
// step down from https to http; otherwise why not.
tl::expected<std::string, std::string> redirect(const kiv_engine::AccessRules* access, std::string_view from,
                                                std::string_view to);

// The pixel ratio a file name declares with "@<number>x" before its extension; 1 without one.
float density(std::string_view uri);

// Where an image is read from.
struct Location {
    enum class Kind : uint8_t { File, Url, Data };
    Kind kind = Kind::File;
    std::string where;  // the file path or the URL
    kiv_core::image::ImageData data;
    // The cache key: the URL, "file://" and the path, or the inline data's key.
    std::string key;
    // A file among the application's assets: read beneath its asset directory, never by its path.
    std::optional<AssetLocation> asset;

    float density() const;
};

struct Context {
    std::optional<AssetBase> assets;
    std::shared_ptr<const kiv_engine::AccessRules> access;
    // The application's capabilities and its granted media folders: local files outside the assets are
    // read only inside a granted folder, or directly when the capabilities are unrestricted. No
    // capabilities: unrestricted.
    std::shared_ptr<const kiv_core::access::Access> capabilities;
    std::shared_ptr<const kiv_core::access::MediaFiles> media_files;
    // Where results for the main thread go out; closed when the surface whose context this is ends.
    std::shared_ptr<Outlets> outlets;

    // Web addresses, "data:" URIs, "file:" URLs, absolute paths and "asset:" URIs inside the asset base.
    static tl::expected<Location, std::string> resolve(const Context& context, std::string_view uri);
    // The source's bytes when it holds them, else its URI resolved.
    static tl::expected<Location, std::string> locate(const Context& context, const kiv_core::ops::ImageSource& source);
};

// The context an engine's configuration gives its surface's images: the asset location of its
// asset reader (none when it reads no assets this way), its capability rules and granted media
// folders. Dropping the last reference closes the outlets opened under it.
std::shared_ptr<const Context> context_for(const kiv_engine::driver::EngineConfig& config);

// What a view wants of a picture: its size in points, the backing scale and how the picture fits.
struct Want {
    float width = 0, height = 0;
    float scale = 2;
    uint8_t resize = 0;

    // The natural size at that scale.
    static Want natural(float scale) { return {0, 0, scale, 3}; }
    // The longest side in pixels worth decoding, stepped by √2 so that small growth changes nothing;
    // at most the natural pixel size of a bitmap and 8192 of a vector picture.
    static uint32_t longest(const Want& want, const Natural& natural,
                            const std::optional<std::pair<float, float>>& size, float density);
};

// Read priority: 2 image views and icons, 1 canvases, 0 size probes.
using Priority = uint8_t;

struct Request {
    Context context;
    Location location;
    Want want;
    Progress progress;
    std::optional<std::pair<float, float>> size;  // the source's explicit size in points
    bool still = false;
    Priority priority = 2;
};

// A running read; dropping it cancels the read unless it was detached.
class Ticket {
public:
    explicit Ticket(std::shared_ptr<std::atomic<bool>> cancel) : m_cancel(std::move(cancel)) {}
    ~Ticket();
    Ticket(Ticket&& other) noexcept : m_cancel(std::move(other.m_cancel)) {}
    Ticket& operator=(Ticket&& other) noexcept;
    Ticket(const Ticket&) = delete;
    Ticket& operator=(const Ticket&) = delete;
    void detach() { m_cancel.reset(); }

private:
    std::shared_ptr<std::atomic<bool>> m_cancel;
};

// Reads the bytes at a location on the calling thread. Download errors and statuses outside
// 200…299 ("HTTP {}") come back as "<url>: <message>".
tl::expected<kiv_core::image::ImageData, std::string> read_now(const Location& location, const Context& context,
                                                               const std::shared_ptr<std::atomic<bool>>& cancel,
                                                               const Progress& progress);

// The process-wide loader: two worker threads taking reads by priority.
class Loader {
public:
    using Job = std::function<void(const std::shared_ptr<std::atomic<bool>>& cancel)>;
    static Loader& shared();
    // Runs the job on a worker; the job sees the ticket's cancel flag.
    Ticket run(Priority priority, Job job);
    // Blocks until no read waits or runs (tests, and shutting down).
    void wait_idle();

    struct Queue;

private:
    Loader();
    std::shared_ptr<Queue> m_queue;
};

// A pin on a picture in one of the memory caches: while it is held the picture stays cached.
using Lease = kiv_core::image::memory::Lease;
// A memory cache of pictures, charged to the process's one image memory budget.
using PictureCache = kiv_core::image::memory::MemoryCache<std::string, Picture>;

// A decoded picture's cache key: the location key, the decoding size and the still flag.
struct Key {
    std::string source;
    uint32_t longest = 0;
    bool still = false;
    bool operator==(const Key&) const = default;
};

using DecodeResult = tl::expected<std::pair<Decoded, Lease>, std::string>;
using DecodeDone = std::function<void(DecodeResult)>;

// The decoded-picture store: a memory cache of decoded pictures and the natural sizes of the sources
// decoded so far.
class Images {
public:
    static Images& shared();
    // A cached picture for the request; only once the source's natural size is known.
    std::optional<std::pair<Decoded, Lease>> cached(const Request& request);
    // Reads and decodes on the loader (the completion runs there), or completes at once from memory.
    Ticket load(const Request& request, DecodeDone done);
    Key key_of(const Request& request, const std::optional<Natural>& natural) const;
    // Drops every cached picture (tests).
    void clear();

    struct State;

private:
    Images();
    std::shared_ptr<State> m_state;
};

// The natural size the encoded bytes declare, without decoding.
std::optional<Natural> natural_of(std::span<const uint8_t> bytes);

}  // namespace kiv_platform_macos::image::loader
