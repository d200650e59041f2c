#include "kiv-core/image/memory.h"

#include <unistd.h>

#include <algorithm>

namespace kiv_core::image::memory {

namespace {
constexpr uint64_t MAX_LIMIT = 256ull << 20;
}

uint64_t limit_for(uint64_t physical) {
    if (physical == 0) return MAX_LIMIT;
    return std::min(physical / 16, MAX_LIMIT);
}

const std::shared_ptr<Budget>& budget() {
    static const auto* shared = new std::shared_ptr<Budget>([] {
        const long pages = ::sysconf(_SC_PHYS_PAGES), size = ::sysconf(_SC_PAGESIZE);
        const uint64_t physical = pages > 0 && size > 0 ? uint64_t(pages) * uint64_t(size) : 0;
        return std::make_shared<Budget>(limit_for(physical));
    }());
    return *shared;
}

void Budget::add_cache(const std::shared_ptr<Evict>& cache) {
    std::lock_guard guard(m_lock);
    m_caches.push_back(cache);
}

std::vector<std::shared_ptr<Evict>> Budget::caches() {
    std::lock_guard guard(m_lock);
    std::erase_if(m_caches, [](const std::weak_ptr<Evict>& weak) { return weak.expired(); });
    std::vector<std::shared_ptr<Evict>> live;
    for (const auto& weak : m_caches)
        if (auto cache = weak.lock()) live.push_back(std::move(cache));
    return live;
}

void Budget::enforce() {
    if (used() <= m_limit) return;
    const auto live = caches();
    while (used() > m_limit) {
        Evict* pick = nullptr;
        uint64_t best = 0;
        for (const auto& cache : live) {
            auto stamp = cache->oldest();
            if (stamp && (!pick || *stamp < best)) {
                pick = cache.get();
                best = *stamp;
            }
        }
        if (!pick || !pick->evict_oldest()) return;
    }
}

}  // namespace kiv_core::image::memory
