#pragma once
// Decoded pictures of the platform's picture type P, at the size they will be drawn, shared: every
// request for the same source, decoding size and frame mode gets the same picture, each decode runs
// once however many requests wait for it, and pictures stay in a budgeted memory cache while anyone
// holds them and afterwards until the budget evicts them. Bytes come from the loader; decoding runs
// on its decode threads through the platform's decode function.

#include "kiv-core/image/data.h"
#include "kiv-core/image/loader.h"
#include "kiv-core/image/memory.h"

#include <tl/expected.hpp>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_core::image::decoded {

using loader::Priority;
using loader::Ticket;
using memory::Lease;

// An image's own size: pixels of a raster, points of a vector document.
struct Natural {
    enum class Kind : uint8_t { Pixels, Points };
    Kind kind = Kind::Pixels;
    uint32_t pixel_width = 0, pixel_height = 0;
    float point_width = 0, point_height = 0;

    static Natural pixels(uint32_t w, uint32_t h) { return {Kind::Pixels, w, h, 0, 0}; }
    static Natural points(float w, float h) { return {Kind::Points, 0, 0, w, h}; }
    bool operator==(const Natural&) const = default;
};

// The decoding size steps: 1, 2, 3, 4, 6, 8, 11, 16, … each √2 times the last, rounded.
inline uint32_t step_at_least(uint64_t p, uint32_t cap) {
    double v = 1.0;
    for (;;) {
        const double k = std::round(v);
        if (k >= double(p)) return uint32_t(std::min<double>(k, cap));
        if (k >= cap) return cap;
        v *= 1.4142135623730951;
    }
}

// What the requester will draw: a box in points, the device scale and the resize mode (0 cover,
// 1 contain, 2 stretch, 3 natural size, 4 scale down).
struct Want {
    float width = 0, height = 0;
    float scale = 1;
    uint8_t mode = 3;

    static Want natural(float scale) { return {0, 0, scale, 3}; }

