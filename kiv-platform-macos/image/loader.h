#pragma once
// The platform's side of the process's image loader: where an image source is read from, the
// surface's loader context (its assets, capabilities, granted folders and the disk cache of web
// images), the URL-session transport downloads go through, and the decoded-picture store over the
// platform's decode function. Reads and decodes run on the loader's own threads.

#include "kiv-core/image/cache.h"
#include "kiv-core/image/data.h"
#include "kiv-core/image/http.h"
#include "kiv-core/image/loader.h"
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

using Fetched = kiv_core::image::loader::Fetched;
using Progress = kiv_core::image::loader::Progress;
using GetRequest = kiv_core::image::loader::GetRequest;
// How http and https images are downloaded: the process's loader transport.
using Transport = kiv_core::image::loader::Transport;

// Installs the process's transport once; later calls keep the first.
void set_transport(std::shared_ptr<Transport> transport);
// The installed transport; the URL session once nothing else was installed.
std::shared_ptr<Transport> transport();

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
    // Downloaded images kept between runs, where the engine configuration's cache options say.
    std::optional<kiv_core::image::cache::DiskCache> disk_cache;

    // The loader's context for reads made with this one.
    kiv_core::image::loader::Context core() const;

    // Web addresses, "data:" URIs, "file:" URLs, absolute paths and "asset:" URIs inside the asset base.
    static tl::expected<Location, std::string> resolve(const Context& context, std::string_view uri);
    // The source's bytes when it holds them, else its URI resolved.
    static tl::expected<Location, std::string> locate(const Context& context, const kiv_core::ops::ImageSource& source);
};

// The context an engine's configuration gives its surface's images: the asset location of its
// asset reader (none when it reads no assets this way), its capability rules and granted media
// folders, and the image disk cache its cache options place. Making it installs the URL
// session as the process's transport. Dropping the last reference closes the outlets opened under it.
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

// A running read or decode; dropping it withdraws unless it was detached.
using Ticket = kiv_core::image::loader::Ticket;

// The loader's location of a platform location.
kiv_core::image::loader::Location core_location(const Location& location);

// Reads the bytes at a location on the calling thread. Download errors and statuses outside
// 200…299 ("HTTP {}") come back as "<url>: <message>".
tl::expected<kiv_core::image::ImageData, std::string> read_now(const Location& location, const Context& context,
                                                               const std::shared_ptr<std::atomic<bool>>& cancel,
                                                               const Progress& progress);

// What the platform has asked of the process's loader.
class Loader {
public:
    static Loader& shared();
    // Blocks until every read and decode asked for through this module has delivered its result or
    // was dropped (tests, and shutting down).
    void wait_idle();

    struct Work;
    // Held by a piece of work while it is on its way.
    static std::shared_ptr<Work> begin();

private:
    Loader() = default;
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
