#pragma once
// The platform's side of the process's image loader: the surface's loader context (its assets,
// capabilities, granted folders and the disk cache of web images), the URL-session transport
// downloads go through, and the decoded-picture store over the platform's decode function. Where a
// source is read from, its density and its decoding size are the loader's own. Reads and decodes run
// on the loader's own threads.

#include "kiv-core/image/cache.h"
#include "kiv-core/image/data.h"
#include "kiv-core/image/http.h"
#include "kiv-core/image/loader.h"
#include "kiv-core/image/decoded.h"
#include "kiv-core/image/freshness.h"
#include "kiv-core/image/memory.h"
#include "kiv-core/ops/image_source.h"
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

// Where an image is read from, and what a read may use: the loader's own (its asset location,
// capability rules, granted media folders, disk cache and transport).
using Location = kiv_core::image::loader::Location;
using Context = kiv_core::image::loader::Context;

// What one surface's images read with, and where their results for the main thread go out.
struct SurfaceImages {
    // The application's assets, capability rules, granted media folders and the disk cache of web
    // images.
    Context context;
    // Closed when the surface whose images these are ends.
    std::shared_ptr<Outlets> outlets;
};

// What an engine's configuration gives its surface's images: the asset location of its asset reader
// (none when it reads no assets this way), its capability rules and granted media folders, and the
// image disk cache its cache options place. Making it installs the URL session as the process's
// transport. Dropping the last reference closes the outlets opened under it.
std::shared_ptr<const SurfaceImages> images_for(const kiv_engine::driver::EngineConfig& config);

// The loader's asset location of the application's asset reader's.
kiv_core::image::loader::AssetBase asset_base(const AssetBase& assets);

// Where an image source is read from: its bytes when it holds them, else its URI resolved.
std::optional<Location> locate(const Context& context, const kiv_core::ops::ImageSource& source);

// What a view wants of a picture: its size in points, the backing scale and how the picture fits.
using Want = kiv_core::image::decoded::Want;

// Read priority: 2 image views and icons, 1 canvases, 0 size probes.
using Priority = kiv_core::image::loader::Priority;

using Request = kiv_core::image::decoded::Request;

// A running read or decode; dropping it withdraws unless it was detached.
using Ticket = kiv_core::image::loader::Ticket;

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
using Key = kiv_core::image::decoded::Key;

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
    Key key_of(const Request& request, const Natural& natural) const;
    // Drops every cached picture (tests).
    void clear();

    struct State;

private:
    Images();
    std::shared_ptr<State> m_state;
};

// A picture's natural size as the loader's decoding sizes take it (an unknown size is none at all).
kiv_core::image::decoded::Natural core_natural(const Natural& natural);

// The natural size the encoded bytes declare, without decoding.
std::optional<Natural> natural_of(std::span<const uint8_t> bytes);

}  // namespace kiv_platform_macos::image::loader
