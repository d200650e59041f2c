#include "kiv-platform-macos/image/fetch.h"

#include "kiv-core/log/log.h"
#include "kiv-host/loop/background.h"
#include "kiv-host/loop/run_loop.h"
#include "kiv-platform-macos/view/kiv_view.h"
#include "kiv-platform-macos/view/surface_link.h"

#include <fmt/format.h>

#include <cmath>
#include <unordered_map>
#include <variant>

namespace kiv_platform_macos::image {

namespace {

using NaturalResult = tl::expected<Natural, std::string>;
using NaturalDone = std::function<void(NaturalResult)>;
using Completion = std::variant<PictureDone, NaturalDone>;

// The main thread's tables. Ids come from one counter and never repeat.
struct Tables {
    uint64_t next = 0;
    std::unordered_map<uint64_t, Completion> waiting;
    std::unordered_map<uint64_t, std::shared_ptr<ProgressCallback>> progress;
};

Tables& tables() {
    thread_local Tables t;
    return t;
}

loader::PictureCache& variants() {
    static auto* cache = new loader::PictureCache(kiv_core::image::memory::budget());
    return *cache;
}

// Filtering runs here: never on the main thread, never on the loader's workers.
kiv_host::loop::Background& filters() {
    static auto* queue = new kiv_host::loop::ThreadBackground(2);
    return *queue;
}

std::string variant_key(const loader::Key& key, const Look& look) {
    std::string text = fmt::format("{}\n{}\n{}\n{}", key.source, key.longest, key.still, look.blur);
    if (look.matrix)
        for (float v : *look.matrix) text += fmt::format(",{}", v);
    return text;
}

// Hands a result to the completion waiting under `id` on the main thread; a completion that was
// dropped in the meantime, or one of the other kind, lets the result go, and so does a closed outlet.
template <typename Result>
void on_main(const std::shared_ptr<Outlet>& outlet, uint64_t id, Result result) {
    auto shared = std::make_shared<Result>(std::move(result));
    outlet->post([id, shared] {
        auto& waiting = tables().waiting;
        auto it = waiting.find(id);
        if (it == waiting.end()) return;
        Completion completion = std::move(it->second);
        waiting.erase(it);
        using Done = std::function<void(Result)>;
        if (auto* done = std::get_if<Done>(&completion)) (*done)(std::move(*shared));
    });
}

// The outlet a read delivers through: one of the surface's, closed with it, or one of its own.
std::shared_ptr<Outlet> open_outlet(const std::shared_ptr<Outlets>& outlets, kiv_host::loop::RunLoop* loop) {
    return outlets ? outlets->open(loop) : std::make_shared<Outlet>(loop);
}

std::shared_ptr<Outlets> outlets_of(view::SurfaceLink& surface) {
    const loader::SurfaceImages* images = surface.surface_images();
    return images ? images->outlets : nullptr;
}

std::string fetch_unsupported(std::string_view uri) { return fmt::format("unsupported image source `{}`", uri); }

std::optional<Load> fetch_with(const loader::Context& ctx, const std::shared_ptr<Outlets>& outlets,
                               kiv_host::loop::RunLoop* loop, const kiv_core::ops::ImageSource& source,
                               const loader::Want& want, bool still, const Look& look, loader::Priority priority,
                               ProgressCallback progress, PictureDone done);

uint32_t reported(double side) { return uint32_t(std::max(1.0, std::round(side))); }

}  // namespace

Picture Look::apply(const Look& look, const Picture& picture) {
    std::vector<kiv_host::canvas::ImageRef> frames;
    for (const auto& frame : *picture.frames) {
        auto filtered = frame ? blur::filtered(*frame, look.matrix, look.blur) : nullptr;
        frames.push_back(filtered ? kiv_host::canvas::ImageRef(filtered) : frame);
    }
    Picture out = picture;
    out.frames = std::make_shared<const std::vector<kiv_host::canvas::ImageRef>>(std::move(frames));
    return out;
}

Load::Load(Load&& other) noexcept
    : m_ticket(std::move(other.m_ticket)), m_outlet(std::move(other.m_outlet)), m_waiting(other.m_waiting),
      m_progress(other.m_progress) {
    other.m_ticket.reset();
}

Load& Load::operator=(Load&& other) noexcept {
    if (this != &other) {
        drop();
        m_ticket = std::move(other.m_ticket);
        other.m_ticket.reset();
        m_outlet = std::move(other.m_outlet);
        m_waiting = other.m_waiting;
        m_progress = other.m_progress;
    }
    return *this;
}

Load::~Load() { drop(); }

void Load::drop() {
    if (m_outlet) m_outlet->close();
    m_outlet.reset();
    if (!m_ticket) return;
    tables().waiting.erase(m_waiting);
    tables().progress.erase(m_progress);
    m_ticket.reset();
}

loader::Context context(view::SurfaceLink& surface, std::string_view uri) {
    const loader::SurfaceImages* own = surface.surface_images();
    loader::Context ctx = own ? own->context : kiv_core::image::loader::context();
    // Only web addresses go through the disk cache.
    if (!uri.starts_with("http://") && !uri.starts_with("https://")) ctx.disk_cache.reset();
    return ctx;
}

std::optional<Load> fetch(view::SurfaceLink& surface, const kiv_core::ops::ImageSource& source,
                          const loader::Want& want, bool still, const Look& look, loader::Priority priority,
                          ProgressCallback progress, PictureDone done) {
    return fetch_with(context(surface, source.uri.view()), outlets_of(surface), surface.run_loop(), source, want,
                      still, look, priority, std::move(progress), std::move(done));
}

std::optional<Load> fetch_in(const loader::Context& ctx, kiv_host::loop::RunLoop* loop,
                             const kiv_core::ops::ImageSource& source, const loader::Want& want, bool still,
                             const Look& look, loader::Priority priority, ProgressCallback progress, PictureDone done) {
    return fetch_with(ctx, nullptr, loop, source, want, still, look, priority, std::move(progress), std::move(done));
}

namespace {

std::optional<Load> fetch_with(const loader::Context& ctx, const std::shared_ptr<Outlets>& outlets,
                               kiv_host::loop::RunLoop* loop, const kiv_core::ops::ImageSource& source,
                               const loader::Want& want, bool still, const Look& look, loader::Priority priority,
                               ProgressCallback progress, PictureDone done) {
    auto location = loader::locate(ctx, source);
    if (!location || !loop) {
        done(tl::unexpected(location ? std::string("no main run loop to deliver pictures to") : fetch_unsupported(source.uri.view())));
        return std::nullopt;
    }
    auto& t = tables();
    const uint64_t progress_id = ++t.next;
    auto outlet = open_outlet(outlets, loop);
    std::shared_ptr<const loader::Progress> hook;
    if (progress) {
        t.progress[progress_id] = std::make_shared<ProgressCallback>(std::move(progress));
        // Only the id crosses threads; the callback is looked up on the main thread.
        hook = std::make_shared<const loader::Progress>([outlet, progress_id](uint64_t received, uint64_t expected) {
            outlet->post([progress_id, received, expected] {
                auto& table = tables().progress;
                auto it = table.find(progress_id);
                if (it == table.end()) return;
                auto callback = it->second;
                (*callback)(received, expected);
            });
        });
    }
    std::optional<std::pair<float, float>> size;
    if (source.size) size = std::pair{float(source.size->width.value), float(source.size->height.value)};
    loader::Request request{ctx, std::move(*location), want, hook, size, still, priority};

    auto& images = loader::Images::shared();
    if (auto hit = images.cached(request)) {
        std::optional<PictureResult> result;
        if (look.plain()) {
            result = std::pair{hit->first.picture, hit->second};
        } else if (auto filtered = variants().get(variant_key(images.key_of(request, hit->first.natural), look))) {
            result = std::move(*filtered);
        }
        if (result) {
            t.progress.erase(progress_id);
            done(std::move(*result));
            return std::nullopt;
        }
    }

    const uint64_t waiting_id = ++t.next;
    t.waiting[waiting_id] = PictureDone([progress_id, done = std::move(done)](PictureResult result) {
        tables().progress.erase(progress_id);
        done(std::move(result));
    });
    auto key_request = request;
    auto ticket = images.load(request, [outlet, waiting_id, look, key_request](loader::DecodeResult decoded) {
        if (!decoded) return on_main(outlet, waiting_id, PictureResult(tl::unexpected(decoded.error())));
        if (look.plain())
            return on_main(outlet, waiting_id, PictureResult(std::pair{decoded->first.picture, decoded->second}));
        const std::string key =
            variant_key(loader::Images::shared().key_of(key_request, decoded->first.natural), look);
        if (auto hit = variants().get(key)) return on_main(outlet, waiting_id, PictureResult(std::move(*hit)));
        auto picture = std::make_shared<Picture>(std::move(decoded->first.picture));
        filters().spawn([outlet, waiting_id, look, key, picture] {
            Picture filtered = Look::apply(look, *picture);
            const uint64_t cost = Picture::cost(filtered);
            loader::Lease lease = variants().insert(key, filtered, cost);
            on_main(outlet, waiting_id, PictureResult(std::pair{std::move(filtered), std::move(lease)}));
        });
    });
    return Load(std::move(ticket), std::move(outlet), waiting_id, progress_id);
}

}  // namespace

void command(view::SurfaceLink& surface, uint32_t /*node*/, const kiv_core::ops::Command& command) {
    const auto* info = std::get_if<kiv_core::ops::command::ImageInfo>(&command);
    if (!info) return;
    const uint32_t id = info->id;
    // The answer finds the surface again through its root view, and goes nowhere once it is gone.
    std::weak_ptr<view::KivView> root = surface.root_view();
    auto answer = [root, id](NaturalResult result) {
        auto view = root.lock();
        auto target = view ? view->owning_surface() : nullptr;
        if (!target) return;
        kiv_core::ops::PayloadFields fields;
        fields.push_back({"id", kiv_core::ops::PayloadValue::number(id)});
        if (result) {
            const bool svg = result->kind == Natural::Kind::Svg;
            fields.push_back(
                {"width", kiv_core::ops::PayloadValue::number(svg ? reported(result->svg_width) : result->width)});
            fields.push_back(
                {"height", kiv_core::ops::PayloadValue::number(svg ? reported(result->svg_height) : result->height)});
        } else {
            fields.push_back({"error", kiv_core::ops::PayloadValue::text(result.error())});
        }
        target->event(1, kiv_core::ops::EventKind::ImageInfo, kiv_core::ops::payload::Fields{std::move(fields)});
    };
    auto ctx = context(surface, info->uri);
    auto location = ctx.resolve(info->uri);
    auto* loop = surface.run_loop();
    if (!location || !loop) {
        surface.event(1, kiv_core::ops::EventKind::ImageInfo,
                      kiv_core::ops::payload::Fields{{{"id", kiv_core::ops::PayloadValue::number(id)},
                                                      {"error", kiv_core::ops::PayloadValue::text(fetch_unsupported(info->uri))}}});
        return;
    }
    auto& t = tables();
    const uint64_t waiting_id = ++t.next;
    t.waiting[waiting_id] = NaturalDone(std::move(answer));
    // The answer outlives nothing of the surface's: it goes out through the surface's own context,
    // which closes it when the surface ends.
    auto outlet = open_outlet(outlets_of(surface), loop);
    // An answer that can no longer arrive leaves nothing waiting for it.
    outlet->when_closed([waiting_id] { tables().waiting.erase(waiting_id); });
    loader::Request request{ctx, *location, loader::Want::natural(1.0f), nullptr, std::nullopt, true, 0};
    // A size probe: the lowest priority, and nobody withdraws it. The header is read on a decode
    // thread, whatever thread the bytes arrive on.
    auto work = loader::Loader::begin();
    auto& images_loader = kiv_core::image::loader::loader();
    auto read = images_loader.read(
        request.location, request.context, 0, nullptr,
        [work, outlet, waiting_id, request, &images_loader](kiv_core::image::loader::ReadResult bytes) {
            if (!bytes) return on_main(outlet, waiting_id, NaturalResult(tl::unexpected(bytes.error())));
            auto probe = images_loader.decode(0, [work, outlet, waiting_id, request, data = std::move(*bytes)] {
                if (auto natural = loader::natural_of(data.bytes()))
                    return on_main(outlet, waiting_id, NaturalResult(*natural));
                // Without a size in its header the image is decoded in full.
                auto decoded = loader::Images::shared().load(request, [work, outlet, waiting_id](loader::DecodeResult d) {
                    if (!d) return on_main(outlet, waiting_id, NaturalResult(tl::unexpected(d.error())));
                    on_main(outlet, waiting_id, NaturalResult(d->first.natural));
                });
                std::move(decoded).detach();
            });
            std::move(probe).detach();
        });
    if (read) std::move(*read).detach();
}

size_t waiting_count() { return tables().waiting.size(); }
size_t progress_count() { return tables().progress.size(); }
void clear_variants() { variants().clear(); }

}  // namespace kiv_platform_macos::image