    // The longer side in pixels worth decoding: stepped by √2, never above a raster's own pixels or
    // 8,192 for a vector document.
    uint32_t longest(const Natural& natural, const std::optional<std::pair<float, float>>& size, float density) const {
        const bool vector = natural.kind == Natural::Kind::Points;
        if (!(density > 0)) density = 1;
        double pw = 0, ph = 0;
        if (size && size->first > 0 && size->second > 0) {
            pw = size->first, ph = size->second;
        } else if (vector) {
            pw = natural.point_width, ph = natural.point_height;
        } else {
            pw = natural.pixel_width / double(density), ph = natural.pixel_height / double(density);
        }
        double l = 0;
        if (pw > 0 && ph > 0) {
            const double w = width, h = height;
            std::optional<double> r;
            if (w > 0 && h > 0) {
                const double sx = w / pw, sy = h / ph;
                switch (mode) {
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
        const double scaled = std::ceil(l * scale);
        uint64_t p = scaled > 0 && std::isfinite(scaled) ? uint64_t(std::min(scaled, 1e18)) : 0;
        if (!vector) {
            const uint32_t m = std::max(natural.pixel_width, natural.pixel_height);
            if (p == 0 || p >= m) return m;
            if (p == 1) return 1;
            return step_at_least(p, m);
        }
        if (p == 0) {
            const double whole = std::ceil(double(scale) * std::max(natural.point_width, natural.point_height));
            p = whole > 0 && std::isfinite(whole) ? uint64_t(std::min(whole, 1e18)) : 0;
        }
        if (p >= 8192) return 8192;
        if (p <= 1) return 1;
        return step_at_least(p, 8192);
    }
};

struct Request {
    loader::Context context;
    loader::Location location;
    Want want;
    std::shared_ptr<const loader::Progress> progress;
    // The source's size in points; both sides positive take the place of the natural size.
    std::optional<std::pair<float, float>> size;
    bool still = false;
    Priority priority = 2;
};

struct Key {
    std::string source;
    uint32_t longest = 0;
    bool still = false;
    bool operator==(const Key&) const = default;
};

struct KeyHash {
    size_t operator()(const Key& k) const {
        return std::hash<std::string>()(k.source) ^ (size_t(k.longest) * 0x9e3779b97f4a7c15ull) ^ size_t(k.still);
    }
};

// What a decode is told: the image's natural size, the longer side wanted (0: full size) and whether
// one frame is enough.
struct Target {
    std::optional<Natural> natural;
    uint32_t longest = 0;
    bool still = false;
};

template <typename P>
struct Decoded {
    P picture;
    Natural natural;
    uint64_t cost = 0;
};

template <typename P>
class Images {
public:
    using Result = tl::expected<std::pair<Decoded<P>, Lease>, std::string>;
    using Completion = std::function<void(Result)>;
    using DecodeFn = std::function<tl::expected<Decoded<P>, std::string>(const ImageData&, const Target&)>;
    // The natural size encoded bytes declare, read from their header (or an SVG document's size).
    using NaturalFn = std::function<std::optional<Natural>(std::span<const uint8_t>)>;

    Images(std::shared_ptr<memory::Budget> budget, DecodeFn decode, NaturalFn natural_of,
           loader::Loader& reads_with = loader::loader())
        : m_shared(std::make_shared<Shared>()), m_loader(&reads_with) {
        m_shared->decode = std::move(decode);
        m_shared->natural_of = std::move(natural_of);
        std::weak_ptr<Shared> weak = m_shared;
        m_shared->memory.emplace(std::move(budget), [weak](const Key& key, const Decoded<P>&) {
            if (auto shared = weak.lock()) shared->forget(key.source);
        });
    }

    Key key_of(const Request& request, const std::optional<Natural>& natural) const {
        const uint32_t longest = natural ? request.want.longest(*natural, request.size, request.location.density()) : 0;
        return {request.location.key(), longest, request.still};
    }

    std::optional<Natural> natural(const std::string& source) const { return m_shared->natural(source); }

    std::optional<std::pair<Decoded<P>, Lease>> cached(const Request& request) const {
        auto known = m_shared->natural(request.location.key());
        if (!known) return std::nullopt;
        return m_shared->memory->get(key_of(request, known));
    }

    // The completion runs once, unless the returned ticket is dropped first: at once when the
    // picture is cached, else on a loader thread.
    Ticket load(const Request& request, Completion completion) {
        if (auto hit = cached(request)) {
            completion(std::move(*hit));
            return Ticket();
        }
        auto shared = m_shared;
        const uint64_t id = ++shared->requests;
        auto stage = std::make_shared<Stage>();
        loader::Loader* reads_with = m_loader;
        auto on_bytes = [shared, stage, id, request, reads_with, completion = std::move(completion)](loader::ReadResult bytes) mutable {
            if (!bytes) return completion(tl::unexpected(std::move(bytes.error())));
            const std::string source = request.location.key();
            std::optional<Natural> natural = shared->natural(source);
            if (!natural && shared->natural_of) natural = shared->natural_of(bytes->bytes());
            const uint32_t longest = natural ? request.want.longest(*natural, request.size, request.location.density()) : 0;
            Key key{source, longest, request.still};
            Target target{natural, longest, request.still};
            std::optional<Ticket> read_ticket;
            {
                std::lock_guard guard(stage->lock);
                if (stage->cancelled) return;
                read_ticket = std::move(stage->ticket);
                stage->ticket.reset();
                stage->key = key;
            }
            read_ticket.reset();
            std::unique_lock pending(shared->lock);
            if (auto hit = shared->memory->get(key)) {
                pending.unlock();
                return completion(std::move(*hit));
            }
            if (auto it = shared->pending.find(key); it != shared->pending.end()) {
                it->second.waiters.emplace_back(id, std::move(completion));
                return;
            }
            shared->pending[key].waiters.emplace_back(id, std::move(completion));
            pending.unlock();
            std::weak_ptr<Shared> weak = shared;
            Ticket job = reads_with->decode(request.priority, [weak, key, data = std::move(*bytes), target] {
                auto s = weak.lock();
                if (!s) return;
                s->decoded(key, s->decode(data, target));
            });
            pending.lock();
            if (auto it = shared->pending.find(key); it != shared->pending.end()) {
                it->second.ticket = std::move(job);
            } else {
                // Everyone waiting left already: the decode still runs and fills the cache.
                std::move(job).detach();
            }
        };
        std::optional<Ticket> read = reads_with->read(request.location, request.context, request.priority, request.progress,
                                                  std::move(on_bytes));
        std::shared_ptr<std::function<void(Priority)>> reprioritize;
        {
            std::lock_guard guard(stage->lock);
            if (read) {
                reprioritize = read->reprioritizer();
                if (!stage->key) stage->ticket = std::move(read);
            }
        }
        std::weak_ptr<Shared> weak = shared;
        return Ticket([weak, stage, id] {
            if (auto s = weak.lock()) s->give_up(*stage, id);
        }, std::move(reprioritize));
    }

    void clear() const { m_shared->memory->clear(); }

private:
    struct Pending {
        std::optional<Ticket> ticket;
        std::vector<std::pair<uint64_t, Completion>> waiters;
    };

    struct Stage {
        std::mutex lock;
        std::optional<Ticket> ticket;
        std::optional<Key> key;
        bool cancelled = false;
    };

    struct Shared {
        std::optional<memory::MemoryCache<Key, Decoded<P>, KeyHash>> memory;
        DecodeFn decode;
        NaturalFn natural_of;
        std::atomic<uint64_t> requests{0};
        std::mutex lock;  // the pending map
        std::unordered_map<Key, Pending, KeyHash> pending;
        mutable std::mutex naturals_lock;
        std::map<std::string, std::pair<Natural, uint64_t>> naturals;

        std::optional<Natural> natural(const std::string& source) const {
            std::lock_guard guard(naturals_lock);
            auto it = naturals.find(source);
            if (it == naturals.end()) return std::nullopt;
            return it->second.first;
        }

        void forget(const std::string& source) {
            std::lock_guard guard(naturals_lock);
            auto it = naturals.find(source);
            if (it != naturals.end() && --it->second.second == 0) naturals.erase(it);
        }

        void decoded(const Key& key, tl::expected<Decoded<P>, std::string> result) {
            std::optional<Pending> done;
            if (!result) {
                {
                    std::lock_guard guard(lock);
                    if (auto it = pending.find(key); it != pending.end()) {
                        done = std::move(it->second);
                        pending.erase(it);
                    }
                }
                if (done) {
                    done->ticket.reset();
                    for (auto& [id, completion] : done->waiters) completion(tl::unexpected(result.error()));
                }
                return;
            }
            {
                std::lock_guard guard(naturals_lock);
                auto& entry = naturals[key.source];
                entry.first = result->natural;
                ++entry.second;
            }
            Lease lease = memory->insert(key, *result, result->cost);
            {
                std::lock_guard guard(lock);
                if (auto it = pending.find(key); it != pending.end()) {
                    done = std::move(it->second);
                    pending.erase(it);
                }
            }
            if (done) {
                // The decode already ran: its ticket goes without cancelling anything that matters.
                if (done->ticket) std::move(*done->ticket).detach();
                for (auto& [id, completion] : done->waiters) completion(std::pair{*result, lease});
            }
        }

        void give_up(Stage& stage, uint64_t id) {
            std::optional<Ticket> read;
            std::optional<Key> key;
            {
                std::lock_guard guard(stage.lock);
                stage.cancelled = true;
                read = std::move(stage.ticket);
                stage.ticket.reset();
                key = stage.key;
            }
            read.reset();
            if (!key) return;
            std::optional<Pending> gone;
            {
                std::lock_guard guard(lock);
                auto it = pending.find(*key);
                if (it == pending.end()) return;
                std::erase_if(it->second.waiters, [id](const auto& w) { return w.first == id; });
                if (it->second.waiters.empty()) {
                    gone = std::move(it->second);
                    pending.erase(it);
                }
            }
            // Dropping the last waiter's pending entry cancels its decode.
        }
    };

    std::shared_ptr<Shared> m_shared;
    loader::Loader* m_loader;
};

}  // namespace kiv_core::image::decoded
