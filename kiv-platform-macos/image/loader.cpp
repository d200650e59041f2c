#include "kiv-platform-macos/image/loader.h"

#include "kiv-core/access/access.h"
#include "kiv-core/access/media.h"
#include "kiv-core/element/system.h"
#include "kiv-core/image/data_uri.h"
#include "kiv-core/image/decoded.h"
#include "kiv-core/runtime/fs/fd.h"
#include "kiv-engine/driver/driver.h"
#include "kiv-engine/net/policy.h"
#include "kiv-engine/storage/file_storage.h"
#include "kiv-platform-macos/image/download.h"
#include "kiv-platform-macos/image/formats.h"
#include "kiv-platform-macos/image/svg.h"

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <unordered_map>

namespace kiv_platform_macos::image::loader {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string unsupported(std::string_view uri) { return fmt::format("unsupported image source `{}`", uri); }

}  // namespace

// --- transport ---

void set_transport(std::shared_ptr<Transport> t) { kiv_core::image::loader::set_transport(std::move(t)); }

std::shared_ptr<Transport> transport() {
    if (auto installed = kiv_core::image::loader::installed_transport()) return installed;
    kiv_core::image::loader::set_transport(UrlSession::shared());
    return kiv_core::image::loader::installed_transport();
}

// --- locations ---

float density(std::string_view uri) {
    uri = uri.substr(0, uri.find_first_of("?#"));
    const auto slash = uri.rfind('/');
    std::string_view name = slash == std::string_view::npos ? uri : uri.substr(slash + 1);
    const auto dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name[dot - 1] != 'x') return 1.0f;
    const std::string_view stem = name.substr(0, dot - 1);
    const auto at = stem.rfind('@');
    if (at == std::string_view::npos) return 1.0f;
    const std::string_view number = stem.substr(at + 1);
    if (number.empty() || number.find_first_not_of("0123456789.") != std::string_view::npos) return 1.0f;
    char* end = nullptr;
    const std::string text(number);
    const float d = std::strtof(text.c_str(), &end);
    return end == text.c_str() + text.size() && d > 0 && std::isfinite(d) ? d : 1.0f;
}

float Location::density() const { return kind == Kind::Data ? 1.0f : loader::density(where); }

std::shared_ptr<const Context> context_for(const kiv_engine::driver::EngineConfig& config) {
    // The surface holds the context; when it lets go (on the main thread, before the run loop can
    // end), every result still on its way to the main thread is dropped.
    std::shared_ptr<Context> context(new Context(), [](Context* c) {
        if (c->outlets) c->outlets->close_all();
        delete c;
    });
    if (auto* reader = dynamic_cast<AssetReader*>(config.assets.get())) context->assets = reader->asset_base();
    auto capabilities = kiv_engine::driver::app_access(config);
    context->access = kiv_engine::request_rules(capabilities);
    context->media_files = kiv_engine::driver::media_files(*capabilities, config);
    context->capabilities = std::move(capabilities);
    context->outlets = std::make_shared<Outlets>();
    // Downloaded images are kept where the configuration's cache options say, by default in the
    // user's cache directory, in a directory of the application's own (made readable by the user
    // alone when the first image is stored).
    if (auto where = config.cache.images(config.storage.app_id, kiv_engine::storage::cache_dir()))
        context->disk_cache = kiv_core::image::cache::DiskCache::open(where->directory, where->limit);
    // The surface's images download through the platform's URL session, for the whole process.
    transport();
    return context;
}

kiv_core::image::loader::Context Context::core() const {
    namespace core = kiv_core::image::loader;
    core::Context c;
    if (assets) {
        if (assets->url) c.asset_base = core::AssetBase{core::AssetBase::Url{*assets->url}};
        else c.asset_base = core::AssetBase{core::AssetBase::Dirs{assets->directories}};
    }
    c.access = capabilities ? capabilities : kiv_core::access::Access::all();
    c.media_files = media_files;
    c.disk_cache = disk_cache;
    c.transport = transport();
    return c;
}

kiv_core::image::loader::Location core_location(const Location& location) {
    namespace core = kiv_core::image::loader;
    switch (location.kind) {
    case Location::Kind::Data:
        return core::Location{core::Location::Memory{std::make_shared<const std::string>(location.key), location.data}};
    case Location::Kind::Url: return core::Location{core::Location::Url{location.where}};
    case Location::Kind::File: break;
    }
    return core::Location{core::Location::File{location.where}};
}

