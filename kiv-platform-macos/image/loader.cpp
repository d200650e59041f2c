#include "kiv-platform-macos/image/loader.h"

#include "kiv-core/image/data_uri.h"
#include "kiv-engine/net/policy.h"
#include "kiv-platform-macos/image/download.h"
#include "kiv-platform-macos/image/formats.h"
#include "kiv-platform-macos/image/svg.h"

#include <curl/curl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <fstream>
#include <list>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace kiv_platform_macos::image::loader {

namespace {

std::string_view trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r' || s.front() == '\n'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

bool same_ascii(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool starts_with(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

std::string unsupported(std::string_view uri) { return fmt::format("unsupported image source `{}`", uri); }

}  // namespace

// --- cache headers ---

std::optional<std::string>* CacheHeaders::slot(std::string_view name) {
    name = trim(name);
    std::pair<std::string_view, std::optional<std::string>*> slots[] = {
        {"cache-control", &cache_control}, {"expires", &expires}, {"age", &age},   {"date", &date},
        {"etag", &etag},                   {"last-modified", &last_modified}, {"vary", &vary}, {"pragma", &pragma},
    };
    for (auto& [slot_name, field] : slots)
        if (same_ascii(slot_name, name)) return field;
    return nullptr;
}

CacheHeaders CacheHeaders::from_pairs(const Headers& pairs) {
    CacheHeaders headers;
    for (const auto& [name, value] : pairs) {
        auto* slot = headers.slot(name);
        if (!slot) continue;
        const std::string_view v = trim(value);
        if (*slot)
            (*slot)->append(", ").append(v);
        else
            *slot = std::string(v);
    }
    return headers;
}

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

std::shared_ptr<const Context> context_for(const std::shared_ptr<kiv_engine::Assets>& assets,
                                           std::shared_ptr<const kiv_engine::AccessRules> access) {
    auto context = std::make_shared<Context>();
    if (auto* reader = dynamic_cast<AssetReader*>(assets.get())) context->assets = reader->asset_base();
    context->access = std::move(access);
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

tl::expected<std::vector<uint8_t>, std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return tl::unexpected(fmt::format("{}: {}", path, std::strerror(errno)));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return tl::unexpected(fmt::format("{}: read failed", path));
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
                                    : read_file(location.where);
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

// --- memory caches ---

uint64_t budget() {
    static const uint64_t bytes = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long size = sysconf(_SC_PAGESIZE);
        if (pages <= 0 || size <= 0) return uint64_t(256) << 20;
        return uint64_t(pages) * uint64_t(size) / 16;
    }();
    return bytes;
}

namespace {
// What the caches hold together, against the budget.
std::atomic<uint64_t> charged{0};
}  // namespace

struct PictureCache::State {
    struct Entry {
        std::string key;
        Picture picture;
        uint64_t cost;
        Lease lease;
    };
    mutable std::mutex lock;
    std::list<Entry> order;  // most recently used first
    std::unordered_map<std::string, std::list<Entry>::iterator> index;

    void drop(std::list<Entry>::iterator it) {
        charged -= it->cost;
        index.erase(it->key);
        order.erase(it);
    }
};

PictureCache::PictureCache() : m_state(std::make_shared<State>()) {}
PictureCache::~PictureCache() { clear(); }

std::optional<std::pair<Picture, Lease>> PictureCache::get(const std::string& key) {
    std::lock_guard guard(m_state->lock);
    auto it = m_state->index.find(key);
    if (it == m_state->index.end()) return std::nullopt;
    m_state->order.splice(m_state->order.begin(), m_state->order, it->second);
    return std::pair{it->second->picture, it->second->lease};
}

Lease PictureCache::insert(const std::string& key, Picture picture, uint64_t cost) {
    std::lock_guard guard(m_state->lock);
    if (auto it = m_state->index.find(key); it != m_state->index.end()) m_state->drop(it->second);
    // The lease keeps the frames: a picture on screen stays whole when the cache lets it go.
    Lease lease = picture.frames;
    m_state->order.push_front({key, std::move(picture), cost, lease});
    m_state->index[key] = m_state->order.begin();
    charged += cost;
    while (charged > budget() && m_state->order.size() > 1) m_state->drop(std::prev(m_state->order.end()));
    return lease;
}

void PictureCache::clear() {
    std::lock_guard guard(m_state->lock);
    while (!m_state->order.empty()) m_state->drop(m_state->order.begin());
}

size_t PictureCache::size() const {
    std::lock_guard guard(m_state->lock);
    return m_state->order.size();
}

// --- decoded images ---

struct Images::State {
    PictureCache cache;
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
