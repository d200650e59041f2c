#include "kiv-platform-macos/image/loader.h"

#include "kiv-core/access/access.h"
#include "kiv-core/access/media.h"
#include "kiv-core/element/system.h"
#include "kiv-core/image/data_uri.h"
#include "kiv-core/runtime/fs/fd.h"
#include "kiv-engine/driver/driver.h"
#include "kiv-engine/net/policy.h"
#include "kiv-platform-macos/image/download.h"
#include "kiv-platform-macos/image/formats.h"
#include "kiv-platform-macos/image/svg.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace kiv_platform_macos::image::loader {

namespace {

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string unsupported(std::string_view uri) { return fmt::format("unsupported image source `{}`", uri); }

}  // namespace

// --- transport and redirects ---

namespace {
std::mutex transport_lock;
std::shared_ptr<Transport> installed;
}  // namespace

void set_transport(std::shared_ptr<Transport> t) {
    std::lock_guard lock(transport_lock);
    if (!installed) installed = std::move(t);
}

std::shared_ptr<Transport> transport() {
    std::lock_guard lock(transport_lock);
    if (!installed) installed = UrlSession::shared();
    return installed;
}

namespace {

// `reference` resolved against the absolute URL `base`; none when either does not parse.
std::optional<std::string> resolve_url(std::string_view base, std::string_view reference) {
    CURLU* url = curl_url();
    std::optional<std::string> out;
    if (curl_url_set(url, CURLUPART_URL, std::string(base).c_str(), 0) == CURLUE_OK &&
        curl_url_set(url, CURLUPART_URL, std::string(reference).c_str(), 0) == CURLUE_OK) {
        char* text = nullptr;
        if (curl_url_get(url, CURLUPART_URL, &text, 0) == CURLUE_OK && text) out = std::string(text);
        curl_free(text);
    }
    curl_url_cleanup(url);
    return out;
}

}  // namespace

tl::expected<std::string, std::string> redirect(const kiv_engine::AccessRules* access, std::string_view from,
                                                std::string_view to) {
    auto target = resolve_url(from, to);
    if (!target) return tl::unexpected(fmt::format("redirect to `{}` is not a URL", to));
    if (!starts_with(*target, "http://") && !starts_with(*target, "https://"))
        return tl::unexpected(fmt::format("redirect to `{}` refused", *target));
    if (access && !access->is_unrestricted() && !access->allows_http("GET", *target))
        return tl::unexpected(kiv_engine::access::refused(*access, "GET", *target).message);
    if (starts_with(from, "https://") && !starts_with(*target, "https://"))
        return tl::unexpected(fmt::format("redirect from https to `{}` refused", *target));
    return *target;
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
    return context;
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
        auto raster = svg::rasterize(bytes, 1);
        if (!raster) return std::nullopt;
        return Natural::svg(raster->width, raster->height);
    }
    const SourceSize s = source_size(bytes);
    if (s.width == 0 || s.height == 0) return std::nullopt;
    return Natural::pixels(s.width, s.height);
}

// --- reading ---

Ticket::~Ticket() {
    if (m_cancel) m_cancel->store(true);
}

Ticket& Ticket::operator=(Ticket&& other) noexcept {
    if (this != &other) {
        if (m_cancel) m_cancel->store(true);
        m_cancel = std::move(other.m_cancel);
    }
    return *this;
}

namespace {

// Local image files are read whole, up to this many bytes.
constexpr uint64_t MAX_FILE_BYTES = 64ull << 20;

// A local file outside the assets: opened inside the granted media folder that holds it; with no
// folder granted, directly only when the capabilities are unrestricted. Errors are "{path}: {why}".
tl::expected<std::vector<uint8_t>, std::string> read_file(const std::string& path, const Context& context) {
    const auto fail = [&](std::string_view why) { return tl::unexpected(fmt::format("{}: {}", path, why)); };
    std::optional<kiv_core::runtime::fs::Fd> file;
    if (context.media_files) {
        if (auto opened = context.media_files->open(path)) {
            if (!*opened) return fail(opened->error().text());
            file = std::move(**opened);
        }
    }
    if (!file) {
        if (context.capabilities && !context.capabilities->is_unrestricted()) return fail("not granted");
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return fail(kiv_core::element::system::IoError::os(errno).text());
        file.emplace(fd);
    }
    std::vector<uint8_t> bytes;
    uint8_t chunk[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(file->get(), chunk, sizeof chunk);
        if (got == 0) break;
        if (got < 0) {
            if (errno == EINTR) continue;
            return fail(kiv_core::element::system::IoError::os(errno).text());
        }
        if (bytes.size() + uint64_t(got) > MAX_FILE_BYTES) return fail(fmt::format("larger than {} bytes", MAX_FILE_BYTES));
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    return bytes;
}

}  // namespace

tl::expected<kiv_core::image::ImageData, std::string> read_now(const Location& location, const Context& context,
                                                               const std::shared_ptr<std::atomic<bool>>& cancel,
                                                               const Progress& progress) {
    switch (location.kind) {
    case Location::Kind::Data: return location.data;
    case Location::Kind::File: {
        auto bytes = location.asset ? read_beneath(*location.asset, "asset:/" + location.asset->relative.generic_string())
                                    : read_file(location.where, context);
        if (!bytes) return tl::unexpected(bytes.error());
        return kiv_core::image::ImageData::from(std::move(*bytes));
    }
    case Location::Kind::Url: break;
    }
    GetRequest request;
    request.url = location.where;
    request.access = context.access;
    if (cancel) request.cancel = cancel;
    request.progress = progress;
    auto fetched = transport()->get(request);
    if (!fetched) return tl::unexpected(fmt::format("{}: {}", location.where, fetched.error()));
    if (request.cancel->load()) return tl::unexpected(fmt::format("{}: cancelled", location.where));
    if (fetched->status < 200 || fetched->status > 299)
        return tl::unexpected(fmt::format("{}: HTTP {}", location.where, fetched->status));
    return kiv_core::image::ImageData::from(std::move(fetched->body));
}

struct Loader::Queue {
    struct Entry {
        Priority priority;
        uint64_t order;
        Job job;
        std::shared_ptr<std::atomic<bool>> cancel;
    };
    std::mutex lock;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Entry> entries;
    uint64_t next = 0;
    size_t running = 0;