tl::expected<Location, std::string> Context::resolve(const Context& context, std::string_view uri) {
    if (starts_with(uri, "http://") || starts_with(uri, "https://"))
        return Location{Location::Kind::Url, std::string(uri), {}, std::string(uri)};
    if (starts_with(uri, "data:")) {
        auto decoded = kiv_core::image::decode_data_uri(uri);
        if (!decoded) return tl::unexpected(decoded.error());
        const std::string_view type = std::string_view(decoded->media_type).substr(0, decoded->media_type.find(';'));
        std::string key = kiv_core::image::data_key(type, decoded->bytes);
        return Location{Location::Kind::Data, {}, kiv_core::image::ImageData::from(std::move(decoded->bytes)),
                        std::move(key)};
    }
    std::string path;
    if (starts_with(uri, "file://")) {
        std::string_view rest = uri.substr(7);
        if (starts_with(rest, "localhost/")) rest.remove_prefix(9);
        if (!starts_with(rest, "/")) return tl::unexpected(unsupported(uri));
        path = std::string(rest);
    } else if (starts_with(uri, "/")) {
        path = std::string(uri);
    } else if (starts_with(uri, "asset:")) {
        auto asset = resolve_asset(context.assets, uri);
        if (!asset) return tl::unexpected(asset.error());
        if (asset->url) return Location{Location::Kind::Url, *asset->url, {}, *asset->url};
        path = asset->file->string();
        return Location{Location::Kind::File, path, {}, "file://" + path, std::move(*asset)};
    } else {
        return tl::unexpected(unsupported(uri));
    }
    return Location{Location::Kind::File, path, {}, "file://" + path};
}

tl::expected<Location, std::string> Context::locate(const Context& context, const kiv_core::ops::ImageSource& source) {
    const std::string_view uri = source.uri.view();
    if (source.data) return Location{Location::Kind::Data, {}, *source.data, std::string(uri)};
    auto found = resolve(context, uri);
    if (!found) return tl::unexpected(unsupported(uri));
    return found;
}

// --- decoding sizes ---

namespace {

uint32_t step_at_least(uint32_t p, uint32_t cap) {
    double v = 1.0;
    while (true) {
        const double k = std::round(v);
        if (k >= p) return uint32_t(std::min<double>(k, cap));
        if (k >= cap) return cap;
        v *= 1.4142135623730951;
    }
}

}  // namespace

uint32_t Want::longest(const Want& want, const Natural& natural, const std::optional<std::pair<float, float>>& size,
                       float density) {
    const bool vector = natural.kind == Natural::Kind::Svg;
    if (natural.kind == Natural::Kind::Unknown) return 0;
    if (density <= 0) density = 1;
    double pw = 0, ph = 0;
    if (size && size->first > 0 && size->second > 0) {
        pw = size->first, ph = size->second;
    } else if (vector) {
        pw = natural.svg_width, ph = natural.svg_height;
    } else {
        pw = natural.width / double(density), ph = natural.height / double(density);
    }
    double l = 0;
    if (pw > 0 && ph > 0) {
        const double w = want.width, h = want.height;
        std::optional<double> r;
        if (w > 0 && h > 0) {
            const double sx = w / pw, sy = h / ph;
            switch (want.resize) {
            case 0:
            case 2: r = std::max(sx, sy); break;
            case 1: r = std::min(sx, sy); break;
            case 3: r = 1; break;
            default: r = std::min(std::min(sx, sy), 1.0); break;
            }
        } else if (h > 0) {
            r = h / ph;
        } else if (w > 0) {
            r = w / pw;
        }
        if (r) l = std::max(1.0, std::ceil(std::max(pw, ph) * *r));
    }
    uint64_t p = uint64_t(std::ceil(l * want.scale));
    if (!vector) {
        const uint32_t m = std::max(natural.width, natural.height);
        if (p == 0 || p >= m) return m;
        if (p == 1) return 1;
        return step_at_least(uint32_t(p), m);
    }
    if (p == 0) p = uint64_t(std::ceil(want.scale * std::max(natural.svg_width, natural.svg_height)));
    if (p >= 8192) return 8192;
    if (p <= 1) return 1;
    return step_at_least(uint32_t(p), 8192);
}

std::optional<Natural> natural_of(std::span<const uint8_t> bytes) {
    if (svg::sniff(bytes)) {
        auto natural = svg::size(bytes);
        if (!natural) return std::nullopt;
        return Natural::svg(natural->first, natural->second);
    }
    const SourceSize s = source_size(bytes);
    if (s.width == 0 || s.height == 0) return std::nullopt;
    return Natural::pixels(s.width, s.height);
}

