#include "kiv-core/storage/store.h"

#include "kiv-core/log/log.h"

#include <algorithm>

namespace kiv_core::storage {

namespace {

// The stores open for backends: each backend object has at most one live store. Entries whose store
// is gone are swept when the next store is opened.
struct Shared {
    std::weak_ptr<StorageBackend> backend;
    std::weak_ptr<Store> store;
};

struct SharedTable {
    std::mutex lock;
    std::vector<Shared> entries;
};

SharedTable& shared_table() {
    static SharedTable* table = new SharedTable();  // never destroyed: stores may outlive static teardown
    return *table;
}

uint64_t size_of(const std::string& key, const std::string& value) { return key.size() + value.size(); }

}  // namespace

std::shared_ptr<Store> Store::open(std::shared_ptr<StorageBackend> backend) {
    if (!backend) return std::make_shared<Store>(nullptr);
    SharedTable& table = shared_table();
    std::lock_guard guard(table.lock);
    std::erase_if(table.entries, [](const Shared& entry) { return entry.store.expired(); });
    for (const Shared& entry : table.entries) {
        // The same object, not an equal one: compared by the shared allocation.
        if (entry.backend.owner_before(backend) || backend.owner_before(entry.backend)) continue;
        if (auto alive = entry.store.lock()) return alive;
    }
    auto store = std::make_shared<Store>(backend);
    table.entries.push_back(Shared{backend, store});
    return store;
}

Entries& Store::entries() {
    if (m_loaded) return m_entries;
    m_loaded = true;
    if (!m_backend) return m_entries;
    auto loaded = m_backend->load();
    if (!loaded) {
        log::error("js", "the app's storage could not be read: {}", loaded.error());
        return m_entries;
    }
    m_entries = std::move(*loaded);
    m_used = 0;
    for (const auto& [key, value] : m_entries) m_used += size_of(key, value);
    return m_entries;
}

std::optional<std::string> Store::get(const std::string& key) {
    std::lock_guard guard(m_lock);
    const Entries& map = entries();
    auto found = map.find(key);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

tl::expected<void, StorageFull> Store::set(const std::string& key, const std::string& value) {
    std::lock_guard guard(m_lock);
    Entries& map = entries();
    auto found = map.find(key);
    const uint64_t total = found != map.end() ? m_used - found->second.size() + value.size()
                                              : m_used + size_of(key, value);
    if (total > STORAGE_QUOTA) return tl::unexpected(StorageFull{total});
    if (found != map.end() && found->second == value) return {};
    if (found != map.end())
        found->second = value;
    else
        map.emplace(key, value);
    m_used = total;
    if (m_backend) m_backend->write(StorageChange::set(key, value));
    return {};
}

void Store::remove(const std::string& key) {
    std::lock_guard guard(m_lock);
    Entries& map = entries();
    auto found = map.find(key);
    if (found == map.end()) return;
    m_used -= size_of(found->first, found->second);
    map.erase(found);
    if (m_backend) m_backend->write(StorageChange::remove(key));
}

std::vector<std::string> Store::keys() {
    std::lock_guard guard(m_lock);
    std::vector<std::string> out;
    const Entries& map = entries();
    out.reserve(map.size());
    // The map orders its keys by their bytes already.
    for (const auto& entry : map) out.push_back(entry.first);
    return out;
}

void Store::clear() {
    std::lock_guard guard(m_lock);
    Entries& map = entries();
    if (map.empty()) return;
    map.clear();
    m_used = 0;
    if (m_backend) m_backend->write(StorageChange::clear());
}

}  // namespace kiv_core::storage