    void work() {
        while (true) {
            Entry entry;
            {
                std::unique_lock guard(lock);
                wake.wait(guard, [&] { return !entries.empty(); });
                // Higher priorities first; the oldest first within one.
                auto best = std::min_element(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
                    return a.priority != b.priority ? a.priority > b.priority : a.order < b.order;
                });
                entry = std::move(*best);
                entries.erase(best);
                ++running;
            }
            entry.job(entry.cancel);
            entry = {};
            std::lock_guard guard(lock);
            if (--running == 0 && entries.empty()) idle.notify_all();
        }
    }
};

Loader::Loader() : m_queue(std::make_shared<Queue>()) {
    // The workers live as long as the process; they hold the queue themselves.
    for (int i = 0; i < 2; ++i) std::thread([queue = m_queue] { queue->work(); }).detach();
}

Loader& Loader::shared() {
    static Loader* loader = new Loader();
    return *loader;
}

Ticket Loader::run(Priority priority, Job job) {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    {
        std::lock_guard guard(m_queue->lock);
        m_queue->entries.push_back({priority, m_queue->next++, std::move(job), cancel});
    }
    m_queue->wake.notify_one();
    return Ticket(cancel);
}

void Loader::wait_idle() {
    std::unique_lock guard(m_queue->lock);
    m_queue->idle.wait(guard, [&] { return m_queue->running == 0 && m_queue->entries.empty(); });
}

// --- decoded images ---

struct Images::State {
    PictureCache cache{kiv_core::image::memory::budget()};
    std::mutex lock;
    std::map<std::string, Natural> naturals;

    std::optional<Natural> natural(const std::string& source) {
        std::lock_guard guard(lock);
        auto it = naturals.find(source);
        if (it == naturals.end()) return std::nullopt;
        return it->second;
    }
};

namespace {

std::string key_text(const Key& key) { return fmt::format("{}\n{}\n{}", key.source, key.longest, key.still); }

}  // namespace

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
    auto natural = m_state->natural(request.location.key);
    if (!natural) return std::nullopt;
    auto hit = m_state->cache.get(key_text(key_of(request, natural)));
    if (!hit) return std::nullopt;
    Decoded decoded{hit->first, *natural, Picture::cost(hit->first)};
    return std::pair{std::move(decoded), std::move(hit->second)};
}

Ticket Images::load(const Request& request, DecodeDone done) {
    if (auto hit = cached(request)) {
        done(std::move(*hit));
        return Ticket(nullptr);
    }
    auto state = m_state;
    return Loader::shared().run(
        request.priority, [state, request, done = std::move(done)](const std::shared_ptr<std::atomic<bool>>& cancel) {
            if (cancel->load()) return done(tl::unexpected(std::string("cancelled")));
            auto bytes = read_now(request.location, request.context, cancel, request.progress);
            if (!bytes) return done(tl::unexpected(bytes.error()));
            auto natural = state->natural(request.location.key);
            if (!natural) natural = natural_of(bytes->bytes());
            Key key{request.location.key,
                    natural ? Want::longest(request.want, *natural, request.size, request.location.density()) : 0,
                    request.still};
            const std::string text = key_text(key);
            if (auto hit = state->cache.get(text)) {
                Decoded decoded{hit->first, natural.value_or(Natural{}), Picture::cost(hit->first)};
                return done(std::pair{std::move(decoded), std::move(hit->second)});
            }
            const auto span = bytes->bytes();
            auto decoded = decode(ImageData::encoded({span.begin(), span.end()}), Target{key.longest, key.still});
            if (!decoded) return done(tl::unexpected(decoded.error()));
            {
                std::lock_guard guard(state->lock);
                state->naturals[request.location.key] = decoded->natural;
            }
            Lease lease = state->cache.insert(text, decoded->picture, decoded->cost);
            done(std::pair{std::move(*decoded), std::move(lease)});
        });
}

void Images::clear() {
    m_state->cache.clear();
    std::lock_guard guard(m_state->lock);
    m_state->naturals.clear();
}

}  // namespace kiv_platform_macos::image::loader
