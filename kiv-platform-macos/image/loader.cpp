#include "kiv-platform-macos/image/loader.h"

#include "kiv-core/access/access.h"
#include "kiv-core/access/media.h"
#include "kiv-core/image/decoded.h"
#include "kiv-engine/driver/driver.h"
#include "kiv-engine/storage/file_storage.h"
#include "kiv-platform-macos/image/download.h"
#include "kiv-platform-macos/image/svg.h"

#include <condition_variable>
#include <mutex>

namespace kiv_platform_macos::image::loader {

// --- transport ---

void set_transport(std::shared_ptr<Transport> t) { kiv_core::image::loader::set_transport(std::move(t)); }

std::shared_ptr<Transport> transport() {
    if (auto installed = kiv_core::image::loader::installed_transport()) return installed;
    kiv_core::image::loader::set_transport(UrlSession::shared());
    return kiv_core::image::loader::installed_transport();
}

// --- the surface's context ---

kiv_core::image::loader::AssetBase asset_base(const AssetBase& assets) {
    namespace core = kiv_core::image::loader;
    if (assets.url) return core::AssetBase{core::AssetBase::Url{*assets.url}};
    return core::AssetBase{core::AssetBase::Dirs{assets.directories}};
}

std::shared_ptr<const SurfaceImages> images_for(const kiv_engine::driver::EngineConfig& config) {
    // The surface holds its images' context; when it lets go (on the main thread, before the run
    // loop can end), every result still on its way to the main thread is dropped.
    std::shared_ptr<SurfaceImages> images(new SurfaceImages(), [](SurfaceImages* s) {
        if (s->outlets) s->outlets->close_all();
        delete s;
    });
    Context& context = images->context;
    if (auto* reader = dynamic_cast<AssetReader*>(config.assets.get()); reader && reader->asset_base())
        context.asset_base = asset_base(*reader->asset_base());
    auto capabilities = kiv_engine::driver::app_access(config);
    context.media_files = kiv_engine::driver::media_files(*capabilities, config);
    context.access = std::move(capabilities);
    // Downloaded images are kept where the configuration's cache options say, by default in the
    // user's cache directory, in a directory of the application's own (made readable by the user
    // alone when the first image is stored).
    if (auto where = config.cache.images(config.storage.app_id, kiv_engine::storage::cache_dir()))
        context.disk_cache = kiv_core::image::cache::DiskCache::open(where->directory, where->limit);
    // The surface's images download through the platform's URL session, for the whole process.
    context.transport = transport();
    images->outlets = std::make_shared<Outlets>();
    return images;
}

std::optional<Location> locate(const Context& context, const kiv_core::ops::ImageSource& source) {
    return context.locate(
        kiv_core::image::loader::Source{std::make_shared<const std::string>(source.uri.view()), source.data});
}

// --- natural sizes ---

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

// --- work on its way ---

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

kiv_core::image::decoded::Natural core_natural(const Natural& n) {
    using N = kiv_core::image::decoded::Natural;
    return n.kind == Natural::Kind::Svg ? N::points(n.svg_width, n.svg_height) : N::pixels(n.width, n.height);
}

struct Images::State {
    using Store = kiv_core::image::decoded::Images<Decoded>;
    Store store{kiv_core::image::memory::budget(),
                [](const kiv_core::image::ImageData& data,
                   const kiv_core::image::decoded::Target& target) -> tl::expected<kiv_core::image::decoded::Decoded<Decoded>, std::string> {
                    auto decoded = decode(data, Target{target.longest, target.still});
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

Key Images::key_of(const Request& request, const Natural& natural) const {
    return m_state->store.key_of(request, core_natural(natural));
}

std::optional<std::pair<Decoded, Lease>> Images::cached(const Request& request) {
    auto hit = m_state->store.cached(request);
    if (!hit) return std::nullopt;
    return std::pair{std::move(hit->first.picture), std::move(hit->second)};
}

Ticket Images::load(const Request& request, DecodeDone done) {
    auto work = Loader::begin();
    return m_state->store.load(request, [work, done = std::move(done)](State::Store::Result result) {
        if (!result) return done(tl::unexpected(std::move(result.error())));
        done(std::pair{std::move(result->first.picture), std::move(result->second)});
    });
}

void Images::clear() { m_state->store.clear(); }

}  // namespace kiv_platform_macos::image::loader
