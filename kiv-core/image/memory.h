#pragma once
// Decoded pictures kept in memory under one process-wide byte budget shared by every such cache. A
// value handed out is pinned by a lease while its receiver holds it; values nobody holds can be
// evicted, across all caches, in the order they were last let go. Any thread may use a cache.

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv_core::image::memory {

// What the budget asks of each cache.
class Evict {
public:
    virtual ~Evict() = default;
    // The stamp of the cache's least recently released unleased entry.
    virtual std::optional<uint64_t> oldest() = 0;
    // Removes that entry; false when there was none.
    virtual bool evict_oldest() = 0;
    // Removes every unleased entry.
    virtual void clear() = 0;
};

// What a lease holds on to.
class Release {
public:
    virtual ~Release() = default;
    virtual std::unique_ptr<Release> again() = 0;
    virtual void release() = 0;
};

// A pin on one cached entry: copies pin it too; the entry becomes evictable when the last goes.
class Lease {
public:
    Lease() = default;
    explicit Lease(std::unique_ptr<Release> held) : m_held(std::move(held)) {}
    Lease(const Lease& other) : m_held(other.m_held ? other.m_held->again() : nullptr) {}
    Lease(Lease&& other) noexcept = default;
    Lease& operator=(const Lease& other) {
        if (this != &other) *this = Lease(other);
        return *this;
    }
    Lease& operator=(Lease&& other) noexcept {
        if (this != &other) {
            drop();
            m_held = std::move(other.m_held);
        }
        return *this;
    }
    ~Lease() { drop(); }
    bool empty() const { return !m_held; }

private:
    void drop() {
        if (m_held) m_held->release();
        m_held.reset();
    }
    std::unique_ptr<Release> m_held;
};

// The byte budget of all decoded pictures: a sixteenth of physical memory, at most 256 MiB.
class Budget {
public:
    explicit Budget(uint64_t limit) : m_limit(limit) {}
    uint64_t limit() const { return m_limit; }
    uint64_t used() const { return m_used.load(); }
    // The live caches, in the order they registered.
    std::vector<std::shared_ptr<Evict>> caches();
    // Evicts the globally least recently released entries until the budget holds or nothing is left
    // to evict.
    void enforce();

    void add_cache(const std::shared_ptr<Evict>& cache);
    uint64_t stamp() { return ++m_clock; }
    void charge(uint64_t cost) { m_used += cost; }
    void credit(uint64_t cost) { m_used -= cost; }

private:
    const uint64_t m_limit;
    std::atomic<uint64_t> m_used{0};
    std::atomic<uint64_t> m_clock{0};
    std::mutex m_lock;
    std::vector<std::weak_ptr<Evict>> m_caches;
};

// The limit for a machine with `physical` bytes of memory (0: unknown).
uint64_t limit_for(uint64_t physical);
// The process's budget, made on first use from the machine's memory.
const std::shared_ptr<Budget>& budget();

template <typename K, typename V, typename Hash = std::hash<K>>
class MemoryCache {
public:
    using OnEvict = std::function<void(const K&, const V&)>;

    explicit MemoryCache(std::shared_ptr<Budget> budget, OnEvict on_evict = nullptr)
        : m_inner(std::make_shared<Inner>(std::move(budget), std::move(on_evict))) {
        m_inner->budget->add_cache(m_inner);
    }

    std::optional<std::pair<V, Lease>> get(const K& key) const {
        std::lock_guard guard(m_inner->lock);
        auto it = m_inner->map.find(key);
        if (it == m_inner->map.end()) return std::nullopt;
        Entry& e = it->second;
        if (e.leases++ == 0) m_inner->lru.erase(e.stamp);
        return std::pair{e.value, Lease(std::make_unique<Held>(key, m_inner))};
    }

    Lease insert(const K& key, V value, uint64_t cost) const {
        Inner& in = *m_inner;
        const uint64_t stamp = in.budget->stamp();
        std::optional<Entry> old;
        {
            std::lock_guard guard(in.lock);
            uint32_t leases = 1;
            if (auto it = in.map.find(key); it != in.map.end()) {
                old = std::move(it->second);
                in.map.erase(it);
                if (old->leases > 0)
                    leases = old->leases + 1;
                else
                    in.lru.erase(old->stamp);
            }
            in.map.emplace(key, Entry{cost, stamp, std::move(value), leases});
        }
        in.budget->charge(cost);
        if (old) {
            in.budget->credit(old->cost);
            if (in.on_evict) in.on_evict(key, old->value);
        }
        in.budget->enforce();
        return Lease(std::make_unique<Held>(key, m_inner));
    }

    void clear() const { m_inner->clear(); }
    size_t size() const {
        std::lock_guard guard(m_inner->lock);
        return m_inner->map.size();
    }

private:
    struct Entry {
        uint64_t cost;
        uint64_t stamp;
        V value;
        uint32_t leases;
    };

    struct Inner final : Evict {
        Inner(std::shared_ptr<Budget> b, OnEvict e) : budget(std::move(b)), on_evict(std::move(e)) {}
        std::shared_ptr<Budget> budget;
        OnEvict on_evict;
        std::mutex lock;
        std::unordered_map<K, Entry, Hash> map;
        std::map<uint64_t, K> lru;

        std::optional<uint64_t> oldest() override {
            std::lock_guard guard(lock);
            if (lru.empty()) return std::nullopt;
            return lru.begin()->first;
        }

        bool evict_oldest() override {
            std::optional<std::pair<K, Entry>> gone;
            {
                std::lock_guard guard(lock);
                if (lru.empty()) return false;
                K key = std::move(lru.begin()->second);
                lru.erase(lru.begin());
                if (auto it = map.find(key); it != map.end()) {
                    gone.emplace(std::move(key), std::move(it->second));
                    map.erase(it);
                }
            }
            if (gone) {
                budget->credit(gone->second.cost);
                if (on_evict) on_evict(gone->first, gone->second.value);
            }
            return true;
        }

        void clear() override {
            std::vector<std::pair<K, Entry>> gone;
            {
                std::lock_guard guard(lock);
                for (auto& [stamp, key] : lru) {
                    if (auto it = map.find(key); it != map.end()) {
                        gone.emplace_back(key, std::move(it->second));
                        map.erase(it);
                    }
                }
                lru.clear();
            }
            for (auto& [key, entry] : gone) {
                budget->credit(entry.cost);
                if (on_evict) on_evict(key, entry.value);
            }
        }

        void release(const K& key) {
            std::optional<Entry> gone;
            {
                std::lock_guard guard(lock);
                auto it = map.find(key);
                if (it == map.end() || --it->second.leases > 0) return;
                if (it->second.cost > budget->limit()) {
                    // Over the whole budget on its own: kept only while somebody holds it.
                    gone = std::move(it->second);
                    map.erase(it);
                } else {
                    it->second.stamp = budget->stamp();
                    lru.emplace(it->second.stamp, key);
                }
            }
            if (gone) {
                budget->credit(gone->cost);
                if (on_evict) on_evict(key, gone->value);
                return;
            }
            budget->enforce();
        }

        void again(const K& key) {
            std::lock_guard guard(lock);
            if (auto it = map.find(key); it != map.end()) ++it->second.leases;
        }
    };

    struct Held final : Release {
        Held(K k, std::shared_ptr<Inner> i) : key(std::move(k)), inner(std::move(i)) {}
        K key;
        std::shared_ptr<Inner> inner;
        std::unique_ptr<Release> again() override {
            inner->again(key);
            return std::make_unique<Held>(key, inner);
        }
        void release() override { inner->release(key); }
    };

    std::shared_ptr<Inner> m_inner;
};

}  // namespace kiv_core::image::memory