// --- reading ---

tl::expected<kiv_core::image::ImageData, std::string> read_now(const Location& location, const Context& context,
                                                               const std::shared_ptr<std::atomic<bool>>& cancel,
                                                               const Progress& progress) {
    static const std::atomic<bool> never{false};
    static const Progress quiet = [](uint64_t, uint64_t) {};
    return kiv_core::image::loader::read(core_location(location), context.core(), cancel ? *cancel : never,
                                         progress ? progress : quiet);
}

struct Loader::Work {
    std::mutex lock;
    std::condition_variable idle;
    size_t running = 0;
};

namespace {

Loader::Work& loader_work() {
    static auto* work = new Loader::Work();
    return *work;
}

}  // namespace

std::shared_ptr<Loader::Work> Loader::begin() {
    auto& work = loader_work();
    {
        std::lock_guard guard(work.lock);
        ++work.running;
    }
    // The token goes when the last copy of the work holding it goes, run or dropped.
    return std::shared_ptr<Work>(&work, [](Work* w) {
        std::lock_guard guard(w->lock);
        if (--w->running == 0) w->idle.notify_all();
    });
}

Loader& Loader::shared() {
    static Loader* loader = new Loader();
    return *loader;
}

void Loader::wait_idle() {
    auto& work = loader_work();
    std::unique_lock guard(work.lock);
    work.idle.wait(guard, [&] { return work.running == 0; });
}

// --- decoded images ---

namespace {

kiv_core::image::decoded::Natural core_natural(const Natural& n) {
    using N = kiv_core::image::decoded::Natural;
    return n.kind == Natural::Kind::Svg ? N::points(n.svg_width, n.svg_height) : N::pixels(n.width, n.height);
}

kiv_core::image::decoded::Request core_request(const Request& request) {
    kiv_core::image::decoded::Request r;
    r.context = request.context.core();
    r.location = core_location(request.location);
    r.want = {request.want.width, request.want.height, request.want.scale, request.want.resize};
    if (request.progress) r.progress = std::make_shared<const Progress>(request.progress);
    r.size = request.size;
    r.still = request.still;
    r.priority = request.priority;
    return r;
}

}  // namespace

struct Images::State {
    using Store = kiv_core::image::decoded::Images<Decoded>;
    Store store{kiv_core::image::memory::budget(),
                [](const kiv_core::image::ImageData& data,
                   const kiv_core::image::decoded::Target& target) -> tl::expected<kiv_core::image::decoded::Decoded<Decoded>, std::string> {
                    const auto bytes = data.bytes();
                    auto decoded = decode(ImageData::encoded({bytes.begin(), bytes.end()}), Target{target.longest, target.still});
                    if (!decoded) return tl::unexpected(std::move(decoded.error()));
                    const auto natural = core_natural(decoded->natural);
                    const uint64_t cost = decoded->cost;
                    return kiv_core::image::decoded::Decoded<Decoded>{std::move(*decoded), natural, cost};
                },
                [](std::span<const uint8_t> bytes) -> std::optional<kiv_core::image::decoded::Natural> {
                    auto natural = natural_of(bytes);
                    if (!natural) return std::nullopt;
                    return core_natural(*natural);
                }};
};

Images::Images() : m_state(std::make_shared<State>()) {}

Images& Images::shared() {
    static Images* images = new Images();
    return *images;
}

Key Images::key_of(const Request& request, const std::optional<Natural>& natural) const {
    const uint32_t longest =
        natural ? Want::longest(request.want, *natural, request.size, request.location.density()) : 0;
    return {request.location.key, longest, request.still};
}

std::optional<std::pair<Decoded, Lease>> Images::cached(const Request& request) {
    auto hit = m_state->store.cached(core_request(request));
    if (!hit) return std::nullopt;
    return std::pair{std::move(hit->first.picture), std::move(hit->second)};
}

Ticket Images::load(const Request& request, DecodeDone done) {
    auto work = Loader::begin();
    return m_state->store.load(core_request(request), [work, done = std::move(done)](State::Store::Result result) {
        if (!result) return done(tl::unexpected(std::move(result.error())));
        done(std::pair{std::move(result->first.picture), std::move(result->second)});
    });
}

void Images::clear() { m_state->store.clear(); }

}  // namespace kiv_platform_macos::image::loader
